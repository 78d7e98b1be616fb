// Fuzz target for the PE version resource reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fs/peversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  (void)platform::fs::ReadPeVersion(std::string_view(reinterpret_cast<const char*>(data), size), &why);
  return 0;
}
