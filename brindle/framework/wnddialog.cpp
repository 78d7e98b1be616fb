/*
 * Runs modal dialogs built from compiled templates. Each dialog keeps one template ID for portrait
 * and one for landscape. DoModal creates the dialog from the portrait template, with
 * SharedWindowProc as its dialog procedure. The first message binds the window, and every WM_SIZE
 * calls RelayoutDialog with the template for the new shape. RelayoutDialog moves each item to the
 * template's place, reloads template images and texts, and keeps list and combo selections. Colour
 * messages answer with the dialog's own brush and text colour. When CESUITE_SCREENSHOTS is set, a
 * screenshot of each dialog is saved once it is first shown.
 */
#include "brindle/framework/wnddialog.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/resformat.h"

namespace TKW::UI {

using namespace platform::win;

namespace res = platform::win::res;

namespace {
constexpr DWORD kShellDialogFlags = 0x2D;  // done button, full screen, input panel down, empty menu bar
// Posted after the set-up when CESUITE_SCREENSHOTS names a folder: the dialog as first shown
// goes there as "dialog-NN-TITLE.png".
constexpr UINT kSaveScreenshot = WM_APP + 0x3FFF;

// Letters and digits of the title are kept and every other character becomes '-', so a title "Set
// up 1" gives a name "Set-up-1". The static count numbers the dialogs of the process 01, 02 and so
// on. Only the first 63 characters of the title are read.
void SaveDialogScreenshot(HWND dialog) {
  const char* dir = std::getenv("CESUITE_SCREENSHOTS");
  if (!dir || !*dir) return;
  static int count = 0;
  char16_t title[64] = {};
  GetWindowTextW(dialog, title, 64);
  std::string name;
  for (const char16_t* c = title; *c; ++c) {
    const bool plain = (*c >= u'a' && *c <= u'z') || (*c >= u'A' && *c <= u'Z') || (*c >= u'0' && *c <= u'9');
    name += plain ? static_cast<char>(*c) : '-';
  }
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ++count);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The dialog is painted and pending messages are handled before the shot, so the image shows the
  // finished dialog.
  UpdateWindow(dialog);
  DispatchPending();
  SaveScreenshot((std::filesystem::path(dir) / ("dialog-" + std::string(number) + "-" + name + ".png")).string());
}
}  // namespace

// The background colour and its brush start from the system's static colour and are kept in step,
// because WM_CTLCOLORDLG and WM_CTLCOLORSTATIC hand out the brush.
WndDialog::WndDialog(std::uint16_t portrait, std::uint16_t landscape)
    : portraitTemplateId(portrait),
      landscapeTemplateId(landscape),
      backgroundBrush(nullptr),
      textColor(GetSysColor(COLOR_STATICTEXT | SYS_COLOR_INDEX_FLAG)) {
  backgroundColor = GetSysColor(COLOR_STATIC | SYS_COLOR_INDEX_FLAG);
  backgroundBrush = CreateSolidBrush(backgroundColor);
}

WndDialog::~WndDialog() { DeleteObject(backgroundBrush); }

void WndDialog::SetBackgroundColor(COLORREF color) {
  backgroundColor = color;
  // The old brush is deleted before the new one replaces it, so the dialog holds one brush at a
  // time.
  DeleteObject(backgroundBrush);
  backgroundBrush = CreateSolidBrush(color);
}

void WndDialog::SetTextColor(COLORREF color) { textColor = color; }
void WndDialog::OnInitDialog() {}
void WndDialog::OnOK() {}

void WndDialog::OnSize(int width, int height) {
  // Only width < height picks portrait, so a square size picks landscape. For example, 240x320
  // picks portrait and 320x240 picks landscape.
  RelayoutDialog(GetModuleHandleW(nullptr), hwnd, width < height ? portraitTemplateId : landscapeTemplateId);
}

LRESULT WndDialog::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Before this message, SharedWindowProc found the dialog only through the registry's fallback to
  // the lowest-ID component without a window.
  if (!hwnd) SetHwnd(window);  // the first message binds the dialog
  switch (message) {
    case WM_CLOSE:
      // 16 is the result that DoModal returns when the close box ends the dialog. OnOK is not
      // called on this path.
      EndDialog(window, 16);
      return 1;
    case WM_INITDIALOG: {
      SHINITDLGINFO info;
      info.dwMask = SHIDIM_FLAGS;
      info.hDlg = window;
      info.dwFlags = kShellDialogFlags;
      SHInitDialog(&info);
      OnInitDialog();
      // The message is posted, not sent, so the screenshot is taken after WM_INITDIALOG returns
      // and the dialog is on screen.
      if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) PostMessageW(window, kSaveScreenshot, 0, 0);
      return 1;
    }
    case kSaveScreenshot: {
      SaveDialogScreenshot(window);
      return 0;
    }
    case WM_COMMAND:
      // IDOK always calls OnOK before ending with 1. Other commands reach OnCommand through the
      // base dispatch.
      if (LOWORD(wParam) == IDOK) {
        OnOK();
        EndDialog(window, 1);
        return 1;
      }
      WndComponent::WindowProc(window, message, wParam, lParam);
      return 0;
    case WM_CTLCOLORSTATIC:
      platform::win::SetTextColor(reinterpret_cast<HDC>(wParam), textColor);
      // With a transparent background, the text of statics is drawn over the dialog's brush, not
      // over a box of another colour.
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(backgroundBrush);
    case WM_CTLCOLORDLG:
      return reinterpret_cast<LRESULT>(backgroundBrush);
    default:
      // Returning 0 from a dialog procedure tells the dialog manager the message was not
      // processed, so its default handling still runs after the base handlers.
      WndComponent::WindowProc(window, message, wParam, lParam);
      return 0;
  }
}

INT_PTR WndDialog::DoModal(HWND parentHwnd) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  // The dialog is always created from the portrait template. The landscape places are applied only
  // when a WM_SIZE reports a size that is not taller than it is wide.
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(portraitTemplateId), RT_DIALOG);
  HGLOBAL loaded = LoadResource(module, resource);
  auto dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(loaded));
  return DialogBoxIndirectParamW(module, dialogTemplate, parentHwnd, SharedWindowProc, 0);
}

bool RelayoutDialog(HINSTANCE module, HWND dialog, std::uint16_t templateId) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(templateId), RT_DIALOG);
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) return false;
  auto* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
  res::DialogTemplate t = res::ParseDialogTemplate(res::Bytes(bytes, SizeofResource(module, resource)));

  int unnamed = 0;
  // All the moves are collected and applied together at EndDeferWindowPos, with one slot reserved
  // for each template item.
  HDWP positions = BeginDeferWindowPos(static_cast<int>(t.items.size()));
  for (const auto& item : t.items) {
    HWND control = GetDlgItem(dialog, static_cast<int>(item.id));
    RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(dialog, &r);
    positions = DeferWindowPos(positions, control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                               SWP_NOZORDER);
    // Only items whose class is a predefined atom get their content restored. Other classes are
    // only moved.
    if (item.windowClass.IsId()) {
      std::uint16_t atom = *item.windowClass.id;
      bool buttonOrStatic = atom == res::kAtomButton || atom == res::kAtomStatic;
      if (buttonOrStatic && item.title.IsId()) {
        // The template names an image: load it again and let the old one go.
        LPCWSTR name = MAKEINTRESOURCEW(*item.title.id);
        if (item.style & 0x3) {
          auto old = reinterpret_cast<HICON>(SendMessageW(control, STM_GETIMAGE, IMAGE_ICON, 0));
          SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(LoadIconW(module, name)));
          // The old image is destroyed only after the control holds the new one. The turning test
          // relies on this when it expects DestroyIcon on the old handle to fail.
          if (old) DestroyIcon(old);
        } else if (item.style & 0xE) {
          auto old = reinterpret_cast<HBITMAP>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
          SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(LoadBitmapW(module, name)));
          if (old) DeleteObject(old);
        }
      } else if (buttonOrStatic) {
        // Text set at run time is replaced by the template's title. In the test, "changed" goes
        // back to "Position:".
        SetWindowTextW(control, item.title.name.c_str());
      } else if (atom == res::kAtomListBox) {
        LRESULT selected = SendMessageW(control, LB_GETCURSEL, 0, 0);
        // The current selection is set again, so the turn keeps it.
        if (selected != -1) SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
      } else if (atom == res::kAtomComboBox) {
        LRESULT selected = SendMessageW(control, CB_GETCURSEL, 0, 0);
        if (selected != -1) SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
      }
    }
    // An item ID of 0xFFFF counts as unnamed. With two or more such items the call returns false,
    // although every item has still been placed.
    if ((item.id & 0xFFFF) == 0xFFFF) ++unnamed;
  }
  EndDeferWindowPos(positions);
  return unnamed < 2;
}

}  // namespace TKW::UI
