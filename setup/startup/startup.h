#pragma once
// The setup program's start-up: find the package at the end of the program's own file, read
// its sections, create the temporary folder, check the ActiveSync and HotSync requirements,
// show the loader (and splash) window, unpack the setup files in two passes, and clean up on
// every way out.
//
// The windows and message boxes are reached through StartupUi, so the sequence runs the
// same under tests; setup/wizard gives the Qt implementation.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "setup/engine/variables.h"
#include "setup/package/binary_reader.h"
#include "setup/package/package.h"

namespace setup::engine {
struct InstallContext;
}

namespace setup::startup {

// The two messages built into the program, for failures before the package can be read.
inline constexpr char16_t kInternalErrorMessage[] = u"ERROR: internal setup error, please contact the technical support.";
inline constexpr char16_t kCorruptedMessage[] =
    u"ERROR: corrupted setup data, please try to download this software again or contact the development company.";
// The setup files could not be written (a full disk): not damaged data.
inline constexpr char16_t kWriteFailedMessage[] =
    u"ERROR: the setup files could not be written to the temporary folder, please free some disk space and try again.";
inline constexpr char16_t kInitialTitle[] = u"Quillon Setup";

// Exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a fatal message, a requirement not met, or a refused start

struct LoaderSettings {
  std::u16string text;     // message 53, expanded
  std::u16string caption;  // the expanded window title
  // The package font (section 2) when PackageFlags byte 6 is zero; the loader then makes
  // the text white, bold and 8 points.
  std::optional<package::FontBlock> packageFont;
  unsigned codePage = 65001;  // of the font's face name
  bool besideSplash = false;  // a splash is named: bottom right instead of centred
};

class StartupUi {
 public:
  virtual ~StartupUi() = default;
  virtual void SetTitle(const std::u16string& title) = 0;
  virtual std::u16string Title() const = 0;
  virtual int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) = 0;
  virtual void ShowLoader(const LoaderSettings& settings) = 0;
  // Shows the bitmap in a window of its size; false when the file is no picture.
  virtual bool ShowSplash(const std::filesystem::path& bitmap, const std::u16string& caption) = 0;
  // Waits, keeping the windows alive.
  virtual void Wait(int milliseconds) = 0;
  virtual void ProcessEvents() = 0;
  // Frees the loader and splash windows.
  virtual void CloseWindows() = 0;
  virtual engine::DisplayInfo Display() = 0;
};

// The state of one run, from the open package to the clean-up.
struct Session {
  std::filesystem::path programPath;
  std::unique_ptr<package::FileSource> source;  // the program's own file, open for the whole run
  ::setup::package::Package package;
  unsigned codePage = 65001;
  std::unique_ptr<engine::SetupVariables> variables;
  std::u16string tempSetupDir;  // with no trailing backslash
  std::u16string deviceLinkMessage;  // message 61, kept for the device link
  // Gives an install engine's context what the run's other parts serve: the device-build
  // test of the device link and the reading of a previous installation (set with the start
  // script; whoever makes an install engine calls it).
  std::function<void(engine::InstallContext& context)> completeInstallContext;
  // Puts a list of device builds into the device link (a removed product's, while its
  // uninstall scripts run); nullptr: the package's own again. Set with the device link.
  std::function<void(const std::vector<package::TRapiDeviceRecord>* builds)> useDeviceBuilds;

  // The files unpacked from the SetupFilesArchive; deleted at the end.
  void AddTempFile(const std::u16string& path);
  std::vector<std::u16string> TempFiles() const;

  // Message n of the current language, unexpanded.
  std::u16string Message(int n);

 private:
  friend class Startup;
  mutable std::mutex mutex_;
  std::vector<std::u16string> tempFiles_;
};

struct StartupOptions {
  std::filesystem::path programPath;  // the running program's path (its folder is %SourceDir%)
  std::filesystem::path programFile;  // the file the package is read from; empty: programPath
  std::vector<std::u16string> commandLine;   // [0] the program itself
  // Runs once the setup files are unpacked (the global start script and the main window
  // come here); its result is the exit code. Without one, the start-up ends after its
  // clean-up.
  std::function<int(Session&)> afterStartup;
};

// Runs the start-up sequence and returns the exit code. Never throws.
int RunSetup(const StartupOptions& options, StartupUi& ui);

// Deletes the temporary files and folder of the run in progress, if any (called when the
// process is asked to end by a signal).
void EmergencyCleanup();

}  // namespace setup::startup
