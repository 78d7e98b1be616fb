// Decodes arbitrary bytes as a header value. The first byte chooses the keep-trailing flag
// and the device's code page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "msift/message/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr unsigned kCodePages[] = {65001, 1252, 1251, 932};
  bool keepTrailing = data[0] & 1;
  unsigned codePage = kCodePages[(data[0] >> 1) & 3];
  std::string_view value(reinterpret_cast<const char*>(data + 1), size - 1);
  msift::message::DecodeHeaderText(value, keepTrailing, codePage);
  return 0;
}
