// msift: the mailbox manager. It lists the messages waiting on a POP3 server by their headers,
// lets the person mark each to be read, received or deleted, and retrieves and deletes them;
// it sends the messages waiting in the Outbox over SMTP.
//
//   msift                  the window
//   msift --send ACCOUNT   sends the account's Outbox without the window (exit 0: all sent)
//   msift --get ACCOUNT    receives every new message without the window (exit 0: all stored)
#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "msift/cli/command_line.h"
#include "msift/shell/mainframe.h"
#include "platform/machine/machine.h"
#include "platform/ui/ui.h"

int main(int argc, char** argv) {
  if (auto status = msift::cli::Run(std::vector<std::string>(argv + 1, argv + argc))) return *status;
  if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY") &&
      !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  platform::ui::SetApplicationTitle(u"Mailsift");
  platform::machine::Machine::Device();  // the handheld this program runs on
  msift::shell::CMainFrame frame;
  frame.show();
  // The accounts load once the window is up; with none, the account creation opens.
  QTimer::singleShot(0, frame.View(), [&frame] { frame.View()->Initialize(); });
  return app.exec();
}
