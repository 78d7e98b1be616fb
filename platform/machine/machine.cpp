/*
 * Keeps one folder per kind of machine, desktop or device, holding a key=value settings file, a
 * registry hive and a tree of files. OpenAt takes an exclusive file lock, then either creates the
 * defaults or loads the settings and checks the stored kind. Creation writes the registry in one
 * batch, makes the folders and writes the settings file last, so that file's presence marks a
 * complete machine. SetSetting takes the same lock, rereads the file, writes it back and, on a
 * device, copies the owner and company into the registry. The accessors read settings or registry
 * values and fall back to defaults when a value is missing or unusable.
 */
#include "platform/machine/machine.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace platform::machine {

namespace fsys = std::filesystem;
using registry::Root;
using text::AsciiToWide;

namespace {

constexpr const char* kSettingsFile = "machine.conf";
constexpr const char* kHiveFile = "registry.db";
const std::u16string kCurrentVersion = u"Software\\Microsoft\\Windows\\CurrentVersion";
const std::u16string kShellFolders = kCurrentVersion + u"\\Explorer\\Shell Folders";
const std::u16string kCodePageKey = u"System\\CurrentControlSet\\Control\\Nls\\CodePage";
const std::u16string kLanguageKey = u"System\\CurrentControlSet\\Control\\Nls\\Language";
const std::u16string kInternationalKey = u"Control Panel\\International";

// The date and decimal separators of the host's locale (from the environment): the first
// character of the date format that is no field and no digit, and the radix character.
std::pair<char16_t, char16_t> HostSeparators() {
  // '/' and '.' stay when the locale cannot be made or offers no usable ASCII character. A date
  // format of "%m/%d/%y" skips %m and yields '/', while "%d.%m.%Y" yields '.'.
  std::pair<char16_t, char16_t> separators{u'/', u'.'};
  // The empty name takes the locale from the environment's locale variables.
  locale_t host = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (!host) return separators;
  const char* format = nl_langinfo_l(D_FMT, host);
  for (const char* p = format; p && *p; ++p) {
    if (*p == '%') {
      // Skips the field letter after '%', without stepping past the end when '%' is last.
      if (p[1]) ++p;
      continue;
    }
    // Only an ASCII character is taken, because the result must fit one char16_t, and a lone byte
    // of a multibyte character is not a character.
    if (static_cast<unsigned char>(*p) < 0x80 && !std::isalnum(static_cast<unsigned char>(*p))) {
      separators.first = static_cast<char16_t>(*p);
      break;
    }
  }
  const char* radix = nl_langinfo_l(RADIXCHAR, host);
  if (radix && *radix && static_cast<unsigned char>(*radix) < 0x80) separators.second = static_cast<char16_t>(*radix);
  freelocale(host);
  return separators;
}

// Held while a machine is created, so two processes starting at once create it once.
class CreationLock {
 public:
  // The folder is made first so the lock file can be created inside it. flock blocks until another
  // holder lets go.
  explicit CreationLock(const fsys::path& root) {
    fsys::create_directories(root);
    fd_ = ::open((root / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot lock machine folder " + root.string());
    ::flock(fd_, LOCK_EX);
  }
  ~CreationLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  CreationLock(const CreationLock&) = delete;
  CreationLock& operator=(const CreationLock&) = delete;

 private:
  int fd_ = -1;
};

// An empty variable counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Takes up to three dot-separated numbers and stops at the first missing or non-numeric part.
// "5.1.2600" gives 5, 1 and 2600, while "5.x" sets only major to 5.
Machine::Version ParseVersion(const std::string& text) {
  Machine::Version v;
  unsigned* parts[] = {&v.major, &v.minor, &v.build};
  std::istringstream in(text);
  std::string piece;
  for (unsigned* part : parts) {
    if (!std::getline(in, piece, '.')) break;
    try {
      *part = static_cast<unsigned>(std::stoul(piece));
    } catch (const std::exception&) {
      break;
    }
  }
  return v;
}

}  // namespace

// The record is companyAt + 72 bytes long: 138 before version 3 and 144 from then on. Each text is
// cut to one unit less than its field and written as UTF-16LE into the zero-filled vector, so at
// least one zero unit always follows it. With companyAt 72, the owner fits 35 units in bytes 0 to
// 69.
std::vector<std::uint8_t> OwnerRecord(const std::string& owner, const std::string& company, unsigned osMajor) {
  // Systems before version 3 keep the company at byte 66, later ones at byte 72.
  const std::size_t companyAt = osMajor >= 3 ? 72 : 66;
  std::vector<std::uint8_t> record(companyAt + 2 * 36, 0);
  auto put = [&record](std::size_t offset, const std::string& utf8, std::size_t maxUnits) {
    std::string bytes = text::ToUtf16Le(text::Utf8ToWide(utf8).substr(0, maxUnits - 1));
    std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  put(0, owner, companyAt / 2);
  put(companyAt, company, 36);
  return record;
}

// Values for a new machine. The device gets no "user", since UserName is empty on a device anyway.
std::map<std::string, std::string> DefaultSettings(Kind kind) {
  if (kind == Kind::Desktop) {
    return {{"kind", "desktop"}, {"user", "user"}, {"windows-version", "5.1.2600"}, {"nt", "1"}, {"admin", "1"}};
  }
  return {{"kind", "device"},           {"platform", "PocketPC"},  {"processor-type", "2577"},
          {"os-version", "5.1.1700"},   {"owner", "Device Owner"}, {"company", ""},
          {"identifier", "0001020304050607"}};
}

// A non-empty CESUITE_* variable wins. Otherwise the path is built from XDG_DATA_HOME, or from
// HOME plus /.local/share, with /tmp standing in for HOME: HOME=/home/a gives
// /home/a/.local/share/cesuite/device.
fsys::path Machine::DefaultRoot(Kind kind) {
  const char* var = kind == Kind::Desktop ? "CESUITE_DESKTOP" : "CESUITE_DEVICE";
  if (const char* v = std::getenv(var); v && *v) return v;
  std::string data = EnvOr("XDG_DATA_HOME", EnvOr("HOME", "/tmp") + "/.local/share");
  return fsys::path(data) / "cesuite" / (kind == Kind::Desktop ? "desktop" : "device");
}

Machine& Machine::Desktop() {
  // A function-local static is set up once, and C++ makes that first call thread-safe. Every later
  // call returns the same machine.
  static std::unique_ptr<Machine> desktop = OpenAt(Kind::Desktop, DefaultRoot(Kind::Desktop));
  return *desktop;
}

Machine& Machine::Device() {
  static std::unique_ptr<Machine> device = OpenAt(Kind::Device, DefaultRoot(Kind::Device));
  return *device;
}

std::unique_ptr<Machine> Machine::OpenAt(Kind kind, const fsys::path& root) {
  // Made absolute so that later paths do not depend on the working directory.
  fsys::path absolute = fsys::absolute(root);
  CreationLock lock(absolute);
  // A folder whose creation stopped before the settings file was written is created afresh.
  bool isNew = !fsys::exists(absolute / kSettingsFile);
  auto hive = registry::Hive::Open(absolute / kHiveFile);
  std::unique_ptr<Machine> machine(new Machine(kind, absolute, std::move(hive)));
  if (isNew) {
    machine->CreateDefaults();
  } else {
    machine->LoadSettings();
    std::string stored = machine->Setting("kind");
    std::string wanted = kind == Kind::Desktop ? "desktop" : "device";
    if (stored != wanted) {
      throw std::runtime_error("the folder " + absolute.string() + " holds a " + stored + " machine, not a " + wanted);
    }
  }
  fs::Options options;
  // The device has no user setting, so its file system gets "user".
  options.userName = text::Utf8ToWide(machine->UserName().empty() ? "user" : machine->UserName());
  machine->files_ = std::make_unique<fs::FileSystem>(
      machine->FilesRoot(), kind == Kind::Desktop ? fs::Flavor::Desktop : fs::Flavor::Device, options);
  return machine;
}

Machine::Machine(Kind kind, fsys::path root, std::unique_ptr<registry::Hive> hive)
    : kind_(kind), root_(std::move(root)), hive_(std::move(hive)) {}

fsys::path Machine::FilesRoot() const { return root_ / (kind_ == Kind::Desktop ? "drive_c" : "fs"); }

void Machine::CreateDefaults() {
  settings_ = DefaultSettings(kind_);
  const fsys::path files = FilesRoot();
  // The registry content goes in as one batch: a machine never has half its defaults.
  std::vector<registry::Change> changes;
  auto setValue = [&changes](registry::Root root, const std::u16string& key, registry::Value value) {
    changes.push_back({registry::Change::Kind::SetValue, root, key, std::move(value)});
  };
  auto setString = [&setValue](registry::Root root, const std::u16string& key, const char16_t* name,
                               const std::u16string& value) { setValue(root, key, registry::WideString(name, value)); };
  // Stored as text, which AnsiCodePage and LanguageId parse back.
  setString(Root::LocalMachine, kCodePageKey, u"ACP", u"65001");
  setString(Root::LocalMachine, kLanguageKey, u"Default", u"0409");
  if (kind_ == Kind::Desktop) {
    // Read from the host only when the desktop is created. Later changes to the host locale leave
    // an existing machine as it is.
    const auto [date, decimal] = HostSeparators();
    setString(Root::CurrentUser, kInternationalKey, u"sDate", std::u16string(1, date));
    setString(Root::CurrentUser, kInternationalKey, u"sDecimal", std::u16string(1, decimal));
  }

  if (kind_ == Kind::Desktop) {
    const std::string user = settings_["user"];
    const std::u16string profile = u"C:\\users\\" + AsciiToWide(user);
    const std::u16string common = u"C:\\users\\Public";
    const std::pair<const char16_t*, std::u16string> userFolders[] = {
        {u"Desktop", profile + u"\\Desktop"},
        {u"Start Menu", profile + u"\\Start Menu"},
        {u"Programs", profile + u"\\Start Menu\\Programs"},
        {u"Startup", profile + u"\\Start Menu\\Programs\\Startup"},
        {u"SendTo", profile + u"\\SendTo"},
        {u"Templates", profile + u"\\Templates"},
        {u"Favorites", profile + u"\\Favorites"},
        {u"Personal", profile + u"\\My Documents"},
        {u"AppData", profile + u"\\Application Data"},
        {u"Fonts", u"C:\\Windows\\Fonts"},
    };
    const std::pair<const char16_t*, std::u16string> commonFolders[] = {
        {u"Common Desktop", common + u"\\Desktop"},
        {u"Common Start Menu", common + u"\\Start Menu"},
        {u"Common Programs", common + u"\\Start Menu\\Programs"},
        {u"Common Startup", common + u"\\Start Menu\\Programs\\Startup"},
        {u"Common Templates", common + u"\\Templates"},
        {u"Common Favorites", common + u"\\Favorites"},
        {u"Common Documents", common + u"\\Documents"},
    };
    // Folders created on disk without a registry entry, followed below by every shell folder.
    std::vector<std::u16string> folders = {u"C:\\Windows\\System32", u"C:\\Windows\\Help",
                                           u"C:\\Program Files\\Common Files", profile + u"\\Temp"};
    for (const auto& [name, path] : userFolders) {
      setString(Root::CurrentUser, kShellFolders, name, path);
      folders.push_back(path);
    }
    for (const auto& [name, path] : commonFolders) {
      setString(Root::LocalMachine, kShellFolders, name, path);
      folders.push_back(path);
    }
    setString(Root::LocalMachine, kCurrentVersion, u"ProgramFilesDir", u"C:\\Program Files");
    setString(Root::LocalMachine, kCurrentVersion, u"CommonFilesDir", u"C:\\Program Files\\Common Files");
    setString(Root::LocalMachine, u"Software\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentVersion", u"5.1");
    setString(Root::LocalMachine, u"Software\\Microsoft\\Windows NT\\CurrentVersion", u"CurrentBuildNumber", u"2600");
    for (const auto& folder : folders) {
      // "C:\a\b" -> drive_c/a/b
      std::string rel = text::WideToUtf8(folder.substr(3));
      for (auto& c : rel) {
        if (c == '\\') c = '/';
      }
      fsys::create_directories(files / rel);
    }
  } else {
    for (const char* folder : {"Windows/Start Menu/Programs", "Windows/Fonts", "My Documents", "Program Files",
                               "Temp", "Application Data"}) {
      fsys::create_directories(files / folder);
    }
    // The default os-version "5.1.1700" has major version 5, which places the company at byte 72.
    setValue(Root::CurrentUser, u"ControlPanel\\Owner",
             registry::Value{u"Owner", registry::REG_BINARY,
                             OwnerRecord(settings_["owner"], settings_["company"], WindowsVersion().major)});
    setString(Root::LocalMachine, u"Ident", u"Name", u"Device");
    // The device's own contacts application is the default contact manager.
    setString(Root::LocalMachine, u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS", u"1", u":MSPOUTLOOK contacts");
  }
  // The registry batch goes in before the settings file is saved.
  hive_->Apply(changes);
  SaveSettings();  // last: a machine without its settings file is re-created
}

void Machine::LoadSettings() {
  // Cleared first so that keys removed by another process do not linger. The value keeps
  // everything after the first '=', so "a=b=c" gives a key "a" with the value "b=c".
  settings_.clear();
  std::ifstream in(root_ / kSettingsFile);
  if (!in) throw std::runtime_error("cannot read " + (root_ / kSettingsFile).string());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    settings_[line.substr(0, eq)] = line.substr(eq + 1);
  }
}

void Machine::SaveSettings() const {
  fsys::path file = root_ / kSettingsFile;
  // Written to ".new" and then renamed over the old file, so a reader sees either the old file or
  // the new one, never half a file.
  fsys::path temp = root_ / (std::string(kSettingsFile) + ".new");
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "# machine settings: key=value\n";
    for (const auto& [key, value] : settings_) out << key << '=' << value << '\n';
    // Checks that every line reached the file before the rename replaces the old one.
    if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
  }
  fsys::rename(temp, file);
}

char16_t Machine::DateSeparator() { return InternationalChar(u"sDate", u'/'); }
char16_t Machine::DecimalSeparator() { return InternationalChar(u"sDecimal", u'.'); }

char16_t Machine::InternationalChar(const char16_t* name, char16_t fallback) {
  auto value = hive_->QueryValue(Root::CurrentUser, kInternationalKey, name);
  if (!value) return fallback;
  const std::u16string text = registry::DataAsWideString(value->data);
  // Only the first character counts; a missing or empty value gives the fallback.
  return text.empty() ? fallback : text.front();
}

std::string Machine::Setting(const std::string& key) const {
  auto it = settings_.find(key);
  return it == settings_.end() ? std::string() : it->second;
}

void Machine::SetSetting(const std::string& key, const std::string& value) {
  // '=' in a key or a line break anywhere would change how LoadSettings splits the file.
  if (key.empty() || key.find_first_of("=\n") != std::string::npos || value.find('\n') != std::string::npos) {
    throw std::invalid_argument("a setting's key may not be empty or hold '=' or a line break");
  }
  // The kind is fixed because OpenAt refuses a folder whose stored kind differs from the one asked
  // for.
  if (key == "kind") throw std::invalid_argument("the kind of a machine cannot change");
  // The same lock as creation, so no two processes write the settings file at once.
  CreationLock lock(root_);
  LoadSettings();  // another process may have changed other settings
  settings_[key] = value;
  SaveSettings();
  // The device keeps its owner in its registry, where its programs read it.
  if (kind_ == Kind::Device && (key == "owner" || key == "company")) {
    hive_->SetValue(Root::CurrentUser, u"ControlPanel\\Owner",
                    registry::Value{u"Owner", registry::REG_BINARY,
                                    OwnerRecord(Setting("owner"), Setting("company"), WindowsVersion().major)});
  }
}

Machine::Version Machine::WindowsVersion() const {
  return ParseVersion(Setting(kind_ == Kind::Desktop ? "windows-version" : "os-version"));
}

std::string Machine::UserName() const { return kind_ == Kind::Desktop ? Setting("user") : std::string(); }

// Only the exact text "1" counts as admin.
bool Machine::IsAdmin() const { return Setting("admin") == "1"; }

unsigned Machine::AnsiCodePage() {
  auto value = hive_->QueryValue(Root::LocalMachine, kCodePageKey, u"ACP");
  // A missing, non-numeric or unknown code page falls back to kCodePageUtf8.
  if (!value) return text::kCodePageUtf8;
  std::string digits = text::WideToUtf8(registry::DataAsWideString(value->data));
  try {
    unsigned cp = static_cast<unsigned>(std::stoul(digits));
    return text::IsKnownCodePage(cp) ? cp : text::kCodePageUtf8;
  } catch (const std::exception&) {
    return text::kCodePageUtf8;
  }
}

std::uint16_t Machine::LanguageId() {
  auto value = hive_->QueryValue(Root::LocalMachine, kLanguageKey, u"Default");
  if (!value) return 0x0409;
  std::string digits = text::WideToUtf8(registry::DataAsWideString(value->data));
  try {
    // The value is read as hexadecimal, so "0409" gives 0x409. Zero or anything above 0xFFFF gives
    // the fallback.
    unsigned long id = std::stoul(digits, nullptr, 16);
    return id > 0 && id <= 0xFFFF ? static_cast<std::uint16_t>(id) : 0x0409;
  } catch (const std::exception&) {
    return 0x0409;
  }
}

}  // namespace platform::machine
