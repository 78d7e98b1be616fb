// Feeds arbitrary bytes to the dialog template reader: it must give a template whose item
// data lies inside the input, or say what is wrong.
#include <cstddef>
#include <cstdint>

#include "platform/win/resformat.h"

using namespace platform::win::res;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    DialogTemplate t = ParseDialogTemplate(Bytes(data, size));
    for (const auto& item : t.items) {
      const auto* d = item.creationData.data();
      if (!item.creationData.empty() && (d < data || d + item.creationData.size() > data + size)) __builtin_trap();
    }
  } catch (const ResourceError&) {
  }
  return 0;
}
