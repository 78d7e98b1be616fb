/*
 * Builds the messages for a file path or registry write that fails because of its own form rather
 * than the state of the machine. UnusablePathMessage parses the path in the file system's path
 * flavor, turns each parse error into a reason, then checks that the path ends in a name and that
 * a named drive exists. UnusableRegistryMessage checks the root index, then asks the registry
 * layer about the key path and then the value name. Both pass the texts they show through
 * VisiblePath, and both return nothing when they find no such problem.
 */
#include "setup/engine/path_message.h"

#include "platform/fs/path.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace setup::engine {

namespace fs = platform::fs;

std::u16string VisiblePath(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) {
    // 0x01 becomes U+2401 and 0x1F becomes U+241F; DEL is not next to them in the block, so it
    // gets its own symbol, U+2421.
    if (c < 0x20) c = static_cast<char16_t>(0x2400 + c);  // the Control Pictures block
    else if (c == 0x7F) c = u'\u2421';
  }
  return out;
}

std::optional<std::u16string> UnusablePathMessage(const fs::FileSystem& files, std::u16string_view path) {
  const std::u16string head = u"Setup cannot create the file " + VisiblePath(path) + u": ";
  auto parsed = fs::ParseWindowsPath(path, files.PathFlavor());
  if (!parsed) {
    // Each parse error has its own reason; any error not listed falls to the default and is
    // reported as a forbidden name.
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
  // For "C:\dir\" the last piece is empty. For "C:" with no separator the whole path is the last
  // piece, and the empty list of names catches it.
  const std::u16string_view last = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  if (parsed->names.empty() || last.empty() || last == u"." || last == u"..") {
    return head + u"the path does not end in a file name.";
  }
  // C: is always there; other letters are looked up (a few host calls), only when named.
  if (parsed->drive != 0 && parsed->drive != u'C' && !(files.LogicalDrives() & (1u << (parsed->drive - u'A')))) {
    // Drive letter X tests bit X - 'A' of the drive mask, so D: tests bit 3. A path without a
    // drive (drive 0) skips the check.
    return head + u"the computer has no drive " + std::u16string{parsed->drive, u':'} + u".";
  }
  return std::nullopt;
}

std::optional<std::u16string> UnusableRegistryMessage(unsigned root, std::u16string_view key, std::u16string_view name) {
  namespace reg = platform::registry;
  // Names of thousands of characters are shown by their start.
  auto shown = [](std::u16string_view text) {
    // Only the first 80 characters are shown, followed by an ellipsis when the text is longer.
    constexpr std::size_t kShown = 80;
    std::u16string out = VisiblePath(text.substr(0, kShown));
    if (text.size() > kShown) out += u"…";
    return out;
  };
  const char16_t* const roots[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE"};
  // An index past the table still gets a heading, as "root N", so the root error below can name
  // it.
  const std::u16string rootName =
      root < std::size(roots) ? std::u16string(roots[root]) : u"root " + platform::text::Utf8ToWide(std::to_string(root));
  const std::u16string head = u"Setup cannot write the registry value \"" + shown(name) + u"\" of " + rootName + u"\\" +
                              shown(key) + u": ";
  if (root >= std::size(roots)) {
    return head + u"the package names registry root " + platform::text::Utf8ToWide(std::to_string(root)) +
           u", which is not 0 (HKEY_CLASSES_ROOT), 1 (HKEY_CURRENT_USER) or 2 (HKEY_LOCAL_MACHINE).";
  }
  // The key path is checked before the value name, so a bad key hides a bad name and only one
  // reason is given.
  auto problem = reg::KeyPathProblem(key);
  if (!problem) problem = reg::ValueNameProblem(name);
  if (!problem) return std::nullopt;
  return head + platform::text::Utf8ToWide(*problem) + u".";
}

}  // namespace setup::engine
