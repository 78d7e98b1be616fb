// The message queue of the user-interface thread: sending, posting (from any thread), the
// loop's GetMessage/PeekMessage/Dispatch, the default window procedure, accelerators and key
// state, cursors and the program's module.
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unistd.h>
#include <unordered_set>

#include "platform/text/text.h"
#include "platform/win/gdi.h"
#include "platform/win/internal.h"
#include "platform/win/window.h"

namespace platform::win {

using detail::Window;

namespace detail {

namespace {

// A posted or input message. When it is taken off the queue, NoteKeyState copies its modifiers
// into keyDown; posted messages keep -1 and leave the Ctrl, Shift and Alt state as it was.
struct Queued {
  MSG msg;
  int modifiers = -1;  // Qt keyboard modifiers of input messages, -1 for posted ones
};

// A SendMessageW call from another thread, living on that caller's stack. The user-interface
// thread fills result and sets done under the queue mutex, and the caller waits on `answered`
// until done is true.
struct SentItem {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
};

// Guarded by mutex. posted holds posted and input messages in arrival order, sent holds the
// waiting cross-thread sends, and live holds the Key of each handle MarkLive registered. quit and
// quitCode are the pending PostQuitMessage request, which is kept apart from posted.
struct Queue {
  std::mutex mutex;
  std::condition_variable answered;
  std::deque<Queued> posted;
  std::deque<SentItem*> sent;
  std::unordered_set<std::uintptr_t> live;
  bool quit = false;
  int quitCode = 0;
};

// The function-local static is created on first use from whichever thread gets there first.
Queue& Q() {
  static Queue* q = new Queue;  // used by other threads until the process ends
  return *q;
}

// True from the Wake that posted a QEvent::User until the Waker handles it, so a burst of posts
// from many threads posts one event.
std::atomic<bool> wakePending{false};
std::atomic<QObject*> wakerObject{nullptr};
bool inWait = false;  // the user-interface thread is inside our own wait for messages
// Up or down for each virtual-key code. It changes only as messages leave the queue, so
// GetKeyState reports the state at the message being handled, not the live keyboard.
std::array<bool, 256> keyDown{};

// The steady clock in milliseconds, cut to 32 bits, so times wrap after about 49.7 days; only
// differences between them mean anything.
DWORD Now() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Clears the low two bits, so handles that differ only there count as one window in live and
// PurgeQueue: 0x1004 and 0x1007 share the key 0x1004.
std::uintptr_t Key(HWND h) { return reinterpret_cast<std::uintptr_t>(h) & ~std::uintptr_t{3}; }

// Walks parent links up from h and stops at the first top-level window, so it finds only ancestors
// in h's own top-level chain. An unknown h never matches.
bool IsSelfOrDescendant(HWND h, HWND ancestor) {
  Window* w = Find(h);
  while (w) {
    if (w->handle == ancestor) return true;
    if (IsTopLevel(*w)) return false;
    w = Find(w->parent);
  }
  return false;
}

// min and max both 0 mean no range filter. Otherwise the range is inclusive: min 0x100 and max
// 0x108 accept 0x108 but not 0x109.
bool Matches(const MSG& m, HWND filter, UINT min, UINT max) {
  if (filter && !IsSelfOrDescendant(m.hwnd, filter)) return false;
  if ((min || max) && (m.message < min || m.message > max)) return false;
  return true;
}

// Runs under the queue mutex as a message is removed. The Qt modifier state of an input message
// overrides the three modifier keys before the key itself is updated, and only wParam's low byte
// indexes keyDown.
void NoteKeyState(const Queued& q) {
  const MSG& m = q.msg;
  if (q.modifiers >= 0) {
    keyDown[VK_CONTROL] = (q.modifiers & Qt::ControlModifier) != 0;
    keyDown[VK_SHIFT] = (q.modifiers & Qt::ShiftModifier) != 0;
    keyDown[VK_MENU] = (q.modifiers & Qt::AltModifier) != 0;
  }
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) keyDown[m.wParam & 0xFF] = true;
  if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) keyDown[m.wParam & 0xFF] = false;
}

// Handles what other threads sent with SendMessageW.
void ProcessSent() {
  // Takes one item at a time and unlocks before calling the procedure, because the procedure may
  // post or send and would otherwise block on the mutex it holds.
  for (;;) {
    SentItem* item = nullptr;
    {
      std::lock_guard<std::mutex> lock(Q().mutex);
      if (Q().sent.empty()) return;
      item = Q().sent.front();
      Q().sent.pop_front();
    }
    // Sets done in a destructor, so the sender is released even when the window is gone or the
    // procedure throws. Once done is set, the sender may return and its stack item disappears.
    struct Answer {
      SentItem* item;
      ~Answer() {
        std::lock_guard<std::mutex> lock(Q().mutex);
        item->done = true;
        Q().answered.notify_all();
      }
    } answer{item};
    // A window destroyed between the send and its handling gets no call, and the sender receives
    // 0.
    if (FindLive(item->hwnd)) item->result = CallProc(item->hwnd, item->message, item->wParam, item->lParam);
  }
}

// A visible drawn window that needs painting and passes the filter.
HWND WindowToPaint(HWND filter) {
  // AllWindows lists parents before children, so a parent that needs painting is chosen before its
  // children.
  for (Window* w : AllWindows()) {
    if (w->destroying || !w->drawn || w->updateRect.isEmpty() || !IsVisibleChain(*w)) continue;
    if (filter && !IsSelfOrDescendant(w->handle, filter)) continue;
    return w->handle;
  }
  return nullptr;
}

// Takes (or looks at) the next message. Order: posted and input messages, the quit request,
// then WM_PAINT.
bool TakeMessage(MSG* msg, HWND filter, UINT min, UINT max, bool remove) {
  // Cross-thread sends are handled first, even when only peeking, since they do not pass through
  // posted.
  ProcessSent();
  {
    std::lock_guard<std::mutex> lock(Q().mutex);
    for (auto it = Q().posted.begin(); it != Q().posted.end(); ++it) {
      // WM_QUIT placed by PostMessageW passes every filter. Messages outside the filter stay
      // queued in their order, and the first one that matches is taken.
      if (!Matches(it->msg, filter, min, max) && it->msg.message != WM_QUIT) continue;
      *msg = it->msg;
      if (remove) {
        NoteKeyState(*it);
        Q().posted.erase(it);
      }
      return true;
    }
    // The quit request comes only after every matching posted message and ignores the window and
    // range filter.
    if (Q().quit) {
      *msg = MSG{};
      msg->message = WM_QUIT;
      msg->wParam = static_cast<WPARAM>(Q().quitCode);
      msg->time = Now();
      if (remove) Q().quit = false;
      return true;
    }
  }
  // WM_PAINT is made up here, never queued, and taking it removes nothing: the same window keeps
  // coming back until its updateRect is empty.
  if (HWND h = WindowToPaint(filter); h && (!(min || max) || (WM_PAINT >= min && WM_PAINT <= max))) {
    *msg = MSG{};
    msg->hwnd = h;
    msg->message = WM_PAINT;
    msg->time = Now();
    return true;
  }
  return false;
}

// Lets Qt deliver its events (input becomes queued messages); waits when `wait`.
void RunQt(bool wait) {
  // inWait tells the Waker that this loop checks the queue itself, so a wake event inside
  // processEvents must not pump messages. The saved value keeps nested calls right.
  bool saved = inWait;
  inWait = true;
  // processEvents does not run deferred deletes outside a Qt event loop, so they are flushed
  // explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
  inWait = saved;
}

// Dispatches what is queued while a loop that is not ours runs (a message box's), as the
// system's own modal loops do. WM_QUIT stays queued for the real loop.
void PumpForeign() {
  MSG msg;
  // The guard stops one pump after 10000 messages, so a procedure that keeps posting cannot hold
  // the Qt callback forever; anything left stays queued.
  for (int guard = 0; guard < 10000; ++guard) {
    ProcessSent();
    bool got = false;
    {
      std::lock_guard<std::mutex> lock(Q().mutex);
      for (auto it = Q().posted.begin(); it != Q().posted.end(); ++it) {
        // WM_QUIT is skipped rather than taken, so the messages behind it are still dispatched.
        if (it->msg.message == WM_QUIT) continue;
        msg = it->msg;
        NoteKeyState(*it);
        Q().posted.erase(it);
        got = true;
        break;
      }
    }
    // Painting comes only when nothing is posted, the same order TakeMessage uses.
    if (!got) {
      HWND h = WindowToPaint(nullptr);
      if (!h) return;
      msg = MSG{};
      msg.hwnd = h;
      msg.message = WM_PAINT;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (msg.message == WM_PAINT) {
      // When the procedure left the region unpainted, it is validated here; otherwise
      // WindowToPaint would return the same window on every pass until the guard ran out.
      if (Window* w = Find(msg.hwnd); w && !w->updateRect.isEmpty()) ValidateRect(msg.hwnd, nullptr);
    }
  }
}

// Receives the QEvent::User that Wake posts. While our own GetMessageW or PeekMessageW waits in
// Qt, the event only ends that wait and the loop checks the queue itself. Otherwise a loop that is
// not ours is running, and the queue is pumped here.
class Waker : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    wakePending = false;
    if (!inWait) GuardQtCallback(PumpForeign);
    return true;
  }
};

// Called from GetMessageW and PeekMessageW, after EnsureUiThread succeeds, so the Waker belongs to
// the user-interface thread and its events run there. Until it exists, Wake posts nothing.
void EnsureWaker() {
  if (wakerObject.load()) return;
  wakerObject = new Waker;  // lives on the user-interface thread until the process ends
}

// Keeps only the first exception from Qt callbacks; later ones are dropped until RethrowPending
// clears the slot.
std::exception_ptr& Pending() {
  static std::exception_ptr pending;
  return pending;
}

}  // namespace

// Clears inWait while fn runs, so a wake during a nested Qt loop started by the callback pumps
// through the Waker instead of waiting for the outer loop. Exceptions must not cross Qt's event
// delivery, so they are kept and thrown again from GetMessageW, PeekMessageW or DispatchMessageW.
void GuardQtCallback(const std::function<void()>& fn) {
  bool saved = inWait;
  inWait = false;
  try {
    fn();
  } catch (...) {
    if (!Pending()) Pending() = std::current_exception();
  }
  inWait = saved;
}

void RethrowPending() {
  if (Pending()) {
    // The slot is cleared before throwing, so each kept exception is thrown once.
    std::exception_ptr e = Pending();
    Pending() = nullptr;
    std::rethrow_exception(e);
  }
}

void Wake() {
  // exchange lets only the first caller post an event until the Waker resets the flag.
  if (wakePending.exchange(true)) return;
  QObject* waker = wakerObject.load();
  // Before the Waker exists, or without an application, the flag is reset so a later Wake can
  // post. The message itself stays queued for the next GetMessageW or PeekMessageW.
  if (!waker || !QCoreApplication::instance()) {
    wakePending = false;
    return;
  }
  QCoreApplication::postEvent(waker, new QEvent(QEvent::User));
}

// Matches by Key, so messages for any low-bit form of the handle go too. Cross-thread sends are
// left alone; ProcessSent answers them with 0 once the window is gone.
void PurgeQueue(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Q().mutex);
  auto& p = Q().posted;
  for (auto it = p.begin(); it != p.end();) {
    it = Key(it->msg.hwnd) == Key(hwnd) ? p.erase(it) : it + 1;
  }
}

// SendMessageW off the user-interface thread, and PostMessageW on any thread, check handles
// against this set under the queue mutex.
void MarkLive(HWND hwnd, bool live) {
  std::lock_guard<std::mutex> lock(Q().mutex);
  if (live) Q().live.insert(Key(hwnd));
  else Q().live.erase(Key(hwnd));
}

// There is no live check here; a message for a window destroyed later is dropped by
// DispatchMessageW's FindLive.
void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int keyModifiers) {
  {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Queued q;
    q.msg.hwnd = hwnd;
    q.msg.message = message;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.msg.time = Now();
    q.modifiers = keyModifiers;
    Q().posted.push_back(q);
  }
  Wake();
}

}  // namespace detail

using namespace detail;

// --- sending and posting ---

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsRemote(hwnd)) {
    SetLastErrorCode(ERROR_ACCESS_DENIED);  // only posting reaches other processes
    return 0;
  }
  // On the user-interface thread the procedure runs at once, nested inside whatever is running.
  // From another thread the call is queued and blocks until ProcessSent takes it.
  if (OnUiThread()) {
    if (!FindLive(hwnd)) {
      SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return CallProc(hwnd, message, wParam, lParam);
  }
  SentItem item;
  item.hwnd = hwnd;
  item.message = message;
  item.wParam = wParam;
  item.lParam = lParam;
  {
    std::unique_lock<std::mutex> lock(Q().mutex);
    // A handle that is not live fails at once instead of waiting. One that dies after being queued
    // is still answered, with 0, by ProcessSent.
    if (!Q().live.count(Key(hwnd))) {
      SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    Q().sent.push_back(&item);
  }
  Wake();
  std::unique_lock<std::mutex> lock(Q().mutex);
  // Waits with no time limit. The item lives on this stack, so only done, set under the mutex, may
  // end the wait.
  Q().answered.wait(lock, [&] { return item.done; });
  return item.result;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null hwnd posts a thread message: it skips the live check and is queued with no window, and
  // DispatchMessageW ignores it.
  if (hwnd && IsRemote(hwnd)) return PostRemote(hwnd, message, wParam, lParam) ? TRUE : FALSE;
  {
    std::lock_guard<std::mutex> lock(Q().mutex);
    if (hwnd && !Q().live.count(Key(hwnd))) {
      SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    Queued q;
    q.msg.hwnd = hwnd;
    q.msg.message = message;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.msg.time = Now();
    Q().posted.push_back(q);
  }
  Wake();
  return TRUE;
}

// Sets a flag instead of queuing WM_QUIT, so TakeMessage returns it only after the matching posted
// messages. A second call before it is taken only replaces the exit code.
void PostQuitMessage(int exitCode) {
  {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().quit = true;
    Q().quitCode = exitCode;
  }
  Wake();
}

// --- the loop ---

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  // A dead filter window returns -1 at once, since no message for it could ever arrive.
  if (!msg || !EnsureUiThread()) return -1;
  EnsureWaker();
  if (hwnd && !FindLive(hwnd)) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  // Each pass throws a pending callback exception, then takes a message or lets Qt wait. Any Qt
  // event, the Waker's included, ends the wait, and the queue is checked again.
  for (;;) {
    RethrowPending();
    if (TakeMessage(msg, hwnd, filterMin, filterMax, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    RunQt(true);
  }
}

// Qt runs once without waiting, so input it has received becomes queued messages before the look.
// The second RethrowPending covers callbacks that ran during that pass. Without PM_REMOVE the
// message stays queued and the key state does not change.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg || !EnsureUiThread()) return FALSE;
  EnsureWaker();
  RethrowPending();
  RunQt(false);
  RethrowPending();
  return TakeMessage(msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// Only letters, digits and a few keys give characters, by the key state in keyDown. 'A' with Shift
// up gives 'a' (65 + 32 = 97), and with Ctrl down gives 1; digits with Ctrl down give nothing.
BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  int vk = static_cast<int>(msg->wParam & 0xFF);
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  char16_t c = 0;
  if (vk >= 'A' && vk <= 'Z') {
    c = ctrl ? static_cast<char16_t>(vk - 'A' + 1) : static_cast<char16_t>(shift ? vk : vk + 32);
  } else if (vk >= '0' && vk <= '9' && !ctrl) {
    c = static_cast<char16_t>(vk);
  } else if (vk == VK_SPACE) {
    c = u' ';
  } else if (vk == VK_RETURN) {
    c = u'\r';
  } else if (vk == VK_BACK) {
    c = 8;
  } else if (vk == VK_ESCAPE) {
    c = 27;
  } else if (vk == VK_TAB) {
    c = u'\t';
  }
  if (!c) return FALSE;
  std::lock_guard<std::mutex> lock(Q().mutex);
  Queued q;
  q.msg = *msg;
  q.msg.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  q.msg.wParam = c;
  // Pushed to the front, so it is the next message taken, ahead of anything already queued. Its
  // modifiers stay -1, so taking it does not change the key state.
  Q().posted.push_front(q);
  return TRUE;
}

// Thread messages (null hwnd) and messages for windows that are gone return 0 without a call.
LRESULT DispatchMessageW(const MSG* msg) {
  RethrowPending();
  if (!msg || !msg->hwnd) return 0;
  Window* w = FindLive(msg->hwnd);
  if (!w) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null procedure gives 0.
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindLive(hwnd);
  if (!w) return 0;
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    // Validates the update region without drawing, so an unhandled WM_PAINT does not come back at
    // once.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Fills the client area with the class brush and returns 1. With no class brush it returns 0
    // and nothing is erased.
    case WM_ERASEBKGND: {
      HBRUSH brush = w->cls->background;
      if (!brush) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      return 1;
    }
    case WM_SETTEXT: {
      LPCWSTR t = reinterpret_cast<LPCWSTR>(lParam);
      w->text = t ? std::u16string(t) : std::u16string();
      // Titles of top-level windows are published to the other processes and shown on the device
      // screen.
      if (IsTopLevel(*w)) {
        PublishTopLevel(*w);
        ScreenChanged();
      }
      return TRUE;
    }
    // wParam is the buffer size in characters, the terminator included. The text is cut to wParam
    // - 1: a 5-character buffer gets 4 characters and the NUL, and the count returned leaves the
    // NUL out.
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      if (!buffer || wParam == 0) return 0;
      std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_STATICTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_STATIC));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_STATIC));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_ACTIVATE:
      // Activating a top-level window gives it the keyboard focus.
      if (LOWORD(wParam) != WA_INACTIVE && IsTopLevel(*w)) SetFocus(hwnd);
      return 0;
    default:
      return 0;
  }
}

// Dispatches at most 100000 messages and returns how many ran. A WM_QUIT taken here is requested
// again with the same code, so the outer GetMessageW still ends.
int DispatchPending() {
  int n = 0;
  MSG msg;
  while (n < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // left for the real loop
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++n;
  }
  return n;
}

// --- accelerators and keys ---

namespace {
// Tables are keyed by handle value and stay until DestroyAcceleratorTable.
std::map<std::uintptr_t, std::vector<ACCEL>>& Accelerators() {
  static std::map<std::uintptr_t, std::vector<ACCEL>> tables;
  return tables;
}
}  // namespace

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) {
  if (!entries || count <= 0) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Handles start at 0x2000 and grow by 4 with each table; a destroyed table's handle is not given
  // out again.
  static std::uintptr_t next = 0x2000;
  std::uintptr_t h = next;
  next += 4;
  Accelerators()[h] = std::vector<ACCEL>(entries, entries + count);
  return reinterpret_cast<HACCEL>(h);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  return Accelerators().erase(reinterpret_cast<std::uintptr_t>(table)) ? TRUE : FALSE;
}

// Virtual-key entries match key-down messages with exactly the same Ctrl, Shift and Alt state;
// character entries match WM_CHAR or WM_SYSCHAR by character, checking only Alt. The first match
// is sent, not posted, as WM_COMMAND with 1 in the high word, so the command has run before this
// returns.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg) {
  if (!msg || !hwnd) return 0;
  auto it = Accelerators().find(reinterpret_cast<std::uintptr_t>(table));
  if (it == Accelerators().end()) {
    SetLastErrorCode(ERROR_INVALID_HANDLE);
    return 0;
  }
  bool keyDownMsg = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool charMsg = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!keyDownMsg && !charMsg) return 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool alt = GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : it->second) {
    bool match = false;
    if (a.fVirt & FVIRTKEY) {
      match = keyDownMsg && a.key == (msg->wParam & 0xFFFF) && ((a.fVirt & FCONTROL) != 0) == ctrl &&
              ((a.fVirt & FSHIFT) != 0) == shift && ((a.fVirt & FALT) != 0) == alt;
    } else {
      match = charMsg && a.key == (msg->wParam & 0xFFFF) && ((a.fVirt & FALT) != 0) == alt;
    }
    if (match) {
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
      return 1;
    }
  }
  return 0;
}

SHORT GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  // Only the high bit is ever set, so callers test for a value below 0. Keys outside 0..255 read
  // as up.
  return keyDown[static_cast<std::size_t>(virtualKey)] ? static_cast<SHORT>(0x8000) : 0;
}

// --- cursors ---

namespace {
HCURSOR currentCursor = nullptr;
bool waitShown = false;
}  // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // Only the two stock ids below exist: the instance must be null and the name an integer id.
  if (instance || !IS_INTRESOURCE(name)) return nullptr;  // the program has no cursor resources
  auto id = reinterpret_cast<std::uintptr_t>(name);
  if (id != 32512 && id != 32514) {
    SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Shifting by 4 makes the handle: 32514 becomes 520224, the value SetCursor checks to show the
  // wait cursor.
  return reinterpret_cast<HCURSOR>(id << 4);  // stock cursors stay apart from icon handles
}

HCURSOR SetCursor(HCURSOR cursor) {
  if (!EnsureUiThread()) return nullptr;
  HCURSOR old = currentCursor;
  currentCursor = cursor;
  bool wait = reinterpret_cast<std::uintptr_t>(cursor) == (std::uintptr_t{32514} << 4);
  // Qt's override cursor is set once when the wait cursor is chosen and restored once when another
  // is chosen, so at most one override is ever pushed here. Without a QGuiApplication only
  // currentCursor changes.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && wait != waitShown) {
    if (wait) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else QGuiApplication::restoreOverrideCursor();
    waitShown = wait;
  }
  return old;
}

// --- the module ---

namespace {
constexpr std::uintptr_t kProgramInstance = 0x400000;

std::u16string& ModulePathStore() {
  static std::u16string path;
  return path;
}

std::u16string DefaultModulePath() {
  // The environment variable wins. Otherwise the executable's file name, minus a trailing .exe,
  // builds a device path: /usr/bin/notes.exe gives \Program Files\notes\notes.exe. If readlink
  // fails, the name is "program".
  if (const char* env = std::getenv("CESUITE_MODULE_PATH"); env && *env) return text::Utf8ToWide(env);
  std::string name = "program";
  char buffer[4096];
  // readlink does not add a terminator, so n gives the length.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) {
    std::string exe(buffer, static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    name = exe.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  }
  std::u16string wide = text::Utf8ToWide(name);
  return u"\\Program Files\\" + wide + u"\\" + wide + u".exe";
}
}  // namespace

HMODULE GetModuleHandleW(LPCWSTR name) {
  // A null name gives the program's own fixed instance value, which GetModuleFileNameW accepts.
  if (name) return nullptr;  // no other modules are loaded
  return reinterpret_cast<HMODULE>(kProgramInstance);
}

void SetModuleFileName(std::u16string_view devicePath) { ModulePathStore() = std::u16string(devicePath); }

std::u16string ModuleFileName() {
  // The default is worked out on first use unless SetModuleFileName set a path before.
  if (ModulePathStore().empty()) ModulePathStore() = DefaultModulePath();
  return ModulePathStore();
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  // A null module means the program. A path that does not fit is cut to size - 1 characters and a
  // NUL, size is returned and the error is set: a 30-character path with size 10 gives 9
  // characters and returns 10. On success the length without the NUL is returned.
  if (module && reinterpret_cast<std::uintptr_t>(module) != kProgramInstance) {
    SetLastErrorCode(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::u16string path = ModuleFileName();
  if (path.size() >= size) {
    std::copy_n(path.data(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  SetLastErrorCode(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

}  // namespace platform::win
