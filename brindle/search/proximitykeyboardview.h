#pragma once
// The on-screen keyboard for a finger: a tap means every key whose centre lies strictly
// inside a box of 60 by 60 pixels around the release point, and appends that group of keys to
// the typed search; a swipe more than 70 pixels to the left removes the last group. After
// every change (and every swipe) the view posts WM_COMMAND (wParam 0, lParam its own window)
// to its parent.
#include <vector>

#include "brindle/framework/wndcontrol.h"
#include "brindle/search/keyboard.h"

namespace BRN::UI {

// A drawn key's centre, recorded at every paint for the hit test of the next release.
struct KeyCenter {
  int x = 0;
  int y = 0;
  char16_t character = 0;
};

class ProximityKeyboardView : public TKW::UI::WndControl {
 public:
  ProximityKeyboardView(Keyboard* keyboard, TypedKeys* typedKeys);
  ~ProximityKeyboardView() override;

  void OnPaint(platform::win::HDC hdc) override;
  void OnLButtonDown(platform::win::WPARAM flags, int x, int y) override;
  void OnLButtonUp(platform::win::WPARAM flags, int x, int y) override;
  void OnMouseMove(platform::win::WPARAM flags, int x, int y) override;
  void OnMouseLeave() override;

  const std::vector<KeyCenter>& GetKeyCenters() const { return keyCenters; }
  bool IsPressed() const { return pressed; }
  bool IsSwiping() const { return swiping; }

 private:
  void Invalidate();
  void NotifyParent();

  Keyboard* keyboard;
  TypedKeys* typedKeys;
  platform::win::HFONT keyFont;
  int proximityHalfWidth = 30;
  int proximityHalfHeight = 30;
  bool pressed = false;
  int touchX = 0;
  int touchY = 0;
  int startX = 0;
  int startY = 0;
  bool swiping = false;
  std::vector<KeyCenter> keyCenters;
};

}  // namespace BRN::UI
