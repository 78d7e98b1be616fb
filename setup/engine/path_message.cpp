#include "setup/engine/path_message.h"

#include "platform/fs/path.h"
#include "platform/text/text.h"

namespace setup::engine {

namespace fs = platform::fs;

std::u16string VisiblePath(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) {
    if (c < 0x20) c = static_cast<char16_t>(0x2400 + c);  // the Control Pictures block
    else if (c == 0x7F) c = u'\u2421';
  }
  return out;
}

std::optional<std::u16string> UnusablePathMessage(const fs::FileSystem& files, std::u16string_view path) {
  const std::u16string head = u"Setup cannot create the file " + VisiblePath(path) + u": ";
  auto parsed = fs::ParseWindowsPath(path, files.PathFlavor());
  if (!parsed) {
    switch (parsed.error()) {
      case fs::ERROR_BAD_PATHNAME: return head + u"the path leads above the root of its drive.";
      case fs::ERROR_FILENAME_EXCED_RANGE:
        return head + u"the path, or a name in it, is longer than Windows allows (255 characters for a name).";
      case fs::ERROR_PATH_NOT_FOUND: return head + u"the path is empty.";
      default:
        return head + u"the path holds a name that Windows does not allow (a device name such as CON or NUL, a "
                      u"control character, or one of : * ? \" < > |).";
    }
  }
  // A file's path ends in its name: not in a separator, ".", "..", or the bare drive.
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::u16string_view last = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  if (parsed->names.empty() || last.empty() || last == u"." || last == u"..") {
    return head + u"the path does not end in a file name.";
  }
  if (parsed->drive != 0 && !(files.LogicalDrives() & (1u << (parsed->drive - u'A')))) {
    return head + u"the computer has no drive " + std::u16string{parsed->drive, u':'} + u".";
  }
  return std::nullopt;
}

}  // namespace setup::engine
