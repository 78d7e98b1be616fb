#pragma once
// A modal dialog built from a dialog template resource, with a template for each
// orientation: the controls move to the other template's places whenever the dialog is
// resized. Its procedure is SharedWindowProc; the first message binds the window.
#include <cstdint>

#include "brindle/framework/wndcomponent.h"

namespace TKW::UI {

class WndDialog : public WndComponent {
 public:
  WndDialog(std::uint16_t portraitTemplateId, std::uint16_t landscapeTemplateId);
  ~WndDialog() override;

  void SetBackgroundColor(platform::win::COLORREF color) override;
  platform::win::LRESULT WindowProc(platform::win::HWND hwnd, platform::win::UINT message, platform::win::WPARAM wParam, platform::win::LPARAM lParam) override;
  void OnSize(int width, int height) override;
  virtual void SetTextColor(platform::win::COLORREF color);
  // After the shell's dialog set-up.
  virtual void OnInitDialog();
  // When the OK button is pressed, before the dialog closes.
  virtual void OnOK();

  // Runs the dialog over the parent window; returns its result (16 when closed by its close
  // box, 1 by OK).
  platform::win::INT_PTR DoModal(platform::win::HWND parentHwnd);

 protected:
  std::uint16_t portraitTemplateId;
  std::uint16_t landscapeTemplateId;
  platform::win::HBRUSH backgroundBrush;
  platform::win::COLORREF textColor;
};

// Moves the dialog's controls to the places the template gives and restores their images,
// texts and selections. False when the template cannot be found, or when two or more of its
// items have the ID 0xFFFF (those cannot be told apart). A malformed template is refused
// with platform::win::res::ResourceError.
bool RelayoutDialog(platform::win::HINSTANCE module, platform::win::HWND dialog, std::uint16_t templateId);

}  // namespace TKW::UI
