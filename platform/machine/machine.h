#pragma once
// A machine is a folder that stands in for a computer: the desktop that setup runs on, or
// the handheld device that brindle and msift run on. It holds the machine's file system
// (drive_c/ on the desktop, fs/ on the device), its registry hive and its settings.
//
// A machine that does not exist is created on first use with the folders and registry
// content programs expect, so every program starts with no set-up.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/registry/registry.h"

namespace platform::machine {

enum class Kind { Desktop, Device };

class Machine {
 public:
  // The process's desktop and device machines, located by CESUITE_DESKTOP and CESUITE_DEVICE
  // (default: $XDG_DATA_HOME/cesuite/desktop and .../device, XDG_DATA_HOME defaulting to
  // ~/.local/share). Created on first use.
  static Machine& Desktop();
  static Machine& Device();

  // Opens (creating it when needed) the machine of the given kind at a folder.
  static std::unique_ptr<Machine> OpenAt(Kind kind, const std::filesystem::path& root);

  // The folder a machine of this kind is located at by the environment.
  static std::filesystem::path DefaultRoot(Kind kind);

  Kind MachineKind() const { return kind_; }
  const std::filesystem::path& Root() const { return root_; }
  // The host folder that stands for the machine's files: drive_c/ or fs/.
  std::filesystem::path FilesRoot() const;

  registry::Hive& Registry() { return *hive_; }
  // The machine's files seen through Windows paths (C:\... on the desktop, \... on the device).
  fs::FileSystem& Files() { return *files_; }

  // The machine's settings, kept as "key=value" lines in "machine.conf" in the machine's
  // folder. Desktop: user, windows-version (major.minor.build), nt (1/0), admin (1/0).
  // Device: platform, processor-type, os-version (major.minor.build), owner, company,
  // identifier (hex digits), processor-name (the processor's own name, such as PXA270),
  // connected (0: out of its cradle; anything else or missing: in it). Setting the
  // device's owner or company rewrites its owner record too. Unknown keys are kept.
  std::string Setting(const std::string& key) const;
  void SetSetting(const std::string& key, const std::string& value);
  const std::map<std::string, std::string>& Settings() const { return settings_; }

  // Typed views of the settings above.
  struct Version {
    unsigned major = 0, minor = 0, build = 0;
  };
  Version WindowsVersion() const;  // desktop: windows-version; device: os-version
  std::string UserName() const;    // desktop user, used for the user's folders
  bool IsAdmin() const;

  // The ANSI code page (default 65001, UTF-8), kept in the registry value
  // HKLM\System\CurrentControlSet\Control\Nls\CodePage "ACP" as a decimal string.
  unsigned AnsiCodePage();
  // The user interface language identifier (default 0x0409), kept in
  // HKLM\System\CurrentControlSet\Control\Nls\Language "Default" as four hex digits.
  std::uint16_t LanguageId();
  // The desktop's regional separators, HKCU\Control Panel\International "sDate" and
  // "sDecimal" ("/" and "." when missing); a new desktop takes them from the host's locale.
  char16_t DateSeparator();
  char16_t DecimalSeparator();

 private:
  char16_t InternationalChar(const char16_t* name, char16_t fallback);
  Machine(Kind kind, std::filesystem::path root, std::unique_ptr<registry::Hive> hive);
  void CreateDefaults();
  void LoadSettings();
  void SaveSettings() const;

  Kind kind_;
  std::filesystem::path root_;
  std::unique_ptr<registry::Hive> hive_;
  std::map<std::string, std::string> settings_;
  std::unique_ptr<fs::FileSystem> files_;
};

// The device's owner record (HKCU\ControlPanel\Owner "Owner"): the name as UTF-16 at byte
// 0, the company at byte 72 (byte 66 on systems before version 3), each with its NUL.
std::vector<std::uint8_t> OwnerRecord(const std::string& owner, const std::string& company, unsigned osMajor);

// Default settings of a new machine of a kind.
std::map<std::string, std::string> DefaultSettings(Kind kind);

}  // namespace platform::machine
