// The device shell: dialog set-up, soft-key bars with their pop-up menus, and activation.
#include "platform/win/deviceshell.h"

#include <QFontMetrics>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/machine/machine.h"
#include "platform/programs/programs.h"
#include "platform/win/gdi.h"
#include "platform/win/internal.h"
#include "platform/win/resformat.h"
#include "platform/win/resources.h"
#include "platform/win/window.h"

namespace platform::win {

using detail::Window;

namespace detail {

namespace {

// One key on a bar: its label, the command posted to the bar's owner when it is tapped, whether it
// reacts to presses, and, for a drop-down key, the entries of the pop-up it opens instead of
// posting a command.
struct SoftKey {
  std::u16string text;
  WORD command = 0;
  bool enabled = true;
  bool dropDown = false;
  std::vector<PopupEntry> popup;
};

// State of one bar, keyed by the bar's window handle; pressed is the index of the key held down,
// or -1 when no key is held.
struct BarState {
  std::vector<SoftKey> keys;
  int pressed = -1;
};

// owner receives the chosen entry's WM_COMMAND; pressed is the index of the highlighted entry, or
// -1.
struct PopupState {
  HWND owner = nullptr;
  std::vector<PopupEntry> entries;
  int pressed = -1;
};

// Function-local static, so the map exists on first use; SHCreateMenuBar adds entries and
// SoftKeyBarProc erases them on WM_NCDESTROY.
std::map<HWND, BarState>& Bars() {
  static std::map<HWND, BarState> bars;
  return bars;
}

// Entries are added by ShowPopupMenu and erased by PopupMenuProc on WM_NCDESTROY.
std::map<HWND, PopupState>& Popups() {
  static std::map<HWND, PopupState> popups;
  return popups;
}

// The pop-up currently shown, or null; ShowPopupMenu destroys any earlier one first, and
// PopupMenuProc clears this when that window is destroyed.
HWND openPopup = nullptr;

// Pixel heights shared by PopupItemAt, the pop-up painting and ShowPopupMenu's sizing; all three
// lay entries out from y = 1, just inside the border, and must agree.
constexpr int kPopupItemHeight = 24;
constexpr int kPopupSeparatorHeight = 7;
constexpr COLORREF kBarColor = RGB(0x23, 0x2B, 0x3A);

// Created once, on first call, from the stock system font at a character height of 13 pixels
// (negative lfHeight) and bold weight; the one handle serves every bar and is never deleted.
HFONT BoldFont() {
  static HFONT font = [] {
    LOGFONTW lf;
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    lf.lfHeight = -13;
    lf.lfWeight = FW_BOLD;
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// Same as BoldFont at normal weight; ShowPopupMenu measures labels with this font so widths match
// what is painted.
HFONT MenuFont() {
  static HFONT font = [] {
    LOGFONTW lf;
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    lf.lfHeight = -13;
    return CreateFontIndirectW(&lf);
  }();
  return font;
}

// Splits the client width evenly and gives the last key the remainder, so integer division leaves
// no gap at the right. Example: width 240 with 7 keys gives w = 34, keys 0 to 5 take 34 pixels
// each and key 6 spans 204 to 240. A count of 0 is treated as 1 to avoid dividing by zero.
RECT KeyRect(HWND bar, std::size_t index, std::size_t count) {
  RECT r;
  GetClientRect(bar, &r);
  int w = r.right / static_cast<int>(std::max<std::size_t>(count, 1));
  return RECT{w * static_cast<int>(index), 0, index + 1 == count ? r.right : w * static_cast<int>(index + 1), r.bottom};
}

// Hit-tests against the same rectangles the painting uses; -1 for an unknown bar or a point
// outside every key.
int KeyAt(HWND bar, int x, int y) {
  auto it = Bars().find(bar);
  if (it == Bars().end()) return -1;
  for (std::size_t i = 0; i < it->second.keys.size(); ++i) {
    RECT r = KeyRect(bar, i, it->second.keys.size());
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return static_cast<int>(i);
  }
  return -1;
}

LRESULT SoftKeyBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Coordinates are read as signed 16-bit values, so a point left of or above the bar comes out
  // negative instead of as a large positive number.
  int x = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
  int y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      HBRUSH back = CreateSolidBrush(kBarColor);
      FillRect(hdc, &client, back);
      DeleteObject(back);
      // operator[] inserts an empty state for a bar that is not in the map, which then paints as
      // bare background.
      const BarState& bar = Bars()[hwnd];
      SetBkMode(hdc, TRANSPARENT);
      HGDIOBJ oldFont = SelectObject(hdc, BoldFont());
      for (std::size_t i = 0; i < bar.keys.size(); ++i) {
        RECT r = KeyRect(hwnd, i, bar.keys.size());
        if (static_cast<int>(i) == bar.pressed) {
          HBRUSH hi = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
          FillRect(hdc, &r, hi);
          DeleteObject(hi);
        }
        // A divider on the left edge of every key after the first, inset 4 pixels top and bottom.
        if (i > 0) {
          HPEN line = CreatePen(PS_SOLID, 1, RGB(0x55, 0x5F, 0x70));
          HGDIOBJ oldPen = SelectObject(hdc, line);
          MoveToEx(hdc, r.left, 4, nullptr);
          LineTo(hdc, r.left, r.bottom - 4);
          SelectObject(hdc, oldPen);
          DeleteObject(line);
        }
        SetTextColor(hdc, bar.keys[i].enabled ? RGB(255, 255, 255) : RGB(0x80, 0x80, 0x80));
        DrawTextW(hdc, bar.keys[i].text.c_str(), static_cast<int>(bar.keys[i].text.size()), &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
      SelectObject(hdc, oldFont);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      int k = KeyAt(hwnd, x, y);
      BarState& bar = Bars()[hwnd];
      // Only an enabled key can become pressed; pressing a disabled key clears any pressed state.
      bar.pressed = (k >= 0 && bar.keys[static_cast<std::size_t>(k)].enabled) ? k : -1;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      BarState& bar = Bars()[hwnd];
      int pressed = bar.pressed;
      bar.pressed = -1;
      InvalidateRect(hwnd, nullptr, FALSE);
      // The press is cleared before anything else, and a key fires only if the release lands on
      // the key that was pressed, so dragging off a key cancels it.
      if (pressed < 0 || KeyAt(hwnd, x, y) != pressed) return 0;
      // A copy, so the key's data is unaffected by anything the pop-up or the owner does to the
      // bar map afterwards.
      SoftKey key = bar.keys[static_cast<std::size_t>(pressed)];
      HWND owner = GetParent(hwnd);
      if (key.dropDown) {
        RECT r = KeyRect(hwnd, static_cast<std::size_t>(pressed), bar.keys.size());
        POINT topLeft{r.left, r.top};
        ClientToScreen(hwnd, &topLeft);
        // The pop-up is anchored on the key's rectangle in screen coordinates; ShowPopupMenu
        // places it above that rectangle, right-aligned to it.
        ShowPopupMenu(owner, key.popup, QRect(topLeft.x, topLeft.y, r.right - r.left, r.bottom - r.top));
      } else if (owner) {
        // Posted rather than sent, so the owner handles the command after this handler has
        // returned.
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(key.command, 0), 0);
      }
      return 0;
    }
    case WM_NCDESTROY:
      Bars().erase(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Walks the entries from y = 1 downwards, adding each one's height. Example for [item, separator,
// item]: y 1 to 24 gives 0, y 25 to 31 gives -1 for the separator, y 32 to 55 gives 2. Positions
// outside every entry, and unknown pop-ups, give -1.
int PopupItemAt(HWND popup, int y) {
  auto it = Popups().find(popup);
  if (it == Popups().end()) return -1;
  int top = 1;
  for (std::size_t i = 0; i < it->second.entries.size(); ++i) {
    int h = it->second.entries[i].separator ? kPopupSeparatorHeight : kPopupItemHeight;
    if (y >= top && y < top + h) return it->second.entries[i].separator ? -1 : static_cast<int>(i);
    top += h;
  }
  return -1;
}

LRESULT PopupMenuProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Only y is needed because every entry spans the full width.
  int y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      // The stock black pen and white brush draw the one-pixel border and the white background in
      // one Rectangle call.
      SelectObject(hdc, GetStockObject(BLACK_PEN));
      SelectObject(hdc, GetStockObject(WHITE_BRUSH));
      Rectangle(hdc, 0, 0, client.right, client.bottom);
      const PopupState& popup = Popups()[hwnd];
      SetBkMode(hdc, TRANSPARENT);
      HGDIOBJ oldFont = SelectObject(hdc, MenuFont());
      int top = 1;
      for (std::size_t i = 0; i < popup.entries.size(); ++i) {
        const PopupEntry& e = popup.entries[i];
        if (e.separator) {
          HPEN grey = CreatePen(PS_SOLID, 1, RGB(0xB0, 0xB0, 0xB0));
          HGDIOBJ oldPen = SelectObject(hdc, grey);
          // The separator line sits 3 pixels into its 7-pixel slot and is inset 4 pixels from each
          // side.
          MoveToEx(hdc, 4, top + 3, nullptr);
          LineTo(hdc, client.right - 4, top + 3);
          SelectObject(hdc, oldPen);
          DeleteObject(grey);
          top += kPopupSeparatorHeight;
          continue;
        }
        RECT r{1, top, client.right - 1, top + kPopupItemHeight};
        bool pressed = static_cast<int>(i) == popup.pressed;
        if (pressed) FillRect(hdc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        // Grey text takes precedence; otherwise the text is white on the highlight and black
        // elsewhere.
        SetTextColor(hdc, e.grayed ? GetSysColor(COLOR_GRAYTEXT) : pressed ? RGB(255, 255, 255) : RGB(0, 0, 0));
        RECT t{r.left + 10, r.top, r.right - 6, r.bottom};
        DrawTextW(hdc, e.text.c_str(), static_cast<int>(e.text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        top += kPopupItemHeight;
      }
      SelectObject(hdc, oldFont);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE: {
      PopupState& popup = Popups()[hwnd];
      // The highlight follows the pointer only while the button is down, whether on the press or
      // while dragging; a move without the button clears it. The window is repainted only when the
      // highlight changes.
      int item = (message == WM_LBUTTONDOWN || (wParam & MK_LBUTTON)) ? PopupItemAt(hwnd, y) : -1;
      if (item >= 0 && popup.entries[static_cast<std::size_t>(item)].grayed) item = -1;
      if (item != popup.pressed) {
        popup.pressed = item;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      // Copied because DestroyWindow below runs WM_NCDESTROY, which erases this entry; the owner
      // and the command are read from the copy afterwards.
      PopupState popup = Popups()[hwnd];
      int item = PopupItemAt(hwnd, y);
      // A release on a separator, on a grey entry or outside every entry leaves the pop-up open.
      if (item < 0 || popup.entries[static_cast<std::size_t>(item)].grayed) return 0;
      DestroyWindow(hwnd);
      if (popup.owner) PostMessageW(popup.owner, WM_COMMAND, MAKEWPARAM(popup.entries[static_cast<std::size_t>(item)].command, 0), 0);
      return 0;
    }
    case WM_NCDESTROY:
      Popups().erase(hwnd);
      if (openPopup == hwnd) openPopup = nullptr;
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Turns menu items into pop-up entries; separators are kept, and the 0x1 flag bit becomes grayed.
std::vector<PopupEntry> EntriesOf(const std::vector<res::MenuItem>& items) {
  std::vector<PopupEntry> out;
  for (const auto& item : items) {
    PopupEntry e;
    e.separator = item.IsSeparator();
    e.text = item.text;
    e.command = item.id;
    e.grayed = (item.flags & 0x1) != 0;
    if (!item.IsPopup()) out.push_back(std::move(e));  // nested pop-ups are not offered
  }
  return out;
}

// The buffer holds 256 units, so longer strings are cut off; a failed load, with a result of 0 or
// below, gives an empty string.
std::u16string LoadString16(HINSTANCE instance, UINT id) {
  char16_t buffer[256];
  int n = LoadStringW(instance, id, buffer, 256);
  return std::u16string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// The keys a bar's resources describe.
bool LoadKeys(const SHMENUBARINFO& info, std::vector<SoftKey>* keys) {
  // The bar's ID is cut to 16 bits for the resource lookup.
  auto id = static_cast<std::uint16_t>(info.nToolBarId);
  // With SHCMBF_HMENU every top-level menu item becomes a key. A missing menu returns false, which
  // SHCreateMenuBar reports as ERROR_RESOURCE_NAME_NOT_FOUND.
  if (info.dwFlags & SHCMBF_HMENU) {
    auto menu = FindResourceBytes(res::NameOrId::Id(res::RT_MENU), res::NameOrId::Id(id));
    if (!menu) return false;
    for (const auto& item : res::ParseMenu(*menu)) {
      SoftKey key;
      key.text = item.text;
      key.command = item.id;
      // Here the 0x1 flag bit has the opposite sense to enabled: when it is set, the key is
      // disabled.
      key.enabled = (item.flags & 0x1) == 0;
      key.dropDown = item.IsPopup();
      if (key.dropDown) key.popup = EntriesOf(item.children);
      keys->push_back(std::move(key));
    }
    return true;
  }
  auto layoutBytes = FindResourceBytes(res::NameOrId::Id(res::RT_RCDATA), res::NameOrId::Id(id));
  if (!layoutBytes) return false;
  res::SoftKeyBarLayout layout = res::ParseSoftKeyBar(*layoutBytes);
  std::vector<res::MenuItem> menu;
  // The menu resource is looked up only when some button names a pop-up, so a layout of plain keys
  // needs no menu. A missing layout returns false, but a missing menu or pop-up throws
  // ResourceError.
  bool needsMenu = std::any_of(layout.buttons.begin(), layout.buttons.end(),
                               [](const res::SoftKeyButton& b) { return b.popupIndex != NOMENU; });
  if (needsMenu) {
    auto menuBytes = FindResourceBytes(res::NameOrId::Id(res::RT_MENU), res::NameOrId::Id(layout.menuId));
    if (!menuBytes) throw res::ResourceError("soft-key bar " + std::to_string(id) + " names the missing menu " +
                                             std::to_string(layout.menuId));
    menu = res::ParseMenu(*menuBytes);
  }
  for (const auto& b : layout.buttons) {
    SoftKey key;
    key.text = LoadString16(info.hInstRes, b.stringId);
    key.command = b.command;
    key.enabled = (b.state & TBSTATE_ENABLED) != 0;
    // A drop-down style without a pop-up index leaves popup empty, so the key opens an empty
    // pop-up (110 by 2 pixels).
    key.dropDown = (b.style & TBSTYLE_DROPDOWN) != 0 || b.popupIndex != NOMENU;
    if (b.popupIndex != NOMENU) {
      // The index must be in range and must name a pop-up item, not a plain command.
      if (b.popupIndex >= menu.size() || !menu[b.popupIndex].IsPopup()) {
        throw res::ResourceError("soft-key bar " + std::to_string(id) + " names the missing pop-up " +
                                 std::to_string(b.popupIndex));
      }
      key.popup = EntriesOf(menu[b.popupIndex].children);
    }
    keys->push_back(std::move(key));
  }
  return true;
}

}  // namespace

// Window creation by the names "SoftKeyBar" and "PopupMenu" in SHCreateMenuBar and ShowPopupMenu
// needs these classes registered first.
void RegisterShellClasses() {
  RegisterBuiltInClass(u"SoftKeyBar", BuiltIn::SoftKeyBar, SoftKeyBarProc);
  RegisterBuiltInClass(u"PopupMenu", BuiltIn::PopupMenu, PopupMenuProc);
}

void ShowPopupMenu(HWND owner, const std::vector<PopupEntry>& entries, const QRect& anchor) {
  if (openPopup) DestroyWindow(openPopup);
  QFontMetrics fm(FontOf(MenuFont()).font);
  int width = 110, height = 2;
  for (const auto& e : entries) {
    // Width is the widest label plus 24 pixels, and at least 110; height is 2 for the border plus
    // each entry's height, matching PopupItemAt.
    width = std::max(width, fm.horizontalAdvance(QString::fromUtf16(e.text.data(), static_cast<qsizetype>(e.text.size()))) + 24);
    height += e.separator ? kPopupSeparatorHeight : kPopupItemHeight;
  }
  width = std::min(width, ScreenWidth());
  // Lines up the pop-up's right edge with the anchor's (QRect::right() is left + width - 1, hence
  // the + 1), then clamps it onto the screen. Example: an anchor at x 160, 80 wide, has right()
  // 239; a 110-wide pop-up gets x = 130.
  int x = std::clamp(anchor.right() + 1 - width, 0, std::max(0, ScreenWidth() - width));
  // Opens above the anchor, but never above the bottom of the task bar.
  int y = std::max(kTaskBarHeight, anchor.top() - height);
  HWND popup = CreateWindowExW(0, u"PopupMenu", u"", WS_POPUP, x, y, width, height, owner, nullptr, nullptr, nullptr);
  if (!popup) return;
  Popups()[popup] = PopupState{owner, entries, -1};
  openPopup = popup;
  // SW_SHOWNA shows the pop-up without activating it, so the owner keeps the focus.
  ShowWindow(popup, SW_SHOWNA);
}

// Returns true only when it destroys the pop-up. A null target counts as outside; a press inside
// the pop-up, or a press when no live pop-up exists, returns false.
bool ClosePopupOnOutsidePress(HWND target) {
  if (!openPopup || !FindLive(openPopup)) return false;
  if (target && TopLevelOf(target) == openPopup) return false;
  DestroyWindow(openPopup);
  return true;
}

// A window sized to the screen: the work area, less the soft-key bar that it owns unless it
// is a dialog set up full-screen.
void FitToScreen(HWND hwnd) {
  Window* w = FindLive(hwnd);
  // Only windows flagged fullScreen, which SHInitDialog sets, are resized.
  if (!w || !w->fullScreen) return;
  RECT area = WorkArea();
  if (w->cls->builtIn != BuiltIn::Dialog) {
    for (Window* other : AllWindows()) {
      // The first visible matching bar is enough, since SHCreateMenuBar keeps one bar per owner.
      if (IsTopLevel(*other) && other->owner == hwnd && other->cls->builtIn == BuiltIn::SoftKeyBar && other->visible) {
        area.bottom -= kSoftKeyBarHeight;
        break;
      }
    }
  }
  MoveWindow(hwnd, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

}  // namespace detail

using namespace detail;

BOOL SHInitDialog(SHINITDLGINFO* info) {
  // The flags are read only when dwMask says they are present.
  if (!info || !(info->dwMask & SHIDIM_FLAGS)) return FALSE;
  Window* w = FindLive(info->hDlg);
  if (!w) return FALSE;
  DWORD f = info->dwFlags;
  if (f & SHIDIF_DONEBUTTON) {
    w->doneButton = true;
    ScreenChanged();
  }
  if (f & SHIDIF_EMPTYMENU) {
    SHMENUBARINFO bar;
    bar.cbSize = sizeof bar;
    bar.hwndParent = info->hDlg;
    bar.dwFlags = SHCMBF_EMPTYBAR;
    // Goes through SHCreateMenuBar, so any bar the dialog already has is replaced by one with no
    // keys.
    SHCreateMenuBar(&bar);
  }
  if (f & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
    RECT area = WorkArea();
    // Only SHIDIF_SIZEDLG on its own leaves room for the soft-key bar; either full-screen flag
    // fills the whole work area, even when combined with it.
    if ((f & SHIDIF_SIZEDLG) && !(f & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR))) {
      area.bottom -= kSoftKeyBarHeight;
    }
    // The fullScreen flag lets FitToScreen repeat this sizing on later setting changes.
    if (Window* again = FindLive(info->hDlg)) again->fullScreen = true;
    MoveWindow(info->hDlg, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
  }
  return TRUE;
}

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (!info || info->cbSize == 0 || !FindLive(info->hwndParent)) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<SoftKey> keys;
  // SHCMBF_EMPTYBAR skips the resources entirely and gives a bar with no keys.
  if (!(info->dwFlags & SHCMBF_EMPTYBAR) && !LoadKeys(*info, &keys)) {
    SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  // One bar a window: a new one replaces the old.
  HWND owner = TopLevelOf(info->hwndParent);
  for (Window* other : AllWindows()) {
    if (IsTopLevel(*other) && other->owner == owner && other->cls->builtIn == BuiltIn::SoftKeyBar) {
      DestroyWindow(other->handle);
      break;
    }
  }
  // Spans the full screen width at the bottom and belongs to the parent's top-level window, the
  // owner the replacement search above matches on.
  HWND bar = CreateWindowExW(0, u"SoftKeyBar", u"", WS_POPUP, 0, ScreenHeight() - kSoftKeyBarHeight, ScreenWidth(),
                             kSoftKeyBarHeight, owner, nullptr, info->hInstRes, nullptr);
  if (!bar) return FALSE;
  Bars()[bar] = BarState{std::move(keys), -1};
  // With SHCMBF_HIDDEN the bar exists but stays hidden; hwndMB is filled in either way, but only
  // on success.
  if (!(info->dwFlags & SHCMBF_HIDDEN)) ShowWindow(bar, SW_SHOWNA);
  info->hwndMB = bar;
  return TRUE;
}

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* info, DWORD) {
  if (!info || !FindLive(hwnd)) return FALSE;
  // On deactivation the focused window is remembered only if it belongs to the same top-level
  // window. On activation the focus is restored only if that window still lives and still belongs
  // there.
  if (LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus && TopLevelOf(focus) == TopLevelOf(hwnd)) info->hwndLastFocus = focus;
    info->flags &= ~4u;
  } else {
    info->flags |= 4u;
    if (info->hwndLastFocus && FindLive(info->hwndLastFocus) && TopLevelOf(info->hwndLastFocus) == TopLevelOf(hwnd)) {
      SetFocus(info->hwndLastFocus);
    }
  }
  return TRUE;
}

BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM, LPARAM, SHACTIVATEINFO* info) {
  if (!info || !FindLive(hwnd)) return FALSE;
  // Only the top-level window is refitted, and FitToScreen moves it only if it is flagged
  // full-screen.
  FitToScreen(TopLevelOf(hwnd));
  return TRUE;
}

BOOL SHInitExtraControls() { return TRUE; }  // every control class is always there

}  // namespace platform::win

namespace platform::win {

BOOL ShellExecuteExW(SHELLEXECUTEINFO* info) {
  // cbSize must match exactly; no other size is accepted.
  if (!info || info->cbSize != kShellExecuteInfoSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  auto fail = [info](DWORD error) {
    info->hInstApp = HandleFrom<HINSTANCE>(error == ERROR_FILE_NOT_FOUND ? 2 : 31);
    SetLastError(error);
    return FALSE;
  };
  // A null or empty file name fails as not found.
  if (!info->lpFile || !*info->lpFile) return fail(ERROR_FILE_NOT_FOUND);
  const fs::FileSystem& files = machine::Machine::Device().Files();
  std::u16string_view file = info->lpFile;

  // A program of the device gets its parameters; anything else goes to the desktop's handler
  // (which takes no parameters, as a document or URL has none).
  bool program = false;
  if (auto host = files.Resolve(file)) {
    std::error_code ec;
    // Counts as a program only if the device path maps to a host path that is a regular file the
    // current process may execute; a path that does not resolve goes to the handler.
    program = std::filesystem::is_regular_file(*host, ec) && access(host->c_str(), X_OK) == 0;
  }
  fs::Status status;
  if (program) {
    auto started = shell::StartProgram(files, file, info->lpParameters ? info->lpParameters : u"",
                                       info->lpDirectory ? info->lpDirectory : u"");
    // The handle of the started program is released at once; only its status is kept.
    if (started) shell::ReleaseProgram(started.value());
    status = started.status();
  } else {
    status = shell::OpenWithHandler(files, file);
  }
  if (!status) return fail(status.error());
  info->hInstApp = HandleFrom<HINSTANCE>(33);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace platform::win
