// brindle: the finger-operated contact finder. Its window framework comes next; until then
// the program says so and ends.
#include "platform/machine/machine.h"
#include "platform/ui/ui.h"

int main() {
  platform::ui::EnsureApplication();
  platform::machine::Machine::Device();  // the phone this program runs on
  platform::ui::MessageBox(nullptr, u"The contact finder cannot open its window yet.", u"Error!",
                           platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
  return 1;
}
