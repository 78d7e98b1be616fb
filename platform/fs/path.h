#pragma once
// Windows path text: splitting a path into its drive and names, the rules a name must follow,
// and the `*`/`?` patterns of directory searches. Pure text, no host access.
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/result.h"

namespace platform::fs {

// The desktop has drive letters (`C:\Windows`); the device has one tree rooted at `\`.
enum class Flavor { Desktop, Device };

// Longest path and name the module takes, in UTF-16 units.
inline constexpr std::size_t kMaxPathLength = 32767;
inline constexpr std::size_t kMaxNameLength = 255;

struct WindowsPath {
  char16_t drive = 0;  // 'A'..'Z' on the desktop, 0 on the device
  std::vector<std::u16string> names;  // cleaned names below the root; no "." or ".."
};

// Splits and normalises a Windows path lexically. Both `\` and `/` separate; repeated
// separators count as one; "." is dropped and ".." removes the name before it. A path
// without a drive (or without a leading separator) starts at the root: `\x` and `x` are
// `C:\x` on the desktop. Errors: empty path ERROR_PATH_NOT_FOUND; ".." above the root
// ERROR_BAD_PATHNAME; UNC and device-namespace paths (`\\server\share`, `\\?\C:\`) and bad
// names ERROR_INVALID_NAME (see CleanName); too long ERROR_FILENAME_EXCED_RANGE.
Result<WindowsPath> ParseWindowsPath(std::u16string_view path, Flavor flavor);

// A name as Windows keeps it: trailing dots and spaces dropped. Refused with
// ERROR_INVALID_NAME: a name that is empty after that, holds a control character, one of
// `<>:"|?*\/` or a lone surrogate, or (desktop only) is a DOS device name such as `CON` or
// `nul.txt`; with ERROR_FILENAME_EXCED_RANGE: longer than 255 UTF-16 units or 255 bytes of
// UTF-8 (the host's limit).
Result<std::u16string> CleanName(std::u16string_view name, Flavor flavor);

// Whether a host file name (UTF-8) is one Windows could have created: valid UTF-8 whose
// cleaned form is the name itself. Other names are invisible to the programs.
bool IsWindowsHostName(std::string_view utf8Name, Flavor flavor);

// Checks the name part of a search pattern: a name in which `*` and `?` are allowed too.
Status CheckPattern(std::u16string_view pattern);

// Whether a name matches a search pattern, without regard to case. `*` matches any run of
// characters, `?` one character (or none just before a dot or the end, as `file??.txt`
// matches `file1.txt`); a dot followed only by wildcards also matches the end of a name
// without dot, so `*.*` matches `README`; a pattern ending in a dot matches names without
// one (`*.` lists names without extension).
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern);

}  // namespace platform::fs
