// cemachine: creates and shows the desktop and device machines, and changes their settings.
//
//   cemachine [--device] [--at FOLDER] create       create the machine (if new) and show it
//   cemachine [--device] [--at FOLDER] show         show where it is and its settings
//   cemachine [--device] [--at FOLDER] path         print the machine's folder
//   cemachine [--device] [--at FOLDER] set KEY VALUE   change one setting
//   cemachine [--device] [--at FOLDER] codepage N   set the ANSI code page (65001, 1252, 1251 …)
//   cemachine --device [--at FOLDER] import-contacts FILE.vcf   add the file's contacts to the device
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/contacts/store.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"

namespace {

using platform::machine::Kind;
using platform::machine::Machine;

int Usage() {
  std::cerr << "usage: cemachine [--device] [--at FOLDER] create|show|path|set KEY VALUE|codepage N"
               "|import-contacts FILE.vcf\n";
  return 2;
}

void Show(Machine& m) {
  std::cout << "kind: " << (m.kind() == Kind::Desktop ? "desktop" : "device") << "\n"
            << "folder: " << m.Root().string() << "\n"
            << "files: " << m.FilesRoot().string() << (m.kind() == Kind::Desktop ? " (C:\\)" : " (\\)") << "\n"
            << "registry: " << m.Registry().File().string() << "\n"
            << "ansi code page: " << m.AnsiCodePage() << "\n"
            << "language: " << std::hex << std::setw(4) << std::setfill('0') << m.LanguageId() << std::dec
            << std::setfill(' ') << "\n";
  for (const auto& [key, value] : m.Settings()) {
    if (key != "kind") std::cout << key << ": " << value << "\n";
  }
}

// Adds the contacts of a multi-contact vCard file to the device's contacts store.
int ImportContacts(Machine& m, const std::string& file) {
  if (m.kind() != Kind::Device) {
    std::cerr << "cemachine: import-contacts works on a device machine (--device)\n";
    return 1;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "cemachine: cannot read " << file << "\n";
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto result = platform::contacts::ImportVCards(platform::contacts::ContactsFolder(m.Root()), text, m.AnsiCodePage());
  for (const std::string& why : result.skipped) std::cerr << "cemachine: skipped the card of " << why << "\n";
  std::cout << "imported " << result.imported << " contact" << (result.imported == 1 ? "" : "s") << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Kind kind = Kind::Desktop;
  std::string at;
  while (!args.empty() && args.front().rfind("--", 0) == 0) {
    if (args.front() == "--device") {
      kind = Kind::Device;
    } else if (args.front() == "--desktop") {
      kind = Kind::Desktop;
    } else if (args.front() == "--at" && args.size() >= 2) {
      args.erase(args.begin());
      at = args.front();
    } else {
      return Usage();
    }
    args.erase(args.begin());
  }
  if (args.empty()) return Usage();
  try {
    auto machine = Machine::OpenAt(kind, at.empty() ? Machine::DefaultRoot(kind) : std::filesystem::path(at));
    const std::string& command = args[0];
    if ((command == "create" || command == "show") && args.size() == 1) {
      Show(*machine);
    } else if (command == "path" && args.size() == 1) {
      std::cout << machine->Root().string() << "\n";
    } else if (command == "set" && args.size() == 3) {
      machine->SetSetting(args[1], args[2]);
    } else if (command == "codepage" && args.size() == 2) {
      unsigned cp = 0;
      try {
        cp = static_cast<unsigned>(std::stoul(args[1]));
      } catch (const std::exception&) {
      }
      if (!platform::text::IsKnownCodePage(cp)) {
        std::cerr << "cemachine: unknown code page '" << args[1] << "'\n";
        return 1;
      }
      machine->Registry().SetValue(platform::registry::Root::LocalMachine,
                                   u"System\\CurrentControlSet\\Control\\Nls\\CodePage",
                                   platform::registry::WideString(u"ACP", platform::text::AsciiToWide(args[1])));
    } else if (command == "import-contacts" && args.size() == 2) {
      return ImportContacts(*machine, args[1]);
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::cerr << "cemachine: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
