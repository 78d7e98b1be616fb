#pragma once
// The program's folder and the files in it. The program runs on the device, so its folder is
// a folder of the device machine: the directory of GetModuleFileNameW's path, by default
// "\Program Files\brindle\" (docs/brindle.md).
#include <filesystem>
#include <string>

namespace BRN {

// The program's directory with its final backslash, each UTF-16 unit cut to its low byte.
std::string ProgramDirectory();
// The running program's full path as the device sees it.
std::u16string ExecutablePath();
// The host file that a narrow device path (made as ProgramDirectory makes its text) stands
// for. Empty when the path cannot be mapped.
std::filesystem::path HostPathOf(const std::string& devicePath);
// Creates the program's folder on the device, as an installation would have. False when it
// cannot be made.
bool PrepareProgramDirectory();

}  // namespace BRN
