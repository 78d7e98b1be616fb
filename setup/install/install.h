#pragma once
// TQuillonInstall: the install engine. Checks the disk space, unpacks the install archive
// into the destination folders (skip rules, overwrite modes, file protection), writes the
// application-manager INI files, hands Palm files to HotSync, creates shortcuts and registry
// entries, registers the product under Add/Remove Programs, writes "uninst.dat" (journalled
// while the install goes) and starts the application manager on the INI files.
//
// The progress (the wizard's "INSTALL" page or the copying window) and the questions are
// reached through small interfaces, so the engine runs the same under tests; setup/wizard
// gives the Qt windows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "setup/engine/install_hooks.h"
#include "setup/engine/uninst_data.h"
#include "setup/engine/variables.h"
#include "setup/package/archive.h"
#include "setup/package/binary_reader.h"
#include "setup/package/package.h"

namespace setup::engine {

class ScriptInterpreter;

// Message numbers the engine shows.
namespace msg {
inline constexpr int kCannotCreateDirectories = 10, kAddRemoveFailed = 11, kNoDiskSpace = 13;
inline constexpr int kProgramGroupFailed = 16, kRegistryFailed = 17, kShortcutFailed = 24;
inline constexpr int kOverwrite = 25, kOverwriteNewer = 26, kOverwriteOlder = 27;
inline constexpr int kCopyingFiles = 28, kStartingDeviceInstall = 31, kCreatingShortcuts = 34;
inline constexpr int kCreatingRegistry = 35, kNextDisk = 51, kFirstDisk = 58, kRemovingComponents = 59;
inline constexpr int kFileLocked = 66, kExistentFile = 67, kDestinationFile = 68;
}  // namespace msg

// What the overwrite prompt shows.
struct OverwriteQuestion {
  std::u16string caption;
  std::u16string question;
  std::array<std::u16string, 5> buttons;  // yes, yes to all, no, no to all, cancel
  std::u16string existentHeading, destinationHeading;
  int detailsMode = 2;
  std::u16string existingFile;  // Windows path on the desktop machine
  std::uint32_t newDosDate = 0;
  std::uint64_t newSize = 0;
};

// What the request for the next volume of an archive spread over several files shows.
struct NextVolumeRequest {
  std::uint32_t disk = 0;
  std::filesystem::path expected;  // host path of the volume that was not found
  std::u16string caption;          // message 50
  std::u16string message;          // message 51, "<disk>" replaced
  std::u16string notFound;         // message 20, "<disk>" still in it
  std::u16string pathLabel;        // message 52
  std::u16string browse, ok, cancel;  // messages 57, 0 and 1
};

// The questions the install asks: message boxes and the overwrite prompt.
class InstallQuestions {
 public:
  virtual ~InstallQuestions() = default;
  virtual int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) = 0;
  // Answers 6 yes, 7 no, 9 no to all, 10 yes to all, 2 cancel.
  virtual int AskFileOverwrite(const OverwriteQuestion& question) = 0;
  // Asks where the next volume is. True with `volume` set to a file that exists; false to
  // cancel. Without a window of its own: a question box, after which the volume is looked
  // for again where it was expected.
  virtual bool AskNextVolume(const NextVolumeRequest& request, std::filesystem::path& volume);
};

// The copying window of a package without an "INSTALL" page: progress, questions, and a
// cancel button that calls the handler once the user confirmed.
class InstallWindow : public InstallProgress, public InstallQuestions {
 public:
  // An empty handler disables the cancel button (a removal that cannot be stopped).
  virtual void SetCancelHandler(std::function<void()> handler) = 0;
  virtual void Close() = 0;
};

// The installation a maintenance install starts from (script command 59 took its
// component selection): its data file, as read before anything is installed.
class PreviousInstall {
 public:
  virtual ~PreviousInstall() = default;
  // The components it installed ("a, b"), as its data file stored them.
  virtual std::u16string Selection() const = 0;
  // Its log, without the data file's own entry when that is `dataFile`.
  virtual std::vector<TUninstItem>& Log() = 0;
  // Removes what the log lists for the components named ("a, b") and takes the handled
  // items out of Log(); each line of what could not be removed goes to `notDeleted`. True
  // when the removal ran to its end.
  virtual bool RemoveComponents(const std::u16string& components, InstallProgress& progress,
                                const std::function<void(const std::u16string& line)>& notDeleted) = 0;
};

// What the engine is given by the run that starts it.
struct InstallContext {
  platform::machine::Machine* desktop = nullptr;
  const package::Package* package = nullptr;
  SetupVariables* variables = nullptr;
  ScriptInterpreter* interpreter = nullptr;
  package::ByteSource* source = nullptr;   // the program's own file
  std::filesystem::path programPath;       // its host path (volumes ".001" lie beside it)
  unsigned codePage = 65001;
  // Whether a device build fits the run's connected device (the program asks its device
  // link, connecting first when a device answers). Left empty (tests of single steps), every
  // build applies. A group that names no build always applies.
  std::function<bool(const std::u16string& build)> buildApplies;
  // Palm HotSync: installs a desktop file for a user, registers a conduit; default: the
  // run's Palm settings when the start-up read them, else none.
  std::function<bool(const std::u16string& user, const std::u16string& file)> installPalmFile;
  std::function<bool(const package::THotSyncConduit& conduit)> registerConduit;
  // Opens the previous installation's data file (a maintenance install); nothing when it
  // cannot be read (the install then runs as a new one). `dataFile` is the new install's.
  std::function<std::unique_ptr<PreviousInstall>(const std::u16string& previousDataFile, const std::u16string& dataFile)>
      openPreviousInstall;
};

// Progress that goes nowhere (steps called outside Install).
class NoProgress : public InstallProgress {
 public:
  void Show() override {}
  void SetStatus(const std::u16string&) override {}
  void SetDetail(const std::u16string&) override {}
  void SetPosition(int) override {}
  void ProcessEvents() override {}
};

class TQuillonInstall : public InstallEngine {
 public:
  TQuillonInstall(InstallContext context, InstallQuestions& questions);
  ~TQuillonInstall() override;
  TQuillonInstall(const TQuillonInstall&) = delete;
  TQuillonInstall& operator=(const TQuillonInstall&) = delete;

  // The whole install sequence; false when it stopped before its end.
  bool Install(InstallProgress& progress) override;
  bool Running() const override { return installing_; }
  bool Cancelled() const override { return cancelled_; }
  void Cancel() override;
  // The run must end (not enough disk space): message 13 was shown.
  bool EndProgram() const { return endProgram_; }
  // Steps, open for tests and the wizard.
  bool CheckDiskSpace();
  bool CopyFiles();
  bool CreateShortcuts();
  bool ApplyRegistryChanges();
  bool RegisterUninstaller();
  // A maintenance install: removes the components the previous install had and this one
  // has not, through the previous log.
  bool RemoveDeselectedComponents();
  bool WriteUninstallData();
  std::u16string AppManagerCommandLine();
  // Starts the manager and waits for it, serving `progress`; Cancel ends the wait and the manager.
  bool RunAppManager(const std::u16string& commandLine, InstallProgress& progress);
  void RemoveDesktopCopies();

  const std::vector<TUninstItem>& Log() const { return log_; }
  const std::vector<std::u16string>& IniFiles() const { return iniFiles_; }
  const std::u16string& IconFile() const { return iconFile_; }
  // The application manager's path: %ActiveSyncDir%\CEAPPMGR.EXE.
  std::u16string AppManagerPath();

 private:
  struct Member;
  std::u16string Message(int n);
  std::u16string Expand(std::u16string_view text) { return variables_.Expand(text); }
  std::u16string Wide(std::string_view bytes) const { return variables_.Wide(bytes); }
  std::string Ansi(std::u16string_view text) const;
  int Show(int n, unsigned style, const std::u16string& file = {});
  // The file could not be written: why, when its path is the cause, else message 66.
  void ShowFileFailure(const std::u16string& file);
  void Status(int n);
  void AddLog(TUninstItem item);
  bool MakeDirectories(const std::u16string& folder);
  void StartJournal();
  // The log to store: the previous installation's items first, then this run's, an item
  // this run listed again kept once, at its first place.
  std::vector<TUninstItem> WholeLog() const;
  UninstallHeader Header();
  bool Selected(const std::string& component);
  bool ConditionHolds(const std::string& condition);
  bool FileProtected(const std::u16string& path);
  bool Restore(std::uint64_t offset, int progressStart, int progressEnd);
  void BeforeRestore(std::uint32_t member, std::u16string& destination, bool& allow, std::uint32_t dosDate);
  void AfterRestore(std::uint32_t member, const std::u16string& destination);
  void ResolvePending();
  bool WriteIniFiles();
  void InstallPalmFiles();
  bool WriteShortcut(const package::TSetupShortcut& shortcut);
  void WriteRegistryText(std::uint8_t root, const std::u16string& key, const std::u16string& name,
                         const std::u16string& text, std::uint32_t type, bool log);
  bool RunScript(int list);

  InstallContext context_;
  InstallQuestions& questions_;
  InstallProgress* progress_ = nullptr;  // while Install runs
  NoProgress noProgress_;
  platform::machine::Machine& desktop_;
  const package::Package& package_;
  SetupVariables& variables_;
  std::vector<TUninstItem> log_;
  std::unique_ptr<PreviousInstall> previous_;  // a maintenance install's previous installation
  UninstallJournal journal_;
  bool journalWanted_ = false;
  bool cancelled_ = false;
  bool installing_ = false;
  bool endProgram_ = false;
  int answerAll_ = 0;  // 9 or 10 once the user answered "to all"
  std::u16string iconFile_;
  std::u16string uninstPath_;
  std::vector<std::u16string> iniFiles_;
  std::vector<std::u16string> iniBuilds_;  // the device build each INI file's group names
  std::unique_ptr<Member> pending_;  // a member written beside its destination, to be compared
  package::TSetupQLNZip* zip_ = nullptr;
};

// The text of a setup-written registry string as the desktop stores it: UTF-16LE with its NUL.
// The setup's single-byte calls hand the system 8-bit text, which the system converts.
// A text the code page cannot hold has "?" in its place, as the setup's conversion left it.
platform::registry::Value SetupRegistryString(std::u16string name, std::u16string_view text, unsigned codePage,
                                              std::uint32_t type = platform::registry::REG_SZ);

// The line list of an application-manager INI file.
struct IniGroup {
  std::u16string name, description, cabFiles;
};
std::vector<std::string> IniFileLines(const std::string& fileName, const std::string& company, const std::string& name,
                                      const std::string& description, bool uninstallLine,
                                      const std::string& iconFileName, const std::string& cabFiles);
// A group name made safe for a file name: characters a file name cannot hold become "_".
std::u16string SafeFileName(std::u16string_view name);

}  // namespace setup::engine
