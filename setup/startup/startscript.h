#pragma once
// The start-up's last step before the main window: the script interpreter of the run is
// made, and the package's global start script (the first of its seven global lists) runs.
#include "setup/startup/startup.h"

namespace setup::startup {

// Runs the start script of the session's package; kExitOk when it ran, kExitFailed (after
// which the start-up cleans up and ends) when it returned false.
int RunStartScript(Session& session);

}  // namespace setup::startup
