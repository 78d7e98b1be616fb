#pragma once
// Programs and documents of a machine: start a program at its Windows path (the host program
// at the mapped path) with a Windows command line, wait for it while the user interface
// keeps working, and open a document, folder or URL with the desktop's handler.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/fs.h"

namespace platform::shell {

inline constexpr fs::ErrorCode ERROR_BAD_EXE_FORMAT = 193;

// Splits a command line by the system's rules: blanks and tabs separate arguments, double
// quotes group (two quotes inside a quoted part give one quote), 2n backslashes before a quote
// give n backslashes and the quote does its work, 2n+1 give n backslashes and a plain quote;
// other backslashes are plain.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// Starts the program at a Windows path of the machine with the arguments of `parameters`,
// in `workingFolder` (a Windows path; empty: the program's folder). Gives the process id.
// ERROR_FILE_NOT_FOUND when there is no such file, ERROR_BAD_EXE_FORMAT when the host cannot
// run it. Each started program is either waited for or released.
fs::Result<int> StartProgram(const fs::FileSystem& files, std::u16string_view program, std::u16string_view parameters,
                             std::u16string_view workingFolder = {});
// Lets a started program run on without a waiter; it is cleaned up when it ends.
void ReleaseProgram(int processId);
// Waits until a program started by StartProgram ends, calling `pump` between looks (every
// few milliseconds); gives its exit code, or -1 when it was ended by a signal.
int WaitForProgram(int processId, const std::function<void()>& pump = {});

// Opens a target with the desktop's handler (xdg-open): a URL ("scheme://...", "mailto:")
// as it is, a file or folder of the machine by its host path. A file the host can run is
// started as a program instead. ERROR_FILE_NOT_FOUND when the file does not exist; a
// missing handler is ERROR_FILE_NOT_FOUND too.
fs::Status OpenWithHandler(const fs::FileSystem& files, std::u16string_view target);

}  // namespace platform::shell
