// setup: the self-extracting installer. Reading the package appended to this file comes
// next; until then the program says so and ends.

#include "platform/machine/machine.h"
#include "platform/ui/ui.h"

int main() {
  platform::ui::EnsureApplication();
  platform::machine::Machine::Desktop();  // the desktop this installer works on
  platform::ui::SetApplicationTitle(u"Setup");
  platform::ui::MessageBox(nullptr, u"This setup program cannot read installation packages yet.", u"Setup",
                           platform::ui::MB_OK | platform::ui::MB_ICONERROR);
  return 1;
}
