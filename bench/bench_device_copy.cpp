// The device link's copies: a 16 MiB file uploaded to and downloaded from the device
// machine through TRapiTool and rapi.dll (8192-byte pieces, each a library call), side by
// side with the host copying the same file between the same two folders
// (std::filesystem::copy_file), the floor any copy between the machines has.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/machine/machine.h"
#include "setup/device/rapitool.h"

namespace {

namespace fsys = std::filesystem;
using platform::machine::Machine;

constexpr std::size_t kBytes = 16u << 20;

struct Machines {
  fsys::path root;
  std::unique_ptr<setup::device::TRapiTool> tool;

  Machines() {
    root = fsys::temp_directory_path() / ("bench-device-" + std::to_string(getpid()));
    fsys::create_directories(root);
    setenv("CESUITE_DESKTOP", (root / "desktop").c_str(), 1);
    setenv("CESUITE_DEVICE", (root / "device").c_str(), 1);
    Machine::Device();
    auto target = Machine::Desktop().Files().Resolve(u"C:\\Windows\\System32\\rapi.dll");
    fsys::copy_file(RAPI_LIBRARY, *target, fsys::copy_options::overwrite_existing);
    std::string data(kBytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(Machine::Desktop().FilesRoot() / "big.bin", std::ios::binary) << data;
    setup::device::RapiToolOptions options;
    options.desktop = &Machine::Desktop().Files();  // no probe: the link connects without one
    tool = std::make_unique<setup::device::TRapiTool>(options);
    tool->Connect(false);
  }
  ~Machines() {
    tool.reset();
    std::error_code ec;
    fsys::remove_all(root, ec);
  }
};

Machines& M() {
  static Machines machines;
  return machines;
}

void BM_UploadThroughLink(benchmark::State& state) {
  auto& m = M();
  for (auto _ : state) {
    if (!m.tool->UploadFile("C:\\big.bin", "\\big.bin")) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_UploadThroughLink)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DownloadThroughLink(benchmark::State& state) {
  auto& m = M();
  m.tool->UploadFile("C:\\big.bin", "\\big.bin");
  for (auto _ : state) {
    if (!m.tool->DownloadFile("\\big.bin", "C:\\back.bin")) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_DownloadThroughLink)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HostCopy(benchmark::State& state) {
  auto& m = M();
  const fsys::path from = Machine::Desktop().FilesRoot() / "big.bin";
  const fsys::path to = Machine::Device().FilesRoot() / "host.bin";
  for (auto _ : state) fsys::copy_file(from, to, fsys::copy_options::overwrite_existing);
  (void)m;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_HostCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
