#pragma once
// A large finger-sized button: a picture on the left (OR-ed onto the black background), a
// bold caption and a subtitle beside it, and a dark blue pressed state. On release it posts
// WM_COMMAND (wParam 0, lParam its own window) to its parent, which tells its buttons apart
// by that window.
#include <string>

#include "brindle/framework/wndcontrol.h"

namespace BRN::UI {

class PictureTextButton : public TKW::UI::WndControl {
 public:
  PictureTextButton(int bitmapId, std::u16string caption, std::u16string subtitle);
  ~PictureTextButton() override;

  void OnPaint(platform::win::HDC hdc) override;
  void OnLButtonDown(platform::win::WPARAM flags, int x, int y) override;
  void OnLButtonUp(platform::win::WPARAM flags, int x, int y) override;
  void OnMouseEnter(int x, int y) override;
  void OnMouseLeave() override;

  const std::u16string& GetCaption() const { return caption; }
  const std::u16string& GetSubtitle() const { return subtitle; }
  bool IsPressed() const { return pressed; }
  platform::win::HBITMAP GetBitmap() const { return bitmap; }

 private:
  void Invalidate();

  platform::win::HFONT boldFont;
  platform::win::HFONT normalFont;
  platform::win::HBITMAP bitmap;
  std::u16string caption;
  std::u16string subtitle;
  bool pressed = false;
};

}  // namespace BRN::UI
