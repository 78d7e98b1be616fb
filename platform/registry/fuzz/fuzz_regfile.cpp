// Feeds arbitrary bytes to the .reg file reader: it must either give changes or say what is
// wrong, and never read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry/regfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto changes = platform::registry::ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& change : changes) {
      if (change.kind == platform::registry::Change::Kind::DeleteKey && change.key.empty()) __builtin_trap();
    }
  } catch (const platform::registry::RegFileError&) {
  }
  return 0;
}
