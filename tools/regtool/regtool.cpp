// regtool: imports and exports .reg files on the desktop or the device machine.
//
//   regtool [--device] import FILE.reg        apply the whole file, or nothing when it is malformed
//   regtool [--device] export KEY [FILE.reg]  write KEY and its subkeys (to standard output without FILE)
//
// KEY is a full key name such as HKEY_CURRENT_USER\Software\X; HKLM, HKCU, HKCR and HKU are
// accepted for the root. Exit status: 0 done, 1 failed (the message says why), 2 bad usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/registry/regfile.h"
#include "platform/text/text.h"

namespace {

using platform::machine::Machine;
namespace registry = platform::registry;

int Usage() {
  std::cerr << "usage: regtool [--device] import FILE.reg\n"
               "       regtool [--device] export KEY [FILE.reg]\n";
  return 2;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name + ": " + std::strerror(errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + name);
  return bytes.str();
}

Machine& TheMachine(bool device) { return device ? Machine::Device() : Machine::Desktop(); }

int Import(bool device, const std::string& file) {
  const std::string bytes = ReadFile(file);
  std::vector<registry::Change> changes;
  try {
    changes = registry::ParseRegFile(bytes);
  } catch (const registry::RegFileError& e) {
    throw std::runtime_error(file + ": " + e.what() + "; nothing was imported");
  }
  TheMachine(device).Registry().Apply(changes);
  return 0;
}

int Export(bool device, const std::string& keyName, const std::string* file) {
  const std::u16string wide = platform::text::Utf8ToWide(keyName);
  const std::size_t slash = wide.find(u'\\');
  const auto root = registry::ParseRootName(std::u16string_view(wide).substr(0, slash));
  if (!root) throw std::runtime_error("unknown root key in " + keyName + " (expected HKEY_LOCAL_MACHINE, HKCU, ...)");
  const std::u16string path = slash == std::u16string::npos ? std::u16string() : wide.substr(slash + 1);

  auto bytes = registry::ExportRegFile(TheMachine(device).Registry(), *root, path);
  if (!bytes) throw std::runtime_error("the key " + keyName + " does not exist");
  if (!file) {
    std::cout.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    std::cout.flush();
    if (!std::cout) throw std::runtime_error("cannot write to standard output");
    return 0;
  }
  std::ofstream out(*file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + *file + ": " + std::strerror(errno));
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + *file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool device = false;
  if (!args.empty() && args.front() == "--device") {
    device = true;
    args.erase(args.begin());
  }
  if (args.empty()) return Usage();
  try {
    if (args[0] == "import" && args.size() == 2) return Import(device, args[1]);
    if (args[0] == "export" && (args.size() == 2 || args.size() == 3)) {
      return Export(device, args[1], args.size() == 3 ? &args[2] : nullptr);
    }
    return Usage();
  } catch (const std::exception& e) {
    std::cerr << "regtool: " << e.what() << "\n";
    return 1;
  }
}
