// setup: the self-extracting installer. It reads the package appended to its own file.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/text/text.h"
#include "setup/startup/startscript.h"
#include "setup/startup/startup.h"
#include "setup/wizard/copying.h"
#include "setup/wizard/loader.h"
#include "setup/wizard/setup_main.h"

namespace {

// Ending by a signal still removes the temporary folder: the signals are taken by a thread
// of their own (blocked everywhere else), which cleans up and ends the process.
void CleanUpOnTerminationSignals() {
  static sigset_t terminationSignals;
  sigemptyset(&terminationSignals);
  sigaddset(&terminationSignals, SIGINT);
  sigaddset(&terminationSignals, SIGTERM);
  sigaddset(&terminationSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &terminationSignals, nullptr);
  std::thread([] {
    int signal = 0;
    if (sigwait(&terminationSignals, &signal) != 0) return;
    setup::startup::EmergencyCleanup();
    _exit(128 + signal);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  CleanUpOnTerminationSignals();  // before any other thread exists, so all inherit the mask
  setup::wizard::QtStartupUi ui;
  setup::startup::StartupOptions options;
  std::error_code ec;
  options.programFile = "/proc/self/exe";
  options.programPath = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) options.programPath = argv[0];
  for (int i = 0; i < argc; ++i) {
    options.commandLine.push_back(i == 0 ? platform::text::Utf8ToWide(options.programPath.string())
                                         : platform::text::Utf8ToWide(argv[i]));
  }
  // The global start script; a package without pages is then installed at once, one with
  // pages runs its wizard with the same interpreter.
  options.afterStartup = [](setup::startup::Session& session) {
    return setup::startup::RunStartScript(
        session,
        [](const std::u16string& caption, const std::u16string& cancelText, const std::u16string& confirmText,
           bool topmost) -> std::unique_ptr<setup::engine::InstallWindow> {
          return std::make_unique<setup::wizard::QtInstallUi>(caption, cancelText, confirmText, topmost);
        },
        [&session](setup::engine::ScriptInterpreter& interpreter) { return setup::wizard::RunWizard(session, interpreter); });
  };
  return setup::startup::RunSetup(options, ui);
}
