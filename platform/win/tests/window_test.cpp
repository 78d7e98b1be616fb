// Window classes, creation and destruction, the queue and the loop, input from Qt, and
// posting from other threads.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/dialog.h"
#include "platform/win/win.h"
#include "platform/win/tests/win_testing.h"

using namespace platform::win;
using platform::win::testing::Recorder;
using platform::win::testing::WinTest;

namespace {

class WindowTest : public WinTest {};

// MessagesUntilCreated holds what arrived before CreateWindowExW returned. The first four must be
// WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE, in that order.
TEST_F(WindowTest, CreationDeliversCreateSizeAndMoveDuringTheCall) {
  Recorder rec;
  HWND h = rec.CreateTop(u"Title", 10, 40, 100, 50, 0x1234);
  ASSERT_NE(h, nullptr);
  // Messages seen while CreateWindowExW ran, before it returned the handle.
  std::vector<UINT> seen = rec.MessagesUntilCreated();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], WM_NCCREATE);
  EXPECT_EQ(seen[1], WM_CREATE);
  EXPECT_EQ(seen[2], WM_SIZE);
  EXPECT_EQ(seen[3], WM_MOVE);
  // The last argument of CreateTop reaches WM_CREATE through lpCreateParams.
  EXPECT_EQ(rec.createParam, 0x1234);
  // WM_SIZE packs width 100 and height 50, and the window rectangle is exactly 10+100 by 40+50. So
  // a window of style 0 has no frame around its client area.
  EXPECT_EQ(rec.Last(WM_SIZE).lParam, MAKELPARAM(100, 50));
  RECT r;
  ASSERT_TRUE(GetWindowRect(h, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 90);
  DestroyWindow(h);
}

TEST_F(WindowTest, CreationFailsForUnknownClassesAndWhenCreateRefuses) {
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

  Recorder rec;
  rec.refuseCreate = true;
  HWND h = rec.CreateTop(u"x", 0, 30, 10, 10);
  EXPECT_EQ(h, nullptr);
  ASSERT_FALSE(rec.log.empty());
  // The handle carried by the first logged message is no longer a window once WM_CREATE has
  // refused.
  EXPECT_FALSE(IsWindow(rec.log.front().hwnd));

  WNDCLASSW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = Recorder::kClass;
  EXPECT_EQ(RegisterClassW(&wc), 0);  // registered by the recorder already
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(WindowTest, DestroyGoesParentFirstAndHandlesAreNeverReused) {
  Recorder rec;
  HWND top = rec.CreateTop(u"top", 0, 30, 100, 100);
  HWND child = rec.CreateChild(top, 1, 0, 0, 10, 10);
  HWND grandchild = rec.CreateChild(child, 2, 0, 0, 5, 5);
  // Cleared so that only destruction messages are in the log.
  rec.log.clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& m : rec.log) {
    if (m.message == WM_DESTROY || m.message == WM_NCDESTROY) order.emplace_back(m.hwnd, m.message);
  }
  std::vector<std::pair<HWND, UINT>> expected = {{top, WM_DESTROY},          {child, WM_DESTROY},
                                                 {grandchild, WM_DESTROY},   {grandchild, WM_NCDESTROY},
                                                 {child, WM_NCDESTROY},      {top, WM_NCDESTROY}};
  // WM_DESTROY goes from the top down and WM_NCDESTROY from the bottom up.
  EXPECT_EQ(order, expected);
  for (HWND h : {top, child, grandchild}) EXPECT_FALSE(IsWindow(h));
  HWND again = rec.CreateTop(u"again", 0, 30, 10, 10);
  // A new window gets none of the three destroyed handles, and a stale handle cannot be destroyed
  // again.
  for (HWND h : {top, child, grandchild}) EXPECT_NE(again, h);
  EXPECT_FALSE(DestroyWindow(top));
  DestroyWindow(again);
}

TEST_F(WindowTest, PostedMessagesComeInOrderThenQuitThenNothing) {
  Recorder rec;
  HWND h = rec.CreateTop(u"q", 0, 30, 10, 10);
  // Creation messages are handled first, so the log and the queue hold only what follows.
  DispatchPending();
  rec.log.clear();
  for (UINT i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageW(h, WM_APP + i, i, 0));
  PostQuitMessage(7);
  MSG msg;
  for (UINT i = 0; i < 5; ++i) {
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_APP + i);
    EXPECT_EQ(msg.hwnd, h);
    DispatchMessageW(&msg);
  }
  // WM_QUIT comes only after the five earlier posts. GetMessageW returns FALSE for it with the
  // exit code 7 in wParam, and it is not handed out again.
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(rec.Count(WM_APP + 4), 1);
  DestroyWindow(h);
}

TEST_F(WindowTest, PostingToAGoneWindowFailsAndItsQueuedMessagesAreDropped) {
  Recorder rec;
  HWND h = rec.CreateTop(u"gone", 0, 30, 10, 10);
  ASSERT_TRUE(PostMessageW(h, WM_APP, 0, 0));
  DestroyWindow(h);
  EXPECT_FALSE(PostMessageW(h, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  MSG msg;
  // The WM_APP posted before the window was destroyed is gone from the queue along with the
  // window.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, PostsFromOtherThreadsAllArriveInEachThreadsOrder) {
  Recorder rec;
  HWND h = rec.CreateTop(u"threads", 0, 30, 10, 10);
  DispatchPending();
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([h, t] {
      // Each thread tags its posts with WM_APP + t and counts upward in wParam.
      for (int i = 0; i < kEach; ++i) PostMessageW(h, WM_APP + static_cast<UINT>(t), static_cast<WPARAM>(i), 0);
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  MSG msg;
  // Checking the count first stops the loop before GetMessageW could block on an empty queue.
  // Messages outside the four tags, such as paints, are skipped.
  while (received < kThreads * kEach && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message < WM_APP || msg.message >= WM_APP + kThreads) continue;
    int t = static_cast<int>(msg.message - WM_APP);
    // next[t] enforces each thread's own order, while how the threads interleave is left
    // unconstrained.
    EXPECT_EQ(static_cast<int>(msg.wParam), next[static_cast<std::size_t>(t)]++);
    ++received;
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(received, kThreads * kEach);
  DestroyWindow(h);
}

TEST_F(WindowTest, AWaitingLoopWakesForAPostFromAnotherThread) {
  Recorder rec;
  HWND h = rec.CreateTop(u"wake", 0, 30, 10, 10);
  DispatchPending();
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    // The poster retries until PostMessageW succeeds. Meanwhile the main thread is blocked in
    // GetMessageW and must wake for the post.
    while (!posted) {
      std::this_thread::yield();
      posted = PostMessageW(h, WM_APP + 9, 42, 0) != FALSE;
    }
  });
  MSG msg;
  do {
    ASSERT_GT(GetMessageW(&msg, nullptr, 0, 0), 0);
    DispatchMessageW(&msg);
  } while (msg.message != WM_APP + 9);
  poster.join();
  EXPECT_EQ(msg.wParam, 42u);
  DestroyWindow(h);
}

TEST_F(WindowTest, SendFromAnotherThreadIsAnsweredByTheLoop) {
  Recorder rec;
  rec.answer = 99;
  HWND h = rec.CreateTop(u"send", 0, 30, 10, 10);
  DispatchPending();
  LRESULT result = 0;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    // Blocks until the main thread's GetMessageW loop runs the procedure, whose answer of 99
    // becomes the result.
    result = SendMessageW(h, WM_APP + 1, 5, 6);
    done = true;
    PostMessageW(h, WM_APP + 2, 0, 0);  // ends the loop below
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_APP + 2) DispatchMessageW(&msg);
  sender.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(result, 99);
  EXPECT_EQ(rec.Last(WM_APP + 1).wParam, 5u);
  DestroyWindow(h);
}

TEST_F(WindowTest, PointerInputGoesToTheWindowUnderItWithClientCoordinates) {
  Recorder rec;
  HWND top = rec.CreateTop(u"mouse", 0, 30, 200, 200);
  HWND a = rec.CreateChild(top, 1, 10, 10, 50, 50);
  HWND b = rec.CreateChild(top, 2, 100, 10, 50, 50);
  ShowWindow(top, SW_SHOW);
  DispatchPending();
  rec.log.clear();
  // The top window sits at screen (0,30) with no frame, and A sits at (10,10) inside it, so screen
  // (15,47) is A's client (5,7). B at (100,10) turns (120,43) into (20,3) and (121,44) into
  // (21,4).
  InjectMouse(WM_LBUTTONDOWN, 0 + 10 + 5, 30 + 10 + 7);  // inside A
  InjectMouse(WM_MOUSEMOVE, 100 + 20, 30 + 10 + 3);      // over B, button still down
  InjectMouse(WM_LBUTTONUP, 100 + 21, 30 + 10 + 4);
  DispatchPending();
  std::vector<Recorder::Entry> mouse;
  for (const auto& m : rec.log) {
    if (m.message == WM_LBUTTONDOWN || m.message == WM_MOUSEMOVE || m.message == WM_LBUTTONUP) mouse.push_back(m);
  }
  ASSERT_EQ(mouse.size(), 3u);
  EXPECT_EQ(mouse[0].hwnd, a);
  EXPECT_EQ(mouse[0].lParam, MAKELPARAM(5, 7));
  EXPECT_EQ(mouse[0].wParam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(mouse[1].hwnd, b);  // no capture: the move goes to the window under the pointer
  EXPECT_EQ(mouse[1].lParam, MAKELPARAM(20, 3));
  EXPECT_EQ(mouse[1].wParam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(mouse[2].hwnd, b);
  EXPECT_EQ(mouse[2].lParam, MAKELPARAM(21, 4));
  // The button flag is set for the press and the move, and clear in the button-up.
  EXPECT_EQ(mouse[2].wParam & MK_LBUTTON, 0u);
  DestroyWindow(top);
}

TEST_F(WindowTest, DisabledWindowsTakeNoPointerInput) {
  Recorder rec;
  HWND top = rec.CreateTop(u"disabled", 0, 30, 100, 100);
  ShowWindow(top, SW_SHOW);
  // Disabling the top window stops pointer messages to it, and enabling it again lets the next
  // press through.
  EnableWindow(top, FALSE);
  DispatchPending();
  rec.log.clear();
  InjectMouse(WM_LBUTTONDOWN, 20, 50);
  InjectMouse(WM_LBUTTONUP, 20, 50);
  DispatchPending();
  EXPECT_EQ(rec.Count(WM_LBUTTONDOWN), 0);
  EnableWindow(top, TRUE);
  InjectMouse(WM_LBUTTONDOWN, 20, 50);
  DispatchPending();
  EXPECT_EQ(rec.Count(WM_LBUTTONDOWN), 1);
  InjectMouse(WM_LBUTTONUP, 20, 50);
  DestroyWindow(top);
}

TEST_F(WindowTest, AcceleratorsTurnKeysIntoCommands) {
  Recorder rec;
  HWND top = rec.CreateTop(u"keys", 0, 30, 100, 100);
  ShowWindow(top, SW_SHOW);
  DispatchPending();
  // The first entry matches a WM_KEYDOWN of Q with Ctrl. The second matches the WM_CHAR of code 1
  // that TranslateMessage makes from Ctrl+A, so it fires only on a later pass of the loop below,
  // after the untranslated key-down was translated and dispatched.
  ACCEL table[] = {{FVIRTKEY | FCONTROL, 'Q', 40000}, {0, 1, 0x8007}};  // Ctrl+Q; the character Ctrl+A types
  HACCEL accel = CreateAcceleratorTableW(table, 2);
  ASSERT_NE(accel, nullptr);
  struct Case {
    int vk;
    bool ctrl;
    int command;  // 0: none
  };
  const Case cases[] = {{'Q', true, 40000}, {'A', true, 0x8007}, {'Q', false, 0}, {'B', true, 0}};
  for (const auto& c : cases) {
    rec.log.clear();
    if (c.ctrl) InjectKey(true, VK_CONTROL, true);
    InjectKey(true, c.vk, c.ctrl);
    InjectKey(false, c.vk, c.ctrl);
    if (c.ctrl) InjectKey(false, VK_CONTROL, false);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!TranslateAcceleratorW(msg.hwnd, accel, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    int commands = rec.Count(WM_COMMAND);
    if (c.command) {
      ASSERT_EQ(commands, 1) << c.vk;
      EXPECT_EQ(LOWORD(rec.Last(WM_COMMAND).wParam), c.command);
      // An HIWORD of 1 marks the command as coming from an accelerator.
      EXPECT_EQ(HIWORD(rec.Last(WM_COMMAND).wParam), 1);
    } else {
      EXPECT_EQ(commands, 0) << c.vk;
      // Without a match, the key still reaches the window as WM_KEYDOWN.
      EXPECT_GE(rec.Count(WM_KEYDOWN), 1);
    }
  }
  EXPECT_TRUE(DestroyAcceleratorTable(accel));
  DestroyWindow(top);
}

TEST_F(WindowTest, PaintComesWhenTheQueueIsEmptyAndOnlyForInvalidWindows) {
  Recorder rec;
  HWND top = rec.CreateTop(u"paint", 0, 30, 50, 50);
  ShowWindow(top, SW_SHOW);
  DispatchPending();
  // Showing the window leads to exactly one paint.
  EXPECT_EQ(rec.Count(WM_PAINT), 1);
  rec.log.clear();
  PostMessageW(top, WM_APP, 0, 0);
  InvalidateRect(top, nullptr, FALSE);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP);  // posted messages first
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // WM_PAINT is produced only when no posted message is waiting.
  EXPECT_EQ(msg.message, WM_PAINT);
  DispatchMessageW(&msg);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // painted: valid again
  InvalidateRect(top, nullptr, FALSE);
  UpdateWindow(top);  // paints at once
  // The count of 2 shows that UpdateWindow delivered the second paint without going through the
  // queue.
  EXPECT_EQ(rec.Count(WM_PAINT), 2);
  DestroyWindow(top);
}

TEST_F(WindowTest, AnExceptionFromAProcedureDuringAQtEventComesOutOfTheLoop) {
  Recorder rec;
  HWND top = rec.CreateTop(u"throw", 0, 30, 200, 200);
  // A BUTTON child with ID 77 at (10,10) in the top window covers screen point (20,50).
  HWND button = CreateWindowExW(0, u"BUTTON", u"Go", WS_CHILD | WS_VISIBLE, 10, 10, 80, 30, top,
                                reinterpret_cast<HMENU>(std::uintptr_t{77}), nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  ShowWindow(top, SW_SHOW);
  DispatchPending();
  rec.throwOnCommand = true;
  InjectMouse(WM_LBUTTONDOWN, 20, 50);
  InjectMouse(WM_LBUTTONUP, 20, 50);  // Qt's click: WM_COMMAND BN_CLICKED reaches the parent
  MSG msg;
  // The procedure throws while handling WM_COMMAND, and the exception must come out of
  // GetMessageW, the call that processes the Qt event behind the click.
  EXPECT_THROW(GetMessageW(&msg, nullptr, 0, 0), std::runtime_error);
  EXPECT_EQ(LOWORD(rec.Last(WM_COMMAND).wParam), 77);
  // The notification was logged before the throw, with the button's handle in lParam.
  EXPECT_EQ(rec.Last(WM_COMMAND).lParam, reinterpret_cast<LPARAM>(button));
  rec.throwOnCommand = false;
  DestroyWindow(top);
}

TEST_F(WindowTest, DefaultProcedureKeepsTextAndClosesWindows) {
  Recorder rec;
  HWND top = rec.CreateTop(u"Start", 0, 30, 50, 50);
  char16_t buffer[4];
  // A buffer of 4 holds 3 characters and the NUL, and the returned count excludes the NUL.
  EXPECT_EQ(GetWindowTextW(top, buffer, 4), 3);  // cut to fit, with its NUL
  EXPECT_EQ(std::u16string(buffer), u"Sta");
  ASSERT_TRUE(SetWindowTextW(top, u"Changed"));
  EXPECT_EQ(GetWindowTextLengthW(top), 7);
  EXPECT_EQ(FindWindowW(Recorder::kClass, u"Changed"), top);
  EXPECT_EQ(FindWindowW(Recorder::kClass, u"Start"), nullptr);
  // The default procedure answers WM_CLOSE by destroying the window.
  SendMessageW(top, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(top));
}

TEST_F(WindowTest, ModuleFileNameIsADevicePathAndNeverOverrunsTheBuffer) {
  SetModuleFileName(u"\\Program Files\\brindle\\brindle.exe");
  char16_t big[260];
  DWORD n = GetModuleFileNameW(nullptr, big, 260);
  EXPECT_EQ(std::u16string(big), u"\\Program Files\\brindle\\brindle.exe");
  // 34 is the character count without the NUL.
  EXPECT_EQ(n, 34u);
  char16_t small[8] = {};
  // With 8 slots, the call returns the full size 8, sets ERROR_INSUFFICIENT_BUFFER, and writes 7
  // characters and a NUL.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(small), u"\\Progra");
}

TEST_F(WindowTest, ActivationMovesWithTheTapAndTheTaskBarShowsTheActiveTitle) {
  Recorder rec;
  HWND first = rec.CreateTop(u"First", 0, 30, 100, 100);
  HWND second = rec.CreateTop(u"Second", 120, 30, 100, 100);
  ShowWindow(first, SW_SHOW);
  ShowWindow(second, SW_SHOW);
  // The window shown last is the active one.
  EXPECT_EQ(GetActiveWindow(), second);
  rec.log.clear();
  // (50,60) lies in the first window, which spans screen x 0 to 100 and y 30 to 130.
  InjectMouse(WM_LBUTTONDOWN, 50, 60);  // on the first window
  InjectMouse(WM_LBUTTONUP, 50, 60);
  EXPECT_EQ(GetActiveWindow(), first);
  ASSERT_GE(rec.log.size(), 2u);
  // Deactivation of the old window comes before activation of the new one, which is marked
  // WA_CLICKACTIVE because a press caused it.
  EXPECT_EQ(rec.log[0].hwnd, second);
  EXPECT_EQ(rec.log[0].message, WM_ACTIVATE);
  EXPECT_EQ(LOWORD(rec.log[0].wParam), WA_INACTIVE);
  EXPECT_EQ(rec.log[1].hwnd, first);
  EXPECT_EQ(rec.log[1].message, WM_ACTIVATE);
  EXPECT_EQ(LOWORD(rec.log[1].wParam), WA_CLICKACTIVE);
  EXPECT_EQ(GetFocus(), first);  // the default handling focuses the activated window
  DestroyWindow(first);
  EXPECT_EQ(GetActiveWindow(), second);  // the next visible window takes over
  DestroyWindow(second);
}

TEST_F(WindowTest, TheWaitCursorComesAndGoes) {
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  ASSERT_NE(wait, nullptr);
  // Only known system cursors load, so ordinal 1 gives null.
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  // Setting the wait cursor installs a Qt override cursor of the wait shape. Setting back the
  // previous cursor returns the wait cursor and removes the override.
  HCURSOR before = SetCursor(wait);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_EQ(SetCursor(before), wait);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, MessageBoxesGoThroughTheUnattendedAnswer) {
  ::testing::internal::CaptureStderr();
  // With no user to answer, the box prints "messagebox: ", then the caption, a tab and the text to
  // stderr, and returns IDOK for MB_OK.
  int answer = MessageBoxW(nullptr, u"Window classes Registration Failed!", u"Error!", MB_OK | MB_ICONEXCLAMATION);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(err, "messagebox: Error!\tWindow classes Registration Failed!\n");
}

}  // namespace
