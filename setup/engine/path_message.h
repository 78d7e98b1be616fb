#pragma once
// The message for a file the setup could not make because of its path itself: a name Windows
// does not allow, a name too long, ".." above the drive's root, a drive the machine does not
// have. These are the package's mistakes, and saying the file "must be in use or protected"
// (the package's message 66, kept for real in-use and protected files) would send the user
// looking for the wrong cause.
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"

namespace setup::engine {

// The text for `path` when the path itself is what no file can have; nothing when the path
// is one the machine could hold (then the failure is the file's, and message 66 applies).
// Control characters in the path are shown as their visible symbols (U+2401 for 0x01).
std::optional<std::u16string> UnusablePathMessage(const platform::fs::FileSystem& files, std::u16string_view path);

// The message for a registry change of the package that cannot be written: a root other than
// 0 (HKEY_CLASSES_ROOT), 1 (HKEY_CURRENT_USER) and 2 (HKEY_LOCAL_MACHINE), or a key path or
// value name over the system's limits; nothing when it can be written.
std::optional<std::u16string> UnusableRegistryMessage(unsigned root, std::u16string_view key, std::u16string_view name);

// The path as a message shows it: control characters as visible symbols.
std::u16string VisiblePath(std::u16string_view path);

}  // namespace setup::engine
