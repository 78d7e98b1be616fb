// Feeds arbitrary bytes to the settings reader as a settings file's text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "brindle/core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  BRN::Settings settings;
  settings.ReadFrom(in);
  // A value is the rest of one line: it never holds a line break.
  if (settings.keyboardLayout.find('\n') != std::string::npos) __builtin_trap();
  if (settings.emailAccount.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
