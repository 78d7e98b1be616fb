#pragma once
// Shell links: ".lnk" files in the published binary shell link format, as the desktop's shell
// writes them, so that other tools read them (the tests check ours with lnkinfo).
//
// A link holds the header (target's attributes, times and size, show command, icon index),
// the location of a target given with a drive ("C:\...") as a local path with its volume,
// and the strings: description, relative path (for a target without a drive), working
// folder, arguments and icon location, all in UTF-16. The optional target ID list is not
// written; the shell finds the target through the location.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"

namespace platform::shell {

// Show commands.
inline constexpr std::uint32_t SW_SHOWNORMAL = 1;
inline constexpr std::uint32_t SW_SHOWMAXIMIZED = 3;
inline constexpr std::uint32_t SW_SHOWMINNOACTIVE = 7;

struct ShellLink {
  std::u16string target;  // a Windows path
  std::u16string arguments;
  std::u16string workingDirectory;
  std::u16string description;
  std::u16string iconLocation;
  std::int32_t iconIndex = 0;
  std::uint32_t showCommand = SW_SHOWNORMAL;
};

// The bytes of a link file. `target` describes the target file when it exists; the ANSI
// copy of the local path is in the given code page (the Unicode copy is always there too).
// Strings longer than the format's 65,535 characters are cut there.
std::string FormatShellLink(const ShellLink& link, const std::optional<fs::FileInfo>& target, unsigned codePage);

// Writes the link file at a Windows path of the machine, replacing an existing one; the
// target's attributes, times and size are taken from the machine when it exists.
fs::Status WriteShellLink(const fs::FileSystem& files, std::u16string_view linkPath, const ShellLink& link,
                          unsigned codePage);

}  // namespace platform::shell
