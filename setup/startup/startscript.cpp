#include "setup/startup/startscript.h"

#include "platform/fs/peversion.h"
#include "platform/text/text.h"
#include "setup/device/connection_window.h"
#include "setup/device/device_link.h"
#include "setup/device/palm.h"
#include "setup/engine/desktop_windows.h"
#include "setup/engine/interpreter.h"
#include "setup/uninstall/msgboxfiles.h"
#include "setup/uninstall/uninstaller.h"

namespace setup::startup {

using namespace setup::engine;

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
  device.Tool().ConnectProgress = setup::device::StartConnectionProgress(
      [&variables] { return variables.Expand(u"%SoftwareName%"); },
      [&variables, &session] { return variables.Expand(session.deviceLinkMessage); },
      // The package's font, when its options let the windows take it over.
      session.package.flags[6] == 0
          ? platform::text::AnsiToWide(session.package.properties.font.face, session.codePage)
          : std::u16string());
  interpreter.SetDeviceLink(&device);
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
  struct Forget {
    ~Forget() { setup::device::SetProgramPalm(nullptr); }
  } forget;
  variables.Hooks().isHotSyncInstalled = [&palm] { return palm.HotSyncPresent(); };
  variables.Hooks().hotSyncDir = [&palm] { return palm.HotSyncFolder(); };
  variables.Hooks().hotSyncUser = [&palm] { return palm.CurrentUserName(); };
  if (variables.Value(u"%HotSyncUser%").empty()) variables.List().SetValue(u"%HotSyncUser%", palm.CurrentUserName());
  interpreter.Functions().palmUserCount = [&palm] { return palm.PalmUserCount(); };
  interpreter.Functions().palmUserName = [&palm](int position) { return palm.UserName(position - 1); };
  // REUSE PREVIOUS SELECTION: the selection the previous install stored in its data file.
  interpreter.Functions().storedSelection = [&desktop, &session](const std::u16string& dataFile) {
    return setup::uninstall::StoredSelection(desktop, session.codePage, dataFile);
  };
  if (!interpreter.RunScript(session.package.globalScripts[0])) return kExitFailed;
  if (HasPages(session.package)) return wizard ? wizard(interpreter) : kExitOk;
  if (!installWindow) return kExitOk;

  // No pages: the install runs at once, in the copying window.
  const package::Package& package = session.package;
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
  session.completeInstallContext(context);
  TQuillonInstall engine(std::move(context), *window);
  window->SetCancelHandler([&engine] { engine.Cancel(); });
  engine.Install(*window);
  window->Close();
  return engine.EndProgram() ? kExitFailed : kExitOk;
}

}  // namespace setup::startup
