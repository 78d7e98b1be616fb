#pragma once
// A child control that paints through OnPaint into a back buffer of its own size, copied to
// the screen in one block. The buffer is made at the first paint and dropped when the
// control is resized.
#include <string>

#include "brindle/framework/wndcomponent.h"

namespace TKW::UI {

class WndControl : public WndComponent {
 public:
  WndControl() = default;
  ~WndControl() override;

  platform::win::LRESULT WindowProc(platform::win::HWND hwnd, platform::win::UINT message, platform::win::WPARAM wParam, platform::win::LPARAM lParam) override;
  void OnSize(int width, int height) override;
  virtual std::u16string GetClassName();
  virtual platform::win::DWORD GetStyle();

  // Creates the control's child window at the rectangle (right and bottom inclusive); throws
  // std::exception "Could not create WndComponent" when that fails.
  platform::win::HWND Create(platform::win::HWND parentHwnd, Rect rect);

 protected:
  platform::win::HDC backBufferDc = nullptr;
  platform::win::HBITMAP backBufferBitmap = nullptr;
};

}  // namespace TKW::UI
