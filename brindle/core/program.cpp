/*
 * Finds the program's device path and folder, and maps a device path to its host file through the
 * device machine's file table. HostPathOf widens each byte back to one UTF-16 unit, the reverse of
 * ProgramDirectory's narrowing.
 */
#include "brindle/core/program.h"

#include "platform/machine/machine.h"
#include "platform/win/window.h"

namespace BRN {

using namespace platform::win;

std::u16string ExecutablePath() {
  char16_t buffer[260];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 260);
  // A count of 260 means the path filled the buffer and may be cut, so the result is then empty.
  return std::u16string(buffer, n < 260 ? n : 0);
}

std::string ProgramDirectory() {
  std::u16string path = ExecutablePath();
  auto slash = path.rfind(u'\\');
  // With no backslash the directory is empty. Otherwise it keeps its trailing backslash.
  path.resize(slash == std::u16string::npos ? 0 : slash + 1);
  std::string narrow;
  for (char16_t c : path) narrow.push_back(static_cast<char>(c & 0xFF));
  return narrow;
}

std::filesystem::path HostPathOf(const std::string& devicePath) {
  std::u16string wide;
  for (char c : devicePath) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  auto resolved = platform::machine::Machine::Device().Files().Resolve(wide);
  return resolved ? *resolved : std::filesystem::path();
}

bool PrepareProgramDirectory() {
  std::u16string dir = ExecutablePath();
  auto slash = dir.rfind(u'\\');
  if (slash == std::u16string::npos) return false;
  if (slash == 0) return true;  // the device's root
  return platform::machine::Machine::Device().Files().CreateDirectories(dir.substr(0, slash)).ok();
}

}  // namespace BRN
