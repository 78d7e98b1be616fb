// msift: the mailbox manager. It lists the messages waiting on a POP3 server by their headers,
// lets the person mark each to be read, received or deleted, and retrieves and deletes them.
#include <QApplication>
#include <QTimer>

#include "msift/shell/mainframe.h"
#include "platform/machine/machine.h"
#include "platform/ui/ui.h"

int main(int argc, char** argv) {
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
