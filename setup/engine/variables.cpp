/*
 * Keeps the variables of a setup run in a sorted, case-insensitive list and expands %Name%
 * references in texts. Expansion checks a fixed table of built-in names first and then the stored
 * variables. Built-in values are computed on demand from the desktop machine's registry, files,
 * clock and settings, or from the registered hooks. Registry paths and shell folders are read at
 * most once per slot and then kept for the run. Set is the guarded way to change a value: it skips
 * read-only names, ties %SetupType% and %CommonShellFolders% to the component selection and the
 * shell-folder row, expands the value, stores it and notifies the listener. InitEngineVariables
 * and LoadUserVariables fill the list at start-up.
 */
#include "setup/engine/variables.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "platform/text/text.h"

namespace setup::engine {

namespace text = platform::text;
using platform::registry::Root;

namespace {

// Registry keys under HKLM/HKCU. The two keys below are built by appending to this one, so they
// must be defined after it in this translation unit.
const std::u16string kCurrentVersion = u"Software\\Microsoft\\Windows\\CurrentVersion";
const std::u16string kShellFolders = kCurrentVersion + u"\\Explorer\\Shell Folders";
const std::u16string kAppManagerKey = kCurrentVersion + u"\\App Paths\\CEAPPMGR.EXE";

// The built-in variables in the order the expansion replaces them.
enum BuiltIn : int {
  // Each enumerator indexes the raw name table in BuiltInNames, so both must keep the same order.
  // kBuiltInCount sizes that table and bounds the expansion loop.
  kSoftwareName, kCompanyName, kTempSetupDir, kWinDir, kHelpDir, kProgramFilesDir, kFontsDir, kActiveSyncDir,
  kSysDir, kCommonFilesDir, kWinDrive, kMyDocumentsDir, kHotSyncDir, kProgramsDir, kStartUpDir, kDesktopDir,
  kStartMenuDir, kProgramGroupDir, kSourceDir, kDotNetDir, kIsAdmin, kIsNT, kOSVersion, kOSMajorVersion,
  kOSMinorVersion, kColorDepth, kCurrentDay, kCurrentHour, kCurrentMinute, kCurrentMonth, kCurrentSecond,
  kCurrentYear, kDate, kEuropeanDate, kISODate, kScreenHeight, kScreenWidth, kRAMMemory, kSetupHandle,
  kActiveDialogHandle, kIsActiveSyncInstalled, kIsHotSyncInstalled, kIsDotNetInstalled, kDotNetVersion,
  kActiveSyncVersion, kCmdLineParam, kBuiltInCount
};

// A built-in name kept in two spellings. The upper-case one is what Expand and ReplaceAll search
// for.
struct BuiltInName {
  std::u16string name;
  std::u16string upper;
};

// Built once, on the first call, as a function-local static. Every later call returns the same
// vector.
const std::vector<BuiltInName>& BuiltInNames() {
  static const std::vector<BuiltInName> names = [] {
    const char16_t* raw[kBuiltInCount] = {
        u"%SoftwareName%", u"%CompanyName%", u"%TempSetupDir%", u"%WinDir%", u"%HelpDir%", u"%ProgramFilesDir%",
        u"%FontsDir%", u"%ActiveSyncDir%", u"%SysDir%", u"%CommonFilesDir%", u"%WinDrive%", u"%MyDocumentsDir%",
        u"%HotSyncDir%", u"%ProgramsDir%", u"%StartUpDir%", u"%DesktopDir%", u"%StartMenuDir%", u"%ProgramGroupDir%",
        u"%SourceDir%", u"%DotNetDir%", u"%IsAdmin%", u"%IsNT%", u"%OSVersion%", u"%OSMajorVersion%",
        u"%OSMinorVersion%", u"%ColorDepth%", u"%CurrentDay%", u"%CurrentHour%", u"%CurrentMinute%",
        u"%CurrentMonth%", u"%CurrentSecond%", u"%CurrentYear%", u"%Date%", u"%EuropeanDate%", u"%ISODate%",
        u"%ScreenHeight%", u"%ScreenWidth%", u"%RAMMemory%", u"%SetupHandle%", u"%ActiveDialogHandle%",
        u"%IsActiveSyncInstalled%", u"%IsHotSyncInstalled%", u"%IsDotNetInstalled%", u"%DotNetVersion%",
        u"%ActiveSyncVersion%", u"%CmdLineParam%"};
    std::vector<BuiltInName> list;
    for (const char16_t* name : raw) list.push_back({name, text::ToUpper(name)});
    return list;
  }();
  return names;
}

// IsReadOnly compares an upper-cased name against these entries, so each must be written in upper
// case. Some entries, such as %SETUPCOMPONENTS% and %ISFINISHINGSETUP%, are not built-ins, so Set
// never changes them; only List().SetValue can.
constexpr const char16_t* kReadOnly[] = {
    u"%ISADMIN%", u"%ISNT%", u"%OSVERSION%", u"%OSMAJORVERSION%", u"%OSMINORVERSION%", u"%SETUPCOMPONENTS%",
    u"%ISFINISHINGSETUP%", u"%COLORDEPTH%", u"%CURRENTDAY%", u"%CURRENTHOUR%", u"%CURRENTMINUTE%",
    u"%CURRENTMONTH%", u"%CURRENTSECOND%", u"%CURRENTYEAR%", u"%DATE%", u"%EUROPEANDATE%", u"%ISODATE%",
    u"%SCREENHEIGHT%", u"%SCREENWIDTH%", u"%RAMMEMORY%", u"%SETUPHANDLE%", u"%CMDLINEPARAM%",
    u"%ACTIVEDIALOGHANDLE%", u"%ISACTIVESYNCINSTALLED%", u"%ISHOTSYNCINSTALLED%", u"%ISDOTNETINSTALLED%",
    u"%DOTNETVERSION%", u"%ACTIVESYNCVERSION%"};

// Shell folders: per-user and all-users rows, as the registry's Shell Folders values name them.
struct ShellFolderEntry {
  Root root;
  const char16_t* value;
};
// Row 0 is per-user and row 1 is all-users; ShellFolder picks the row and ShellFolderIndex picks
// the column. In row 1, the SendTo and Fonts cells still read the per-user values.
constexpr ShellFolderEntry kShellFolderRows[2][8] = {
    {{Root::CurrentUser, u"Desktop"},
     {Root::CurrentUser, u"Start Menu"},
     {Root::CurrentUser, u"Programs"},
     {Root::CurrentUser, u"Startup"},
     {Root::CurrentUser, u"SendTo"},
     {Root::CurrentUser, u"Fonts"},
     {Root::CurrentUser, u"Templates"},
     {Root::CurrentUser, u"Favorites"}},
    {{Root::LocalMachine, u"Common Desktop"},
     {Root::LocalMachine, u"Common Start Menu"},
     {Root::LocalMachine, u"Common Programs"},
     {Root::LocalMachine, u"Common Startup"},
     {Root::CurrentUser, u"SendTo"},
     {Root::CurrentUser, u"Fonts"},
     {Root::LocalMachine, u"Common Templates"},
     {Root::LocalMachine, u"Common Favorites"}},
};
// Columns of kShellFolderRows that BuiltIn uses. Columns 4 to 7 are reachable only through
// ShellFolder's index.
enum ShellFolderIndex { kDesktopFolder = 0, kStartMenuFolder = 1, kProgramsFolder = 2, kStartupFolder = 3 };

// Paths computed once per run.
enum PathSlot : int { kPathProgramFiles, kPathFonts, kPathActiveSync, kPathCommonFiles, kPathMyDocuments, kPathDotNet, kPathCount };

// Removes at most one trailing backslash: "C:\Dir\" becomes "C:\Dir", and "C:\\" becomes "C:\". An
// empty value stays empty.
std::u16string StripOneBackslash(std::u16string value) {
  if (!value.empty() && value.back() == u'\\') value.pop_back();
  return value;
}

std::u16string Ascii(const std::string& s) { return text::AsciiToWide(s); }

std::u16string Number(long long n) { return Ascii(std::to_string(n)); }

// Pads to at least two digits: 5 gives "05", 12 gives "12". Wider values keep all their digits.
std::u16string TwoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return Ascii(buffer);
}

// Replaces every occurrence of `name` (found without regard to case) in `text` by `value`;
// the search goes on after each inserted value, never inside it.
void ReplaceAll(std::u16string& text, const std::u16string& upperName, const std::u16string& value) {
  // Matching is done on an upper-case copy, but the positions found are used to index `text`
  // directly.
  std::u16string upper = text::ToUpper(text);
  std::u16string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = upper.find(upperName, from);
    if (at == std::u16string::npos) break;
    out.append(text, from, at - from);
    out += value;
    from = at + upperName.size();
  }
  // With no match `from` is still 0, because any match moves it past a name of at least one code
  // unit. `text` is then left as it was, with no copy made.
  if (from == 0) return;
  out.append(text, from, std::u16string::npos);
  text = std::move(out);
}

// "A&B" becomes "A&&B", so a caption shows a literal ampersand instead of an accelerator.
std::u16string DoubleAmpersands(const std::u16string& value) {
  std::u16string out;
  for (char16_t c : value) {
    out += c;
    if (c == u'&') out += u'&';
  }
  return out;
}

// Only ASCII letters, digits and underscore count, so a name with any other character is not
// reported.
bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Calls found(name) for each %Name% in a text (a name of letters, digits and underscores).
template <typename F>
void ForEachVariableName(std::u16string_view textView, F found) {
  std::size_t start = textView.find(u'%');
  while (start != std::u16string_view::npos) {
    // With no closing sign the scan stops: a lone '%' at the end yields nothing.
    std::size_t end = textView.find(u'%', start + 1);
    if (end == std::u16string_view::npos) return;
    // "%%" is empty and so not a name. In "100%%x%", the scan drops "%%", restarts at the second
    // sign and reports "%x%".
    bool valid = end > start + 1;
    for (std::size_t i = start + 1; i < end && valid; ++i) valid = IsNameChar(textView[i]);
    if (valid) {
      found(textView.substr(start, end - start + 1));
      start = textView.find(u'%', end + 1);
    } else {
      start = end;  // the closing sign may open the next name
    }
  }
}

}  // namespace

// Find and SetValue both order items_ with this comparison, which is what keeps the binary
// searches valid on the sorted vector.
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = text::ToUpper(a[i]), y = text::ToUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // On a common prefix, the shorter string sorts first: "%A" comes before "%AB".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::int32_t IntegerOf(std::u16string_view textView) {
  std::u16string kept;
  for (char16_t c : textView) {
    // Every other character is dropped before parsing: "v-1.5" keeps "-15" and reads as -15.
    if ((c >= u'0' && c <= u'9') || c == u'-') kept += c;
  }
  std::size_t i = 0;
  bool negative = false;
  if (i < kept.size() && kept[i] == u'-') {
    negative = true;
    ++i;
  }
  long long value = 0;
  for (; i < kept.size() && kept[i] >= u'0' && kept[i] <= u'9'; ++i) {
    value = value * 10 + (kept[i] - u'0');
    // Capping at 2^32 stops the long long from overflowing on very long digit runs. The clamp then
    // maps "99999999999" to 2147483647 and "-99999999999" to INT32_MIN.
    if (value > 1LL << 32) value = 1LL << 32;  // held at the limit below
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// --- TVariableList ---------------------------------------------------------------------------

int TVariableList::Find(std::u16string_view name) const {
  // lower_bound finds the first item not below `name`. Only an equal comparison there means the
  // name is stored.
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const Item& item, std::u16string_view n) { return CompareIgnoreCase(item.name, n) < 0; });
  if (it == items_.end() || CompareIgnoreCase(it->name, name) != 0) return -1;
  return static_cast<int>(it - items_.begin());
}

void TVariableList::SetValue(std::u16string_view name, std::u16string_view value) {
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const Item& item, std::u16string_view n) { return CompareIgnoreCase(item.name, n) < 0; });
  if (it != items_.end() && CompareIgnoreCase(it->name, name) == 0) {
    it->value = value;
    return;
  }
  // Inserting at the lower_bound position keeps items_ sorted for the next search. upperName is
  // computed only here, and the stored name never changes afterwards.
  items_.insert(it, Item{std::u16string(name), std::u16string(value), text::ToUpper(name)});
}

void TVariableList::AddText(std::u16string_view line) {
  // Splits at the first '=', so "a=b=c" stores "a" with the value "b=c".
  std::size_t eq = line.find(u'=');
  if (eq == std::u16string_view::npos) {
    SetValue(line, u"");
  } else {
    SetValue(line.substr(0, eq), line.substr(eq + 1));
  }
}

// --- SetupVariables --------------------------------------------------------------------------

SetupVariables::SetupVariables(platform::machine::Machine& desktop, unsigned codePage)
    : desktop_(desktop), codePage_(codePage), pathCache_(kPathCount) {
  // The administrator test, once: always true on the 95 family.
  isAdmin_ = desktop_.Setting("nt") != "1" || desktop_.IsAdmin();
}

void SetupVariables::SetProductNames(std::u16string softwareName, std::u16string companyName) {
  softwareName_ = std::move(softwareName);
  companyName_ = std::move(companyName);
}

void SetupVariables::SetSetupTypePresets(std::array<std::u16string, 3> presets) {
  presets_ = std::move(presets);
  // A new preset list also resets the selection to preset 0, the one that %SetupType% "0" selects.
  selection_ = presets_[0];
}

std::u16string SetupVariables::Wide(std::string_view bytes) const { return text::AnsiToWide(bytes, codePage_); }

std::optional<std::u16string> RegistryValueText(const platform::registry::Value& value, unsigned codePage) {
  if (value.type != platform::registry::REG_SZ && value.type != platform::registry::REG_EXPAND_SZ) return std::nullopt;
  const auto& data = value.data;
  // An even length ending in two zero bytes is read as UTF-16: the bytes "A\0\0\0" give "A". Odd
  // or otherwise terminated data is read as code-page bytes, so "ab\0" gives "ab".
  if (data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0) {
    return platform::registry::DataAsWideString(data);
  }
  std::string bytes(data.begin(), data.end());
  // With no NUL, find returns npos and substr keeps the whole buffer.
  bytes = bytes.substr(0, bytes.find('\0'));
  return text::AnsiToWide(bytes, codePage);
}

std::optional<std::u16string> SetupVariables::RegistryText(Root root, std::u16string_view key, std::u16string_view name) {
  auto value = desktop_.Registry().QueryValue(root, key, name);
  // A missing value and a value of a non-string type both end as nullopt.
  if (!value) return std::nullopt;
  return RegistryValueText(*value, codePage_);
}

bool SetupVariables::ActiveSyncInstalledByRegistry() {
  // Looks at the key's default value, the empty name. Only a string value there counts.
  return RegistryText(Root::LocalMachine, kAppManagerKey, u"").has_value();
}

std::u16string SetupVariables::ComputePath(int slot) {
  auto shellFolder = [this](const char16_t* name) {
    // The HKLM value is preferred. The HKCU one is tried next, and "" is returned when neither
    // exists.
    if (auto v = RegistryText(Root::LocalMachine, kShellFolders, name)) return *v;
    return RegistryText(Root::CurrentUser, kShellFolders, name).value_or(u"");
  };
  switch (slot) {
    case kPathProgramFiles: return RegistryText(Root::LocalMachine, kCurrentVersion, u"ProgramFilesDir").value_or(u"");
    case kPathCommonFiles: return RegistryText(Root::LocalMachine, kCurrentVersion, u"CommonFilesDir").value_or(u"");
    case kPathFonts: return shellFolder(u"Fonts");
    case kPathMyDocuments: return shellFolder(u"Personal");
    case kPathActiveSync: {
      if (auto manager = RegistryText(Root::LocalMachine, kAppManagerKey, u"")) {
        // The default value is a full program path: "C:\X\CEAPPMGR.EXE" gives "C:\X". A value with
        // no backslash gives "".
        std::size_t slash = manager->find_last_of(u'\\');
        return slash == std::u16string::npos ? std::u16string() : manager->substr(0, slash);
      }
      // One trailing backslash is stripped first, so "C:\Program Files\" does not produce a
      // doubled separator.
      return StripOneBackslash(CachedPath(kPathProgramFiles)) + u"\\Microsoft ActiveSync";
    }
    case kPathDotNet: {
      auto root = RegistryText(Root::LocalMachine, u"SOFTWARE\\Microsoft\\.NETFramework", u"InstallRoot");
      if (!root || root->empty()) return {};
      auto& files = desktop_.Files();
      std::u16string folder = StripOneBackslash(*root);
      if (!files.DirectoryExists(folder)) return {};
      auto find = files.FindFirst(folder + u"\\*");
      if (!find) return {};
      do {
        const auto& entry = find->Current();
        // `continue` in a do-while jumps to the find->Next() test, so skipped entries still
        // advance the search. Names starting with '.' cover "." and "..".
        if (entry.name.empty() || entry.name[0] == u'.') continue;
        if (!(entry.attributes & platform::fs::FILE_ATTRIBUTE_DIRECTORY)) continue;
        std::u16string candidate = folder + u"\\" + entry.name;
        // The first subfolder in enumeration order that holds the file wins. A folder without it
        // yields "".
        if (files.FileExists(candidate + u"\\mscorcfg.dll")) return candidate;
      } while (find->Next());
      return {};
    }
  }
  return {};
}

std::u16string SetupVariables::CachedPath(int slot) {
  auto& cached = pathCache_[slot];
  // An empty result is cached too, so a failed lookup is not retried during the run. `slot` must
  // be below kPathCount, the size given to pathCache_ in the constructor.
  if (!cached) cached = ComputePath(slot);
  return *cached;
}

std::u16string SetupVariables::ShellFolder(int index) {
  auto resolve = [this, index](int row) {
    // Each row and column pair is cached on its own. Flipping %CommonShellFolders% therefore
    // switches rows without rereading the registry.
    auto& cached = shellFolderCache_[row][index];
    if (!cached) {
      const auto& entry = kShellFolderRows[row][index];
      cached = RegistryText(entry.root, kShellFolders, entry.value).value_or(u"");
    }
    return *cached;
  };
  // The all-users row is used only when the switch is on and the user is an administrator, and
  // only if its value is non-empty. Otherwise the per-user value is returned.
  if (commonShellFolders_ && isAdmin_) {
    std::u16string common = resolve(1);
    if (!common.empty()) return common;
  }
  return resolve(0);
}

bool SetupVariables::IsDirectoryVariable(std::u16string_view name) {
  // A registered hook replaces the default test completely.
  if (hooks_.isDirectoryVariable) return hooks_.isDirectoryVariable(name);
  std::u16string withSlash = std::u16string(name) + u"\\";
  for (const auto& entry : directoryEntries_) {
    // For example, "%AppDir%" matches a directory entry "%appdir%\".
    if (text::EqualsIgnoreCase(entry, withSlash)) return true;
  }
  return false;
}

std::u16string SetupVariables::BuiltIn(int which, bool ampersand, const std::u16string& programGroup) {
  auto strip = [](std::u16string v) { return StripOneBackslash(std::move(v)); };
  auto now = [] {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
  };
  auto version = desktop_.WindowsVersion();
  // The display hook is only called for the cases that need screen data; without it, width, height
  // and depth are 0.
  auto display = [this] { return hooks_.display ? hooks_.display() : DisplayInfo{}; };
  switch (which) {
    case kSoftwareName: return ampersand ? DoubleAmpersands(softwareName_) : softwareName_;
    case kCompanyName: return ampersand ? DoubleAmpersands(companyName_) : companyName_;
    case kTempSetupDir: return strip(tempSetupDir_);
    case kWinDir: return WinDir();
    case kHelpDir: return WinDir() + u"\\Help";
    case kProgramFilesDir: return strip(CachedPath(kPathProgramFiles));
    case kFontsDir: return strip(CachedPath(kPathFonts));
    case kActiveSyncDir: return strip(CachedPath(kPathActiveSync));
    case kSysDir: return WinDir() + u"\\System32";
    case kCommonFilesDir: return strip(CachedPath(kPathCommonFiles));
    // Takes the drive letter and colon, e.g. "C:".
    case kWinDrive: return WinDir().substr(0, 2);
    case kMyDocumentsDir: return strip(CachedPath(kPathMyDocuments));
    case kHotSyncDir: return strip(hooks_.hotSyncDir ? hooks_.hotSyncDir() : WinDir());
    case kProgramsDir: return strip(ShellFolder(kProgramsFolder));
    case kStartUpDir: return strip(ShellFolder(kStartupFolder));
    case kDesktopDir: return strip(ShellFolder(kDesktopFolder));
    case kStartMenuDir: return strip(ShellFolder(kStartMenuFolder));
    // `programGroup` is the already expanded %ProgramGroup% that Expand passes in.
    case kProgramGroupDir: return strip(ShellFolder(kProgramsFolder)) + u"\\" + programGroup;
    case kSourceDir: return strip(sourceDir_);
    case kDotNetDir: return strip(CachedPath(kPathDotNet));
    case kIsAdmin: return isAdmin_ ? u"1" : u"0";
    case kIsNT: return desktop_.Setting("nt") == "1" ? u"1" : u"0";
    case kOSVersion: return Number(version.major) + u"." + Number(version.minor) + u"." + Number(version.build);
    case kOSMajorVersion: return Number(version.major);
    case kOSMinorVersion: return Number(version.minor);
    case kColorDepth: return Number(display().colorDepth);
    case kCurrentDay: return TwoDigits(now().tm_mday);
    case kCurrentHour: return TwoDigits(now().tm_hour);
    case kCurrentMinute: return TwoDigits(now().tm_min);
    case kCurrentMonth: return TwoDigits(now().tm_mon + 1);
    case kCurrentSecond: return TwoDigits(now().tm_sec);
    case kCurrentYear: return Number(now().tm_year + 1900);
    case kDate: {
      // The time is read once, so the day, month and year cannot come from different moments
      // across a midnight.
      auto tm = now();
      const std::u16string sep(1, desktop_.DateSeparator());  // the desktop's regional settings
      return TwoDigits(tm.tm_mon + 1) + sep + TwoDigits(tm.tm_mday) + sep + Number(tm.tm_year + 1900);
    }
    case kEuropeanDate: {
      auto tm = now();
      const std::u16string sep(1, desktop_.DateSeparator());
      return TwoDigits(tm.tm_mday) + sep + TwoDigits(tm.tm_mon + 1) + sep + Number(tm.tm_year + 1900);
    }
    case kISODate: {
      auto tm = now();
      return Number(tm.tm_year + 1900) + u"-" + TwoDigits(tm.tm_mon + 1) + u"-" + TwoDigits(tm.tm_mday);
    }
    case kScreenHeight: return Number(display().height);
    case kScreenWidth: return Number(display().width);
    case kRAMMemory: {
      // The desktop machine's "memory" setting (units of 1,000,000 bytes) stands for the host's.
      const std::string memory = desktop_.Setting("memory");
      long long set = 0;
      auto [end, ec] = std::from_chars(memory.data(), memory.data() + memory.size(), set);
      // The setting is used only if the whole string parses as a number that is not negative.
      // Otherwise the host's physical memory is used: 2,097,152 pages of 4096 bytes is
      // 8,589,934,592 bytes, which gives "8589".
      if (!memory.empty() && ec == std::errc() && end == memory.data() + memory.size() && set >= 0) return Number(set);
      long long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
      return Number(pages > 0 && pageSize > 0 ? pages * pageSize / 1000000 : 0);
    }
    case kSetupHandle: return Number(static_cast<long long>(hooks_.setupHandle ? hooks_.setupHandle() : 0));
    case kActiveDialogHandle:
      return Number(static_cast<long long>(hooks_.activeDialogHandle ? hooks_.activeDialogHandle() : 0));
    case kIsActiveSyncInstalled: {
      bool installed = hooks_.isActiveSyncInstalled ? hooks_.isActiveSyncInstalled() : ActiveSyncInstalledByRegistry();
      return installed ? u"1" : u"0";
    }
    case kIsHotSyncInstalled: return hooks_.isHotSyncInstalled && hooks_.isHotSyncInstalled() ? u"1" : u"0";
    case kIsDotNetInstalled: {
      auto root = RegistryText(Root::LocalMachine, u"SOFTWARE\\Microsoft\\.NETFramework", u"InstallRoot");
      return root && !root->empty() && desktop_.Files().DirectoryExists(StripOneBackslash(*root)) ? u"1" : u"0";
    }
    case kDotNetVersion: {
      std::u16string folder = CachedPath(kPathDotNet);
      if (folder.empty()) return u"0.0";
      auto v = hooks_.fileVersion ? hooks_.fileVersion(folder + u"\\mscorcfg.dll") : std::nullopt;
      if (!v) return u"0.0.0.0";
      return Number((*v)[0]) + u"." + Number((*v)[1]) + u"." + Number((*v)[2]) + u"." + Number((*v)[3]);
    }
    case kActiveSyncVersion: {
      const char16_t* key = u"SOFTWARE\\Microsoft\\Windows CE Services";
      auto major = desktop_.Registry().QueryValue(Root::LocalMachine, key, u"MajorVersion");
      auto minor = desktop_.Registry().QueryValue(Root::LocalMachine, key, u"MinorVersion");
      auto a = major ? platform::registry::DataAsDword(*major) : std::nullopt;
      auto b = minor ? platform::registry::DataAsDword(*minor) : std::nullopt;
      // Both registry values must read as DWORDs; otherwise "0.0".
      if (!a || !b) return u"0.0";
      return Number(*a) + u"." + Number(*b);
    }
    case kCmdLineParam: {
      std::int32_t n = IntegerOf(Value(u"%CmdParamNum%"));
      // Entry 0 of the command line is the program itself. A negative or out-of-range
      // %CmdParamNum% gives "".
      return n >= 0 && static_cast<std::size_t>(n) < parameters_.size() ? parameters_[n] : std::u16string();
    }
  }
  return {};
}

std::u16string SetupVariables::Expand(std::u16string_view input, bool ampersand) { return Expand(input, ampersand, false); }

std::u16string SetupVariables::Expand(std::u16string_view input, bool ampersand, bool nested) {
  // The nested call never computes a program group of its own, so this recursion stops after one
  // level.
  std::u16string programGroup = nested ? std::u16string() : Expand(u"%ProgramGroup%", ampersand, true);
  // Names are looked for in the input only, once: a name that a value brings in is not
  // replaced unless the input named it too.
  const std::u16string upperInput = text::ToUpper(input);
  std::u16string result(input);
  // A text with no '%' is returned unchanged. The program group has already been expanded before
  // this check.
  if (upperInput.find(u'%') == std::u16string::npos) return result;
  const auto& builtIns = BuiltInNames();
  for (int i = 0; i < kBuiltInCount; ++i) {
    // In the nested expansion, %CmdLineParam% is left unreplaced.
    if (nested && i == kCmdLineParam) continue;
    // Only built-ins that the input names are computed, so registry, file and clock reads happen
    // only when needed.
    if (upperInput.find(builtIns[i].upper) == std::u16string::npos) continue;
    // Built-ins are replaced before stored variables. A stored variable that shares a built-in's
    // name, such as one created empty at start-up, therefore never shows.
    ReplaceAll(result, builtIns[i].upper, BuiltIn(i, ampersand, programGroup));
  }
  for (std::size_t i = 0; i < list_.Count(); ++i) {
    const auto& item = list_.At(i);
    if (upperInput.find(item.upperName) == std::u16string::npos) continue;
    // %InstallDir% is always treated as a directory. A stored "C:\App\" expands to "C:\App".
    bool directory = item.upperName == u"%INSTALLDIR%" || IsDirectoryVariable(item.name);
    ReplaceAll(result, item.upperName, directory ? StripOneBackslash(item.value) : item.value);
  }
  return result;
}

bool SetupVariables::IsReadOnly(std::u16string_view name) {
  std::u16string upper = text::ToUpper(name);
  // The whole upper-cased name must match an entry exactly.
  for (const char16_t* readOnly : kReadOnly) {
    if (upper == readOnly) return true;
  }
  return false;
}

std::u16string SetupVariables::Value(std::u16string_view name) const {
  int index = list_.Find(name);
  // Returns the stored, already expanded text. Built-ins are not stored, so their names give "".
  return index < 0 ? std::u16string() : list_.At(static_cast<std::size_t>(index)).value;
}

void SetupVariables::Set(std::u16string_view name, std::u16string_view valueView, bool removeTrailingBackslash) {
  if (IsReadOnly(name)) return;
  std::u16string value(valueView);
  if (text::EqualsIgnoreCase(name, u"%SetupType%")) {
    // Leaving type "2" saves the current selection as preset 2. If the stored type is "2" and "0"
    // is set, the custom selection is kept and preset 0 is selected; setting "2" later restores
    // it.
    if (Value(u"%SetupType%") == u"2" && value != u"2") presets_[2] = selection_;
    if (value == u"0") selection_ = presets_[0];
    else if (value == u"1") selection_ = presets_[1];
    else if (value == u"2") selection_ = presets_[2];
    else {
      // Any value other than "0", "1" or "2" falls back to preset 0 and is stored as "0".
      selection_ = presets_[0];
      value = u"0";
    }
  } else if (text::EqualsIgnoreCase(name, u"%CommonShellFolders%")) {
    commonShellFolders_ = value == u"1";
    // Only "1" turns the switch on. Any other text is stored as "0".
    if (!commonShellFolders_) value = u"0";
  }
  if (removeTrailingBackslash) value = StripOneBackslash(std::move(value));
  list_.SetValue(name, Expand(value));
  // The listener receives the value after the type and backslash handling but before expansion.
  if (hooks_.changeListener) hooks_.changeListener(text::ToUpper(name), value);
}

void SetupVariables::LoadUserVariables(const std::vector<package::TSetupVariable>& variables) {
  for (const auto& variable : variables) {
    const auto& source = variable.source;
    std::optional<std::u16string> value;
    // A root of 0, 1 or 2 indexes `roots`. Any larger value skips the registry and goes straight
    // to the package default.
    if (source.root <= 2) {
      const Root roots[] = {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine};
      std::u16string key = Wide(source.key);
      // One leading and one trailing backslash are dropped from the key.
      if (!key.empty() && key.front() == u'\\') key.erase(0, 1);
      if (!key.empty() && key.back() == u'\\') key.pop_back();
      value = RegistryText(roots[source.root], key, Wide(source.valueName));
    }
    // Used when the registry has no string value for the key and name.
    if (!value) value = Expand(Wide(source.data));
    // Going through Set, a user variable with a read-only name is ignored.
    Set(Wide(variable.name), *value, variable.removeTrailingBackslash != 0);
  }
}

void SetupVariables::InitEngineVariables(const package::Package& package) {
  auto createEmpty = [this](std::u16string_view name) {
    // Read-only and built-in names too (so "%IsFinishingSetup%=" compares with "" before the
    // driver sets it); a built-in's computed value still comes first in every expansion.
    if (list_.Find(name) < 0) list_.SetValue(name, u"");
  };
  auto scanText = [&](const std::string& bytes) { ForEachVariableName(Wide(bytes), createEmpty); };
  auto scanScript = [&](const package::ScriptList& script) {
    for (const auto& command : script) {
      for (const auto& arg : command.args) scanText(arg);
      scanText(command.condition);
    }
  };
  for (const auto& script : package.globalScripts) scanScript(script);
  for (const auto& dialog : package.dialogs) {
    for (const auto& control : dialog.controls) {
      if (!control.variable.empty()) createEmpty(Wide(control.variable));
      scanScript(control.script);
    }
    for (const auto& script : dialog.scripts) scanScript(script);
  }

  const auto& props = package.properties;
  // These values are written with SetValue, not Set, so there is no read-only check, no preset
  // switching and no listener call. %InstallDir% is expanded before %ProgramGroup% gets its
  // package value below.
  list_.SetValue(u"%InstallDir%", Expand(Wide(props.installDir)));
  list_.SetValue(u"%ProgramGroup%", Expand(Wide(props.programGroup)));
  for (const char16_t* zero : {u"%CanClose%", u"%SetupType%", u"%CommonShellFolders%", u"%ErrorCode%", u"%DoReboot%",
                               u"%CmdParamNum%"}) {
    // SetValue replaces the value of any of these names that a script already created empty.
    list_.SetValue(zero, u"0");
  }
  list_.SetValue(u"%HotSyncUser%", hooks_.hotSyncUser ? hooks_.hotSyncUser() : u"");
  std::u16string language;
  for (const auto& l : package.languages.languages) {
    if (l.isDefault) language = Wide(l.name);  // as the languages are read: the last default one
  }
  list_.SetValue(u"%Language%", language);
  list_.SetValue(u"%DLLResult%", u"");
  // Matches the "0" just stored in %CommonShellFolders% and %SetupType%, since SetValue did not
  // run the setter's switching.
  commonShellFolders_ = false;
  selection_ = presets_[0];
}

bool SelectionHas(std::u16string_view selection, std::u16string_view name) {
  auto trim = [](std::u16string_view s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
  };
  name = trim(name);
  std::size_t start = 0;
  // `<=` also visits the empty item after a trailing comma; the npos check ends the loop.
  while (start <= selection.size()) {
    std::size_t comma = selection.find(u',', start);
    std::u16string_view item =
        trim(selection.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start));
    // Empty items never match, so a blank name is never found: "Core, Help ,Docs" contains " help
    // ", but "a,,b" does not contain "".
    if (!item.empty() && text::EqualsIgnoreCase(item, name)) return true;
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace setup::engine
