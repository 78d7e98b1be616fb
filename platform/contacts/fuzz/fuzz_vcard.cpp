// Feeds arbitrary bytes to the vCard reader as the text of a contacts file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/contacts/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t previousEnd = 0;
  for (const auto& entry : platform::contacts::ReadVCards(text, 1252)) {
    // Cards lie inside the text, in order, without overlapping.
    if (entry.begin < previousEnd || entry.end < entry.begin || entry.end > size) __builtin_trap();
    if (!entry.card && entry.error.empty()) __builtin_trap();
    if (entry.card) (void)entry.card->FileAs();
    previousEnd = entry.end;
  }
  return 0;
}
