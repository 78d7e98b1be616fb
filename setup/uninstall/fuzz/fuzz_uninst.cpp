// Fuzz target: the uninstall data reader on arbitrary bytes. A damaged file must be refused
// with PackageError, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/package/binary_reader.h"
#include "setup/uninstall/uninstaller.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto parsed = setup::uninstall::ParseUninstallData(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& item : parsed.log) (void)setup::uninstall::TraitsOf(item.file);
  } catch (const setup::package::PackageError&) {
  }
  return 0;
}
