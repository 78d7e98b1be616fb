// cemachine: creates and shows the desktop and device machines, and changes their settings.
//
//   cemachine [--device] [--at FOLDER] create       create the machine (if new) and show it
//   cemachine [--device] [--at FOLDER] show         show where it is and its settings
//   cemachine [--device] [--at FOLDER] path         print the machine's folder
//   cemachine [--device] [--at FOLDER] set KEY VALUE   change one setting
//   cemachine [--device] [--at FOLDER] codepage N   set the ANSI code page (65001, 1252, 1251 …)
//   cemachine --device [--at FOLDER] import-contacts FILE.vcf   add the file's contacts to the device
//   cemachine --device [--at FOLDER] calls         the device's call log, one call a line
//   cemachine [--at FOLDER] install-activesync   give the desktop the device synchronisation
//                                                software (its remote API library, the application
//                                                manager CEAPPMGR.EXE, its registration)
//   cemachine [--at FOLDER] programs             list the desktop's Add/Remove Programs entries
//   cemachine [--at FOLDER] uninstall NAME       start the entry's uninstall command (NAME is its
//                                                display name or key name) and wait for it
//
// On a device, "set owner" and "set company" rewrite its owner record as well, and
// "set connected 0|1" takes it out of its cradle or puts it back.
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <system_error>
#include <string>
#include <vector>

#include "platform/contacts/store.h"
#include "platform/machine/machine.h"
#include "platform/phone/phone.h"
#include "platform/programs/programs.h"
#include "platform/text/text.h"

namespace {

using platform::machine::Kind;
using platform::machine::Machine;

int Usage() {
  std::cerr << "usage: cemachine [--device] [--at FOLDER] create|show|path|set KEY VALUE|codepage N"
               "|import-contacts FILE.vcf|calls|install-activesync"
               "|programs|uninstall NAME\n";
  return 2;
}

void Show(Machine& m) {
  std::cout << "kind: " << (m.MachineKind() == Kind::Desktop ? "desktop" : "device") << "\n"
            << "folder: " << m.Root().string() << "\n"
            << "files: " << m.FilesRoot().string() << (m.MachineKind() == Kind::Desktop ? " (C:\\)" : " (\\)") << "\n"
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
  if (m.MachineKind() != Kind::Device) {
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

// The remote API library built beside this program: <prefix>/lib/rapi.so for <prefix>/bin/cemachine.
std::filesystem::path RapiLibrary() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  for (const auto& candidate : {self.parent_path().parent_path() / "lib" / "rapi.so", self.parent_path() / "rapi.so"}) {
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

// The desktop synchronisation software: its remote API library in the system folder, its
// program folder, and the registration by which programs find it and read its version.
int InstallActiveSync(Machine& m) {
  namespace reg = platform::registry;
  if (m.MachineKind() != Kind::Desktop) {
    std::cerr << "cemachine: install-activesync works on a desktop machine\n";
    return 1;
  }
  const std::filesystem::path library = RapiLibrary();
  if (library.empty()) {
    std::cerr << "cemachine: the remote API library rapi.so is not installed beside this program\n";
    return 1;
  }
  auto target = m.Files().Resolve(u"C:\\Windows\\System32\\rapi.dll");
  std::error_code ec;
  if (target) std::filesystem::copy_file(library, *target, std::filesystem::copy_options::overwrite_existing, ec);
  if (!target || ec) {
    std::cerr << "cemachine: cannot copy " << library.string() << " into the desktop's system folder\n";
    return 1;
  }
  const std::u16string folder = u"C:\\Program Files\\Microsoft ActiveSync";
  if (auto st = m.Files().CreateDirectories(folder); !st) {
    std::cerr << "cemachine: cannot create the folder of the synchronisation software\n";
    return 1;
  }
  // The application manager: the stand-in built beside this program.
  std::error_code self;
  const std::filesystem::path manager = std::filesystem::read_symlink("/proc/self/exe", self).parent_path() / "ceappmgr";
  auto managerTarget = m.Files().Resolve(folder + u"\\CEAPPMGR.EXE");
  if (!self && managerTarget) {
    std::filesystem::copy_file(manager, *managerTarget, std::filesystem::copy_options::overwrite_existing, ec);
  }
  if (self || !managerTarget || ec) {
    std::cerr << "cemachine: cannot copy the application manager " << manager.string() << " into the desktop\n";
    return 1;
  }
  const std::u16string appPaths = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE";
  const std::u16string services = u"SOFTWARE\\Microsoft\\Windows CE Services";
  m.Registry().Apply({
      {reg::Change::Kind::SetValue, reg::Root::LocalMachine, appPaths,
       reg::WideString(u"", folder + u"\\CEAPPMGR.EXE")},
      {reg::Change::Kind::SetValue, reg::Root::LocalMachine, appPaths, reg::WideString(u"Path", folder)},
      {reg::Change::Kind::SetValue, reg::Root::LocalMachine, services, reg::Dword(u"MajorVersion", 4)},
      {reg::Change::Kind::SetValue, reg::Root::LocalMachine, services, reg::Dword(u"MinorVersion", 5)},
      {reg::Change::Kind::SetValue, reg::Root::LocalMachine, services, reg::WideString(u"InstalledDir", folder)},
  });
  std::cout << "installed the synchronisation software: C:\\Windows\\System32\\rapi.dll, "
            << "C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE\n";
  return 0;
}

// Prints the device's call log: time, number, called party, application and flags, tab
// separated, as the log keeps them. No log yet is no calls.
int Calls(Machine& m) {
  if (m.MachineKind() != Kind::Device) {
    std::cerr << "cemachine: calls works on a device machine (--device)\n";
    return 1;
  }
  std::ifstream in(platform::phone::CallLogPath(m.Root()), std::ios::binary);
  if (!in) return 0;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto calls = platform::phone::ParseCallLog(text, error);
  if (!calls) {
    std::cerr << "cemachine: the call log is damaged: " << error << "\n";
    return 1;
  }
  for (const auto& call : *calls) std::cout << platform::phone::FormatCallRecord(call);
  return 0;
}

const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A text value as a program of either kind stored it: UTF-16 with its NUL, or single-byte.
std::u16string TextValue(Machine& m, const std::u16string& key, const std::u16string& name) {
  auto value = m.Registry().QueryValue(platform::registry::Root::LocalMachine, key, name);
  if (!value) return {};
  const auto& d = value->data;
  if (d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0) {
    return platform::registry::DataAsWideString(d);
  }
  std::string bytes(d.begin(), d.end());
  return platform::text::AnsiToWide(bytes.substr(0, bytes.find('\0')), m.AnsiCodePage());
}

struct Program {
  std::u16string key, displayName, version, uninstallString;
};

std::vector<Program> Programs(Machine& m) {
  std::vector<Program> list;
  auto keys = m.Registry().Subkeys(platform::registry::Root::LocalMachine, kUninstallKey);
  if (!keys) return list;
  for (const auto& name : *keys) {
    const std::u16string key = kUninstallKey + u"\\" + name;
    list.push_back({name, TextValue(m, key, u"DisplayName"), TextValue(m, key, u"DisplayVersion"),
                    TextValue(m, key, u"UninstallString")});
  }
  return list;
}

// One line per entry: display name (the key name when it has none), version, uninstall command.
int ListPrograms(Machine& m) {
  if (m.MachineKind() != Kind::Desktop) {
    std::cerr << "cemachine: programs works on a desktop machine\n";
    return 1;
  }
  using platform::text::WideToUtf8;
  for (const auto& p : Programs(m)) {
    std::cout << WideToUtf8(p.displayName.empty() ? p.key : p.displayName) << "\t" << WideToUtf8(p.version) << "\t"
              << WideToUtf8(p.uninstallString) << "\n";
  }
  return 0;
}

// Starts the entry's uninstall command as Add/Remove Programs would, and gives its exit code.
int Uninstall(Machine& m, const std::string& name) {
  using platform::text::WideToUtf8;
  if (m.MachineKind() != Kind::Desktop) {
    std::cerr << "cemachine: uninstall works on a desktop machine\n";
    return 1;
  }
  const std::u16string wanted = platform::text::Utf8ToWide(name);
  for (const auto& p : Programs(m)) {
    if (!platform::text::EqualsIgnoreCase(p.displayName, wanted) && !platform::text::EqualsIgnoreCase(p.key, wanted)) {
      continue;
    }
    if (p.uninstallString.empty()) {
      std::cerr << "cemachine: " << name << " has no uninstall command\n";
      return 1;
    }
    auto args = platform::shell::SplitCommandLine(p.uninstallString);
    std::u16string parameters;
    for (std::size_t i = 1; i < args.size(); ++i) parameters += (i > 1 ? u" \"" : u"\"") + args[i] + u"\"";
    // The program works on this desktop, wherever it was found.
    setenv("CESUITE_DESKTOP", m.Root().c_str(), 1);
    auto started = platform::shell::StartProgram(m.Files(), args.empty() ? u"" : args[0], parameters, u"");
    if (!started) {
      std::cerr << "cemachine: cannot start " << WideToUtf8(p.uninstallString) << " (" << platform::fs::ErrorName(started.error()) << ")\n";
      return 1;
    }
    return platform::shell::WaitForProgram(*started);
  }
  std::cerr << "cemachine: no program named " << name << " in Add/Remove Programs\n";
  return 1;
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
      if (kind == Kind::Device && args[1] == "connected" && args[2] != "0" && args[2] != "1") {
        std::cerr << "cemachine: connected is 0 (out of the cradle) or 1 (in it)\n";
        return 1;
      }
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
    } else if (command == "calls" && args.size() == 1) {
      return Calls(*machine);
    } else if (command == "import-contacts" && args.size() == 2) {
      return ImportContacts(*machine, args[1]);
    } else if (command == "install-activesync" && args.size() == 1) {
      return InstallActiveSync(*machine);
    } else if (command == "programs" && args.size() == 1) {
      return ListPrograms(*machine);
    } else if (command == "uninstall" && args.size() == 2) {
      return Uninstall(*machine, args[1]);
    } else {
      return Usage();
    }
  } catch (const std::exception& e) {
    std::cerr << "cemachine: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
