/*
 * Prepares the run's script interpreter and runs the package's global start script, then chooses
 * what follows. RunStartScript adds hooks to the session's variables and interpreter: file
 * versions, the program's device link, the Palm HotSync settings and a stored selection. It also
 * stores closures in the session that later install code calls. While the start script runs,
 * StartScriptHooks is the interpreter's wizard, so wizard command 58 can remove an installed
 * product and show progress in a copying window. Afterwards the interpreter goes to `wizard` when
 * the package has pages; otherwise the install runs at once in a copying window.
 */
#include "setup/startup/startscript.h"

#include <cstdlib>
#include <fstream>

#include "platform/fs/peversion.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/device/connection_window.h"
#include "setup/device/device_link.h"
#include "setup/device/palm.h"
#include "setup/engine/desktop_windows.h"
#include "setup/engine/interpreter.h"
#include "setup/uninstall/msgboxfiles.h"
#include "setup/uninstall/uninstaller.h"

namespace setup::startup {

using namespace setup::engine;

namespace {

// Lines for whole-program tests (CESUITE_SETUP_TRACE).
void Trace(const std::string& line) {
  // Trace does nothing when the variable is unset or empty; otherwise each call opens the named
  // file and appends one line.
  const char* file = std::getenv("CESUITE_SETUP_TRACE");
  if (!file || !*file) return;
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

// The wizard commands while the start script runs, before the main window exists: only
// command 58 (remove an installed product) has something to do then, so that a setup can
// remove an earlier version before anything else. It shows its progress in the copying
// window; the other wizard commands find no page and do nothing, as before.
class StartScriptHooks : public WizardHooks {
 public:
  // Keeps references only: the session, interpreter and factory must outlive these hooks, which
  // RunStartScript guarantees by attaching them for one RunScript call.
  StartScriptHooks(Session& session, ScriptInterpreter& interpreter, const InstallWindowFactory& installWindow)
      : session_(session), variables_(*session.variables), interpreter_(interpreter), installWindow_(installWindow) {}

  void Command(std::uint8_t op, const std::u16string& arg1, const std::u16string& arg2,
               const std::u16string& arg3) override {
    // For command 58, arg1 names the variable that receives the result, and arg2 and arg3 are the
    // software and company names, expanded before use.
    if (op == 58) RemoveProduct(arg1, arg2, arg3);
  }
  // True only while a removal is under way, so the interpreter can tell that an uninstall is
  // running.
  bool Installing() override { return removing_; }
  std::u16string CurrentPageName() override { return {}; }
  void EndOfRun() override {}
  ScriptListControl* FindListControl(const std::u16string&) override { return nullptr; }
  void DownloadProgress(std::uint64_t, std::uint64_t, bool) override {}

 private:
  void RemoveProduct(const std::u16string& resultVariable, const std::u16string& softwareArg,
                     const std::u16string& companyArg) {
    const auto& properties = session_.package.properties;
    const std::u16string software = variables_.Expand(softwareArg), company = variables_.Expand(companyArg);
    // own is true when the expanded names match this package's own software and company names,
    // ignoring case.
    const bool own = platform::text::EqualsIgnoreCase(software, variables_.Wide(properties.softwareName)) &&
                     platform::text::EqualsIgnoreCase(company, variables_.Wide(properties.companyName));
    auto& desktop = platform::machine::Machine::Desktop();
    // Skips the removal when this package's product was already removed in this run, when a
    // removal is already running (the uninstaller's scripts use the same interpreter and could
    // issue command 58 again), or when the product is not installed.
    if ((own && ownRemoved_) || removing_ || !uninstall::IsProductInstalled(desktop, software, company)) return;
    removing_ = true;
    const std::u16string title = variables_.Expand(variables_.Wide(properties.windowTitle));
    // The copying window: message 38 as its heading, its cancel button naming what goes.
    std::unique_ptr<InstallWindow> window;
    if (installWindow_) {
      // The cancel text is message 1 for the package's own product and message 59 for another one;
      // message 9 is the confirmation question, and flags[1] keeps the window on top.
      window = installWindow_(title, variables_.Expand(session_.Message(own ? 1 : 59)), variables_.Expand(session_.Message(9)),
                              session_.package.flags[1] != 0);
      window->SetCancelHandler(nullptr);
      window->SetStatus(variables_.Expand(session_.Message(38)));
      window->SetDetail(u"");
      window->Show();
    }
    uninstall::UninstallCallbacks callbacks;
    callbacks.caption = title;
    callbacks.expand = [this](std::u16string_view text) { return variables_.Expand(text); };
    callbacks.askFileRemoval = [](const std::u16string& caption, const std::u16string& question,
                                  const std::array<std::u16string, 4>& buttons, const std::u16string& heading,
                                  const std::u16string& file) {
      return uninstall::AskFileRemoval(nullptr, caption, question, buttons, heading, file);
    };
    // Captures the window by reference, which is safe because RemoveProduct finishes before the
    // window goes out of scope. Events are pumped on each call. The percentage is 100 when total
    // is 0; for example, 3 of 12 gives 25.
    callbacks.progress = [&window](std::size_t total, std::size_t done, bool&) {
      if (!window) return;
      window->ProcessEvents();
      window->SetPosition(total ? static_cast<int>(done * 100 / total) : 100);
    };
    callbacks.notDeleted = [](const std::u16string& line) { Trace("not deleted: " + platform::text::WideToUtf8(line)); };
    callbacks.deviceBuilds = session_.useDeviceBuilds;
    auto runScript = [this](const package::ScriptList& list) {
      // A script counts as succeeded when RunScript returns true or when the script set %CanClose%
      // to "0".
      return interpreter_.RunScript(list) || variables_.Value(u"%CanClose%") == u"0";
    };
    const auto removal =
        uninstall::RemoveProduct(desktop, desktop.AnsiCodePage(), software, company, runScript, {}, callbacks);
    // Invalid uninstaller data is traced and reported with a stop box, owned by the copying window
    // when one exists.
    if (removal.outcome == uninstall::ProductRemoval::kInvalidData) {
      Trace("remove product: " + removal.error);
      if (window) {
        window->MessageBox(u"Invalid Uninstaller Script.", title, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
      } else {
        platform::ui::MessageBox(nullptr, u"Invalid Uninstaller Script.", title, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
      }
    }
    // The result is stored only when it is non-empty and the first argument is a valid variable
    // name; otherwise nothing is written.
    if (!removal.result.empty() && IsVariableName(resultVariable)) variables_.Set(resultVariable, removal.result);
    if (window) window->Close();
    removing_ = false;
    // Only a completed removal marks the own product as removed, so a failed attempt can be
    // retried by a later command 58.
    if (own && removal.outcome == uninstall::ProductRemoval::kDone) ownRemoved_ = true;
  }

  Session& session_;
  SetupVariables& variables_;
  ScriptInterpreter& interpreter_;
  const InstallWindowFactory& installWindow_;
  bool removing_ = false;
  bool ownRemoved_ = false;
};

}  // namespace

// Dialogs of kind 2 are not counted as pages, so a package with no dialogs, or only kind-2
// dialogs, has no pages.
bool HasPages(const package::Package& package) {
  for (const auto& dialog : package.dialogs) {
    if (dialog.kind != 2) return true;
  }
  return false;
}

int RunStartScript(Session& session, const InstallWindowFactory& installWindow,
                   const std::function<int(engine::ScriptInterpreter&)>& wizard) {
  auto& desktop = platform::machine::Machine::Desktop();
  SetupVariables& variables = *session.variables;
  // %DotNetVersion% reads the version resource of a desktop file.
  if (!variables.Hooks().fileVersion) {
    variables.Hooks().fileVersion = [&desktop](const std::u16string& path) -> std::optional<std::array<std::uint16_t, 4>> {
      auto info = platform::fs::ReadPeVersion(desktop.Files(), path);
      if (!info) return std::nullopt;
      return info->fileVersion;
    };
  }
  ScriptInterpreter interpreter(desktop, variables, session.package, session.codePage);
  DesktopWindows windows(desktop.Root() / "windows");
  interpreter.SetWindows(&windows);
  // The program's one device link, with the package's device builds and the window shown
  // while it connects (caption and message 61 expanded when an attempt starts).
  auto& device = setup::device::ProgramDeviceLink();
  device.SetCodePage(session.codePage);
  device.Tool().SetDeviceBuilds(session.package.deviceBuilds);
  // Both texts are callables, so the caption and message are expanded at each connection attempt,
  // not now. The font is left empty when flags[6] is nonzero.
  device.Tool().ConnectProgress = setup::device::StartConnectionProgress(
      [&variables] { return variables.Expand(u"%SoftwareName%"); },
      [&variables, &session] { return variables.Expand(session.deviceLinkMessage); },
      // The package's font, when its options let the windows take it over.
      session.package.flags[6] == 0
          ? platform::text::AnsiToWide(session.package.properties.font.face, session.codePage)
          : std::u16string());
  interpreter.SetDeviceLink(&device);
  // A null pointer restores the package's own device builds.
  session.useDeviceBuilds = [&device, &session](const std::vector<package::TRapiDeviceRecord>* builds) {
    device.Tool().SetDeviceBuilds(builds ? *builds : session.package.deviceBuilds);
  };
  // Stored in the session for the later install. It captures references to the device link, the
  // desktop and the session, which must stay alive until it runs.
  session.completeInstallContext = [&device, &desktop, &session](InstallContext& context) {
    context.buildApplies = [&device](const std::u16string& build) { return device.BuildFitsConnectedDevice(build); };
    // A maintenance install removes the components no longer selected through the previous
    // installation's log, asking about shared files with the file prompt.
    context.openPreviousInstall = [&desktop, &session](const std::u16string& previous, const std::u16string& dataFile) {
      SetupVariables& variables = *session.variables;
      uninstall::UninstallCallbacks callbacks;
      callbacks.caption = variables.Expand(variables.Wide(session.package.properties.windowTitle));
      callbacks.expand = [&variables](std::u16string_view text) { return variables.Expand(text); };
      callbacks.askFileRemoval = [](const std::u16string& caption, const std::u16string& question,
                                    const std::array<std::u16string, 4>& buttons, const std::u16string& heading,
                                    const std::u16string& file) {
        return uninstall::AskFileRemoval(nullptr, caption, question, buttons, heading, file);
      };
      return uninstall::OpenPreviousInstall(desktop, session.codePage, previous, dataFile, std::move(callbacks));
    };
  };
  // The Palm desktop's settings and users, for the variables, the script and the install.
  setup::device::PalmHotSync palm(desktop, session.codePage,
                                  [&variables](std::u16string_view t) { return variables.Expand(t); });
  palm.ReadPalmSettings();
  setup::device::SetProgramPalm(&palm);
  // Clears the program-wide Palm pointer on every return from this function, because palm is a
  // local that dies then.
  struct Forget {
    ~Forget() { setup::device::SetProgramPalm(nullptr); }
  } forget;
  variables.Hooks().isHotSyncInstalled = [&palm] { return palm.HotSyncPresent(); };
  variables.Hooks().hotSyncDir = [&palm] { return palm.HotSyncFolder(); };
  variables.Hooks().hotSyncUser = [&palm] { return palm.CurrentUserName(); };
  // Filled only when empty, so a value set earlier, for example by the user variables, is kept.
  if (variables.Value(u"%HotSyncUser%").empty()) variables.List().SetValue(u"%HotSyncUser%", palm.CurrentUserName());
  interpreter.Functions().palmUserCount = [&palm] { return palm.PalmUserCount(); };
  // Script positions start at 1 and UserName starts at 0: position 1 reads user 0.
  interpreter.Functions().palmUserName = [&palm](int position) { return palm.UserName(position - 1); };
  // REUSE PREVIOUS SELECTION: the selection the previous install stored in its data file.
  interpreter.Functions().storedSelection = [&desktop, &session](const std::u16string& dataFile) {
    return setup::uninstall::StoredSelection(desktop, session.codePage, dataFile);
  };
  StartScriptHooks startHooks(session, interpreter, installWindow);
  // The start hooks are attached only for the global start script and detached before startHooks
  // goes out of scope.
  interpreter.SetWizard(&startHooks);
  const bool started = interpreter.RunScript(session.package.globalScripts[0]);
  interpreter.SetWizard(nullptr);
  // A start script that returns false ends the run as failed, before any pages or install.
  if (!started) return kExitFailed;
  if (HasPages(session.package)) return wizard ? wizard(interpreter) : kExitOk;
  // Without a window factory, a package with no pages ends right after the start script.
  if (!installWindow) return kExitOk;

  // No pages: the install runs at once, in the copying window.
  const package::Package& package = session.package;
  // Message 1 is the cancel button's text and message 9 is the question asked before cancelling.
  auto window = installWindow(variables.Expand(variables.Wide(package.properties.windowTitle)),
                              variables.Expand(session.Message(1)), variables.Expand(session.Message(9)),
                              package.flags[1] != 0);
  InstallContext context;
  context.desktop = &desktop;
  context.package = &package;
  context.variables = &variables;
  context.interpreter = &interpreter;
  context.source = session.source.get();
  context.programPath = session.programPath;
  context.codePage = session.codePage;
  // Adds the build filter and the previous-install opener to the context before the engine takes
  // it over.
  session.completeInstallContext(context);
  TQuillonInstall engine(std::move(context), *window);
  // Cancelling forwards to the engine, which is alive for as long as the window is used here.
  window->SetCancelHandler([&engine] { engine.Cancel(); });
  engine.Install(*window);
  window->Close();
  // The run counts as failed when EndProgram reports true.
  return engine.EndProgram() ? kExitFailed : kExitOk;
}

}  // namespace setup::startup
