#pragma once
// State shared by the window module's own files. Not for programs: they use win.h (or
// window.h, gdi.h, dialog.h, resources.h, deviceshell.h and wreg.h one by one).
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/resformat.h"
#include "platform/win/types.h"

namespace platform::win::detail {

enum class BuiltIn { None, Button, Edit, Static, ListBox, ComboBox, Dialog, SoftKeyBar, PopupMenu };

struct WindowClass {
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  BuiltIn builtIn = BuiltIn::None;
};

// What a window of the dialog class keeps beside the window.
struct DialogState {
  DLGPROC proc = nullptr;
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;  // the template's font, owned by the dialog
  int baseX = 0;         // dialog base units of that font
  int baseY = 0;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG id = 0;
  LONG userData = 0;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;
  std::u16string text;
  QRect rect;  // in the parent's client coordinates, or the screen's for top-level windows
  bool visible = false;
  bool enabled = true;
  bool destroying = false;

  // Painting of windows drawn through the DCs (every class except the Qt-drawn controls).
  bool drawn = true;
  QImage surface;
  QRect updateRect;  // empty: nothing to paint
  bool eraseNeeded = false;
  int paintDepth = 0;  // BeginPaint without EndPaint

  QPointer<QWidget> widget;
  HFONT font = nullptr;  // set by WM_SETFONT, not owned

  // Static controls: the image STM_SETIMAGE set (a bitmap or an icon handle, not owned).
  void* image = nullptr;
  UINT imageType = 0;

  std::unique_ptr<DialogState> dialog;
  // Set by the device shell's dialog set-up: the task bar shows "ok" for this window.
  bool doneButton = false;
  // Sized to the work area by the shell or created with CW_USEDEFAULT: follows screen turns.
  bool fullScreen = false;
};

// --- the user-interface thread ---
// Makes sure Qt runs and this thread is the user-interface thread. Returns false (with the
// last error set) when called from another thread.
bool EnsureUiThread();
bool OnUiThread();

// --- windows ---
Window* Find(HWND hwnd);
Window* FindLive(HWND hwnd);  // not null and not being destroyed
HWND NewHandle();
bool IsTopLevel(const Window& w);
HWND TopLevelOf(HWND hwnd);
// All windows, children after their parents.
std::vector<Window*> AllWindows();
// The window's rectangle in screen coordinates.
QRect ScreenRect(const Window& w);
bool IsVisibleChain(const Window& w);
bool IsEnabledChain(const Window& w);
std::shared_ptr<WindowClass> FindClass(std::u16string_view name);
void RegisterBuiltInClass(std::u16string name, BuiltIn kind, WNDPROC proc, UINT style = 0);
void SetLastErrorCode(DWORD error);

// Calls the window's procedure (no queue).
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Marks part of a window (or all of it, rect null) as needing WM_PAINT.
void Invalidate(Window& w, const QRect* rect, bool erase);
// Qt shows the window's surface again (after painting).
void ShowSurface(Window& w, const QRect& area);

// Runs code on behalf of Qt (an event or a signal): an exception is kept for the message
// loop to throw again.
void GuardQtCallback(const std::function<void()>& fn);
void RethrowPending();

// Wakes the user-interface thread's wait for messages (any thread).
void Wake();
// Removes every queued message for a window (it is being destroyed).
void PurgeQueue(HWND hwnd);
void MarkLive(HWND hwnd, bool live);
// Posts a message made from Qt input; keyModifiers: the Ctrl/Shift/Alt state then.
void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int keyModifiers);

// --- the device screen (screen.cpp) ---
QWidget* ScreenWidget();  // created on first use
void ScreenChanged();     // the active window, its title or its buttons changed
HWND ActiveWindow();
// Brings a top-level window to the front; the shell's soft-key bars and pop-up menus stay
// in front of every window.
void Raise(Window& w);
void SetActive(HWND hwnd, WORD how);
HWND FocusWindow();
void SetFocusWindow(HWND hwnd);
// Where a mouse event at a point of the screen goes: the deepest visible window there.
HWND WindowAtScreenPoint(const QPoint& screenPoint);
// Input from Qt: mouse events on any window widget or the screen.
void RouteMouse(QWidget* source, UINT message, const QPoint& local, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers modifiers);
void RouteKey(bool down, int key, const QString& text, Qt::KeyboardModifiers modifiers, bool autoRepeat);

// Makes the Qt widget of a new window: a surface widget for drawn windows, the Qt control
// for the standard controls (controls.cpp).
QWidget* MakeWidget(Window& w, QWidget* parentWidget);
void PlaceWidget(Window& w);
// The Qt property that names a widget's window.
inline constexpr const char* kHwndProperty = "cesuite_hwnd";
HWND WindowOfWidget(const QWidget* widget);  // the widget's own window or its nearest ancestor's
QWidget* MakeControlWidget(Window& w, QWidget* parentWidget);
// The geometry a control's Qt widget takes for its window rectangle (a drop-down list keeps
// the height of one line; the rest of its rectangle is for the list).
QRect ControlWidgetGeometry(const Window& w);

// --- GDI (gdi.cpp) ---
struct FontInfo {
  QFont font;
  int height = 0;  // cell height in pixels
  int ascent = 0;
  int averageWidth = 0;
};
FontInfo FontOf(HFONT font);  // the system font for null or unknown handles
QImage* BitmapImage(HBITMAP bitmap);
const QImage* IconImageOf(HICON icon);
HICON NewIcon(QImage image);
HBITMAP NewBitmap(QImage image);
QColor ToQColor(COLORREF c);
// The brush's colour; false for the null brush or an unknown handle (a system colour index
// plus one counts as that colour).
bool BrushColor(HBRUSH brush, COLORREF* color);
void ForgetWindowDcs(HWND hwnd);

// --- resources (resources.cpp) ---
struct ResourceBytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
std::optional<res::Bytes> FindResourceBytes(const res::NameOrId& type, const res::NameOrId& name);
// The bytes of a loaded resource that contain `p`, from p to its end (for templates given as
// pointers). Empty when p is not inside one.
ResourceBytes ResourceContaining(const void* p);

// --- dialogs (dialog.cpp) ---
LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterControlClasses();
// The Qt control of a standard control window tells its parent (a WM_COMMAND notification).
void NotifyParent(HWND control, WORD code);

// --- the device shell's calls (deviceshell.cpp) ---
void RegisterShellClasses();
// Pops up a menu of commands for `owner` above `anchor` (screen coordinates).
struct PopupEntry {
  std::u16string text;
  WORD command = 0;
  bool separator = false;
  bool grayed = false;
};
void ShowPopupMenu(HWND owner, const std::vector<PopupEntry>& entries, const QRect& anchor);
// Sizes a full-screen window to the screen (after a turn).
void FitToScreen(HWND hwnd);
// A press outside an open pop-up menu closes it and is not delivered; true when swallowed.
bool ClosePopupOnOutsidePress(HWND target);

// --- the window directory (directory.cpp) ---
// Publishes or withdraws this process's top-level windows for the suite's other processes.
void PublishTopLevel(const Window& w);
void WithdrawTopLevel(HWND hwnd);
// Proxy handles for other processes' windows.
bool IsRemote(HWND hwnd);
HWND FindRemoteWindow(std::u16string_view* className, std::u16string_view* title);
bool PostRemote(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool ForegroundRemote(HWND hwnd);
bool RemoteExists(HWND hwnd);

}  // namespace platform::win::detail
