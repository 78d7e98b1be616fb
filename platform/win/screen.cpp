// The device screen: one Qt window of the device's size that holds every top-level window,
// with the task bar at the top; activation, focus, and Qt input turned into queued messages.
#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cstdio>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "platform/win/internal.h"
#include "platform/win/window.h"

namespace platform::win {

using detail::Window;

namespace detail {

namespace {

// Zero until LoadScreenSize first runs. A positive width is what marks the size as loaded, and
// SetScreenSize writes the same pair.
int screenWidth = 0;
int screenHeight = 0;
// May still name a destroyed window, so readers go through ActiveWindow, which drops a handle that
// FindLive no longer knows.
HWND activeWindow = nullptr;
// Key target for RouteKey. It is cleared lazily by FocusWindow in the same way as activeWindow.
HWND focusWindow = nullptr;

// Uses the view's explicit size, so the view needs no terminating null.
QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// The body runs once. The 240 by 320 default stands unless the device's "screen" setting parses as
// WIDTHxHEIGHT with both sides in 64..4096. For example "480x640" gives 480 by 640, while "32x32"
// or a non-numeric value keeps the default.
void LoadScreenSize() {
  if (screenWidth > 0) return;
  screenWidth = 240;
  screenHeight = 320;
  std::string setting;
  try {
    // Device() may throw when there is no device machine. Catching keeps the default size rather
    // than failing whichever call first needs the screen size.
    setting = machine::Machine::Device().Setting("screen");
  } catch (const std::exception&) {
    setting.clear();  // no device machine: the default screen
  }
  int w = 0, h = 0;
  // sscanf must fill both fields, and the bounds are the same ones SetScreenSize accepts.
  if (std::sscanf(setting.c_str(), "%dx%d", &w, &h) == 2 && w >= 64 && h >= 64 && w <= 4096 && h <= 4096) {
    screenWidth = w;
    screenHeight = h;
  }
}

// The task bar's buttons, right to left: the close box, then "ok" when the active window has
// the done button.
QRect CloseBox() { return QRect(screenWidth - kTaskBarHeight, 0, kTaskBarHeight, kTaskBarHeight); }
// Ends exactly where the close box begins and is 6 pixels wider than it. With width W and bar
// height H, the left edge is W - 2H - 6 and the right edge is W - H.
QRect OkBox() { return QRect(screenWidth - 2 * kTaskBarHeight - 6, 0, kTaskBarHeight + 6, kTaskBarHeight); }

// False both when no live window is active and when the active window lacks the done button. Paint
// and the tap handler both use it, so the ok box is drawn and hit-tested only when it exists.
bool ActiveHasDone() {
  Window* w = FindLive(activeWindow);
  return w && w->doneButton;
}

// Returns 0 for a key without a virtual-key code, and RouteKey then sends the typed text as
// WM_CHAR instead.
int VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // same codes
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
  // F1..F12 are contiguous in both schemes, so the offset carries over: Qt::Key_F3 gives VK_F1 +
  // 2.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

// Fixed-size top-level widget. Window widgets placed on it are found by childAt, and the strip
// they leave uncovered at the top shows the task bar this widget paints itself.
class Screen : public QWidget {
 public:
  // The size is loaded before setFixedSize, so a device screen setting applies from the first
  // show. StrongFocus lets the screen take keys itself when no control widget holds focus.
  Screen() {
    LoadScreenSize();
    setFixedSize(screenWidth, screenHeight);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole rectangle first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(ToQ(platform::ui::ApplicationTitle().empty() ? u"Device" : platform::ui::ApplicationTitle()));
  }

 protected:
  // Repaints the dark background and the task bar in order: a vertical blue gradient, the active
  // window's text, then the close box, and the ok box only when the done button is present.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x20, 0x20, 0x20));
    QRect bar(0, 0, width(), kTaskBarHeight);
    QLinearGradient g(bar.topLeft(), bar.bottomLeft());
    g.setColorAt(0, QColor(0x3A, 0x6E, 0xD8));
    g.setColorAt(1, QColor(0x12, 0x3A, 0x9A));
    p.fillRect(bar, g);
    QFont f(QStringLiteral("DejaVu Sans Condensed"));
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    QString title;
    if (Window* w = FindLive(activeWindow)) title = ToQ(w->text);
    // The title stops 4 pixels short of the leftmost button. With a 240-wide screen and no done
    // button, right is 236 - kTaskBarHeight, and the title box is 230 - kTaskBarHeight wide
    // starting at x = 6.
    int right = (ActiveHasDone() ? OkBox().left() : CloseBox().left()) - 4;
    p.drawText(QRect(6, 0, right - 6, kTaskBarHeight), Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(title, Qt::ElideRight, right - 6));
    // Neither button is drawn while no window is active.
    if (activeWindow) {
      p.drawText(CloseBox(), Qt::AlignCenter, QStringLiteral("\u00D7"));
      if (ActiveHasDone()) {
        // Inset 2 pixels at the sides and 4 at top and bottom, so the outline sits inside the box
        // that RouteMouse hit-tests.
        QRect ok = OkBox().adjusted(2, 4, -2, -4);
        p.setPen(QColor(0xDD, 0xE6, 0xFF));
        p.drawRoundedRect(ok, 4, 4);
        p.drawText(ok, Qt::AlignCenter, QStringLiteral("ok"));
      }
    }
  }

  void mousePressEvent(QMouseEvent* e) override { Route(e, WM_LBUTTONDOWN); }
  // Qt delivers moves here only while a button is held, because mouse tracking is not turned on.
  void mouseMoveEvent(QMouseEvent* e) override { Route(e, WM_MOUSEMOVE); }
  void mouseReleaseEvent(QMouseEvent* e) override { Route(e, WM_LBUTTONUP); }
  void keyPressEvent(QKeyEvent* e) override { RouteKey(true, e->key(), e->text(), e->modifiers(), e->isAutoRepeat()); }
  void keyReleaseEvent(QKeyEvent* e) override {
    RouteKey(false, e->key(), e->text(), e->modifiers(), e->isAutoRepeat());
  }

 private:
  // Press and release pass only for the left button. Moves pass with whatever buttons are held.
  // RouteMouse sees that the source is the screen and uses the position as a screen point.
  void Route(QMouseEvent* e, UINT message) {
    if (message != WM_MOUSEMOVE && e->button() != Qt::LeftButton) return;
    RouteMouse(this, message, e->position().toPoint(), e->buttons(), e->modifiers());
  }
};

// The Qt widget of a window drawn through DCs: shows the window's surface and turns Qt's
// input into the window's messages.
class SurfaceWidget : public QWidget {
 public:
  // NoFocus keeps Qt focus off drawn windows, so their keys arrive at the screen and RouteKey
  // picks the target from focusWindow.
  SurfaceWidget(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // paintEvent covers the exposed area with the surface, so no background is painted under it.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  // Copies only the exposed part of the surface image to the same offsets. A window that Find does
  // not know, or one with a null surface, leaves the area unpainted.
  void paintEvent(QPaintEvent* e) override {
    Window* w = Find(hwnd_);
    if (!w || w->surface.isNull()) return;
    QPainter p(this);
    p.drawImage(e->rect().topLeft(), w->surface, e->rect());
  }
  void mousePressEvent(QMouseEvent* e) override { Route(e, WM_LBUTTONDOWN); }
  void mouseMoveEvent(QMouseEvent* e) override { Route(e, WM_MOUSEMOVE); }
  void mouseReleaseEvent(QMouseEvent* e) override { Route(e, WM_LBUTTONUP); }
  void keyPressEvent(QKeyEvent* e) override { RouteKey(true, e->key(), e->text(), e->modifiers(), e->isAutoRepeat()); }
  void keyReleaseEvent(QKeyEvent* e) override {
    RouteKey(false, e->key(), e->text(), e->modifiers(), e->isAutoRepeat());
  }

 private:
  // RouteMouse maps this widget's local position up to screen coordinates.
  void Route(QMouseEvent* e, UINT message) {
    if (message != WM_MOUSEMOVE && e->button() != Qt::LeftButton) return;
    RouteMouse(this, message, e->position().toPoint(), e->buttons(), e->modifiers());
  }
  // The window is looked up by handle at each paint instead of held as a pointer, so a destroyed
  // window shows up as missing.
  HWND hwnd_;
};

// Null until the first ScreenWidget call, which is why ScreenChanged, SetFocusWindow and
// WindowAtScreenPoint test it.
Screen* screen = nullptr;
// Set by a left press on the bare task bar and cleared by the next left release anywhere. A bar
// button therefore acts only when both the press and the release land on the bar.
bool taskBarPressed = false;

}  // namespace

// The Qt application must exist before any widget, so it is ensured before the one Screen is made.
QWidget* ScreenWidget() {
  if (!screen) {
    platform::ui::EnsureApplication();
    screen = new Screen;  // lives until the process ends
  }
  return screen;
}

// Only the task bar strip is repainted, since that is the only part of the screen that depends on
// the active window.
void ScreenChanged() {
  if (screen) screen->update(QRect(0, 0, screenWidth, kTaskBarHeight));
}

HWND ActiveWindow() {
  if (activeWindow && !FindLive(activeWindow)) activeWindow = nullptr;
  return activeWindow;
}

// activeWindow is switched before either WM_ACTIVATE, so a procedure asking ActiveWindow during
// the call sees the new window. The old window hears first, with the new handle in lParam. The new
// window is then raised and hears how, with the old handle in lParam. Activating the same window
// again does nothing, and a null hwnd only deactivates.
void SetActive(HWND hwnd, WORD how) {
  HWND old = ActiveWindow();
  if (old == hwnd) return;
  activeWindow = hwnd;
  if (old) CallProc(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  if (Window* w = FindLive(hwnd)) {
    Raise(*w);
    CallProc(hwnd, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(old));
  }
  ScreenChanged();
}

// Brings w forward, then re-raises every top-level soft-key bar and after them every pop-up menu.
// Bars stay above ordinary windows and pop-ups above bars, whichever window was raised.
void Raise(Window& w) {
  if (w.widget) w.widget->raise();
  std::vector<Window*> bars, popups;
  HWND active = ActiveWindow();
  for (Window* t : AllWindows()) {
    if (!IsTopLevel(*t) || !t->widget) continue;
    if (t->cls->builtIn == BuiltIn::SoftKeyBar) bars.push_back(t);
    if (t->cls->builtIn == BuiltIn::PopupMenu) popups.push_back(t);
  }
  // The active window's bar goes last among the bars, so it is the one seen.
  std::stable_partition(bars.begin(), bars.end(), [&](Window* b) { return b->owner != active; });
  for (Window* b : bars) b->widget->raise();
  for (Window* p : popups) p->widget->raise();
}

HWND FocusWindow() {
  if (focusWindow && !FindLive(focusWindow)) focusWindow = nullptr;
  return focusWindow;
}

// A non-drawn window's own control widget takes Qt focus, so it handles its keys natively. A drawn
// window, a dead handle or null leaves Qt focus on the screen, and RouteKey then uses focusWindow.
// focusWindow is stored even when hwnd is not live.
void SetFocusWindow(HWND hwnd) {
  focusWindow = hwnd;
  Window* w = FindLive(hwnd);
  if (w && !w->drawn && w->widget) {
    w->widget->setFocus(Qt::OtherFocusReason);
  } else if (screen) {
    screen->setFocus(Qt::OtherFocusReason);
  }
}

// Walks up to the first ancestor that MakeWidget tagged with a handle, stopping at the screen. A
// Qt control's inner child widget still maps to its window this way, and an untagged chain gives
// null.
HWND WindowOfWidget(const QWidget* widget) {
  for (const QWidget* p = widget; p && p != screen; p = p->parentWidget()) {
    QVariant v = p->property(kHwndProperty);
    if (v.isValid()) return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(v.toULongLong()));
  }
  return nullptr;
}

// childAt returns the deepest widget under the point. A point over only the screen itself, such as
// the bare task bar, gives null.
HWND WindowAtScreenPoint(const QPoint& screenPoint) {
  if (!screen) return nullptr;
  QWidget* child = screen->childAt(screenPoint);
  return child ? WindowOfWidget(child) : nullptr;
}

// Turns a left press, move or release on the screen or a window widget into a posted message. Taps
// on the bare task bar become WM_CLOSE or IDOK for the active window. A press outside an open
// pop-up only closes it. A press on an enabled window activates its top-level window, and drawn
// windows then get the message in client coordinates.
void RouteMouse(QWidget* source, UINT message, const QPoint& local, Qt::MouseButtons buttons,
                Qt::KeyboardModifiers modifiers) {
  QWidget* scr = ScreenWidget();
  // The screen's own positions are already screen points, while a window widget's positions are
  // mapped up through its parents.
  QPoint sp = source == scr ? local : source->mapTo(scr, local);
  GuardQtCallback([&] {
    HWND target = WindowAtScreenPoint(sp);
    // The bar is the top strip wherever no window widget lies under the point.
    if (!target && sp.y() >= 0 && sp.y() < kTaskBarHeight) {
      // The task bar: a press and release on a button presses it.
      if (message == WM_LBUTTONDOWN) taskBarPressed = true;
      if (message == WM_LBUTTONUP && taskBarPressed) {
        taskBarPressed = false;
        HWND active = ActiveWindow();
        // With nothing active, a tap on the bar does nothing.
        if (!active) return;
        // The close box is tested first. Ok counts only when the active window has the done
        // button, matching what paint draws. Both are posted, so the window acts on them in its
        // own message loop rather than inside the Qt event.
        if (CloseBox().contains(sp)) PostMessageW(active, WM_CLOSE, 0, 0);
        else if (ActiveHasDone() && OkBox().contains(sp)) PostMessageW(active, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
      }
      return;
    }
    // A release anywhere else cancels a pending bar press, so pressing the close box and releasing
    // over a window closes nothing.
    if (message == WM_LBUTTONUP) taskBarPressed = false;
    // When ClosePopupOnOutsidePress reports that it closed a menu, the press goes no further and
    // reaches no window.
    if (message == WM_LBUTTONDOWN && ClosePopupOnOutsidePress(target)) return;
    Window* w = FindLive(target);
    if (!w || !IsEnabledChain(*w)) return;  // disabled windows take no input
    // Any press on a window activates its top-level window, except on soft-key bars and pop-up
    // menus. Tapping a bar or menu therefore leaves active the window it serves.
    if (message == WM_LBUTTONDOWN) {
      HWND top = TopLevelOf(target);
      Window* t = FindLive(top);
      if (t && top != ActiveWindow() && t->cls->builtIn != BuiltIn::SoftKeyBar &&
          t->cls->builtIn != BuiltIn::PopupMenu) {
        SetActive(top, WA_CLICKACTIVE);
      }
    }
    // Looked up again because WM_ACTIVATE handlers run by SetActive may have destroyed the target.
    if (!(w = FindLive(target)) || !w->drawn) return;  // Qt's own controls take their input directly
    // A tap at screen (50, 100) on a window whose screen rectangle starts at (0, 40) is posted as
    // (50, 60).
    QPoint client = sp - ScreenRect(*w).topLeft();
    WPARAM keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    // Each coordinate is cut to its low 16 bits for MAKELPARAM, so x = -3 travels as 0xFFFD and
    // reads back as -3 when taken as signed.
    PostInput(target, message, keys,
              MAKELPARAM(static_cast<WORD>(client.x() & 0xFFFF), static_cast<WORD>(client.y() & 0xFFFF)), -1);
  });
}

void RouteKey(bool down, int key, const QString& text, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
  // Keys go to the focus window if there is one, else to the active window, and are dropped when
  // neither exists.
  HWND target = FocusWindow() ? FocusWindow() : ActiveWindow();
  if (!target) return;
  int vk = VirtualKeyOf(key);
  // Only Ctrl, Shift and Alt survive into the mask handed to PostInput.
  int mods = static_cast<int>(modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier));
  if (vk) {
    // Windows keystroke flags: a repeat count of 1, bit 30 for an auto-repeat where the key was
    // already down, and bits 30 and 31 together for a release (previously down, now going up).
    LPARAM lParam = 1;
    if (autoRepeat) lParam |= LPARAM{1} << 30;
    if (!down) lParam |= static_cast<LPARAM>(0xC0000000u);
    PostInput(target, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk), lParam, mods);
  } else if (down) {
    for (QChar c : text) PostInput(target, WM_CHAR, c.unicode(), 1, mods);
  }
}

// Drawn windows get a SurfaceWidget and others a native control. Both are tagged with the handle
// for WindowOfWidget and start hidden until shown.
QWidget* MakeWidget(Window& w, QWidget* parentWidget) {
  QWidget* widget = w.drawn ? new SurfaceWidget(w.handle, parentWidget) : MakeControlWidget(w, parentWidget);
  widget->setProperty(kHwndProperty, QVariant::fromValue<qulonglong>(reinterpret_cast<std::uintptr_t>(w.handle)));
  widget->hide();
  return widget;
}

void PlaceWidget(Window& w) {
  if (!w.widget) return;
  // A drawn window's widget takes w.rect as it is, while a control widget's geometry comes from
  // ControlWidgetGeometry.
  w.widget->setGeometry(w.drawn ? w.rect : ControlWidgetGeometry(w));
}

}  // namespace detail

using namespace detail;

// Out-of-range sizes are ignored. LoadScreenSize runs first so the equality test compares against
// the loaded size, and so a later load cannot overwrite the size set here.
void SetScreenSize(int width, int height) {
  if (width < 64 || height < 64 || width > 4096 || height > 4096) return;
  LoadScreenSize();
  if (width == screenWidth && height == screenHeight) return;
  screenWidth = width;
  screenHeight = height;
  if (screen) screen->setFixedSize(width, height);
  // Off the UI thread only the stored size and the screen widget change, and no window is moved or
  // told.
  if (!OnUiThread()) return;
  // Handles are gathered before any window is touched. The bar and settings loops check FindLive
  // again, because moves and handlers may destroy windows meanwhile.
  std::vector<HWND> tops;
  for (Window* w : AllWindows()) {
    if (IsTopLevel(*w)) tops.push_back(w->handle);
  }
  for (HWND h : tops) {
    Window* w = FindLive(h);
    // Bars are moved to the new bottom edge first. Turning to 320 by 240 puts each bar at y = 240
    // - kSoftKeyBarHeight, 320 wide. Then every top-level window is fitted, and each one still
    // live is told with WM_SETTINGCHANGE.
    if (w && w->cls->builtIn == BuiltIn::SoftKeyBar) MoveWindow(h, 0, height - kSoftKeyBarHeight, width, kSoftKeyBarHeight, TRUE);
  }
  for (HWND h : tops) FitToScreen(h);
  for (HWND h : tops) {
    if (FindLive(h)) CallProc(h, WM_SETTINGCHANGE, 0, 0);
  }
  ScreenChanged();
}

int ScreenWidth() {
  LoadScreenSize();
  return screenWidth;
}

int ScreenHeight() {
  LoadScreenSize();
  return screenHeight;
}

// The screen minus the task bar at the top. Soft-key bars are not subtracted.
RECT WorkArea() {
  LoadScreenSize();
  return RECT{0, kTaskBarHeight, screenWidth, screenHeight};
}

namespace {
// The widget that took the last injected press. The following moves and the release go to it even
// off its area, like a pointer grab. QPointer turns it null if that widget is deleted.
QPointer<QWidget> pressedWidget;

// Inverse of VirtualKeyOf. VK_RETURN comes back as Key_Return only, and anything unmapped becomes
// Key_unknown.
Qt::Key QtKeyOf(int vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<Qt::Key>(vk);
  if (vk >= VK_F1 && vk < VK_F1 + 12) return static_cast<Qt::Key>(Qt::Key_F1 + (vk - VK_F1));
  switch (vk) {
    case VK_SPACE: return Qt::Key_Space;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_DELETE: return Qt::Key_Delete;
    default: return Qt::Key_unknown;
  }
}
}  // namespace

// Replays pointer input as Qt events, so injected taps take the same handler path as real ones.
void InjectMouse(UINT message, int screenX, int screenY) {
  if (!EnsureUiThread()) return;
  QWidget* scr = ScreenWidget();
  QPoint sp(screenX, screenY);
  QWidget* target = pressedWidget;
  // A press always hit-tests again, while other events stay with the captured widget if there is
  // one.
  if (!target || message == WM_LBUTTONDOWN) {
    QWidget* child = scr->childAt(sp);
    // Over no child the screen itself gets the event, which is how injected taps reach the task
    // bar.
    target = child ? child : scr;
  }
  QPoint local = target->mapFrom(scr, sp);
  QPointF global = scr->mapToGlobal(QPointF(sp));
  QEvent::Type type = message == WM_LBUTTONDOWN ? QEvent::MouseButtonPress
                      : message == WM_LBUTTONUP ? QEvent::MouseButtonRelease
                                                : QEvent::MouseMove;
  Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  // Buttons held after the event: none after a release, left after a press, and left during a move
  // only while a press is captured.
  Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton
                             : type == QEvent::MouseButtonPress ? Qt::LeftButton
                             : (pressedWidget ? Qt::LeftButton : Qt::NoButton);
  QMouseEvent event(type, QPointF(local), global, button, buttons, Qt::NoModifier);
  // Capture changes before sendEvent, so any injection made from inside a handler sees the new
  // state.
  if (type == QEvent::MouseButtonPress) pressedWidget = target;
  if (type == QEvent::MouseButtonRelease) pressedWidget = nullptr;
  QCoreApplication::sendEvent(target, &event);
}

void InjectKey(bool down, int virtualKey, bool ctrl, bool shift) {
  if (!EnsureUiThread()) return;
  Qt::KeyboardModifiers mods;
  if (ctrl) mods |= Qt::ControlModifier;
  if (shift) mods |= Qt::ShiftModifier;
  QString text;
  // Only letters without Ctrl carry text, lowercase unless Shift is held: 'A' gives "a", and with
  // Shift gives "A".
  if (virtualKey >= 'A' && virtualKey <= 'Z' && !ctrl) text = QChar(shift ? virtualKey : virtualKey + 32);
  // Qt's focus widget is where SetFocusWindow put focus, either a control widget or the screen.
  QWidget* target = QApplication::focusWidget();
  if (!target) target = ScreenWidget();
  QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, QtKeyOf(virtualKey), mods, text);
  QCoreApplication::sendEvent(target, &event);
}

// grab renders the screen with all its children. False off the UI thread or when the PNG cannot be
// saved.
bool SaveScreenshot(const std::string& pngPath) {
  if (!OnUiThread()) return false;
  return ScreenWidget()->grab().save(QString::fromStdString(pngPath), "PNG");
}

// Grabs only that window's widget. False for a dead window or one without a widget.
bool SaveWindowShot(HWND hwnd, const std::string& pngPath) {
  Window* w = FindLive(hwnd);
  if (!w || !w->widget) return false;
  return w->widget->grab().save(QString::fromStdString(pngPath), "PNG");
}

}  // namespace platform::win
