// Feeds arbitrary bytes to the call log reader; what it reads must write back to a log that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/phone/phone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto records = platform::phone::ParseCallLog(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!records) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  std::string again;
  for (const auto& record : *records) again += platform::phone::FormatCallRecord(record);
  auto reread = platform::phone::ParseCallLog(again, error);
  if (!reread || *reread != *records) __builtin_trap();
  return 0;
}
