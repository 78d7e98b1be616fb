// Feeds arbitrary bytes to the layout reader as a layout file's text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/search/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (unsigned codePage : {65001u, 1252u}) {
    auto rows = BRN::ParseLayout(bytes, codePage);
    // One row a line, however the bytes decode, and no row longer than the buffer.
    if (rows.size() != static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1) __builtin_trap();
    for (const auto& row : rows) {
      if (row.size() > BRN::kMaxLayoutRowKeys) __builtin_trap();
    }
    BRN::Keyboard keyboard;
    keyboard.SetRows(rows);
    if (keyboard.GetRowCount() != static_cast<int>(rows.size())) __builtin_trap();
  }
  return 0;
}
