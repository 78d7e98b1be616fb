// msift: the POP3/SMTP mailbox manager. Its main frame comes next; until then the program
// says so and ends.
#include "platform/machine/machine.h"
#include "platform/ui/ui.h"

int main() {
  platform::ui::EnsureApplication();
  platform::machine::Machine::Device();  // the handheld this program runs on
  platform::ui::MessageBox(nullptr, u"The mailbox manager cannot open its window yet.", u"ERROR",
                           platform::ui::MB_OK | platform::ui::MB_ICONHAND);
  return 1;
}
