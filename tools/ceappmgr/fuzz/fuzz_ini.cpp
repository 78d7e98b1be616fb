// Application-manager INI files from anywhere: the reader stays within the text and never throws.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/ceappmgr/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string why;
  auto ini = ceappmgr::ParseAppManagerIni(std::string_view(reinterpret_cast<const char*>(data), size), &why);
  if (ini) (void)ceappmgr::CompanyOf(*ini);
  return 0;
}
