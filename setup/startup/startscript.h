#pragma once
// The start-up's last step before the main window: the script interpreter of the run is
// made, and the package's global start script (the first of its seven global lists) runs.
// A package without wizard pages is then installed at once.
#include <functional>
#include <memory>

#include "setup/install/install.h"
#include "setup/engine/interpreter.h"
#include "setup/startup/startup.h"

namespace setup::startup {

// Makes the copying window of an install without pages: caption, the cancel button's text,
// the question asked before cancelling, and whether it stays on top.
using InstallWindowFactory = std::function<std::unique_ptr<engine::InstallWindow>(
    const std::u16string& caption, const std::u16string& cancelText, const std::u16string& confirmText, bool topmost)>;

// Runs the start script of the session's package; kExitOk when it ran, kExitFailed (after
// which the start-up cleans up and ends) when it returned false. When the package has no
// pages and a window factory is given, the install runs next in the copying window.
// Otherwise `wizard` runs next with the same interpreter, so the script file, the registry
// root and the random seed carry over to page and control scripts; its result is the exit
// code.
int RunStartScript(Session& session, const InstallWindowFactory& installWindow = {},
                   const std::function<int(engine::ScriptInterpreter&)>& wizard = {});

// Whether the package has wizard pages (dialogs other than style pages).
bool HasPages(const package::Package& package);

}  // namespace setup::startup
