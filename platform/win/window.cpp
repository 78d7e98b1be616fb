// Window classes, window objects and the calls that create, place, show and destroy them.
#include <QApplication>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "platform/win/gdi.h"
#include "platform/win/internal.h"
#include "platform/win/window.h"

namespace platform::win {

using detail::BuiltIn;
using detail::Window;
using detail::WindowClass;

namespace detail {

namespace {

// All window state lives here, reached through T(); windows owns each Window keyed by its handle
// value, while topLevels and each Window's children list hold only handles, so every step goes
// back through Find and a freed window simply stops resolving.
struct Tables {
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<HWND> topLevels;  // in creation order
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
  // Starts above zero so no handle is null, and is only ever increased, so a handle of a freed
  // window is not handed out again while the counter climbs.
  std::uintptr_t nextHandle = 0x1000;
};

// A function-local static, built on first use, so the tables exist before any call that needs them
// whatever the order of static initialisation.
Tables& T() {
  static Tables tables;
  return tables;
}

// The UI thread is fixed by the first thread to reach EnsureUiThread; the atomic lets OnUiThread
// check it without taking the mutex.
std::atomic<bool> uiThreadSet{false};
std::thread::id uiThread;
std::mutex uiThreadMutex;

// Each thread keeps its own code, so a call refused on the wrong thread leaves its error on that
// thread.
thread_local DWORD lastError = 0;

}  // namespace

// False until some thread has been claimed, so Find and everything built on it resolve nothing
// before a public call has run EnsureUiThread.
bool OnUiThread() { return uiThreadSet.load() && std::this_thread::get_id() == uiThread; }

bool EnsureUiThread() {
  {
    // The first caller claims the UI thread under the lock, so two threads racing here cannot both
    // claim it.
    std::lock_guard<std::mutex> lock(uiThreadMutex);
    if (!uiThreadSet.load()) {
      uiThread = std::this_thread::get_id();
      uiThreadSet = true;
    }
  }
  // Any other thread is refused, with ERROR_ACCESS_DENIED set in that thread's own last error.
  if (std::this_thread::get_id() != uiThread) {
    SetLastErrorCode(ERROR_ACCESS_DENIED);
    return false;
  }
  // The application and the built-in control and shell classes are set up once, on the first
  // successful call and before any class lookup; the plain static needs no lock because only the
  // UI thread gets this far.
  static bool started = false;
  if (!started) {
    started = true;
    platform::ui::EnsureApplication();
    RegisterControlClasses();
    RegisterShellClasses();
  }
  return true;
}

void SetLastErrorCode(DWORD error) { lastError = error; }

Window* Find(HWND hwnd) {
  if (!hwnd || !OnUiThread()) return nullptr;
  auto& w = T().windows;
  // The low two bits are masked before the lookup, so a handle with bit 0 or 1 set finds the same
  // window; NewHandle keeps those bits clear in the stored keys.
  auto it = w.find(reinterpret_cast<std::uintptr_t>(hwnd) & ~std::uintptr_t{3});
  return it == w.end() ? nullptr : it->second.get();
}

Window* FindLive(HWND hwnd) {
  Window* w = Find(hwnd);
  // A window being torn down stays in the table until FreeTree, so Find still reaches it for the
  // destruction messages while FindLive, used by most public calls, treats it as gone.
  return w && !w->destroying ? w : nullptr;
}

HWND NewHandle() {
  HWND h = reinterpret_cast<HWND>(T().nextHandle);
  T().nextHandle += 4;  // the low two bits stay free (the shell sets bit 0 on purpose)
  return h;
}

// Only WS_CHILD decides; a parent given to a top-level window is kept as its owner, not its
// parent.
bool IsTopLevel(const Window& w) { return (w.style & WS_CHILD) == 0; }

// Climbs parent links up to the first window without WS_CHILD; if any link fails to resolve the
// result is null.
HWND TopLevelOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && !IsTopLevel(*w)) w = Find(w->parent);
  return w ? w->handle : nullptr;
}

// Depth first: each top-level window in creation order, then its children in the order they were
// added, parents before children; windows being destroyed are included because it uses Find.
std::vector<Window*> AllWindows() {
  std::vector<Window*> out;
  std::function<void(HWND)> add = [&](HWND h) {
    Window* w = Find(h);
    if (!w) return;
    out.push_back(w);
    for (HWND c : w->children) add(c);
  };
  for (HWND h : T().topLevels) add(h);
  return out;
}

// A child's rect is relative to its parent, so each ancestor's top-left is added until a top-level
// window, whose rect is already in screen terms: a child at (5, 5) inside a child at (10, 0) of a
// top-level window at (0, 20) lands at (15, 25).
QRect ScreenRect(const Window& w) {
  QRect r = w.rect;
  const Window* p = IsTopLevel(w) ? nullptr : Find(w.parent);
  while (p) {
    r.translate(p->rect.topLeft());
    p = IsTopLevel(*p) ? nullptr : Find(p->parent);
  }
  return r;
}

// True only if the window and every ancestor up to its top-level window are visible; a parent that
// no longer resolves ends the walk with true.
bool IsVisibleChain(const Window& w) {
  const Window* p = &w;
  while (p) {
    if (!p->visible) return false;
    p = IsTopLevel(*p) ? nullptr : Find(p->parent);
  }
  return true;
}

// Same walk as IsVisibleChain, over the enabled flags.
bool IsEnabledChain(const Window& w) {
  const Window* p = &w;
  while (p) {
    if (!p->enabled) return false;
    p = IsTopLevel(*p) ? nullptr : Find(p->parent);
  }
  return true;
}

// Lower-casing makes class lookup case-insensitive, matching the lower-case keys that
// RegisterClassW and RegisterBuiltInClass store.
std::shared_ptr<WindowClass> FindClass(std::u16string_view name) {
  auto it = T().classes.find(text::ToLower(name));
  return it == T().classes.end() ? nullptr : it->second;
}

// Unlike RegisterClassW it replaces any class of the same name; the builtIn kind makes
// UnregisterClassW refuse the class and tells CreateWindowExW whether its windows are
// widget-backed or drawn.
void RegisterBuiltInClass(std::u16string name, BuiltIn kind, WNDPROC proc, UINT style) {
  auto cls = std::make_shared<WindowClass>();
  cls->name = name;
  cls->proc = proc;
  cls->style = style;
  cls->builtIn = kind;
  T().classes[text::ToLower(name)] = cls;
}

// Uses Find, not FindLive, so windows being destroyed still receive WM_DESTROY and WM_NCDESTROY; a
// missing window or procedure gives 0.
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, message, wParam, lParam);
}

void Invalidate(Window& w, const QRect* rect, bool erase) {
  // Widget-backed controls paint themselves, so they get only a widget repaint request and no
  // update region.
  if (!w.drawn) {
    if (w.widget) w.widget->update();
    return;
  }
  // The area is clipped to the client rect, and the pending region grows as a bounding union:
  // invalidating (0, 0, 10x10) and then (20, 20, 5x5) leaves (0, 0, 25x25); an empty result
  // changes nothing and wakes nothing.
  QRect all(QPoint(0, 0), w.rect.size());
  QRect r = rect ? rect->intersected(all) : all;
  if (r.isEmpty()) return;
  w.updateRect = w.updateRect.isEmpty() ? r : w.updateRect.united(r);
  w.eraseNeeded = w.eraseNeeded || erase;
  Wake();
}

void ShowSurface(Window& w, const QRect& area) {
  if (w.widget) w.widget->update(area);
}

namespace {

// Resizes the surface of a drawn window, keeping what it showed.
void ResizeSurface(Window& w) {
  if (!w.drawn) return;
  // At least 1x1 so the image is never null even for a zero-size window.
  QSize size = w.rect.size().expandedTo(QSize(1, 1));
  if (w.surface.size() == size) return;
  QImage next(size, QImage::Format_RGB32);
  next.fill(Qt::white);
  if (!w.surface.isNull()) {
    // Copies the overlapping top-left block row by row; growing leaves the new area white,
    // shrinking crops.
    for (int y = 0; y < std::min(next.height(), w.surface.height()); ++y) {
      std::copy_n(reinterpret_cast<const QRgb*>(w.surface.constScanLine(y)), std::min(next.width(), w.surface.width()),
                  reinterpret_cast<QRgb*>(next.scanLine(y)));
    }
  }
  w.surface = std::move(next);
}

// Moves and sizes a window; sends WM_MOVE and WM_SIZE when they changed.
void Place(HWND hwnd, const QRect& target, bool repaint) {
  Window* w = FindLive(hwnd);
  if (!w) return;
  QRect old = w->rect;
  // Negative sizes are clamped to zero.
  QRect next(target.topLeft(), QSize(std::max(0, target.width()), std::max(0, target.height())));
  w->rect = next;
  ResizeSurface(*w);
  PlaceWidget(*w);
  // For a child the parent is also invalidated over the old and new rect together, so it redraws
  // where the child used to be.
  if (repaint) {
    Invalidate(*w, nullptr, true);
    if (Window* p = IsTopLevel(*w) ? nullptr : FindLive(w->parent)) {
      QRect area = old.united(next);
      Invalidate(*p, &area, true);
    }
  }
  // WM_MOVE and WM_SIZE go out only on a change, with coordinates cut to 16 bits by the WORD
  // casts.
  if (old.topLeft() != next.topLeft()) {
    CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(next.x()), static_cast<WORD>(next.y())));
  }
  if (old.size() != next.size()) {
    // The WM_MOVE handler may have destroyed the window, so it is looked up again before
    // invalidating.
    if (Window* again = FindLive(hwnd); again && repaint) Invalidate(*again, nullptr, true);
    CallProc(hwnd, WM_SIZE, SIZE_RESTORED,
             MAKELPARAM(static_cast<WORD>(next.width()), static_cast<WORD>(next.height())));
  }
}

// Parent before children: each child is marked destroying just before its own WM_DESTROY, so
// FindLive rejects it from then on; the child list is copied because a procedure may change it.
void SendDestroy(HWND hwnd) {
  CallProc(hwnd, WM_DESTROY, 0, 0);
  Window* w = Find(hwnd);
  if (!w) return;
  std::vector<HWND> children = w->children;
  for (HWND c : children) {
    if (Window* cw = Find(c)) {
      cw->destroying = true;
      SendDestroy(c);
    }
  }
}

// Children first, then the window itself, the reverse of SendDestroy's order.
void SendNcDestroy(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  std::vector<HWND> children = w->children;
  for (HWND c : children) SendNcDestroy(c);
  CallProc(hwnd, WM_NCDESTROY, 0, 0);
}

// Frees children before their parent; for each window it clears the live mark, queued messages,
// device contexts, focus and widget, unlinks it from its parent or the top-level list, and the
// final erase destroys the Window, so w must not be touched after it.
void FreeTree(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  std::vector<HWND> children = w->children;
  for (HWND c : children) FreeTree(c);
  MarkLive(hwnd, false);
  PurgeQueue(hwnd);
  ForgetWindowDcs(hwnd);
  if (FocusWindow() == hwnd) SetFocusWindow(nullptr);
  if (w->widget) {
    w->widget->hide();
    w->widget->setParent(nullptr);
    // The widget is detached now and deleted later by the Qt event loop, not inside this call.
    w->widget->deleteLater();
  }
  if (IsTopLevel(*w)) {
    auto& tl = T().topLevels;
    tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
    WithdrawTopLevel(hwnd);
  } else if (Window* p = Find(w->parent)) {
    p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
  }
  T().windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
}

}  // namespace

}  // namespace detail

using namespace detail;

namespace detail {
namespace {
// Runs creation in order: WM_NCCREATE (zero fails), WM_CREATE (-1 fails), WM_SIZE and WM_MOVE with
// the first rect, publication of a top-level window, then showing if WS_VISIBLE was asked for.
// After every message the window is looked up again, since a procedure may destroy it; then
// creation returns null without calling fail, the window already being freed.
template <typename Fail>
HWND CreationMessages(HWND hwnd, LPARAM csParam, bool child, DWORD style, Fail fail) {
  if (!CallProc(hwnd, WM_NCCREATE, 0, csParam)) return fail();
  if (!FindLive(hwnd)) return nullptr;
  if (CallProc(hwnd, WM_CREATE, 0, csParam) == -1) return fail();
  Window* again = FindLive(hwnd);
  if (!again) return nullptr;
  CallProc(hwnd, WM_SIZE, SIZE_RESTORED,
           MAKELPARAM(static_cast<WORD>(again->rect.width()), static_cast<WORD>(again->rect.height())));
  if (!(again = FindLive(hwnd))) return nullptr;
  CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(again->rect.x()), static_cast<WORD>(again->rect.y())));
  if (!(again = FindLive(hwnd))) return nullptr;
  if (!child) PublishTopLevel(*again);
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return FindLive(hwnd) ? hwnd : nullptr;
}
}  // namespace
}  // namespace detail

// --- classes ---

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!EnsureUiThread()) return 0;
  // The class name must be a real, non-empty string; an integer resource as a name is refused.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name(wc->lpszClassName);
  // Duplicates are caught case-insensitively, built-in class names included.
  if (FindClass(name)) {
    SetLastErrorCode(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = name;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  cls->instance = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  T().classes[text::ToLower(name)] = cls;
  // Atoms count up from 0xC000 and are not kept with the class, so unregistering does not recycle
  // one.
  static ATOM nextAtom = 0xC000;
  return nextAtom++;
}

// The instance argument is ignored; an integer name fails without setting an error, and built-in
// or unknown classes fail with ERROR_CANNOT_FIND_WND_CLASS.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (!EnsureUiThread()) return FALSE;
  if (!className || IS_INTRESOURCE(className)) return FALSE;
  auto cls = FindClass(className);
  if (!cls || cls->builtIn != BuiltIn::None) {
    SetLastErrorCode(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  // A class still used by any window, even one being destroyed, cannot go; this failure sets no
  // error code.
  for (auto& [h, w] : T().windows) {
    if (w->cls == cls) return FALSE;  // still in use
  }
  T().classes.erase(text::ToLower(className));
  return TRUE;
}

// --- creation and destruction ---

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  if (!EnsureUiThread()) return nullptr;
  if (!className || IS_INTRESOURCE(className)) {
    SetLastErrorCode(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  auto cls = FindClass(className);
  if (!cls) {
    SetLastErrorCode(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // A parent handle must be live; a child must have one, while a top-level window may take one as
  // its owner.
  bool child = (style & WS_CHILD) != 0;
  Window* parentWindow = parent ? FindLive(parent) : nullptr;
  if (parent && !parentWindow) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (child && !parentWindow) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }

  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.handle = NewHandle();
  w.cls = cls;
  w.proc = cls->proc;
  // WS_VISIBLE is held back so the window stays hidden during creation; CreationMessages shows it
  // at the end if the caller asked.
  w.style = style & ~WS_VISIBLE;
  w.exStyle = exStyle;
  // Buttons, edits, list boxes and combo boxes are drawn by their widgets; every other class
  // paints into its own surface.
  w.drawn = cls->builtIn != BuiltIn::Button && cls->builtIn != BuiltIn::Edit && cls->builtIn != BuiltIn::ListBox &&
            cls->builtIn != BuiltIn::ComboBox;
  if (child) {
    w.parent = parent;
    // For a child the menu argument carries the control ID, cut to LONG.
    w.id = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(menu));
  } else if (parentWindow) {
    w.owner = TopLevelOf(parent);
  }
  w.enabled = (style & WS_DISABLED) == 0;
  // A title given as an integer resource is not stored.
  if (windowName && !IS_INTRESOURCE(windowName)) w.text = windowName;

  // For a top-level window, CW_USEDEFAULT in x puts it at the work-area origin, and CW_USEDEFAULT
  // in width as well fills the work area and marks it full-screen; y and height are then ignored.
  if (!child && x == CW_USEDEFAULT) {
    QRect area(WorkArea().left, WorkArea().top, WorkArea().right - WorkArea().left, WorkArea().bottom - WorkArea().top);
    x = area.x();
    y = area.y();
    if (width == CW_USEDEFAULT) {
      width = area.width();
      height = area.height();
      w.fullScreen = true;
    }
  }
  // Any CW_USEDEFAULT left over becomes zero and takes its partner with it: a child with x =
  // CW_USEDEFAULT and y = 40 is placed at (0, 0).
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  w.rect = QRect(x, y, std::max(0, width), std::max(0, height));

  HWND hwnd = w.handle;
  // The table takes ownership before any message is sent, so the window resolves during
  // WM_NCCREATE; w stays valid because moving the unique_ptr moves only the pointer.
  T().windows[reinterpret_cast<std::uintptr_t>(hwnd)] = std::move(owned);
  if (child) {
    parentWindow->children.push_back(hwnd);
  } else {
    T().topLevels.push_back(hwnd);
  }
  MarkLive(hwnd, true);
  if (w.drawn) ResizeSurface(w);
  QWidget* parentWidget = child ? parentWindow->widget.data() : ScreenWidget();
  w.widget = MakeWidget(w, parentWidget);
  PlaceWidget(w);
  // The whole client area starts invalid and needing erase, so the first paint covers everything.
  w.updateRect = QRect(QPoint(0, 0), w.rect.size());
  w.eraseNeeded = true;

  CREATESTRUCTW cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = w.rect.width();
  cs.cy = w.rect.height();
  cs.x = w.rect.x();
  cs.y = w.rect.y();
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // cs lives in this stack frame, so its address is valid only until CreateWindowExW returns.
  LPARAM csParam = reinterpret_cast<LPARAM>(&cs);

  // Frees a half-built window and its children without sending WM_DESTROY or WM_NCDESTROY.
  auto fail = [&]() -> HWND {
    if (Find(hwnd)) {
      Find(hwnd)->destroying = true;
      FreeTree(hwnd);
    }
    return nullptr;
  };
  // An exception from a window procedure also frees the window before it propagates.
  try {
    return CreationMessages(hwnd, csParam, child, style, fail);
  } catch (...) {
    if (Find(hwnd)) {
      Find(hwnd)->destroying = true;
      FreeTree(hwnd);
    }
    throw;
  }
}



BOOL DestroyWindow(HWND hwnd) {
  if (!EnsureUiThread()) return FALSE;
  Window* w = FindLive(hwnd);
  if (!w) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Windows it owns go first.
  std::vector<HWND> owned;
  // Owned top-level windows go first, each through this function; their handles are gathered
  // beforehand because destroying them changes topLevels.
  for (HWND h : T().topLevels) {
    if (Window* o = Find(h); o && o->owner == hwnd) owned.push_back(h);
  }
  for (HWND h : owned) DestroyWindow(h);
  // Looked up again since an owned window's procedure may already have destroyed this one; a
  // window already being destroyed returns FALSE.
  w = Find(hwnd);
  if (!w || w->destroying) return FALSE;
  bool wasActive = ActiveWindow() == hwnd;
  w->destroying = true;
  if (w->visible) {
    w->visible = false;
    if (w->widget) w->widget->hide();
  }
  // The window goes away even when a window procedure throws; the exception follows.
  std::exception_ptr failure;
  try {
    // Activation is dropped before WM_DESTROY, while the window is still intact.
    if (wasActive) SetActive(nullptr, WA_INACTIVE);
    SendDestroy(hwnd);
    SendNcDestroy(hwnd);
  } catch (...) {
    failure = std::current_exception();
  }
  // The owner is read now because FreeTree erases the Window.
  HWND owner = Find(hwnd) ? Find(hwnd)->owner : nullptr;
  FreeTree(hwnd);
  if (wasActive) {
    // The owner, else the most recent visible top-level window, becomes active.
    HWND next = nullptr;
    // The owner is preferred if visible and enabled; otherwise the newest visible, enabled
    // top-level window is chosen, skipping soft-key bars and popup menus.
    if (Window* o = FindLive(owner); o && o->visible && o->enabled) next = owner;
    for (auto it = T().topLevels.rbegin(); !next && it != T().topLevels.rend(); ++it) {
      Window* c = FindLive(*it);
      if (c && c->visible && c->enabled && c->cls->builtIn != BuiltIn::SoftKeyBar &&
          c->cls->builtIn != BuiltIn::PopupMenu) {
        next = *it;
      }
    }
    // No new activation while an exception is pending, so no further activation runs before it is
    // rethrown.
    if (next && !failure) SetActive(next, WA_ACTIVE);
  }
  ScreenChanged();
  if (failure) std::rethrow_exception(failure);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (FindLive(hwnd)) return TRUE;
  // A handle not live here is passed on to IsRemote and RemoteExists.
  return IsRemote(hwnd) && RemoteExists(hwnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  Window* w = FindLive(hwnd);
  if (!w) return nullptr;
  // Top-level windows report their owner, children their parent.
  return IsTopLevel(*w) ? w->owner : w->parent;
}

// --- showing ---

BOOL ShowWindow(HWND hwnd, int command) {
  Window* w = FindLive(hwnd);
  if (!w) return FALSE;
  bool was = w->visible;
  // Every command except SW_HIDE shows the window.
  bool show = command != SW_HIDE;
  if (show != was) {
    // WM_SHOWWINDOW goes out before the flag changes; if the procedure destroys the window, the
    // old visibility is returned.
    CallProc(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (!(w = FindLive(hwnd))) return was;
    w->visible = show;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    if (w->widget) w->widget->setVisible(show);
    if (show) {
      Invalidate(*w, nullptr, true);
      if (IsTopLevel(*w)) {
        ScreenWidget()->show();
        Raise(*w);
      }
    } else if (Window* p = IsTopLevel(*w) ? nullptr : FindLive(w->parent)) {
      Invalidate(*p, &w->rect, true);
    }
  }
  // Activation is handled even when visibility did not change, so SW_SHOW on a visible but
  // inactive window activates it; hiding the active window passes activation to its owner if that
  // is visible.
  if ((w = FindLive(hwnd)) && IsTopLevel(*w)) {
    bool activate = show && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                    w->cls->builtIn != BuiltIn::SoftKeyBar && w->cls->builtIn != BuiltIn::PopupMenu;
    if (activate && ActiveWindow() != hwnd) SetActive(hwnd, WA_ACTIVE);
    if (!show && ActiveWindow() == hwnd) {
      SetActive(nullptr, WA_INACTIVE);
      if (Window* o = FindLive(w->owner); o && o->visible) SetActive(o->handle, WA_ACTIVE);
    }
    PublishTopLevel(*w);
    ScreenChanged();
  }
  // Returns the previous visibility, not success.
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = FindLive(hwnd);
  return w && IsVisibleChain(*w) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = FindLive(hwnd);
  if (!w) return FALSE;
  bool wasDisabled = !w->enabled;
  if (w->enabled != (enable != FALSE)) {
    w->enabled = enable != FALSE;
    if (w->enabled) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    // Only widget-backed controls mirror the state onto their widget.
    if (w->widget && !w->drawn) w->widget->setEnabled(w->enabled);
    CallProc(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  }
  // TRUE means the window was disabled before the call.
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = FindLive(hwnd);
  return w && w->enabled ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  Window* w = FindLive(hwnd);
  if (!w) return FALSE;
  // WM_PAINT is sent at once only for a drawn, visible window with a pending region; otherwise
  // nothing happens and the call still succeeds.
  if (w->drawn && IsVisibleChain(*w) && !w->updateRect.isEmpty()) CallProc(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  // A null handle fails here instead of reaching every window.
  if (!hwnd) return FALSE;
  Window* w = FindLive(hwnd);
  if (!w) return FALSE;
  if (rect) {
    // RECT is exclusive on right and bottom and QRect's corner form inclusive, hence the -1: {0,
    // 0, 10, 10} becomes a 10x10 QRect.
    QRect r(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    Invalidate(*w, &r, erase != FALSE);
  } else {
    Invalidate(*w, nullptr, erase != FALSE);
  }
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Window* w = FindLive(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    w->updateRect = QRect();
    w->eraseNeeded = false;
  } else {
    QRect r(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    // A rectangle clears the region only when it covers all of it; a partial cover leaves the
    // whole region pending, and eraseNeeded is kept.
    if (r.contains(w->updateRect)) w->updateRect = QRect();
  }
  return TRUE;
}

// --- placing ---

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  if (!FindLive(hwnd)) return FALSE;
  Place(hwnd, QRect(x, y, width, height), repaint != FALSE);
  return TRUE;
}

// The insert-after handle is ignored.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  Window* w = FindLive(hwnd);
  if (!w) return FALSE;
  QRect target = w->rect;
  if (!(flags & SWP_NOMOVE)) target.moveTo(x, y);
  if (!(flags & SWP_NOSIZE)) target.setSize(QSize(cx, cy));
  Place(hwnd, target, (flags & SWP_NOREDRAW) == 0);
  // Showing comes after placing and hiding after showing, so with both flags the window ends
  // hidden.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Window* w = FindLive(hwnd);
  if (!w || !rect) return FALSE;
  // Right and bottom are exclusive: a 100x50 window at (10, 20) reports {10, 20, 110, 70}.
  QRect r = ScreenRect(*w);
  *rect = RECT{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Window* w = FindLive(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.width(), w->rect.height()};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  Window* w = FindLive(hwnd);
  if (!w || !point) return FALSE;
  QRect r = ScreenRect(*w);
  point->x += r.x();
  point->y += r.y();
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  Window* w = FindLive(hwnd);
  if (!w || !point) return FALSE;
  QRect r = ScreenRect(*w);
  point->x -= r.x();
  point->y -= r.y();
  return TRUE;
}

// --- text and fields ---

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // The buffer is emptied first, so a dead handle leaves an empty string.
  buffer[0] = 0;
  if (!FindLive(hwnd)) return 0;
  // The text comes through WM_GETTEXT, so the window procedure decides what is returned.
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!FindLive(hwnd)) return 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!FindLive(hwnd)) return FALSE;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

LONG GetWindowLongW(HWND hwnd, int index) {
  Window* w = FindLive(hwnd);
  if (!w) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    // Visibility is taken from the visible flag, since the stored style never holds WS_VISIBLE.
    case GWL_STYLE: return static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_ID: return w->id;
    case GWL_USERDATA: return w->userData;
    default: SetLastErrorCode(ERROR_INVALID_PARAMETER); return 0;
  }
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  Window* w = FindLive(hwnd);
  if (!w) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The old value is read through GetWindowLongW, so an old style includes WS_VISIBLE.
  LONG old = GetWindowLongW(hwnd, index);
  switch (index) {
    // Setting a style neither shows nor hides the window: WS_VISIBLE is dropped, and the enabled
    // flag does not follow WS_DISABLED.
    case GWL_STYLE: w->style = static_cast<DWORD>(value) & ~WS_VISIBLE; break;
    case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); break;
    case GWL_ID: w->id = value; break;
    case GWL_USERDATA: w->userData = value; break;
    default: SetLastErrorCode(ERROR_INVALID_PARAMETER); return 0;
  }
  return old;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) {
  Window* w = FindLive(hwnd);
  if (!w || !buffer || size <= 0) return 0;
  // Truncates to size - 1 characters and terminates: class "Edit" in a buffer of 3 gives "Ed" and
  // returns 2.
  std::size_t n = std::min<std::size_t>(w->cls->name.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(w->cls->name.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* w = FindLive(dialog);
  if (!w) return nullptr;
  // Only direct children are searched; the first live one with the ID wins.
  for (HWND c : w->children) {
    Window* cw = FindLive(c);
    if (cw && cw->id == id) return c;
  }
  SetLastErrorCode(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HWND WindowFromPoint(POINT point) {
  if (!OnUiThread()) return nullptr;
  return WindowAtScreenPoint(QPoint(point.x, point.y));
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = FindLive(hwnd);
  // Top-level windows report 0 even though they have an id field.
  return w && !IsTopLevel(*w) ? w->id : 0;
}

// --- focus and activation ---

HWND SetFocus(HWND hwnd) {
  HWND old = FocusWindow();
  // A dead target fails with null, while null itself clears the focus.
  if (hwnd && !FindLive(hwnd)) return nullptr;
  if (hwnd == old) return old;
  // WM_KILLFOCUS reaches the old window before focus moves and WM_SETFOCUS the new one after, each
  // naming the other.
  if (old) CallProc(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  SetFocusWindow(hwnd);
  if (hwnd) CallProc(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return FocusWindow(); }
HWND GetActiveWindow() { return ActiveWindow(); }
HWND GetForegroundWindow() { return ActiveWindow(); }

BOOL SetForegroundWindow(HWND hwnd) {
  // The low bits are masked as in Find, so a remote handle is recognised before the UI-thread
  // check.
  HWND h = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(hwnd) & ~std::uintptr_t{3});
  if (IsRemote(h)) return ForegroundRemote(h) ? TRUE : FALSE;
  if (!EnsureUiThread()) return FALSE;
  // A child handle activates its top-level window.
  HWND top = TopLevelOf(h);
  Window* w = FindLive(top);
  if (!w) return FALSE;
  if (!w->visible) ShowWindow(top, SW_SHOW);
  Raise(*w);
  if (ActiveWindow() != top) SetActive(top, WA_ACTIVE);
  ScreenWidget()->raise();
  ScreenWidget()->activateWindow();
  return TRUE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  if (!EnsureUiThread()) return nullptr;
  // An integer-resource class name becomes an empty view but still counts as given, so it matches
  // only an empty class name.
  std::u16string_view cls = className && !IS_INTRESOURCE(className) ? std::u16string_view(className) : std::u16string_view();
  std::u16string_view title = windowName ? std::u16string_view(windowName) : std::u16string_view();
  // Searches top-level windows in creation order, class name case-insensitively and title exactly;
  // a null argument matches anything.
  for (HWND h : T().topLevels) {
    Window* w = FindLive(h);
    if (!w) continue;
    if (className && !text::EqualsIgnoreCase(w->cls->name, cls)) continue;
    if (windowName && w->text != title) continue;
    return h;
  }
  std::u16string_view* c = className ? &cls : nullptr;
  std::u16string_view* t = windowName ? &title : nullptr;
  // With no local match the same filters go to FindRemoteWindow, a null pointer meaning no filter.
  return FindRemoteWindow(c, t);
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return ScreenWidth();
    case SM_CYSCREEN: return ScreenHeight();
    // Unknown indexes give 0.
    default: return 0;
  }
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  QWidget* parent = nullptr;
  // The owner's top-level widget parents the box; a dead or widgetless owner gives it no parent.
  if (Window* w = FindLive(owner)) parent = w->widget ? w->widget->window() : nullptr;
  return platform::ui::MessageBox(parent, text ? std::u16string_view(text) : std::u16string_view(),
                                  caption ? std::u16string_view(caption) : std::u16string_view(u"Error"), style);
}

}  // namespace platform::win
