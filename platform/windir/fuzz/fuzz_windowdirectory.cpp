// Feeds arbitrary bytes to the window directory's readers of other processes' lists and
// requests: each must give a result that writes back the same, or refuse.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/windir/windir.h"

using namespace platform::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto list = ParseWindowList(text)) {
    auto again = ParseWindowList(FormatWindowList(*list));
    if (!again || *again != *list) __builtin_trap();
  }
  if (auto request = ParseRequest(text)) {
    auto again = ParseRequest(FormatRequest(*request));
    if (!again || again->kind != request->kind || again->handle != request->handle || again->lParam != request->lParam) {
      __builtin_trap();
    }
  }
  return 0;
}
