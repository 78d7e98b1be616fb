// Walks arbitrary bytes as a retrieved message. The first byte chooses the full-message flag
// and the device's code page, so the TOP path and the conversions are both exercised.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "msift/message/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr unsigned kCodePages[] = {65001, 1252, 1251, 932};
  bool fullMessage = data[0] & 1;
  unsigned codePage = kCodePages[(data[0] >> 1) & 3];
  std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t total = 0;
  msift::message::WalkMessage(
      message, fullMessage, [&](std::u16string_view text) { total += text.size(); },
      [&](std::u16string_view name, std::string_view bytes) {
        // Attachment data comes from the message: never larger than it.
        if (bytes.size() > message.size()) __builtin_trap();
        total += name.size() + bytes.size();
      },
      codePage);
  return 0;
}
