// The device probe: setup copies it to the device as \qLN.exe and starts it there to learn
// what the remote API does not tell. It runs with the device machine as its own and writes
// its report under HKLM\Software\ZR\Quillon of the device:
//   Platform  (REG_SZ)    the platform name, when the device has one
//   Serial    (REG_SZ)    the identifier's bytes as upper-case hex pairs, when it has a valid one
//   XScale    (REG_DWORD) 1 when the processor's own name contains "PXA", else 0
//   Finished  (REG_DWORD) 1, always, last
#include <cctype>
#include <cstdio>
#include <exception>
#include <string>

#include "platform/machine/machine.h"
#include "platform/text/text.h"

namespace {

namespace reg = platform::registry;
using platform::machine::Machine;

// "0a1B" as "0A1B"; nothing when the text is no whole number of hex bytes.
bool SerialOf(const std::string& identifier, std::string& serial) {
  if (identifier.empty() || identifier.size() % 2) return false;
  serial.clear();
  for (char c : identifier) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    serial += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return true;
}

}  // namespace

int main() {
  try {
    Machine& device = Machine::Device();
    reg::Hive& hive = device.Registry();
    const std::u16string key = u"Software\\ZR\\Quillon";
    hive.CreateKey(reg::Root::LocalMachine, key);
    const std::string platform = device.Setting("platform");
    if (!platform.empty()) {
      hive.SetValue(reg::Root::LocalMachine, key, reg::WideString(u"Platform", platform::text::Utf8ToWide(platform)));
    }
    std::string serial;
    if (SerialOf(device.Setting("identifier"), serial)) {
      hive.SetValue(reg::Root::LocalMachine, key, reg::WideString(u"Serial", platform::text::AsciiToWide(serial)));
    }
    const bool xscale = device.Setting("processor-name").find("PXA") != std::string::npos;
    hive.SetValue(reg::Root::LocalMachine, key, reg::Dword(u"XScale", xscale ? 1 : 0));
    hive.SetValue(reg::Root::LocalMachine, key, reg::Dword(u"Finished", 1));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qLN: %s\n", e.what());
    return 1;
  }
  return 0;
}
