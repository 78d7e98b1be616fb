// Fuzz target: the package reader on arbitrary bytes (a whole program file with its trailer).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/package/package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pk = setup::package;
  pk::MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    pk::Package package = pk::ReadWholePackage(source);
    (void)pk::SelectMessages(package.languages, u"English", 65001);
  } catch (const pk::PackageError&) {
  } catch (const pk::SourceError&) {
  }
  return 0;
}
