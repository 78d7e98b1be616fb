// Feeds arbitrary bytes to the resource file reader and every reader of what it holds: each
// must give its result or say what is wrong, and never read outside its buffer.
#include <cstddef>
#include <cstdint>

#include "platform/win/resformat.h"

using namespace platform::win::res;

namespace {
template <typename F>
void Try(F&& f) {
  try {
    f();
  } catch (const ResourceError&) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes all(data, size);
  Try([&] {
    for (const auto& e : ParseResFile(all)) {
      if (e.data.data() < data || e.data.data() + e.data.size() > data + size) __builtin_trap();
      if (!e.type.IsId()) continue;
      switch (*e.type.id) {
        case RT_DIALOG: Try([&] { ParseDialogTemplate(e.data); }); break;
        case RT_STRING: Try([&] { ParseStringBlock(e.data); }); break;
        case RT_ACCELERATOR: Try([&] { ParseAccelerators(e.data); }); break;
        case RT_MENU: Try([&] { ParseMenu(e.data); }); break;
        case RT_RCDATA: Try([&] { ParseSoftKeyBar(e.data); }); break;
        case RT_BITMAP: Try([&] { ParseDib(e.data); }); break;
        case RT_ICON: Try([&] { ParseIconImage(e.data); }); break;
        case RT_GROUP_ICON: Try([&] { ParseIconGroup(e.data); }); break;
        default: break;
      }
    }
  });
  // The inner readers also get the raw bytes, so they are exercised without a valid file.
  Try([&] { ParseDib(all); });
  Try([&] { ParseIconImage(all); });
  Try([&] { ParseMenu(all); });
  return 0;
}
