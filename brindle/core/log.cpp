/*
 * Formats a line stamped with the local time and appends it to brnlog.txt in the program's folder
 * under one process-wide lock. A folder path with no host file, or a file that will not open,
 * writes nothing.
 */
#include "brindle/core/log.h"

#include <ctime>
#include <fstream>
#include <mutex>

#include "brindle/core/program.h"

namespace BRN {

std::string LogLine(int hour, int minute, int second, const std::string& message) {
  return "[" + std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + "]\t" + message +
         "\r\n";
}

void Log(const std::string& message) {
  static std::mutex mutex;  // lines from two threads never interleave
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string line = LogLine(local.tm_hour, local.tm_min, local.tm_sec, message);
  std::lock_guard<std::mutex> lock(mutex);
  std::filesystem::path host = HostPathOf(ProgramDirectory() + "brnlog.txt");
  if (host.empty()) return;
  // Binary mode writes LogLine's CR LF as it is, and append mode puts each line after the ones
  // already there.
  std::ofstream out(host, std::ios::binary | std::ios::app);
  if (out) out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace BRN
