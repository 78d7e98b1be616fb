// brindle: the finger-operated contact finder. The program runs on the device machine; its
// folder there is prepared as an installation would have left it (with the keyboard
// layouts that come with it) before the program proper starts.
#include "brindle/app/entry.h"
#include "brindle/core/program.h"
#include "brindle/search/keyboard.h"
#include "platform/ui/ui.h"

int main() {
  platform::ui::EnsureApplication();
  BRN::PrepareProgramDirectory();
  BRN::InstallShippedLayouts();
  return BRN::BrindleMain(platform::win::GetModuleHandleW(nullptr), platform::win::SW_SHOWNORMAL);
}
