#pragma once
// What tests of components need before any window: the framework's one window class, and a
// full-screen top-level component to be the parent of the controls under test.
#include "brindle/framework/wndcomponent.h"

namespace TKW::UI::test_support {

// Registers "WndComponent" with the shared window procedure, once per process.
inline void RegisterComponentClass() {
  using namespace platform::win;
  static bool done = false;
  if (done) return;
  WNDCLASSW wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = SharedWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = u"WndComponent";
  done = RegisterClassW(&wc) != 0;
}

// A full-screen top-level window of the class "WndComponent".
class TopLevelComponent : public WndComponent {
 public:
  explicit TopLevelComponent(const char16_t* title) : title_(title) {}
  platform::win::HWND Create() {
    using namespace platform::win;
    HWND window = CreateWindowExW(0, u"WndComponent", title_, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetHwnd(window);
    return window;
  }

 private:
  const char16_t* title_;
};

}  // namespace TKW::UI::test_support
