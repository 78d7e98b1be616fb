#pragma once
// msift for scripts and cron: "msift --send ACCOUNT" sends the account's Outbox and "msift
// --get ACCOUNT" receives every new message, without the window. The log lines go to stderr;
// the exit status says whether everything went through.
#include <optional>
#include <string>
#include <vector>

namespace msift::cli {

inline constexpr int kDone = 0;        // every message sent, or every new message stored
inline constexpr int kFailed = 1;      // the run failed; the reason is on stderr
inline constexpr int kUsage = 2;       // wrong arguments or no such account

// Runs the command the arguments (without the program name) name; nothing when they name
// none of the command-line runs (the window starts then).
std::optional<int> Run(const std::vector<std::string>& args);

}  // namespace msift::cli
