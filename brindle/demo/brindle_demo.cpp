// brindle_demo: starts the contact finder on the device machine as the program starts,
// types a search by tapping the keyboard where it draws each letter, saves the screen as a
// PNG and closes the program. For demonstrations without a person at the screen.
//
//   brindle_demo [--landscape] [--type LETTERS] [--open N [--action CAPTION]...
//                [--position-action CAPTION]...] SHOT.png
//
// --open taps the N-th result (from 1), which opens the contact's action dialog; its screen
// goes to SHOT with "-contact" before the extension; each --action then taps the button of
// that caption ("Send SMS", "Call mobile", ...) and "Return" closes the dialog. In the
// send-position dialog that "Send position" opens, the demo waits (at most a minute) until
// the links are made, saves SHOT with "-position", taps each --position-action button ("Send
// position and map link in SMS") and "Return". When the device has no messaging
// application, the tmail beside this program stands in for it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brindle/actions/contactdialog.h"
#include "brindle/actions/picturetextbutton.h"
#include "brindle/app/application.h"
#include "brindle/app/entry.h"
#include "brindle/core/program.h"
#include "brindle/core/resource.h"
#include "brindle/search/keyboard.h"
#include "platform/machine/machine.h"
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

void Tap(int x, int y) {
  InjectMouse(WM_LBUTTONDOWN, x, y);
  Pump();
  InjectMouse(WM_LBUTTONUP, x, y);
  Pump();
}

// The picture button of a caption in a dialog, found where the grid puts buttons.
BRN::UI::PictureTextButton* FindButton(HWND dialog, const std::u16string& caption) {
  RECT d;
  GetWindowRect(dialog, &d);
  for (int y = d.top + 20; y < d.bottom; y += 10) {
    for (int x : {d.left + (d.right - d.left) / 4, d.left + (d.right - d.left) * 3 / 4}) {
      HWND at = WindowFromPoint(POINT{x, y});
      if (!at || GetParent(at) != dialog) continue;
      BRN::UI::PictureTextButton* button = nullptr;
      try {
        button = dynamic_cast<BRN::UI::PictureTextButton*>(TKW::UI::ComponentRegistry::Instance().Lookup(at));
      } catch (const std::exception&) {
        continue;  // a window that is no component (the name line)
      }
      if (button && button->GetCaption() == caption) return button;
    }
  }
  return nullptr;
}

bool TapButton(HWND dialog, const std::u16string& caption) {
  BRN::UI::PictureTextButton* button = FindButton(dialog, caption);
  if (!button) return false;
  RECT r;
  GetWindowRect(button->GetHwnd(), &r);
  Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

// A child window that runs one step of the demonstration from inside a dialog's loop.
class Driver : public TKW::UI::WndComponent {
 public:
  std::function<void()> step;
  void Create(HWND parent) {
    SetHwnd(CreateWindowExW(0, u"WndComponent", u"demo", WS_CHILD, 0, 0, 0, 0, parent, nullptr,
                            GetModuleHandleW(nullptr), nullptr));
  }
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_APP && step) {
      auto run = std::move(step);
      step = nullptr;
      run();
      return 0;
    }
    return WndComponent::WindowProc(window, message, wParam, lParam);
  }
};

// The device's messaging application; the tmail built beside this program when it has none.
void EnsureMessagingApplication() {
  std::filesystem::path program = platform::machine::Machine::Device().FilesRoot() / "Windows" / "tmail.exe";
  if (std::filesystem::exists(program)) return;
  std::error_code ec;
  std::filesystem::path tmail = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "tmail";
  if (ec || !std::filesystem::exists(tmail)) return;
  std::filesystem::create_directories(program.parent_path(), ec);
  std::ofstream(program) << "#!/bin/sh\nexec '" << tmail.string() << "' \"$@\"\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all, ec);
}

std::string WithSuffix(const std::string& shot, const std::string& suffix) {
  std::filesystem::path p(shot);
  return (p.parent_path() / (p.stem().string() + suffix + p.extension().string())).string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool landscape = false;
  std::string letters;
  std::string shot;
  int open = 0;
  std::vector<std::string> actions;
  std::vector<std::string> positionActions;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--landscape") {
      landscape = true;
    } else if (args[i] == "--type" && i + 1 < args.size()) {
      letters = args[++i];
    } else if (args[i] == "--open" && i + 1 < args.size()) {
      open = std::atoi(args[++i].c_str());
    } else if (args[i] == "--action" && i + 1 < args.size()) {
      actions.push_back(args[++i]);
    } else if (args[i] == "--position-action" && i + 1 < args.size()) {
      positionActions.push_back(args[++i]);
    } else if (shot.empty() && args[i].rfind("--", 0) != 0) {
      shot = args[i];
    } else {
      shot.clear();
      break;
    }
  }
  if (shot.empty()) {
    std::fprintf(stderr, "usage: brindle_demo [--landscape] [--type LETTERS] [--open N [--action CAPTION]... "
                 "[--position-action CAPTION]...] SHOT.png\n");
    return 2;
  }
  platform::ui::EnsureApplication();
  BRN::PrepareProgramDirectory();
  BRN::InstallShippedLayouts();
  EnsureMessagingApplication();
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
    bool done = true;
    if (open > 0) {
      done = false;
      BRN::UI::ResultView& view = application.GetMainWindow()->GetResultView();
      const auto& hits = view.GetHitList();
      if (static_cast<std::size_t>(open) > hits.size()) {
        std::fprintf(stderr, "brindle_demo: there is no result %d on the screen\n", open);
      } else {
        const TKW::UI::Rect row = hits[static_cast<std::size_t>(open - 1)].rect;
        std::printf("opened %s\n", platform::text::WideToUtf8(hits[static_cast<std::size_t>(open - 1)].result->contact->name).c_str());
        Driver driver;
        driver.Create(application.GetMainWindow()->GetHwnd());
        driver.step = [&] {
          HWND dialog = FindWindowW(nullptr, u"Contact details");
          Pump();
          if (!SaveScreenshot(WithSuffix(shot, "-contact"))) std::fprintf(stderr, "brindle_demo: cannot write the dialog's screen\n");
          done = true;
          for (const std::string& action : actions) {
            if (TapButton(dialog, platform::text::Utf8ToWide(action))) {
              std::printf("tapped %s\n", action.c_str());
            } else {
              std::fprintf(stderr, "brindle_demo: the dialog has no button \"%s\"\n", action.c_str());
              done = false;
            }
          }
          if (!TapButton(dialog, u"Return")) EndDialog(dialog, 16);
        };
        // In the send-position dialog: wait for the links, then its buttons.
        Driver positionDriver;
        positionDriver.Create(application.GetMainWindow()->GetHwnd());
        positionDriver.step = [&] {
          HWND dialog = FindWindowW(nullptr, u"Send position");
          char16_t status[128] = {};
          for (int i = 0; i < 3000; ++i) {
            Pump();
            GetDlgItemTextW(dialog, IDC_GPS_STATUS, status, 128);
            if (std::u16string(status) == u"Finished! I know where you are!") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          std::printf("position: %s\n", platform::text::WideToUtf8(status).c_str());
          if (!SaveScreenshot(WithSuffix(shot, "-position"))) {
            std::fprintf(stderr, "brindle_demo: cannot write the position dialog's screen\n");
          }
          for (const std::string& action : positionActions) {
            if (TapButton(dialog, platform::text::Utf8ToWide(action))) {
              std::printf("tapped %s\n", action.c_str());
            } else {
              std::fprintf(stderr, "brindle_demo: the position dialog has no button \"%s\"\n", action.c_str());
              done = false;
            }
          }
          if (!TapButton(dialog, u"Return")) EndDialog(dialog, 16);
        };
        BRN::UI::SetSendPositionRunner(
            [&positionDriver, run = BRN::UI::GetSendPositionRunner()](platform::contacts::Contact& c, HWND parent) {
              PostMessageW(positionDriver.GetHwnd(), WM_APP, 0, 0);
              run(c, parent);
            });
        // The step runs inside the dialog's loop: posted when the program opens the dialog.
        view.SetOpenContactHandler([&driver, open = view.GetOpenContactHandler()](HWND v, int itemIndex) {
          PostMessageW(driver.GetHwnd(), WM_APP, 0, 0);
          open(v, itemIndex);
        });
        TKW::UI::Rect viewRect = view.GetRect();
        Tap(viewRect.left + (row.left + row.right) / 2, viewRect.top + (row.top + row.bottom) / 2);
        DestroyWindow(driver.GetHwnd());
        DestroyWindow(positionDriver.GetHwnd());
      }
    }
    application.Close();
    if (!saved) std::fprintf(stderr, "brindle_demo: cannot write %s\n", shot.c_str());
    return saved && done ? 0 : 1;
  });
}
