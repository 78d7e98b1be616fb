#pragma once
// The trace log: one line a call, "[h:m:s]<TAB>message" and CR LF, appended to "brnlog.txt"
// in the program's folder. A log that cannot be written is skipped silently.
#include <string>

namespace BRN {

void Log(const std::string& message);

// The log line for a time and message (the hour, minute and second without zero padding).
std::string LogLine(int hour, int minute, int second, const std::string& message);

}  // namespace BRN
