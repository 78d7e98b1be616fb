/*
 * Carries out a desktop install from a parsed package, in the order set by Install: check disk
 * space, extract the archives, then write application-manager INI files, shortcuts, registry
 * values, the Add/Remove Programs entry and the uninstall data, and finally start the application
 * manager. Every file, folder, value or conduit it creates goes through AddLog into log_. Once the
 * journal is active, each item is also appended to the journal, so a run that stops midway can
 * still be undone. Extraction is driven by the zip reader's callbacks (BeforeRestore,
 * AfterRestore, OnFileLocked), and pending_ carries one member whose version check must wait until
 * its bytes are on disk. When a previous installation is found, WholeLog merges its log with this
 * run's items and deselected components are removed from it.
 */
#include "setup/install/install.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dll/dll.h"
#include "platform/fs/filetime.h"
#include "platform/fs/peversion.h"
#include "platform/programs/programs.h"
#include "platform/shelllink/shelllink.h"
#include "platform/text/text.h"
#include "setup/device/palm.h"
#include "setup/engine/interpreter.h"
#include "setup/engine/path_message.h"
#include "setup/package/archive.h"

namespace setup::engine {

namespace fs = platform::fs;
namespace reg = platform::registry;
namespace text = platform::text;

namespace {

// Message-box style bits, combined with |, and the button numbers that MessageBox and
// AskFileOverwrite return. A kIdYesToAll or kIdNoToAll answer is kept in answerAll_ and answers
// every later overwrite question without asking.
constexpr unsigned kOk = 0x0, kOkCancel = 0x1, kDefaultSecond = 0x100;
constexpr unsigned kIconError = 0x10, kIconWarning = 0x30, kIconInformation = 0x40;
constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7, kIdNoToAll = 9, kIdYesToAll = 10;

// RegisterUninstaller appends "<CompanyName> <SoftwareName>" to this prefix to form the product's
// own key under LocalMachine.
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// A kind-8 member whose destination already exists is first written to destination+".qlnnew".
// ResolvePending then either moves it over the destination or deletes it.
constexpr char16_t kPendingSuffix[] = u".qlnnew";

// Lines for whole-program tests (CESUITE_SETUP_TRACE, as the start-up writes them).
void Trace(const std::string& line) {
  // An unset or empty variable turns tracing off. Otherwise the file is opened in append mode for
  // each line, so lines from earlier runs are kept.
  const char* file = std::getenv("CESUITE_SETUP_TRACE");
  if (!file || !*file) return;
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

// Only a backslash counts as a separator, and the folder has no trailing one: "C:\A\b.exe" gives
// "C:\A", while a path without a backslash gives an empty string.
std::u16string FolderOf(std::u16string_view path) {
  std::size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

// Unlike FolderOf, this also splits at a forward slash: "cab/x.prc" gives "x.prc", and a path with
// neither separator is returned whole.
std::u16string NameOf(std::u16string_view path) {
  std::size_t slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Stops at three characters so that a drive root keeps its slash: "C:\A\\" gives "C:\A", while
// "C:\" stays "C:\".
std::u16string StripBackslash(std::u16string path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  return path;
}

// Adds exactly one backslash unless the folder is empty or already ends in one. Join("C:\A", "b")
// and Join("C:\A\", "b") both give "C:\A\b", and Join("", "b") gives "b".
std::u16string Join(std::u16string folder, std::u16string_view name) {
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  return folder + std::u16string(name);
}

void Replace(std::u16string& text, std::u16string_view what, std::u16string_view with) {
  // Each new search starts after the inserted text, so a replacement that itself contains the
  // searched text is not replaced again and the loop ends.
  for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Package root bytes: 0 is ClassesRoot, 1 is CurrentUser, and every other value, 2 included, is
// LocalMachine.
reg::Root RootOf(std::uint8_t root) {
  switch (root) {
    case 0: return reg::Root::ClassesRoot;
    case 1: return reg::Root::CurrentUser;
    default: return reg::Root::LocalMachine;
  }
}

// The existing file's last write as a DOS date-time in local time (0 when it has none).
std::uint32_t DosStamp(fs::FileTime utc) {
  // The date goes in the high 16 bits and the time in the low 16 bits, so comparing two stamps as
  // integers orders them by date, then by time. A failed conversion gives 0, which makes any
  // packaged date count as newer.
  auto local = fs::FileTimeToLocalFileTime(utc);
  if (!local) return 0;
  auto dos = fs::FileTimeToDosDateTime(*local);
  if (!dos) return 0;
  return (static_cast<std::uint32_t>(dos->date) << 16) | dos->time;
}

// std::array compares lexicographically, so the first element decides first: {1,2,0,0} against
// {1,1,9,9} gives 1.
int Compare(const std::array<std::uint16_t, 4>& a, const std::array<std::uint16_t, 4>& b) {
  return a < b ? -1 : (a == b ? 0 : 1);
}

}  // namespace

// A member written beside its destination until its version is compared with the existing file.
struct TQuillonInstall::Member {
  // Final path that the file replaces if the answer is yes.
  std::u16string destination;
  // Side path actually extracted to: destination + kPendingSuffix.
  std::u16string written;
  // Points into package_.installFiles.files. It supplies the date, size and file record for the
  // question and the log.
  const package::TSetupInstallerFile* entry = nullptr;
};

// The text goes into the code page and back before it is stored, so the wide registry string holds
// only what that code page can express.
reg::Value SetupRegistryString(std::u16string name, std::u16string_view value, unsigned codePage, std::uint32_t type) {
  return reg::WideString(std::move(name), text::AnsiToWide(text::WideToAnsi(value, codePage), codePage), type);
}

// Control characters and the characters Windows forbids in file names become '_': "A/B: C" gives
// "A_B_ C". The result is only the name part, so it never holds a separator.
std::u16string SafeFileName(std::u16string_view name) {
  std::u16string safe(name);
  for (char16_t& c : safe) {
    if (c < 32 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  return safe;
}

// Returns the lines without line endings; WriteIniFiles joins them with CRLF. The Uninstall line
// is added only when uninstallLine is set, and IconFile only when an icon name is given. CabFiles
// always comes last.
std::vector<std::string> IniFileLines(const std::string& fileName, const std::string& company, const std::string& name,
                                      const std::string& description, bool uninstallLine,
                                      const std::string& iconFileName, const std::string& cabFiles) {
  // A semicolon followed by 50 '=' signs, used above and below the comment block.
  const std::string rule = ";" + std::string(50, '=');
  std::vector<std::string> lines = {
      rule,
      "; " + fileName,
      ";",
      "; Quillon Setup: desktop installer for handheld software",
      "; Copyright (C) Quillon Setup authors",
      "; Device cabinets are installed by the application manager.",
      ";",
      "; Setup created by " + company + " with",
      "; Quillon Setup",
      rule,
      "",
      "[CEAppManager]",
      "Version = 1.0",
      "Component = " + name,
      "",
      "[" + name + "]",
      "Description = \"" + description + "\"",
  };
  // The Uninstall entry joins company and name with one space, the same pair RegisterUninstaller
  // uses for its Uninstall key name.
  if (uninstallLine) lines.push_back("Uninstall = \"" + company + " " + name + "\"");
  if (!iconFileName.empty()) lines.push_back("IconFile = \"" + iconFileName + "\"");
  lines.push_back("CabFiles = " + cabFiles);
  return lines;
}

// progress_ starts at noProgress_, so Status and progress calls made outside Install have a
// target. The desktop, package and variables pointers in the context are dereferenced here, so
// they must not be null.
TQuillonInstall::TQuillonInstall(InstallContext context, InstallQuestions& questions)
    : context_(std::move(context)),
      questions_(questions),
      progress_(&noProgress_),
      desktop_(*context_.desktop),
      package_(*context_.package),
      variables_(*context_.variables),
      journal_(desktop_.Files()) {
  // Callbacks already given in the context are kept. Only the missing ones are bound to the Palm
  // program, and only when one is found.
  if (auto* palm = device::ProgramPalm()) {
    if (!context_.installPalmFile) {
      context_.installPalmFile = [palm](const std::u16string& user, const std::u16string& file) {
        return palm->InstallPalmFile(user, file);
      };
    }
    if (!context_.registerConduit) {
      context_.registerConduit = [palm](const package::THotSyncConduit& c) { return palm->RegisterConduit(c); };
    }
  }
}

TQuillonInstall::~TQuillonInstall() = default;

// Every single-byte text that goes into the log, the header or the INI files passes through here
// with the context's code page.
std::string TQuillonInstall::Ansi(std::u16string_view wide) const { return text::WideToAnsi(wide, context_.codePage); }

// The table is chosen again on each call from the current %Language%, so a language change takes
// effect at once. n must be a valid index into that table.
std::u16string TQuillonInstall::Message(int n) {
  const auto& messages = package::SelectMessages(package_.languages, variables_.Value(u"%Language%"), context_.codePage);
  return Wide(messages[static_cast<std::size_t>(n)]);
}

int TQuillonInstall::Show(int n, unsigned style, const std::u16string& file) {
  std::u16string body = Expand(Message(n));
  if (!file.empty()) Replace(body, u"<file>", file);
  return questions_.MessageBox(body, Expand(Wide(package_.properties.windowTitle)), style);
}

void TQuillonInstall::ShowFileFailure(const std::u16string& file) {
  // A path no file can have is the package's mistake and is told as such; message 66 ("must
  // be in use or protected") stays for files that are.
  if (auto text = UnusablePathMessage(desktop_.Files(), file)) {
    questions_.MessageBox(*text, Expand(Wide(package_.properties.windowTitle)), kOk | kIconWarning);
    return;
  }
  Show(msg::kFileLocked, kOk | kIconWarning, file);
}

// Status lines are expanded messages, and they go to whichever progress interface is current.
void TQuillonInstall::Status(int n) { progress_->SetStatus(Expand(Message(n))); }

// The flag is read by the progress callback (proceed) and between the install steps. zip_ is set
// only while Restore runs, so the archive reader is stopped directly only then.
void TQuillonInstall::Cancel() {
  cancelled_ = true;
  if (zip_) zip_->Cancel();
}

// An empty component name is always selected. A package with no components and an empty selection
// also selects everything. Otherwise the expanded name must be in %ComponentSelection%.
bool TQuillonInstall::Selected(const std::string& component) {
  if (component.empty()) return true;
  const std::u16string& selection = variables_.ComponentSelection();
  if (selection.empty() && package_.install.components.empty()) return true;
  return engine::SelectionHas(selection, Expand(Wide(component)));
}

bool TQuillonInstall::ConditionHolds(const std::string& condition) {
  // With no condition, or no interpreter to evaluate one, the item counts as wanted.
  return condition.empty() || !context_.interpreter || context_.interpreter->EvaluateCondition(condition);
}

// list indexes package_.globalScripts, and Install uses 1 before copying and 2 at the end. A
// failed script still lets the install go on when %CanClose% is "0".
bool TQuillonInstall::RunScript(int list) {
  if (!context_.interpreter) return true;
  if (context_.interpreter->RunScript(package_.globalScripts[static_cast<std::size_t>(list)])) return true;
  return variables_.Value(u"%CanClose%") == u"0";
}

// --- the log and its journal --------------------------------------------------------------

UninstallHeader TQuillonInstall::Header() {
  // Gathers what the uninstaller needs without the package: names, flags 4 and 6, the font, the
  // messages it shows, the before and after scripts, the setup and icon paths, the selection and
  // every variable as "name=value".
  const auto& p = package_.properties;
  UninstallHeader h;
  h.softwareName = p.softwareName;
  h.description = p.description;
  h.companyName = p.companyName;
  h.flag6 = package_.flags[6];
  h.flag4 = package_.flags[4];
  h.font = p.font;
  const auto& messages = package::SelectMessages(package_.languages, variables_.Value(u"%Language%"), context_.codePage);
  // Only the message numbers listed by UninstallMessageNumbers are copied, in that order, from the
  // table for the current language.
  for (int n : UninstallMessageNumbers()) h.messages.push_back(messages[static_cast<std::size_t>(n)]);
  h.beforeScript = package_.globalScripts[5];
  h.afterScript = package_.globalScripts[6];
  // With no Windows path mapped for the host program, the host path is written behind "Z:".
  if (auto windows = desktop_.Files().ToWindowsPath(context_.programPath)) {
    h.setupPath = Ansi(*windows);
  } else {
    h.setupPath = Ansi(u"Z:" + text::Utf8ToWide(context_.programPath.string()));
  }
  h.iconPath = Ansi(iconFile_);
  h.text = Ansi(variables_.ComponentSelection());  // what a maintenance install starts from
  h.deviceBuilds = package_.deviceBuilds;
  const auto& list = variables_.List();
  for (std::size_t i = 0; i < list.Count(); ++i) h.variables.push_back(Ansi(list.At(i).name + u"=" + list.At(i).value));
  return h;
}

// The journal gets the item before log_, and only while it is active. Items logged before
// StartJournal reach the journal through the WholeLog passed to Start. The tails of the two stay
// the same, which RemoveLast relies on.
void TQuillonInstall::AddLog(TUninstItem item) {
  if (journal_.Active()) journal_.Append(item);
  log_.push_back(std::move(item));
}

void TQuillonInstall::StartJournal() {
  // Starts at most once, and only for packages that keep uninstall data. It begins with the header
  // and everything logged so far, the previous installation's items included.
  if (!journalWanted_ || journal_.Active()) return;
  journal_.Start(uninstPath_, Ansi(uninstPath_), FormatUninstallHeader(Header()), WholeLog());
}

namespace {
// The log's texts are the program's single-byte text; Windows names ignore ASCII case.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
// Two log items name the same thing: the same file or folder, or the same registry value.
bool SameThing(const TUninstItem& a, const TUninstItem& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == TUninstItem::kRegistryValue) {
    return a.reg.root == b.reg.root && SameName(a.reg.key, b.reg.key) && SameName(a.reg.valueName, b.reg.valueName);
  }
  return SameName(a.path, b.path);
}
}  // namespace

std::vector<TUninstItem> TQuillonInstall::WholeLog() const {
  // Example: previous [A, B] and this run [B', C] give [A, B', C]. Matches are searched only among
  // the previous items (up to kept), so two equal items from this run are both appended.
  if (!previous_) return log_;
  std::vector<TUninstItem> whole = previous_->Log();
  const std::size_t kept = whole.size();
  for (const auto& item : log_) {
    // Listed again by this run: the newer details, at the first place.
    auto same = std::find_if(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept),
                             [&item](const TUninstItem& earlier) { return SameThing(earlier, item); });
    if (same != whole.begin() + static_cast<std::ptrdiff_t>(kept)) {
      *same = item;
    } else {
      whole.push_back(item);
    }
  }
  return whole;
}

// --- disk space -----------------------------------------------------------------------------

bool TQuillonInstall::CheckDiskSpace() {
  const std::u16string installDir = Expand(u"%InstallDir%");
  // The drive is the install folder's first two characters when the second is ':', and "C:"
  // otherwise, for example for a UNC path.
  const std::u16string drive = installDir.size() >= 2 && installDir[1] == u':' ? installDir.substr(0, 2) : u"C:";
  std::uint64_t free = 0;
  // When the query fails, free stays 0, so any size of 1000 bytes or more fails the check.
  if (auto space = desktop_.Files().GetDiskFreeSpace(drive + u"\\")) free = space->freeToCaller;
  // A machine may report less free space than its host has (machine.conf "disk-free", bytes).
  const std::string limit = desktop_.Setting("disk-free");
  // A setting that is not a number reads as 0 through strtoull, which leaves no room at all.
  if (!limit.empty()) free = std::min<std::uint64_t>(free, std::strtoull(limit.c_str(), nullptr, 10));
  // Both sides are compared in whole thousands of bytes. Free 5999 against 5000 needed gives 5 >=
  // 5 and passes; free 4999 gives 4 < 5 and fails.
  if (free / 1000 >= package_.install.installSize / 1000) return true;
  std::u16string body = Expand(Message(msg::kNoDiskSpace));
  Replace(body, u"<drive>", drive);
  questions_.MessageBox(body, Expand(Wide(package_.properties.windowTitle)), kOk | kIconError);
  return false;
}

// --- files ------------------------------------------------------------------------------------

bool TQuillonInstall::FileProtected(const std::u16string& path) {
  // The library is loaded through the desktop's file system, and the function is called with a
  // null first argument and the path in the code page. A missing library or function counts as not
  // protected.
  auto library = platform::dll::Library::Load(desktop_.Files(), u"sfc.dll");
  if (!library) return false;
  void* function = library->Function("SfcIsFileProtected");
  if (!function) return false;
  using platform::dll::Argument;
  return platform::dll::CallInteger(function, {Argument::Integer(0), Argument::String(Ansi(path))}) != 0;
}

void TQuillonInstall::BeforeRestore(std::uint32_t member, std::u16string& destination, bool& allow,
                                    std::uint32_t dosDate) {
  // The member before this one is fully written once the next one starts, so its pending version
  // decision is made first.
  ResolvePending();
  // Starts at "skip". allow becomes true only at the very end, so each early return leaves the
  // member unextracted.
  allow = false;
  const package::TSetupInstallerFile* entry = nullptr;
  for (const auto& f : package_.installFiles.files) {
    if (f.member == member) {
      entry = &f;
      break;
    }
  }
  // A member with no package entry is not extracted.
  if (!entry) return;
  const auto& file = entry->file;
  if (!Selected(file.texts[2]) || !ConditionHolds(file.texts[3])) return;
  std::u16string name = NameOf(Wide(file.name));
  std::u16string target;
  // The uninstaller's data member of the "uninstaller" component is installed as qlnuninst.exe in
  // the Windows folder. That is the path AfterRestore marks runnable and the shortcut and
  // UninstallString point to.
  if (text::EqualsIgnoreCase(name, u"QLNUNINST.DAT") && text::EqualsIgnoreCase(Wide(file.texts[2]), u"uninstaller")) {
    target = Join(variables_.WinDir(), u"qlnuninst.exe");
  } else {
    target = Join(Expand(Wide(file.destination)), name);
  }
  // A file the system protects is skipped without any message.
  if (FileProtected(target)) return;
  // A path no file can have is refused before anything is made for it.
  if (auto problem = UnusablePathMessage(desktop_.Files(), target)) {
    questions_.MessageBox(*problem, Expand(Wide(package_.properties.windowTitle)), kOk | kIconWarning);
    return;
  }
  progress_->SetDetail(target);

  auto& files = desktop_.Files();
  std::u16string writeTo = target;
  if (files.FileExists(target)) {
    // -1 means ask the user; 0 means decided without asking.
    int answer = 0;  // 0: decided without asking
    bool replace = true;
    auto info = files.GetInfo(target);
    // Only kind 8 waits for a version check, and only kind 9 compares dates. Any other kind
    // replaces, and so does kind 9 when the existing file's details cannot be read.
    if (file.kind == 8) {
      // The package file's version is known once it is out of the archive: it is written
      // beside the destination and compared afterwards.
      writeTo = target + kPendingSuffix;
      // Only one member waits at a time: the one before was resolved at the top of this call.
      pending_ = std::make_unique<Member>(Member{target, writeTo, entry});
    } else if (file.kind == 9 && info) {
      const std::uint32_t existing = DosStamp(info->times.lastWrite);
      // The packaged DOS date is newer, so the file is replaced without a question. An equal date
      // keeps the existing file, and an older one is asked about.
      if (dosDate > existing) {
        replace = true;
      } else if (dosDate == existing) {
        replace = false;
      } else {
        answer = -1;
      }
    }
    if (answer == -1) {
      int n = msg::kOverwriteOlder;
      // A remembered "to all" answer is used without asking.
      answer = answerAll_ ? answerAll_ : 0;
      if (!answer) {
        OverwriteQuestion q;
        q.caption = Expand(Wide(package_.properties.windowTitle));
        q.question = Expand(Message(n));
        Replace(q.question, u"<file>", target);
        // The buttons are messages 2, 4, 3, 5 and 1, in that order.
        q.buttons = {Expand(Message(2)), Expand(Message(4)), Expand(Message(3)), Expand(Message(5)), Expand(Message(1))};
        q.existentHeading = Expand(Message(msg::kExistentFile));
        q.destinationHeading = Expand(Message(msg::kDestinationFile));
        q.existingFile = target;
        q.newDosDate = dosDate;
        q.newSize = entry->size;
        answer = questions_.AskFileOverwrite(q);
      }
      if (answer == kIdYesToAll || answer == kIdNoToAll) answerAll_ = answer;
      if (answer == kIdCancel) Cancel();
      // No, No to all and Cancel all skip this member. Cancel also stops the archive.
      replace = answer == kIdYes || answer == kIdYesToAll;
    }
    if (!replace) return;
  }
  // Listed before a byte is written, so that a run that ends here leaves it removable.
  (void)MakeDirectories(FolderOf(target));
  // A file written in place is logged with its package record as a shared file. A side file is
  // logged as a plain created file, and ResolvePending replaces that item.
  if (writeTo == target) {
    AddLog(TUninstItem{TUninstItem::kSharedFile, Ansi(target), file, {}});
  } else {
    AddLog(TUninstItem{TUninstItem::kCreatedFile, Ansi(writeTo), {}, {}});
  }
  destination = writeTo;
  allow = true;
}

// Creates a folder with its missing parents, each recorded as made by this install (parents
// first), so the uninstall removes exactly the folders the install made once they are empty.
bool TQuillonInstall::MakeDirectories(const std::u16string& folder) {
  auto& files = desktop_.Files();
  std::vector<std::u16string> missing;
  // Walks up until a folder exists. With only "C:\" present, "C:\A\B" collects ["C:\A\B", "C:\A"].
  // A missing "C:\" maps to itself and ends the walk.
  for (std::u16string p = StripBackslash(folder); !p.empty() && !files.DirectoryExists(p);) {
    missing.push_back(p);
    const std::size_t cut = p.find_last_of(u'\\');
    if (cut == std::u16string::npos) break;
    p = StripBackslash(p.substr(0, cut + 1));
    if (p == missing.back()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // A folder that already exists by now counts as made but is not logged, so the uninstall
    // leaves it. On a real failure the folders made before it stay logged.
    if (files.CreateDirectory(*it)) {
      AddLog(TUninstItem{TUninstItem::kDirectory, Ansi(*it), {}, {}});
    } else if (!files.DirectoryExists(*it)) {
      return false;
    }
  }
  return true;
}

void TQuillonInstall::AfterRestore(std::uint32_t, const std::u16string& destination) {
  // The side file is settled by ResolvePending, at the next member or at the end of Restore.
  if (pending_ && destination == pending_->written) return;  // decided with the next member
  // The last ".ico" installed becomes the icon for the INI files and DisplayIcon.
  if (destination.size() > 4 && text::EqualsIgnoreCase(destination.substr(destination.size() - 4), u".ico")) {
    iconFile_ = destination;
  }
  // The uninstaller is what Add/Remove Programs starts, and on this desktop a program is a file
  // marked runnable; the archive's members carry no such mark.
  if (text::EqualsIgnoreCase(destination, Join(variables_.WinDir(), u"qlnuninst.exe"))) {
    if (auto host = desktop_.Files().Resolve(destination)) {
      std::error_code ignored;
      // The permission change works on the host path. An error is ignored, so the install goes on
      // without the mark.
      std::filesystem::permissions(*host, std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_exec,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  Trace("installed " + text::WideToUtf8(destination));
}

void TQuillonInstall::ResolvePending() {
  if (!pending_) return;
  // Taking the pointer empties pending_ on every path out of this method.
  std::unique_ptr<Member> member = std::move(pending_);
  auto& files = desktop_.Files();
  // A side file that never appeared, for example after a locked write, leaves nothing to decide.
  if (!files.FileExists(member->written)) return;
  auto packaged = fs::ReadPeVersion(files, member->written);
  auto existing = fs::ReadPeVersion(files, member->destination);
  int answer = 0;
  int question = msg::kOverwrite;
  // With both versions read: newer replaces without a question, the same version keeps the
  // existing file, and older asks with the older-file message. If either version cannot be read,
  // the plain overwrite question is asked.
  if (packaged && existing) {
    int order = Compare(packaged->fileVersion, existing->fileVersion);
    if (order > 0) answer = kIdYes;       // the package's file is newer
    else if (order == 0) answer = kIdNo;  // the same version stays
    else question = msg::kOverwriteOlder;
  }
  // A remembered "to all" answer applies only when the versions did not decide.
  if (!answer && answerAll_) answer = answerAll_;
  if (!answer) {
    OverwriteQuestion q;
    q.caption = Expand(Wide(package_.properties.windowTitle));
    q.question = Expand(Message(question));
    Replace(q.question, u"<file>", member->destination);
    q.buttons = {Expand(Message(2)), Expand(Message(4)), Expand(Message(3)), Expand(Message(5)), Expand(Message(1))};
    q.existentHeading = Expand(Message(msg::kExistentFile));
    q.destinationHeading = Expand(Message(msg::kDestinationFile));
    q.existingFile = member->destination;
    q.newDosDate = member->entry->dosDate;
    q.newSize = member->entry->size;
    answer = questions_.AskFileOverwrite(q);
    if (answer == kIdYesToAll || answer == kIdNoToAll) answerAll_ = answer;
    if (answer == kIdCancel) Cancel();
  }
  const bool replace = answer == kIdYes || answer == kIdYesToAll;
  // The journal's last item names the file beside the destination; it becomes the
  // destination, or goes with the file.
  if (!log_.empty() && log_.back().path == Ansi(member->written)) {
    log_.pop_back();
    journal_.RemoveLast();
  }
  if (replace) {
    AddLog(TUninstItem{TUninstItem::kSharedFile, Ansi(member->destination), member->entry->file, {}});
    // Replaces the destination. If the move fails, the shared-file item stays logged, the failure
    // is shown and the side file is deleted below.
    if (files.MoveFile(member->written, member->destination, true)) {
      Trace("installed " + text::WideToUtf8(member->destination));
      return;
    }
    ShowFileFailure(member->destination);
  }
  (void)files.DeleteFile(member->written);
}

bool InstallQuestions::AskNextVolume(const NextVolumeRequest& request, std::filesystem::path& volume) {
  // Cancel is the default: nobody can insert a disk into an unattended run.
  volume = request.expected;
  return MessageBox(request.message, request.caption, kOkCancel | kIconInformation | kDefaultSecond) == kIdOk;
}

bool TQuillonInstall::Restore(std::uint64_t offset, int progressStart, int progressEnd) {
  package::TSetupQLNZip zip(desktop_.Files());
  // Lets Cancel reach the archive reader. It is cleared before returning, because zip lives only
  // for this call.
  zip_ = &zip;
  zip.SetProgressWindow(progressStart, progressEnd);
  zip.OnIdle = [this] { progress_->ProcessEvents(); };
  zip.OnProgress = [this](int, int percent, bool& proceed) {
    progress_->SetPosition(percent);
    progress_->ProcessEvents();
    // Once Cancel has run, the next progress step tells the reader to stop.
    proceed = !cancelled_;
  };
  zip.OnBeforeRestore = [this](std::uint32_t member, std::u16string& destination, bool& allow, std::uint32_t date) {
    BeforeRestore(member, destination, allow, date);
  };
  zip.OnAfterRestore = [this](std::uint32_t member, const std::u16string& destination, fs::File&, std::uint32_t) {
    AfterRestore(member, destination);
  };
  zip.OnFileLocked = [this](std::uint32_t, const std::u16string& destination, fs::ErrorCode) {
    // A file that could not be written is no longer claimed: its item is dropped when it is the
    // last one. A failed side file is forgotten, so no decision is made for it.
    if (!log_.empty() && log_.back().path == Ansi(destination)) {
      log_.pop_back();
      journal_.RemoveLast();
    }
    if (pending_ && pending_->written == destination) pending_.reset();
    ShowFileFailure(destination);
  };
  zip.OnNeedVolume = [this](std::uint32_t volume, std::filesystem::path& path, bool& proceed) {
    NextVolumeRequest request;
    request.disk = volume;
    request.expected = path;
    request.caption = Expand(Message(50));
    request.message = Expand(Message(msg::kNextDisk));
    Replace(request.message, u"<disk>", text::Utf8ToWide(std::to_string(volume)));
    request.notFound = Expand(Message(20));
    request.pathLabel = Expand(Message(52));
    request.browse = Expand(Message(57));
    request.ok = Expand(Message(0));
    request.cancel = Expand(Message(1));
    proceed = questions_.AskNextVolume(request, path);
  };
  zip.OnArchiveError = [this](int) {
    questions_.MessageBox(u"Quillon Zip file corrupted.", Expand(Wide(package_.properties.windowTitle)), kOk | kIconError);
  };
  bool ok = false;
  try {
    // A non-zero offset reads the archive from inside the source. Offset 0 reads it from volume 1
    // beside the program.
    if (offset != 0) {
      ok = zip.Restore(*context_.source, offset, context_.programPath, Expand(u"%InstallDir%"));
    } else {
      ok = zip.RestoreFile(package::NextVolumePath(context_.programPath, 1), Expand(u"%InstallDir%"));
    }
  } catch (const std::exception&) {  // a member without its mark, a volume that cannot be read
    questions_.MessageBox(u"Quillon Zip file corrupted.", Expand(Wide(package_.properties.windowTitle)), kOk | kIconError);
    ok = false;
  }
  // Settles the last member if it was the one waiting, including after a cancel or an error.
  ResolvePending();
  zip_ = nullptr;
  return ok && !cancelled_;
}

bool TQuillonInstall::CopyFiles() {
  Status(msg::kCopyingFiles);
  const std::u16string installDir = Expand(u"%InstallDir%");
  // The install folder is made first, because the journal (uninst.dat) lives there.
  if (!MakeDirectories(installDir)) {
    Show(msg::kCannotCreateDirectories, kOk | kIconError);
    return false;
  }
  StartJournal();
  for (const auto& d : package_.directoryVariables) {
    // Directory variables are logged as folders, without being created, so the uninstall removes
    // them too.
    AddLog(TUninstItem{TUninstItem::kDirectory, Ansi(StripBackslash(Expand(Wide(d)))), {}, {}});
  }
  // The package's own archive, then the archives of the selected components that have one.
  // Offset 0: the archive lies in the ".001" files beside the program.
  std::vector<std::uint64_t> archives = {package_.trailer.installArchiveOffset};
  for (const auto& c : package_.install.components) {
    if (c.archiveOffset > 0 && Selected(c.name)) archives.push_back(c.archiveOffset);
  }
  // Each archive gets an equal share of the bar: with three archives the shares are 0-33, 33-66
  // and 66-100.
  const int count = static_cast<int>(archives.size());
  for (int i = 0; i < count; ++i) {
    // Stops at the first archive that fails or is cancelled.
    if (!Restore(archives[static_cast<std::size_t>(i)], i * 100 / count, (i + 1) * 100 / count)) return false;
  }
  // INI files are written only on a fresh install. Palm files are handed over on every run.
  if (!cancelled_ && !previous_) WriteIniFiles();
  InstallPalmFiles();
  return !cancelled_;
}

// --- application-manager INI files ------------------------------------------------------------

bool TQuillonInstall::WriteIniFiles() {
  struct Group {
    std::u16string name, description, destination, cabFiles, build;
  };
  std::vector<Group> groups;
  const auto& installFiles = package_.installFiles;
  if (!installFiles.mainDeviceFile.empty()) {
    // The main device file forms the first group, named after %SoftwareName% and with no device
    // build, so it always goes to the manager.
    groups.push_back({Expand(u"%SoftwareName%"), Expand(Wide(package_.properties.description)),
                      Expand(Wide(installFiles.destination)), Expand(Wide(installFiles.mainDeviceFile)), u""});
  }
  for (const auto& g : installFiles.groups) {
    groups.push_back({Expand(Wide(g.texts[0])), Expand(Wide(g.texts[1])), Expand(Wide(g.texts[2])),
                      Expand(Wide(g.texts[3])), Expand(Wide(g.texts[4]))});
  }
  const std::string company = Ansi(Expand(u"%CompanyName%"));
  bool ok = true;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    const std::u16string fileName = SafeFileName(g.name) + u".ini";
    const std::u16string path = Join(g.destination, fileName);
    std::string cabs;
    // Splits at commas, trims spaces and drops empty items: " a.cab , ,b.cab," gives
    // "a.cab,b.cab". Using <= lets a trailing comma end the loop on an empty item.
    for (std::size_t start = 0; start <= g.cabFiles.size();) {
      std::size_t comma = g.cabFiles.find(u',', start);
      std::u16string item = g.cabFiles.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
      while (!item.empty() && item.front() == u' ') item.erase(0, 1);
      while (!item.empty() && item.back() == u' ') item.pop_back();
      if (!item.empty()) cabs += (cabs.empty() ? "" : ",") + Ansi(item);
      if (comma == std::u16string::npos) break;
      start = comma + 1;
    }
    // Only the first group gets the Uninstall line.
    auto lines = IniFileLines(Ansi(fileName), company, Ansi(g.name), Ansi(g.description), i == 0,
                              iconFile_.empty() ? std::string() : Ansi(NameOf(iconFile_)), cabs);
    std::string body;
    for (const auto& line : lines) body += line + "\r\n";
    (void)MakeDirectories(StripBackslash(g.destination));
    // Logged before it is written. A failed write leaves the item logged, sets the result to false
    // and keeps the file from the manager's list.
    AddLog(TUninstItem{TUninstItem::kCreatedFile, Ansi(path), {}, {}});
    auto file = desktop_.Files().Open(path, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
    if (!file || !file->Write(body.data(), body.size())) {
      ok = false;
      continue;
    }
    // iniFiles_ and iniBuilds_ share each index; AppManagerCommandLine reads them in pairs.
    iniFiles_.push_back(path);
    iniBuilds_.push_back(g.build);
  }
  return ok;
}

void TQuillonInstall::InstallPalmFiles() {
  // The handheld's own files (applications, databases, query applications) are handed to
  // HotSync once for every user named in %HotSyncUser%.
  if (context_.installPalmFile) {
    std::vector<std::u16string> users;
    const std::u16string named = Expand(u"%HotSyncUser%");
    // Users are separated by exactly ", ": "Ann, Bob" is two users, while "Ann,Bob" is one user
    // named "Ann,Bob".
    for (std::size_t start = 0; start < named.size();) {
      std::size_t comma = named.find(u", ", start);
      std::u16string user = named.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
      if (!user.empty()) users.push_back(user);
      if (comma == std::u16string::npos) break;
      start = comma + 2;
    }
    // Only this run's shared files with a .prc, .pdb or .pqa extension (in any case) are handed
    // over, each once per user.
    for (const auto& item : log_) {
      if (item.kind != TUninstItem::kSharedFile) continue;
      const std::u16string path = Wide(item.path);
      const std::u16string extension = path.size() > 4 ? text::ToLower(path.substr(path.size() - 4)) : u"";
      if (extension != u".prc" && extension != u".pdb" && extension != u".pqa") continue;
      for (const auto& user : users) {
        if (context_.installPalmFile(user, path)) Trace("palm " + text::WideToUtf8(user) + " " + text::WideToUtf8(path));
      }
    }
  }
  if (!context_.registerConduit) return;
  for (const auto& conduit : package_.install.conduits) {
    // Listed first, so that a run that ends in the middle still removes it.
    AddLog(TUninstItem{TUninstItem::kText, conduit.creator, {}, {}});
    if (!context_.registerConduit(conduit)) {
      log_.pop_back();
      journal_.RemoveLast();
    }
  }
}

// --- shortcuts ----------------------------------------------------------------------------------

bool TQuillonInstall::WriteShortcut(const package::TSetupShortcut& s) {
  auto& files = desktop_.Files();
  platform::shell::ShellLink link;
  std::u16string target = Expand(Wide(s.target));
  // The UNINSTALLER target becomes the installed qlnuninst.exe, with this install's uninst.dat as
  // its quoted argument.
  if (text::EqualsIgnoreCase(target, u"UNINSTALLER")) {
    target = Join(variables_.WinDir(), u"qlnuninst.exe");
    link.arguments = u"\"" + Join(Expand(u"%InstallDir%"), u"uninst.dat") + u"\"";
  } else {
    link.arguments = Expand(Wide(s.arguments));
    // A name that is not a folder and contains no backslash is replaced by the first logged shared
    // file with that name, in any case.
    if (!files.DirectoryExists(target) && target.find(u'\\') == std::u16string::npos) {
      // A bare file name stands for the installed file of that name.
      for (const auto& item : log_) {
        if (item.kind == TUninstItem::kSharedFile && text::EqualsIgnoreCase(NameOf(Wide(item.path)), target)) {
          target = Wide(item.path);
          break;
        }
      }
    }
  }
  link.target = target;
  // The working folder is the target's folder, or empty when the target has no backslash.
  link.workingDirectory = FolderOf(target);
  link.description = Expand(Wide(s.description));
  link.iconLocation = Expand(Wide(s.iconFile));
  link.iconIndex = static_cast<std::int32_t>(s.iconIndex);
  // A show command of 0 means a normal window.
  link.showCommand = s.showCommand ? s.showCommand : platform::shell::SW_SHOWNORMAL;
  const std::u16string path = Join(Expand(Wide(s.folder)), Expand(Wide(s.name)) + u".lnk");
  // A path no file can have is said as such, instead of the general shortcut message.
  if (auto problem = UnusablePathMessage(files, path)) {
    questions_.MessageBox(*problem, Expand(Wide(package_.properties.windowTitle)), kOk | kIconWarning);
    // Returns true because the specific message has already been shown, so the caller does not add
    // the general one.
    return true;
  }
  (void)MakeDirectories(FolderOf(path));
  package::TSetupFile entry;
  entry.name = Ansi(NameOf(path));
  entry.texts[2] = s.texts[2];  // the shortcut's component: a component removal takes it along
  // Logged before it is written. If writing fails, the item stays and the method returns false.
  AddLog(TUninstItem{TUninstItem::kFile, Ansi(path), entry, {}});
  if (!platform::shell::WriteShellLink(files, path, link, context_.codePage)) return false;
  Trace("shortcut " + text::WideToUtf8(path));
  return true;
}

bool TQuillonInstall::CreateShortcuts() {
  Status(msg::kCreatingShortcuts);
  std::vector<const package::TSetupShortcut*> selected;
  for (const auto& s : package_.shortcuts) {
    // Only shortcuts that are selected and whose condition holds are made.
    if (Selected(s.texts[2]) && ConditionHolds(s.texts[3])) selected.push_back(&s);
  }
  const std::u16string group = StripBackslash(Expand(u"%ProgramGroupDir%"));
  bool inGroup = false;
  for (const auto* s : selected) {
    if (text::EqualsIgnoreCase(StripBackslash(Expand(Wide(s->folder))), group)) inGroup = true;
  }
  // The program group is created only when a selected shortcut goes into it.
  if (inGroup && !group.empty()) {
    if (!MakeDirectories(group)) {
      Show(msg::kProgramGroupFailed, kOk | kIconError);
      return false;
    }
  }
  for (const auto& d : package_.createDirectories) {
    const std::u16string folder = StripBackslash(Expand(Wide(d)));
    if (!MakeDirectories(folder)) {
      Show(msg::kCannotCreateDirectories, kOk | kIconError);
      return false;
    }
  }
  bool shown = false;
  for (const auto* s : selected) {
    // Only one message is shown however many shortcuts fail, and failed shortcuts do not fail the
    // step.
    if (!WriteShortcut(*s) && !shown) {
      Show(msg::kShortcutFailed, kOk | kIconWarning);
      shown = true;
    }
  }
  return true;
}

// --- registry -------------------------------------------------------------------------------------

void TQuillonInstall::WriteRegistryText(std::uint8_t root, const std::u16string& key, const std::u16string& name,
                                        const std::u16string& value, std::uint32_t type, bool log) {
  // The logged value carries the text in the code page, and the written one is the round-tripped
  // wide string.
  if (log) {
    package::TSetupRegChange change;
    change.root = root;
    change.key = Ansi(key);
    change.type = type;
    change.valueName = Ansi(name);
    change.data = Ansi(value);
    AddLog(TUninstItem{TUninstItem::kRegistryValue, {}, {}, change});
  }
  // root goes through RootOf, so 2 (and any value above 1) writes to LocalMachine.
  desktop_.Registry().SetValue(RootOf(root), key, SetupRegistryString(name, value, context_.codePage, type));
}

bool TQuillonInstall::ApplyRegistryChanges() {
  Status(msg::kCreatingRegistry);
  bool shown = false;
  for (const auto& change : package_.regChanges) {
    if (!Selected(change.texts[2]) || !ConditionHolds(change.texts[3])) continue;
    const std::u16string key = Expand(Wide(change.key));
    const std::u16string name = Expand(Wide(change.valueName));
    const std::u16string data = Expand(Wide(change.data));
    // A root that is none of the three, or names over the system's limits, are the package's
    // mistakes: said as such, and neither written nor listed for the uninstaller (which
    // refuses a log with such a root).
    if (auto problem = UnusableRegistryMessage(change.root, key, name)) {
      questions_.MessageBox(*problem, Expand(Wide(package_.properties.windowTitle)), kOk | kIconWarning);
      continue;
    }
    package::TSetupRegChange logged = change;
    logged.key = Ansi(key);
    logged.valueName = Ansi(name);
    logged.data = Ansi(data);
    try {
      // Logged before the write, so a value whose write throws is still listed.
      AddLog(TUninstItem{TUninstItem::kRegistryValue, {}, {}, logged});
      auto& registry = desktop_.Registry();
      switch (change.type) {
        case reg::REG_SZ:
        // Both string types go through the code-page round trip of SetupRegistryString.
        case reg::REG_EXPAND_SZ: registry.SetValue(RootOf(change.root), key, SetupRegistryString(name, data, context_.codePage, change.type)); break;
        case reg::REG_DWORD:
          // The expanded text is read as an integer by IntegerOf and stored as a 32-bit value.
          registry.SetValue(RootOf(change.root), key, reg::Dword(name, static_cast<std::uint32_t>(IntegerOf(data))));
          break;
        case reg::REG_NONE:
          // REG_NONE with no name and no data only creates the key. Any other REG_NONE is stored
          // as bytes below.
          if (name.empty() && data.empty()) {
            registry.CreateKey(RootOf(change.root), key);
            break;
          }
          [[fallthrough]];
        default: {
          // Other types keep the bytes of the text in the code page.
          reg::Value v = reg::AnsiString(name, Ansi(data), change.type);
          registry.SetValue(RootOf(change.root), key, v);
          break;
        }
      }
    } catch (const std::exception&) {
      // Only the first failure is shown. The method returns false if any write threw.
      if (!shown) Show(msg::kRegistryFailed, kOk | kIconError);
      shown = true;
    }
  }
  return !shown;
}

bool TQuillonInstall::RegisterUninstaller() {
  const auto& p = package_.properties;
  // The key is the Uninstall prefix plus "<CompanyName> <SoftwareName>".
  const std::u16string key = kUninstallKey + Expand(u"%CompanyName%") + u" " + Expand(u"%SoftwareName%");
  const std::u16string installDir = Expand(u"%InstallDir%");
  std::u16string source = Expand(u"%SourceDir%");
  // InstallSource always ends with a backslash, and so does InstallLocation.
  if (source.empty() || source.back() != u'\\') source += u'\\';
  std::vector<std::pair<std::u16string, std::u16string>> values = {
      {u"DisplayName", Expand(Wide(p.uninstallName))},
      {u"UninstallString",
       u"\"" + Join(variables_.WinDir(), u"qlnuninst.exe") + u"\" \"" + Join(installDir, u"uninst.dat") + u"\""},
      {u"DisplayVersion", Expand(Wide(p.versionText))},
      {u"URLInfoAbout", Expand(Wide(p.aboutUrl))},
      {u"HelpLink", Expand(Wide(p.helpUrl))},
      {u"URLUpdateInfo", Expand(Wide(p.updateUrl))},
      {u"Contact", Expand(Wide(p.contact))},
      {u"Comments", Wide(p.description)},
      {u"InstallLocation", Expand(u"%InstallDir%\\")},
      {u"InstallSource", source},
      {u"Publisher", Expand(u"%CompanyName%")},
  };
  if (!iconFile_.empty()) values.push_back({u"DisplayIcon", iconFile_});
  try {
    desktop_.Registry().CreateKey(reg::Root::LocalMachine, key);
    // Every value is written under LocalMachine and logged, so the uninstall removes the entry it
    // made. Any exception shows one message and stops the remaining values.
    for (const auto& [name, value] : values) WriteRegistryText(2, key, name, value, reg::REG_SZ, true);
  } catch (const std::exception&) {
    Show(msg::kAddRemoveFailed, kOk | kIconError);
    return false;
  }
  return true;
}

bool TQuillonInstall::WriteUninstallData() {
  // The journal is closed first because the finished file is renamed over it.
  journal_.Close();
  std::vector<TUninstItem> log = WholeLog();
  // The data file lists itself as created, so the uninstaller deletes its own data file.
  log.push_back(TUninstItem{TUninstItem::kCreatedFile, Ansi(uninstPath_), {}, {}});
  const std::string body = FormatUninstallData(Header(), log);
  // Written beside and renamed over the journal, so there is a whole file at every moment.
  const std::u16string next = uninstPath_ + u".new";
  auto& files = desktop_.Files();
  auto file = files.Open(next, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
  if (!file) return false;
  auto written = file->Write(body.data(), body.size());
  (void)file->Close();
  // A short write or a failed rename deletes the ".new" file and returns false. The journal,
  // already closed, stays in place.
  if (!written || *written != body.size() || !files.MoveFile(next, uninstPath_, true)) {
    (void)files.DeleteFile(next);
    return false;
  }
  // log_ now holds the merged list, the previous installation's items included.
  log_ = std::move(log);
  Trace("uninstall data " + text::WideToUtf8(uninstPath_));
  return true;
}

// --- the application manager -----------------------------------------------------------------------

std::u16string TQuillonInstall::AppManagerPath() { return Join(Expand(u"%ActiveSyncDir%"), u"CEAPPMGR.EXE"); }

std::u16string TQuillonInstall::AppManagerCommandLine() {
  // Without the manager at %ActiveSyncDir%, nothing is sent to the device.
  if (!desktop_.Files().FileExists(AppManagerPath())) return {};
  // Only the groups whose device build fits the connected device go to the manager; the
  // device is asked here, after the files, so a device attached meanwhile counts.
  std::u16string line;
  bool skipped = false;
  for (std::size_t i = 0; i < iniFiles_.size(); ++i) {
    const std::u16string& build = iniBuilds_[i];
    // A group is skipped only when it names a build and a check is available that says no. An
    // empty build, or no check, always passes.
    if (!build.empty() && context_.buildApplies && !context_.buildApplies(build)) {
      Trace("appmgr skips \"" + text::WideToUtf8(iniFiles_[i]) + "\": device build " + text::WideToUtf8(build) +
            " does not fit the connected device");
      skipped = true;
      continue;
    }
    if (!line.empty()) line += u' ';
    // Each path is quoted and the paths are separated by one space: "a.ini" "b.ini".
    line += u"\"" + iniFiles_[i] + u"\"";
  }
  if (line.empty() && skipped) {
    // Otherwise the user would take the install for done on the device as well.
    questions_.MessageBox(Expand(u"No device build of %SoftwareName% fits the connected device (or no device is "
                                 u"connected), so nothing was installed on the device."),
                          Expand(Wide(package_.properties.windowTitle)), kOk | kIconWarning);
  }
  return line;
}

bool TQuillonInstall::RunAppManager(const std::u16string& commandLine, InstallProgress& progress) {
  Status(msg::kStartingDeviceInstall);
  Trace("appmgr \"" + text::WideToUtf8(AppManagerPath()) + "\" " + text::WideToUtf8(commandLine));
  // The manager starts in the install folder.
  auto process = platform::shell::StartProgram(desktop_.Files(), AppManagerPath(), commandLine,
                                               Expand(u"%InstallDir%\\"));
  if (!process) {
    Trace("appmgr not started " + std::to_string(process.error()));
    return false;
  }
  const int pid = *process;
  bool stopped = false;
  // The windows stay alive while the manager runs, and its cancel button ends the wait.
  const int code = platform::shell::WaitForProgram(pid, [this, pid, &stopped, &progress] {
    progress.ProcessEvents();
    // Termination is sent once. A cancelled run counts as failed even if the manager then exits
    // with 0.
    if (!stopped && cancelled_) {
      stopped = true;
      ::kill(pid, SIGTERM);
    }
  });
  Trace("appmgr ended " + std::to_string(code));
  return !stopped && code == 0;
}

bool TQuillonInstall::RemoveDeselectedComponents() {
  std::u16string removed;
  // Only called when previous_ is set.
  const std::u16string before = previous_->Selection();
  // Both selections separate components with ", ". Previous "A, B, C" against current "A, C" gives
  // "B".
  for (std::size_t start = 0; start < before.size();) {
    std::size_t comma = before.find(u", ", start);
    const std::u16string component = before.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
    if (!component.empty() && !engine::SelectionHas(variables_.ComponentSelection(), component)) {
      removed += (removed.empty() ? u"" : u", ") + component;
    }
    if (comma == std::u16string::npos) break;
    start = comma + 2;
  }
  if (removed.empty()) return true;
  Status(msg::kRemovingComponents);
  Trace("removing components " + text::WideToUtf8(removed));
  // Files the previous uninstall data could not delete are only traced.
  return previous_->RemoveComponents(removed, *progress_, [](const std::u16string& line) {
    Trace("not deleted: " + text::WideToUtf8(line));
  });
}

void TQuillonInstall::RemoveDesktopCopies() {
  auto& files = desktop_.Files();
  // Files go first, so the folders they were in may be empty when their removal is tried. Every
  // failure is ignored.
  for (const auto& item : log_) {
    if (item.kind == TUninstItem::kSharedFile || item.kind == TUninstItem::kCreatedFile) {
      (void)files.DeleteFile(Wide(item.path));
    }
  }
  for (const auto& item : log_) {
    if (item.kind == TUninstItem::kDirectory) (void)files.RemoveDirectory(Wide(item.path));
  }
}

// --- the sequence ----------------------------------------------------------------------------------

bool TQuillonInstall::Install(InstallProgress& progress) {
  progress_ = &progress;
  // Runs on every return from Install: closes the journal, clears installing_ and points progress_
  // back at noProgress_.
  struct Restore {
    TQuillonInstall* engine;
    ~Restore() {
      engine->journal_.Close();
      engine->installing_ = false;
      engine->progress_ = &engine->noProgress_;
    }
  } restore{this};
  if (!CheckDiskSpace()) {
    // Not enough space ends the program instead of returning to the wizard.
    endProgram_ = true;
    return false;
  }
  installing_ = true;
  uninstPath_ = Join(Expand(u"%InstallDir%"), u"uninst.dat");
  // Uninstall data is kept only when flag 0 is off and flag 5 is on. Flag 0 also makes the desktop
  // copies be removed at the end.
  journalWanted_ = package_.flags[0] == 0 && package_.flags[5] != 0;
  // A maintenance install: the previous installation is read before anything is written
  // (its data file may be the one this install's journal replaces).
  if (context_.interpreter && context_.openPreviousInstall && !context_.interpreter->PreviousDataFile().empty()) {
    // The previous data file is read before anything is written, because uninstPath_ may be that
    // same file.
    previous_ = context_.openPreviousInstall(context_.interpreter->PreviousDataFile(), uninstPath_);
    if (!previous_) Trace("previous installation not read " + text::WideToUtf8(context_.interpreter->PreviousDataFile()));
  }
  progress.Show();
  progress.SetPosition(0);
  // Script 1 runs before copying; when it fails (and %CanClose% is not "0") nothing is installed.
  if (!RunScript(1)) return false;
  if (!CopyFiles()) return false;
  // The medium was taken out: ask for the first disk until it is back.
  while (!std::filesystem::exists(context_.programPath)) {
    std::u16string body = Expand(Message(msg::kFirstDisk));
    // The drive in the message is the first two characters of %SourceDir%.
    Replace(body, u"<drive>", Expand(u"%SourceDir%").substr(0, 2));
    if (questions_.MessageBox(body, Expand(Wide(package_.properties.windowTitle)),
                              kOkCancel | kIconInformation | kDefaultSecond) != kIdOk) {
      cancelled_ = true;
      break;
    }
  }
  // Each later step runs only while the run is not cancelled. Their results do not stop the
  // install.
  if (!cancelled_) CreateShortcuts();
  if (!cancelled_) ApplyRegistryChanges();
  if (previous_ && !cancelled_) RemoveDeselectedComponents();
  if (journalWanted_ && !cancelled_) {
    RegisterUninstaller();
    // The data file is written last, after the registry entry, so the uninstaller's list includes
    // the registry values.
    WriteUninstallData();
  }
  journal_.Close();
  if (!cancelled_) {
    const std::u16string line = AppManagerCommandLine();
    // An empty line means no manager, or no fitting group: nothing is started.
    if (!line.empty()) RunAppManager(line, progress);
  }
  // With flag 0, the desktop copies only served to stage the device install and are removed.
  if (package_.flags[0] != 0 && !cancelled_) RemoveDesktopCopies();
  // Script 2 runs last; when it fails (and %CanClose% is not "0"), the install reports failure
  // even though its files are in place.
  if (!cancelled_ && !RunScript(2)) return false;
  if (!cancelled_) progress.SetPosition(100);
  return !cancelled_;
}

}  // namespace setup::engine
