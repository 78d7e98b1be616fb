// Fuzz target: "users.dat" of the Palm desktop; the reader stays inside the bytes and its
// fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "setup/device/palm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto users = setup::device::ParseUsersDat(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size > 0 && users.size() > static_cast<std::uint8_t>(data[0])) std::abort();
  for (const auto& user : users) {
    if (user.name.size() > setup::device::kPalmFieldLength || user.folder.size() > setup::device::kPalmFieldLength) {
      std::abort();
    }
  }
  return 0;
}
