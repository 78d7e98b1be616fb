// ceappmgr: the device synchronisation software's application manager as this system sees
// it ("CEAPPMGR.EXE" on the desktop machine). Started with INI file paths, it installs each
// cabinet the files name onto the device machine: the members under
// "\Program Files\<component>\", and "HKLM\Software\Apps\<company> <component>" with
// Instl = 1. Cabinets are looked for beside their INI file.
//
//   ceappmgr "C:\Program Files\ACME\Demo\Demo.ini" ...
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "tools/ceappmgr/cabinet.h"
#include "tools/ceappmgr/ini.h"

namespace {

namespace fs = platform::fs;
namespace reg = platform::registry;
namespace text = platform::text;
using platform::machine::Machine;

// The host file of a path given on the command line: a desktop path ("C:\...") or a host one.
std::optional<std::filesystem::path> HostPath(Machine& desktop, const std::string& path) {
  // A drive letter and colon marks a desktop path, which is resolved through the desktop's file
  // system after converting it from its ANSI code page. When resolution fails the result is
  // nullopt, and any other path is used as given.
  if (path.size() >= 2 && path[1] == ':') {
    auto host = desktop.Files().Resolve(text::AnsiToWide(path, desktop.AnsiCodePage()));
    if (!host) return std::nullopt;
    return *host;
  }
  return std::filesystem::path(path);
}

bool WriteDeviceFile(Machine& device, const std::u16string& path, const std::string& data) {
  // CREATE_ALWAYS replaces an existing file, so a reinstall overwrites earlier members.
  auto file = device.Files().Open(path, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
  if (!file) return false;
  auto written = file->Write(data.data(), data.size());
  // Success needs the write to report every byte; a short write counts as failure.
  return written && *written == data.size();
}

bool InstallIni(Machine& desktop, Machine& device, const std::string& iniPath) {
  auto host = HostPath(desktop, iniPath);
  std::string bytes;
  if (host) {
    std::ifstream in(*host, std::ios::binary);
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    else host.reset();
  }
  if (!host) {
    std::cerr << "ceappmgr: cannot read " << iniPath << "\n";
    return false;
  }
  std::string why;
  auto ini = ceappmgr::ParseAppManagerIni(bytes, &why);
  if (!ini) {
    std::cerr << "ceappmgr: " << iniPath << ": " << why << "\n";
    return false;
  }
  const unsigned desktopCodePage = desktop.AnsiCodePage();
  const std::u16string component = text::AnsiToWide(ini->component, desktopCodePage);
  const std::u16string folder = u"\\Program Files\\" + component;
  bool ok = true;
  for (const std::string& cab : ini->cabFiles) {
    std::vector<cabinet::Member> members;
    // Only the cabinet's plain name is used, so every cabinet is looked for in the INI file's own
    // folder whatever directories the INI lists.
    const std::filesystem::path cabPath = host->parent_path() / cabinet::PlainMemberName(cab);
    std::string error = cabinet::PlainMemberName(cab).empty() ? "no cabinet file name: " + cab
                                                              : cabinet::ReadCabinet(cabPath, members);
    if (!error.empty()) {
      std::cerr << "ceappmgr: " << error << "\n";
      ok = false;
      continue;
    }
    // Runs once per cabinet that was read; failing to create the folder stops the whole INI file,
    // unlike the per-cabinet and per-member errors, which let the loop go on.
    if (!device.Files().CreateDirectories(folder)) {
      std::cerr << "ceappmgr: cannot create " << text::WideToUtf8(folder) << " on the device\n";
      return false;
    }
    for (const auto& member : members) {
      // Member names are stripped the same way, so each member lands directly in the component
      // folder.
      const std::string name = cabinet::PlainMemberName(member.name);
      if (name.empty()) {
        std::cerr << "ceappmgr: " << cab << ": skipped the member \"" << member.name << "\"\n";
        continue;
      }
      const std::u16string target = folder + u"\\" + text::AnsiToWide(name, desktopCodePage);
      if (!WriteDeviceFile(device, target, member.data)) {
        std::cerr << "ceappmgr: cannot write " << text::WideToUtf8(target) << " on the device\n";
        ok = false;
        continue;
      }
      std::cout << "installed " << text::WideToUtf8(target) << "\n";
    }
  }
  // The registry entry is written only if every cabinet and every member was installed.
  if (!ok) return false;
  const std::string company = ceappmgr::CompanyOf(*ini);
  // With company "ACME" and component "Demo" the key is "Software\Apps\ACME Demo"; with no company
  // known it is "Software\Apps\Demo".
  const std::u16string key =
      u"Software\\Apps\\" + text::AnsiToWide(company.empty() ? ini->component : company + " " + ini->component,
                                              desktopCodePage);
  device.Registry().SetValue(reg::Root::LocalMachine, key, reg::Dword(u"Instl", 1));
  std::cout << "registered HKLM\\" << text::WideToUtf8(key) << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: ceappmgr INIFILE...\n";
    return 2;
  }
  try {
    Machine& desktop = Machine::Desktop();
    Machine& device = Machine::Device();
    bool ok = true;
    // InstallIni comes before && so every INI file is still processed after an earlier one fails;
    // the exit code is 1 if any failed.
    for (int i = 1; i < argc; ++i) ok = InstallIni(desktop, device, argv[i]) && ok;
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "ceappmgr: " << e.what() << "\n";
    return 1;
  }
}
