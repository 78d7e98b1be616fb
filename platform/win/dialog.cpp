// Modal dialogs from templates, the dialog window's default handling, dialog units,
// deferred positioning and the static control.
#include "platform/win/dialog.h"

#include <QFontMetrics>
#include <cmath>
#include <map>

#include "platform/text/text.h"
#include "platform/win/gdi.h"
#include "platform/win/internal.h"
#include "platform/win/resformat.h"
#include "platform/win/resources.h"
#include "platform/win/window.h"

namespace platform::win {

using detail::DialogState;
using detail::Window;

namespace detail {

namespace {

constexpr char16_t kDialogClass[] = u"#32770";
constexpr int kDeviceDpi = 96;

// Computes a * b / c in double, so the product cannot overflow int, and rounds halves away from
// zero. Examples: MulDiv(9, 96, 72) = 12; MulDiv(-3, 2, 4) = -1.5, which becomes -2. A zero
// divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  double v = static_cast<double>(a) * b / c;
  return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// The class name a template item names: its atom's standard control, or the name itself.
std::u16string ItemClassName(const res::NameOrId& cls) {
  // A class given by name is passed through unchecked; only atoms are mapped.
  if (!cls.IsId()) return cls.name;
  switch (*cls.id) {
    case res::kAtomButton: return u"BUTTON";
    case res::kAtomEdit: return u"EDIT";
    case res::kAtomStatic: return u"STATIC";
    case res::kAtomListBox: return u"LISTBOX";
    case res::kAtomComboBox: return u"COMBOBOX";
    default: throw res::ResourceError("dialog template: unsupported control class " + std::to_string(*cls.id));
  }
}

// Picks the first child, in the order of w->children, that has WS_TABSTOP and is enabled and
// visible; null if there is none.
HWND FirstTabStop(HWND dialog) {
  Window* w = FindLive(dialog);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    Window* cw = FindLive(c);
    if (cw && (cw->style & WS_TABSTOP) && cw->enabled && cw->visible) return c;
  }
  return nullptr;
}

// Sets a static control's image from a resource named by an ordinal of its template.
void LoadStaticImage(HWND control, DWORD style, WORD ordinal, HINSTANCE instance) {
  // Only icon and bitmap statics take an image; other types, and failed loads, leave the control
  // without one.
  DWORD type = style & SS_TYPEMASK;
  if (type == SS_ICON) {
    if (HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(ordinal))) {
      SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    }
  } else if (type == SS_BITMAP) {
    if (HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(ordinal))) {
      SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
  }
}

struct DeferredMove {
  HWND hwnd;
  HWND after;
  int x, y, cx, cy;
  UINT flags;
};

// Pending moves, keyed by the integer value of the HDWP handed out by BeginDeferWindowPos.
std::map<std::uintptr_t, std::vector<DeferredMove>>& Deferred() {
  static std::map<std::uintptr_t, std::vector<DeferredMove>> positions;
  return positions;
}

}  // namespace

LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindLive(hwnd);
  DialogState* st = w ? w->dialog.get() : nullptr;
  // The dialog procedure sees every message first. For the colour messages a nonzero result is the
  // brush and is returned as is. WM_INITDIALOG's result goes straight back, because RunDialog uses
  // it to decide on focus. For anything else, nonzero means handled and zero falls through to the
  // default handling below.
  if (st && st->proc) {
    INT_PTR r = st->proc(hwnd, message, wParam, lParam);
    switch (message) {
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORLISTBOX:
        if (r) return r;  // the brush
        break;
      case WM_INITDIALOG:
        return r;
      default:
        if (r) return 0;  // handled
    }
  }
  // The dialog's own handling of what its procedure left.
  switch (message) {
    case WM_ERASEBKGND: {
      HDC hdc = reinterpret_cast<HDC>(wParam);
      // The brush is asked of the dialog itself, so its procedure can supply one; COLOR_STATIC is
      // the fallback.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
      if (!brush) brush = GetSysColorBrush(COLOR_STATIC);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(hdc, &r, brush);
      return 1;
    }
    case WM_CLOSE:
      // Closing becomes a posted IDCANCEL click, so the dialog procedure handles it as it would
      // its Cancel button.
      PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_SETFONT:
      if (w) w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    case WM_ACTIVATE:
      // On activation the focus goes to the first tab stop, or to the dialog itself if there is
      // none.
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND first = FirstTabStop(hwnd);
        SetFocus(first ? first : hwnd);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindLive(hwnd);
  if (!w) return 0;
  switch (message) {
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam is the redraw flag.
      if (LOWORD(static_cast<std::uintptr_t>(lParam))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case STM_SETIMAGE: {
      void* old = w->image;
      w->image = reinterpret_cast<void*>(lParam);
      w->imageType = static_cast<UINT>(wParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      // The previous image goes back to the caller; it is not deleted here.
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
      // Returns the image only when wParam asks for the type it was stored as.
      return w->imageType == wParam ? reinterpret_cast<LRESULT>(w->image) : 0;
    case WM_ERASEBKGND:
      return 1;  // painting fills the whole control
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hdc = BeginPaint(hwnd, &ps);
      if (!hdc) return 0;
      HWND parent = GetParent(hwnd);
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                                         reinterpret_cast<LPARAM>(hwnd)));
      if (!brush) brush = GetSysColorBrush(COLOR_STATIC);
      // Looked up again because the parent ran code in the WM_CTLCOLORSTATIC call and may have
      // destroyed the control, which would leave w stale.
      w = FindLive(hwnd);
      if (!w) {
        EndPaint(hwnd, &ps);
        return 0;
      }
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(hdc, &client, brush);
      DWORD type = w->style & SS_TYPEMASK;
      if (type == SS_ICON && w->image && w->imageType == IMAGE_ICON) {
        const QImage* icon = IconImageOf(static_cast<HICON>(w->image));
        int x = 0, y = 0;
        // Centering needs SS_CENTERIMAGE and a known icon image; otherwise the icon is drawn at
        // the top-left corner.
        if (icon && (w->style & SS_CENTERIMAGE)) {
          x = (client.right - icon->width()) / 2;
          y = (client.bottom - icon->height()) / 2;
        }
        DrawIcon(hdc, x, y, static_cast<HICON>(w->image));
      } else if (type == SS_BITMAP && w->image && w->imageType == IMAGE_BITMAP) {
        HDC memory = CreateCompatibleDC(hdc);
        HGDIOBJ old = SelectObject(memory, w->image);
        BITMAP bm;
        GetObjectW(w->image, sizeof bm, &bm);
        int x = 0, y = 0;
        if (w->style & SS_CENTERIMAGE) {
          x = (client.right - bm.bmWidth) / 2;
          y = (client.bottom - bm.bmHeight) / 2;
        }
        BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
      } else if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP) {
        HGDIOBJ oldFont = SelectObject(hdc, w->font ? static_cast<HGDIOBJ>(w->font) : GetStockObject(SYSTEM_FONT));
        UINT format = type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
        if (type == SS_CENTER) format |= DT_CENTER;
        if (type == SS_RIGHT) format |= DT_RIGHT;
        if (w->style & SS_NOPREFIX) format |= DT_NOPREFIX;
        DrawTextW(hdc, w->text.c_str(), static_cast<int>(w->text.size()), &client, format);
        if (oldFont) SelectObject(hdc, oldFont);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONUP:
      // Clicks notify the parent only when the control has SS_NOTIFY.
      if (w->style & SS_NOTIFY) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void NotifyParent(HWND control, WORD code) {
  Window* w = FindLive(control);
  // A top-level window has no parent to notify; the control ID is cut to a WORD.
  if (!w || IsTopLevel(*w)) return;
  SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(control));
}

}  // namespace detail

using namespace detail;

namespace {

// Creates every template item as a child, then installs the procedure and sends WM_INITDIALOG,
// disables the owner, shows the dialog and pumps messages until EndDialog sets ended. The
// procedure is installed only after the controls exist. Returns -1 if a control cannot be created,
// if the dialog is destroyed along the way, or if the loop ends without EndDialog.
template <typename ToPixels>
INT_PTR RunDialog(const res::DialogTemplate& t, HWND dialog, DialogState* st, HFONT font, HINSTANCE instance,
                  DLGPROC proc, LPARAM initParam, HWND ownerTop, bool* ownerDisabled, ToPixels toPixels) {
  for (const auto& item : t.items) {
    std::u16string cls = ItemClassName(item.windowClass);
    RECT ir = toPixels(item.x, item.y, item.cx, item.cy);
    // A title given as an ordinal gives the control no text; for a static control it names the
    // image loaded below.
    std::u16string title = item.title.IsId() ? std::u16string() : item.title.name;
    // The item's creation data goes to CreateWindowExW as lpParam, or null when there is none.
    void* param = item.creationData.empty() ? nullptr : const_cast<std::uint8_t*>(item.creationData.data());
    HWND control = CreateWindowExW(item.exStyle, cls.c_str(), title.c_str(), item.style | WS_CHILD, ir.left, ir.top,
                                   ir.right - ir.left, ir.bottom - ir.top, dialog,
                                   reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.id & 0xFFFF)), instance,
                                   param);
    if (!control) return -1;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    if (item.title.IsId() && text::EqualsIgnoreCase(cls, u"STATIC")) {
      LoadStaticImage(control, item.style, *item.title.id, instance);
    }
  }

  st->proc = proc;
  if (t.hasFont) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  if (!FindLive(dialog)) return -1;
  HWND first = FirstTabStop(dialog);
  // A nonzero WM_INITDIALOG result moves the focus to the control passed in wParam, if it still
  // lives.
  if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam) && FindLive(first)) {
    SetFocus(first);
  }
  if (!FindLive(dialog)) return -1;
  // The owner is disabled only if it was enabled, and the flag records this so that teardown
  // re-enables only what this call disabled.
  if (ownerTop && IsWindowEnabled(ownerTop)) {
    EnableWindow(ownerTop, FALSE);
    *ownerDisabled = true;
  }
  // If EndDialog ran during WM_INITDIALOG, the dialog is never shown.
  if (!st->ended) ShowWindow(dialog, SW_SHOW);
  while (!st->ended) {
    MSG msg;
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop ends too
      break;
    }
    // A GetMessageW error ends the loop; without EndDialog the result is then -1.
    if (got < 0) break;
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!FindLive(dialog)) return -1;  // destroyed without EndDialog
  }
  if (!FindLive(dialog)) return -1;
  return st->ended ? st->result : -1;
}

}  // namespace

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM initParam) {
  if (!EnsureUiThread()) return -1;
  // The template must lie inside a loaded resource; otherwise data is null and the call fails.
  ResourceBytes bytes = ResourceContaining(dialogTemplate);
  if (!bytes.data || !proc) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return -1;
  }
  res::DialogTemplate t = res::ParseDialogTemplate(res::Bytes(bytes.data, bytes.size));
  // Every item's class is checked before any window exists, so an unknown atom throws with nothing
  // to tear down.
  for (const auto& item : t.items) ItemClassName(item.windowClass);  // refuse unknown atoms first

  // The dialog's font and base units.
  LOGFONTW lf;
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  if (t.hasFont) {
    lf = LOGFONTW{};
    // Converts points to pixels at the device's 96 DPI; negative means character height. Example:
    // 8 points gives -MulDiv(8, 96, 72) = -11, since 10.67 rounds to 11.
    lf.lfHeight = -MulDiv(t.pointSize, kDeviceDpi, 72);
    lf.lfWeight = t.weight ? t.weight : FW_NORMAL;
    lf.lfItalic = t.italic ? 1 : 0;
    // The face name is cut to leave room for the terminator, which the zeroed LOGFONTW already
    // provides.
    std::size_t n = std::min<std::size_t>(t.faceName.size(), LF_FACESIZE - 1);
    std::copy_n(t.faceName.data(), n, lf.lfFaceName);
  }
  HFONT font = CreateFontIndirectW(&lf);
  FontInfo fi = FontOf(font);
  QFontMetrics fm(fi.font);
  auto state = std::make_unique<DialogState>();
  state->font = font;
  // The horizontal base unit is the average width of the 52 letters, rounded: (total / 26 + 1) /
  // 2. Example: a total of 312 gives 12, then (12 + 1) / 2 = 6. The vertical base unit is the font
  // height.
  state->baseX = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  state->baseY = fi.height;
  // An x unit is a quarter of baseX and a y unit an eighth of baseY. Right and bottom come from x
  // + cx and y + cy, so neighbouring items share edges. Example with baseX 6 and baseY 13: x 10
  // becomes 15 and y 10 becomes 16.25, rounded to 16.
  auto toPixels = [bx = state->baseX, by = state->baseY](int x, int y, int cx, int cy) {
    return RECT{MulDiv(x, bx, 4), MulDiv(y, by, 8), MulDiv(x + cx, bx, 4), MulDiv(y + cy, by, 8)};
  };

  HWND ownerTop = owner ? TopLevelOf(owner) : nullptr;
  RECT r = toPixels(t.x, t.y, t.cx, t.cy);
  RECT origin = WorkArea();
  // The template's position is taken relative to the live owner's top-left corner, or else to the
  // work area's.
  if (Window* o = FindLive(ownerTop)) origin = RECT{o->rect.x(), o->rect.y(), 0, 0};
  // The dialog is always a hidden pop-up; RunDialog shows it.
  DWORD style = (t.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  HWND dialog = CreateWindowExW(t.exStyle, kDialogClass, t.title.c_str(), style, origin.left + r.left,
                                origin.top + r.top, r.right - r.left, r.bottom - r.top, ownerTop, nullptr, instance,
                                nullptr);
  if (!dialog) {
    DeleteObject(font);
    return -1;
  }
  Window* dw = FindLive(dialog);
  dw->font = font;
  dw->dialog = std::move(state);
  DialogState* st = dw->dialog.get();

  // Whatever happens from here, the owner is enabled again and the dialog goes away.
  bool ownerDisabled = false;
  // Runs exactly once on either path, re-enabling the owner only if RunDialog disabled it.
  auto teardown = [&] {
    if (ownerDisabled) EnableWindow(ownerTop, TRUE);
    ownerDisabled = false;
    if (FindLive(dialog)) DestroyWindow(dialog);
    DeleteObject(font);
  };
  INT_PTR result = -1;
  try {
    result = RunDialog(t, dialog, st, font, instance, proc, initParam, ownerTop, &ownerDisabled, toPixels);
  } catch (...) {
    try {
      teardown();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  teardown();
  return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  HRSRC resource = FindResourceW(instance, templateName, RT_DIALOG);
  // A missing RT_DIALOG resource gives -1.
  if (!resource) return -1;
  auto dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(instance, resource)));
  return DialogBoxIndirectParamW(instance, dialogTemplate, owner, proc, initParam);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* w = FindLive(dialog);
  if (!w || !w->dialog) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only marks the dialog as ended; RunDialog's loop sees the flag, and DialogBoxIndirectParamW's
  // teardown destroys the window.
  w->dialog->ended = true;
  w->dialog->result = result;
  Wake();
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  Window* w = FindLive(dialog);
  if (!w || !w->dialog || !rect) return FALSE;
  // Each coordinate is converted on its own, with the same formula toPixels applies to template
  // items.
  int bx = w->dialog->baseX, by = w->dialog->baseY;
  *rect = RECT{MulDiv(rect->left, bx, 4), MulDiv(rect->top, by, 8), MulDiv(rect->right, bx, 4),
               MulDiv(rect->bottom, by, 8)};
  return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !FindLive(dialog) || !msg->hwnd) return FALSE;
  if (TopLevelOf(msg->hwnd) != dialog) return FALSE;
  // Escape and Enter key-downs become IDCANCEL and IDOK clicks, sent at once with that control's
  // handle (null if there is none). The matching WM_CHAR is swallowed.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) {
    WORD id = msg->wParam == VK_ESCAPE ? IDCANCEL : IDOK;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    return TRUE;
  }
  if (msg->message == WM_CHAR && (msg->wParam == 27 || msg->wParam == u'\r')) return TRUE;
  // Everything else for the dialog's windows is dispatched here, so TRUE tells the caller not to
  // dispatch it again.
  DispatchMessageW(msg);
  return TRUE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  // The buffer is emptied first, so a missing item leaves an empty string.
  if (buffer && size > 0) buffer[0] = 0;
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(GetWindowTextW(item, buffer, size)) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Handles are counters from 0x3000 in steps of 4 and are never reused; count is only a
  // reservation hint, capped at 1024.
  static std::uintptr_t next = 0x3000;
  std::uintptr_t h = next;
  next += 4;
  Deferred()[h].reserve(static_cast<std::size_t>(std::min(count, 1024)));
  return reinterpret_cast<HDWP>(h);
}

HDWP DeferWindowPos(HDWP positions, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  auto it = Deferred().find(reinterpret_cast<std::uintptr_t>(positions));
  if (it == Deferred().end()) return nullptr;
  if (!FindLive(hwnd)) {
    Deferred().erase(it);  // as the system does, a bad window abandons the whole set
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  it->second.push_back(DeferredMove{hwnd, insertAfter, x, y, cx, cy, flags});
  return positions;
}

BOOL EndDeferWindowPos(HDWP positions) {
  auto it = Deferred().find(reinterpret_cast<std::uintptr_t>(positions));
  if (it == Deferred().end()) return FALSE;
  // The moves are taken out and the handle erased before any are applied, so callbacks from
  // SetWindowPos find the handle gone. Moves run in the order they were added, and windows
  // destroyed in the meantime are skipped.
  std::vector<DeferredMove> moves = std::move(it->second);
  Deferred().erase(it);
  for (const auto& m : moves) {
    if (FindLive(m.hwnd)) SetWindowPos(m.hwnd, m.after, m.x, m.y, m.cx, m.cy, m.flags);
  }
  return TRUE;
}

}  // namespace platform::win
