#include "setup/startup/startup.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/text/text.h"
#include "setup/engine/path_message.h"
#include "setup/package/archive.h"

namespace setup::startup {

using namespace setup::package;

namespace text = platform::text;
namespace fs = platform::fs;
using platform::registry::Root;

class Startup;

namespace {

// MessageBox styles (the system's numbers).
constexpr unsigned kOkError = 0x10;        // MB_OK | MB_ICONERROR
constexpr unsigned kOkInformation = 0x40;  // MB_OK | MB_ICONINFORMATION
constexpr unsigned kOkWarning = 0x30;      // MB_OK | MB_ICONWARNING

constexpr int kMessageActiveSyncMissing = 8;
constexpr int kMessageLoader = 53;
constexpr int kMessageDeviceLink = 61;
constexpr int kMessageHotSyncMissing = 64;

// Lines for whole-program tests: CESUITE_SETUP_TRACE names a file that gets one line per
// step worth checking from outside (the temporary folder, each unpacked file, the clean-up).
void Trace(const std::string& line) {
  const char* file = std::getenv("CESUITE_SETUP_TRACE");
  if (!file || !*file) return;
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

std::u16string FileNamePart(const std::u16string& name) {
  std::size_t slash = name.find_last_of(u"\\/");
  return slash == std::u16string::npos ? name : name.substr(slash + 1);
}

std::mutex gActiveMutex;  // guards gActive and every clean-up
Startup* gActive = nullptr;

}  // namespace

void Session::AddTempFile(const std::u16string& path) {
  std::lock_guard lock(mutex_);
  tempFiles_.push_back(path);
}

std::vector<std::u16string> Session::TempFiles() const {
  std::lock_guard lock(mutex_);
  return tempFiles_;
}

std::u16string Session::Message(int n) {
  std::u16string language = variables->Expand(u"%Language%");
  return text::AnsiToWide(SelectMessages(package.languages, language, codePage)[n], codePage);
}

// One run of the sequence; the destructor is the clean-up, so every way out passes it.
class Startup {
 public:
  Startup(const StartupOptions& options, StartupUi& ui) : options_(options), ui_(ui) { session_.programPath = options.programPath; }
  ~Startup() { Cleanup(); }
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  int Run();
  void Cleanup() {
    std::lock_guard lock(gActiveMutex);
    CleanupLocked();
  }
  // The clean-up itself; gActiveMutex must be held.
  void CleanupLocked();

 private:
  int Fatal(const char16_t* message) {
    ui_.MessageBox(message, ui_.Title(), kOkError);
    return kExitFailed;
  }
  std::u16string Wide(const std::string& bytes) const { return text::AnsiToWide(bytes, session_.codePage); }
  std::u16string Expand(const std::u16string& s) { return session_.variables->Expand(s); }
  bool CreateTempFolder();
  bool HotSyncInstalled();
  // One pass over the SetupFilesArchive: the splash alone, or all but the splash.
  bool UnpackSetupFiles(bool splashOnly);
  // The message for a pass that failed: a write that failed is no damage of the data.
  const char16_t* UnpackFailure() const { return writeFailed_ ? kWriteFailedMessage : kCorruptedMessage; }
  bool writeFailed_ = false;
  void TraceTempFiles();

  const StartupOptions& options_;
  StartupUi& ui_;
  Session session_;
  platform::machine::Machine* desktop_ = nullptr;
  bool cleaned_ = false;
};

bool Startup::CreateTempFolder() {
  auto& files = desktop_->Files();
  auto temp = files.TempPath();
  if (!temp) return false;
  // "qln" and three digits: the first number whose folder could be created. A folder that
  // exists moves on to the next number; any other failure, or running out of numbers, ends
  // the search instead of trying forever.
  for (int n = 1; n <= 999; ++n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", n);
    std::u16string folder = *temp + u"qln" + text::AsciiToWide(digits);
    fs::Status created = files.CreateDirectory(folder);
    if (created) {
      std::lock_guard lock(gActiveMutex);
      session_.tempSetupDir = folder;
      gActive = this;
      Trace("tempdir " + text::WideToUtf8(folder));
      return true;
    }
    if (created.error() != fs::ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool Startup::HotSyncInstalled() {
  auto& registry = desktop_->Registry();
  return registry.KeyExists(Root::CurrentUser, u"Software\\U.S. Robotics") ||
         registry.KeyExists(Root::CurrentUser, u"Software\\Palm Computing");
}

bool Startup::UnpackSetupFiles(bool splashOnly) {
  const Package& package = session_.package;
  if (!package.hasSetupArchive) return true;
  const std::u16string splash = Wide(package.properties.splashBitmap);
  TSetupQLNZip zip(desktop_->Files());
  zip.mode = splashOnly ? 0 : 1;
  zip.OnIdle = [this] { ui_.ProcessEvents(); };
  zip.OnBeforeRestore = [&](std::uint32_t member, std::u16string& destination, bool& allow, std::uint32_t) {
    const TSetupInstallerFile* entry = nullptr;
    for (const auto& f : package.setupFiles) {
      if (f.member == member) {
        entry = &f;
        break;
      }
    }
    if (!entry) {
      // No entry names this member, so there is no file name to give it: it is left in the
      // archive rather than written over the bare destination folder's own path.
      allow = false;
      return;
    }
    std::u16string name = FileNamePart(Wide(entry->file.name));
    allow = splashOnly ? !splash.empty() && text::EqualsIgnoreCase(name, splash) : !text::EqualsIgnoreCase(name, splash);
    if (!allow) return;
    destination = Expand(Wide(entry->file.destination));
    if (destination.empty() || destination.back() != u'\\') destination += u'\\';
    destination += name;
    // A path no file can have is the package's mistake: said, and the member left in the archive.
    if (auto problem = engine::UnusablePathMessage(desktop_->Files(), destination)) {
      ui_.MessageBox(*problem, ui_.Title(), kOkWarning);
      allow = false;
      return;
    }
    session_.AddTempFile(destination);
  };

  bool ok = false;
  try {
    ok = zip.Restore(*session_.source, package.setupArchiveOffset, session_.programPath, Expand(u"%InstallDir%"));
  } catch (const ArchiveFormatError&) {
    ok = false;
  }
  if (!ok && zip.Status() == TSetupQLNZip::kStatusWriteFailed) writeFailed_ = true;
  TraceTempFiles();
  return ok;
}

void Startup::TraceTempFiles() {
  if (!std::getenv("CESUITE_SETUP_TRACE")) return;
  auto& files = desktop_->Files();
  for (const auto& path : session_.TempFiles()) {
    auto host = files.Resolve(path);
    std::ifstream in(host ? *host : std::filesystem::path(), std::ios::binary);
    if (!in) continue;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char line[64];
    std::snprintf(line, sizeof line, " %zu %08lx", bytes.size(), crc);
    Trace("unpacked " + text::WideToUtf8(path) + line);
  }
}

int Startup::Run() {
  ui_.SetTitle(kInitialTitle);

  // The package at the end of the program's own file.
  try {
    session_.source = std::make_unique<FileSource>(options_.programFile.empty() ? options_.programPath : options_.programFile);
    session_.package.trailer = ReadTrailer(*session_.source);
  } catch (const SourceError&) {
    return Fatal(kInternalErrorMessage);
  }
  if (session_.package.trailer.magic != kTrailerMagic) return Fatal(kCorruptedMessage);

  try {
    ReadSectionTable(*session_.source, session_.package);

    desktop_ = &platform::machine::Machine::Desktop();
    session_.codePage = desktop_->AnsiCodePage();
    session_.variables = std::make_unique<engine::SetupVariables>(*desktop_, session_.codePage);
    engine::SetupVariables& vars = *session_.variables;
    vars.Hooks().display = [this] { return ui_.Display(); };
    if (!CreateTempFolder()) return Fatal(kInternalErrorMessage);
    vars.SetTempSetupDir(session_.tempSetupDir);
    std::u16string sourceDir;
    if (auto source = desktop_->Files().ToWindowsPath(options_.programPath.parent_path())) {
      sourceDir = *source;
    } else {
      sourceDir = u"Z:" + text::Utf8ToWide(options_.programPath.parent_path().string());
    }
    vars.SetSourceDir(sourceDir);
    // Parameter 0 is the program as the desktop machine sees it, beside %SourceDir%.
    std::vector<std::u16string> commandLine = options_.commandLine;
    if (!commandLine.empty()) {
      if (!sourceDir.empty() && sourceDir.back() != u'\\') sourceDir += u'\\';
      commandLine[0] = sourceDir + text::Utf8ToWide(options_.programPath.filename().string());
    }
    vars.SetCommandLine(std::move(commandLine));

    Package& package = session_.package;
    ReadSection(*session_.source, kSectionVariables, package);
    ReadSection(*session_.source, kSectionProperties, package);
    ReadSection(*session_.source, kSectionAppearance, package);
    ReadSection(*session_.source, kSectionLanguages, package);
    const auto& props = package.properties;
    vars.SetProductNames(Wide(props.softwareName), Wide(props.companyName));
    vars.SetSetupTypePresets({Wide(props.setupTypes[0]), Wide(props.setupTypes[1]), Wide(props.setupTypes[2])});
    for (const auto& language : package.languages.languages) {
      if (language.isDefault) vars.List().SetValue(u"%Language%", Wide(language.name));
    }
    // The user variables once the names and languages they may refer to are known.
    vars.LoadUserVariables(package.variables);
    session_.deviceLinkMessage = session_.Message(kMessageDeviceLink);

    // Requirements.
    bool activeSync = vars.Hooks().isActiveSyncInstalled ? vars.Hooks().isActiveSyncInstalled()
                                                         : vars.ActiveSyncInstalledByRegistry();
    if (package.flags[2] && !activeSync) {
      ui_.MessageBox(Expand(session_.Message(kMessageActiveSyncMissing)), ui_.Title(), kOkInformation);
      return kExitFailed;
    }
    if (package.flags[3] && !HotSyncInstalled()) {
      ui_.MessageBox(Expand(session_.Message(kMessageHotSyncMissing)), ui_.Title(), kOkInformation);
      return kExitFailed;
    }

    ReadSection(*session_.source, kSectionSetupFiles, package);
    ReadSection(*session_.source, kSectionSetupArchive, package);  // its presence byte and start
    const std::u16string title = Expand(Wide(props.windowTitle));
    ui_.SetTitle(title);

    LoaderSettings loader;
    loader.text = Expand(session_.Message(kMessageLoader));
    loader.caption = title;
    if (package.flags[6] == 0) loader.packageFont = props.font;
    loader.codePage = session_.codePage;
    loader.besideSplash = !props.splashBitmap.empty();
    ui_.ShowLoader(loader);

    if (!UnpackSetupFiles(true)) {
      ui_.CloseWindows();
      return Fatal(UnpackFailure());
    }
    if (!props.splashBitmap.empty()) {
      std::u16string splash = Expand(u"%TempSetupDir%") + u"\\" + Wide(props.splashBitmap);
      auto host = desktop_->Files().Resolve(splash);
      if (desktop_->Files().FileExists(splash) && host && ui_.ShowSplash(*host, ui_.Title())) ui_.Wait(500);
    }

    for (int section : {kSectionBackItems, kSectionDeviceBuilds, kSectionInstallInfo, kSectionStringList, kSectionScripts, kSectionDialogs,
                        kSectionDirectories, kSectionInstallFiles, kSectionShortcuts, kSectionRegistry}) {
      ReadSection(*session_.source, section, package);
    }

    std::vector<std::u16string> directories;
    for (const auto& d : package.directoryVariables) directories.push_back(Wide(d));
    vars.SetDirectoryEntries(std::move(directories));
    vars.InitEngineVariables(package);
    ui_.SetTitle(Expand(Wide(props.windowTitle)));
    bool unpacked = UnpackSetupFiles(false);
    ui_.CloseWindows();
    if (!unpacked) return Fatal(UnpackFailure());
  } catch (const PackageError&) {
    ui_.CloseWindows();
    return Fatal(kCorruptedMessage);
  } catch (const SourceError&) {
    ui_.CloseWindows();
    return Fatal(kInternalErrorMessage);
  } catch (const std::exception&) {  // the desktop machine cannot be opened, memory ran out
    ui_.CloseWindows();
    return Fatal(kInternalErrorMessage);
  }

  if (options_.afterStartup) return options_.afterStartup(session_);
  return kExitOk;
}

void Startup::CleanupLocked() {
  if (cleaned_) return;
  cleaned_ = true;
  if (gActive == this) gActive = nullptr;
  if (!desktop_ || session_.tempSetupDir.empty()) return;
  auto& files = desktop_->Files();
  for (const auto& path : session_.TempFiles()) {
    (void)files.DeleteFile(path);
    Trace("removed " + text::WideToUtf8(path));
  }
  // The folder is ours alone: whatever else was put into it goes with it.
  if (!files.RemoveDirectory(session_.tempSetupDir)) {
    if (auto host = files.Resolve(session_.tempSetupDir)) {
      std::error_code ignored;
      std::filesystem::remove_all(*host, ignored);
    }
  }
  Trace("removed " + text::WideToUtf8(session_.tempSetupDir));
}

void EmergencyCleanup() {
  std::lock_guard lock(gActiveMutex);  // a run ending at the same time waits, and then finds it done
  if (gActive) gActive->CleanupLocked();
}

int RunSetup(const StartupOptions& options, StartupUi& ui) {
  try {
    Startup startup(options, ui);
    return startup.Run();
  } catch (...) {
    // Nothing escapes: the clean-up ran in the destructor.
    ui.MessageBox(kInternalErrorMessage, ui.Title(), kOkError);
    return kExitFailed;
  }
}

}  // namespace setup::startup
