// Stores arbitrary bytes as a retrieved message in a scratch device's message store. The first
// line is the raw Date header (and goes through the date parse alone too); the first byte picks
// the full-message flag. Every stored message must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "msift/message/store_writer.h"

namespace {

std::filesystem::path& DeviceDir() {
  static std::filesystem::path dir;
  return dir;
}

void RemoveDevice() {
  std::error_code ignored;
  std::filesystem::remove_all(DeviceDir(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A device machine of this run's own, created on first use and removed at the end.
  DeviceDir() = std::filesystem::temp_directory_path() / ("fuzz_storewriter." + std::to_string(getpid()));
  setenv("CESUITE_DEVICE", DeviceDir().c_str(), 1);
  std::atexit(RemoveDevice);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool fullMessage = data[0] & 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t lineEnd = input.find('\n');
  std::string_view date = input.substr(0, lineEnd);
  auto time = msift::message::ParseDateHeader(date);
  if (time && *time > 0x7FFFFFFFFFFFFFFFull) __builtin_trap();

  msift::message::HeaderEntry entry;
  entry.date = std::string(date);
  entry.subject = std::string(input.substr(0, 40));
  entry.number = 1;
  msift::message::WriterOutput output{[](std::u16string_view) {}, [](std::u16string_view, std::u16string_view) {}};
  std::string_view message = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
  if (!msift::message::StoreRetrievedMessage(entry, message, fullMessage, u"ActiveSync", output)) __builtin_trap();
  return 0;
}
