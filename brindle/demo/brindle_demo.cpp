// brindle_demo: starts the contact finder on the device machine as the program starts,
// types a search by tapping the keyboard where it draws each letter, saves the screen as a
// PNG and closes the program. For demonstrations without a person at the screen.
//
//   brindle_demo [--landscape] [--type LETTERS] SHOT.png
#include <cstdio>
#include <string>
#include <vector>

#include "brindle/app/application.h"
#include "brindle/app/entry.h"
#include "brindle/core/program.h"
#include "brindle/search/keyboard.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

using namespace platform::win;

namespace {

void Pump() {
  for (int round = 0; round < 3; ++round) DispatchPending();
}

bool TapKey(BRN::UI::ProximityKeyboardView& keys, char16_t letter) {
  TKW::UI::Rect r = keys.GetRect();
  for (const BRN::UI::KeyCenter& k : keys.GetKeyCenters()) {
    if (k.character != letter) continue;
    InjectMouse(WM_LBUTTONDOWN, r.left + k.x, r.top + k.y);
    Pump();
    InjectMouse(WM_LBUTTONUP, r.left + k.x, r.top + k.y);
    Pump();
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool landscape = false;
  std::string letters;
  std::string shot;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--landscape") {
      landscape = true;
    } else if (args[i] == "--type" && i + 1 < args.size()) {
      letters = args[++i];
    } else if (shot.empty() && args[i].rfind("--", 0) != 0) {
      shot = args[i];
    } else {
      shot.clear();
      break;
    }
  }
  if (shot.empty()) {
    std::fprintf(stderr, "usage: brindle_demo [--landscape] [--type LETTERS] SHOT.png\n");
    return 2;
  }
  platform::ui::EnsureApplication();
  BRN::PrepareProgramDirectory();
  BRN::InstallShippedLayouts();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  if (!BRN::RegisterWindowClass(instance)) return 1;
  return BRN::RunGuarded([&] {
    BRN::BrindleApplication application(instance, SW_SHOWNORMAL);
    if (landscape) SetScreenSize(ScreenHeight(), ScreenWidth());
    Pump();
    for (char16_t letter : platform::text::Utf8ToWide(letters)) {
      if (!TapKey(application.GetMainWindow()->GetKeyboardView(), letter)) {
        std::fprintf(stderr, "brindle_demo: the keyboard has no key '%c'\n", static_cast<char>(letter));
      }
    }
    Pump();
    const bool saved = SaveScreenshot(shot);
    const auto& results = application.GetMainWindow()->GetResultView().GetResults();
    std::printf("typed %zu groups, %zu contacts listed\n", application.GetTypedKeys().size(), results.size());
    for (const auto& r : results) std::printf("  %s\n", platform::text::WideToUtf8(r.contact->name).c_str());
    application.Close();
    if (!saved) std::fprintf(stderr, "brindle_demo: cannot write %s\n", shot.c_str());
    return saved ? 0 : 1;
  });
}
