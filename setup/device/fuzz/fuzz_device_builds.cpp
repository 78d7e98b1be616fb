// Fuzz target: the stream form of the device-build list (as the package and the uninstall
// data carry it), read with and without applying it; what was applied saves and reads back
// to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "setup/device/rapitool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pk = setup::package;
  using setup::device::TRapiTool;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TRapiTool tool(setup::device::RapiToolOptions{});  // no desktop: nothing is bound
  {
    pk::MemorySource source(bytes);
    pk::BinaryReader in(source);
    (void)tool.LoadDeviceBuilds(in, false);
  }
  pk::MemorySource source(bytes);
  pk::BinaryReader in(source);
  if (!tool.LoadDeviceBuilds(in, true)) return 0;
  std::string saved;
  tool.SaveDeviceBuilds(saved);
  TRapiTool again(setup::device::RapiToolOptions{});
  pk::MemorySource savedSource(saved);
  pk::BinaryReader savedIn(savedSource);
  if (!again.LoadDeviceBuilds(savedIn, true) || again.DeviceBuilds().size() != tool.DeviceBuilds().size()) std::abort();
  for (std::size_t i = 0; i < tool.DeviceBuilds().size(); ++i) {
    const auto& a = *tool.DeviceBuilds()[i];
    const auto& b = *again.DeviceBuilds()[i];
    if (a.ProcessorSet != b.ProcessorSet || a.ExtraProcessorSet != b.ExtraProcessorSet || a.MinMajor != b.MinMajor ||
        a.MinMinor != b.MinMinor || a.MaxMajor != b.MaxMajor || a.MaxMinor != b.MaxMinor) {
      std::abort();
    }
  }
  return 0;
}
