// The window framework driven offscreen with real messages: component lookup and IDs, the
// pointer's hover and leave, the back buffer, and dialogs from the compiled templates.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brindle/framework/wndcomponent.h"
#include "brindle/framework/wndcontrol.h"
#include "brindle/framework/tests/component_testing.h"
#include "brindle/framework/wnddialog.h"
#include "platform/testing/testing.h"
#include "platform/win/resformat.h"

using namespace TKW::UI;
using namespace platform::win;
using TKW::UI::test_support::RegisterComponentClass;
namespace res = platform::win::res;

namespace {

// Saves a screenshot into the test's scratch folder and returns its path, so the test can load the
// pixels. When CESUITE_SCREENSHOTS names a non-empty folder, the folder is made if needed and a
// copy goes there, replacing a file of the same name.
std::string Shot(const std::string& name) {
  std::filesystem::path scratch = platform::testing::ScratchDir() / (name + ".png");
  EXPECT_TRUE(SaveScreenshot(scratch.string()));
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(scratch, std::filesystem::path(dir) / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return scratch.string();
}

// A tap is a press followed by a release at the same screen point.
void TapAt(int x, int y) {
  InjectMouse(WM_LBUTTONDOWN, x, y);
  InjectMouse(WM_LBUTTONUP, x, y);
}

// A full-screen top-level window of the class "WndComponent".
class Frame : public test_support::TopLevelComponent {
 public:
  Frame() : TopLevelComponent(u"Framework") {}
};

// A control that records what reaches it and paints a filled box with a cross.
class Probe : public WndControl {
 public:
  // events may be null. Then pointer events go unrecorded, while messages, paint DCs and buffer
  // sizes are still kept. fill is the colour of the box.
  Probe(std::string name, std::vector<std::string>* events, COLORREF fill)
      : name_(std::move(name)), events_(events), fill_(fill) {}

  // Every message that reaches this component, in order, including those the registry's fallback
  // sends here while another component's window is being created.
  std::vector<UINT> messages;
  // The DC of each paint, which is the back buffer, so a test can tell whether the buffer was
  // replaced.
  std::vector<HDC> paintDcs;
  // One pair per paint: the buffer's width and height when they equal the control's, else -1 on
  // that side.
  std::vector<std::pair<int, int>> bufferSizes;

  // Records the message, then hands it on to WndControl, so painting and the pointer handlers run
  // as usual.
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    messages.push_back(message);
    return WndControl::WindowProc(window, message, wParam, lParam);
  }
  void OnPaint(HDC dc) override {
    paintDcs.push_back(dc);
    // For a 50 by 40 control, (49, 39) must be readable and (50, 39) and (49, 40) must return
    // CLR_INVALID, giving (50, 40). A buffer of any other size gives -1 on the mismatched side.
    int w = GetWidth(), h = GetHeight();
    // The buffer's size: its last pixel is readable, the one past it is not.
    bufferSizes.emplace_back(GetPixel(dc, w - 1, h - 1) != CLR_INVALID && GetPixel(dc, w, h - 1) == CLR_INVALID ? w : -1,
                             GetPixel(dc, w - 1, h) == CLR_INVALID ? h : -1);
    HBRUSH brush = CreateSolidBrush(fill_);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // The null pen makes Rectangle fill without an outline. Its right and bottom are exclusive, so
    // w + 1 and h + 1 cover every pixel.
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 0, 0, w + 1, h + 1);
    // LineTo leaves out its end point. So (0,0) to (w,h) reaches the last pixel (w-1,h-1), and
    // (w-1,0) to (-1,h) reaches column 0 on the last row.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    SelectObject(dc, pen);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, w, h);
    MoveToEx(dc, w - 1, 0, nullptr);
    LineTo(dc, -1, h);
    // Our pen and brush are deselected before they are deleted, by putting the DC's earlier
    // objects back.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }
  // Each entry reads "name what x,y" in the control's client coordinates, which the drag test
  // compares word for word.
  void OnLButtonDown(WPARAM, int x, int y) override { Note("down", x, y); }
  void OnLButtonUp(WPARAM, int x, int y) override { Note("up", x, y); }
  void OnMouseMove(WPARAM, int x, int y) override { Note("move", x, y); }
  void OnMouseEnter(int x, int y) override { Note("enter", x, y); }
  // A leave has no position, so only the name is recorded.
  void OnMouseLeave() override {
    if (events_) events_->push_back(name_ + " leave");
  }

 private:
  void Note(const char* what, int x, int y) {
    if (events_) events_->push_back(name_ + " " + what + " " + std::to_string(x) + "," + std::to_string(y));
  }
  std::string name_;
  std::vector<std::string>* events_;
  COLORREF fill_;
};

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterComponentClass(); }
  // Drains the thread's queue, so messages of windows destroyed in a test do not reach the next
  // one. HoverComponent is global and is reset for the same reason.
  void TearDown() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // WM_PAINT stays pending while the window's update region is not empty. Without validating
      // it, this loop would keep getting it back.
      if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
    }
    HoverComponent = nullptr;
  }
};

// first is constructed before second, so it has the lower ID and no window. While CreateWindowExW
// runs, no component has made's handle, since second is bound only after the call returns, so the
// registry falls back to first.
TEST_F(FrameworkTest, MessagesOfAWindowBeingCreatedGoToTheLowestIdComponentWithoutOne) {
  Frame frame;
  HWND top = frame.Create();
  ASSERT_NE(top, nullptr);
  Probe first("first", nullptr, RGB(0, 0, 255));
  Probe second("second", nullptr, RGB(0, 255, 0));
  ASSERT_LT(first.GetId(), second.GetId());
  HWND made = second.Create(top, Rect{0, 0, 1, 1});
  ASSERT_NE(made, nullptr);
  // WM_CREATE and its company arrived while second had no window yet: they went to first.
  EXPECT_NE(std::find(first.messages.begin(), first.messages.end(), WM_CREATE), first.messages.end());
  EXPECT_EQ(std::find(second.messages.begin(), second.messages.end(), WM_CREATE), second.messages.end());
  // The fallback only routes messages. It never binds first to the window.
  EXPECT_EQ(first.GetHwnd(), nullptr);
  EXPECT_EQ(second.GetHwnd(), made);
  std::size_t before = first.messages.size();
  SendMessageW(made, WM_APP, 0, 0);  // now the window has its component
  EXPECT_EQ(second.messages.back(), WM_APP);
  EXPECT_EQ(first.messages.size(), before);
  EXPECT_EQ(ComponentRegistry::Instance().Lookup(made), &second);
  DestroyWindow(top);
}

// The counter keeps counting past a destroyed component's ID. This assumes no other component is
// made in between: next gets gone+1 and the counter then stands at gone+2.
TEST_F(FrameworkTest, IdsAreNeverHandedOutAgain) {
  std::int32_t gone;
  {
    Probe p("p", nullptr, 0);
    gone = p.GetId();
    EXPECT_TRUE(ComponentRegistry::Instance().Contains(gone));
  }
  EXPECT_FALSE(ComponentRegistry::Instance().Contains(gone));
  Probe next("next", nullptr, 0);
  EXPECT_EQ(next.GetId(), gone + 1);
  EXPECT_EQ(ComponentRegistry::Instance().NextId(), gone + 2);
}

TEST_F(FrameworkTest, FailuresAreReportedWithTheFrameworksMessages) {
  Frame frame;
  HWND top = frame.Create();
  try {
    // frame registered itself when it was constructed, so a second registration is refused.
    ComponentRegistry::Instance().Register(&frame);
    ADD_FAILURE() << "registered twice";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Component already has an ID");
  }
  // Every component has a window: a message for an unknown one has nowhere to go.
  try {
    // No component owns this handle, and the only live component, frame, has a window, so Lookup
    // finds neither a match nor a fallback.
    SharedWindowProc(reinterpret_cast<HWND>(std::uintptr_t{0x7FFF0}), WM_APP, 0, 0);
    ADD_FAILURE() << "delivered";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Couldn't find any component associated to the HWND");
  }
  Probe orphan("orphan", nullptr, 0);
  try {
    // Creation under a handle that is no window is expected to fail, and Create turns the failure
    // into its exception.
    orphan.Create(reinterpret_cast<HWND>(std::uintptr_t{0x7FFF0}), Rect{0, 0, 1, 1});
    ADD_FAILURE() << "created";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Could not create WndComponent");
  }
  DestroyWindow(top);
}

TEST_F(FrameworkTest, ControlsAreMadeAtInclusiveRectangles) {
  Frame frame;
  HWND top = frame.Create();
  Probe p("p", nullptr, 0);
  p.Create(top, Rect{0, 0, 1, 1});
  // Rect{0, 0, 1, 1} holds both ends, so the control is 2 by 2.
  EXPECT_EQ(p.GetWidth(), 2);  // right and bottom are inside
  EXPECT_EQ(p.GetHeight(), 2);
  MoveWindow(p.GetHwnd(), 5, 7, 30, 20, TRUE);
  Rect r = p.GetRect();
  RECT work = WorkArea();
  // GetRect is in screen coordinates, and the frame is expected at x 0 and the top of the work
  // area. A 30 by 20 window at (5, 7) gives right 5+29 and bottom top+7+19.
  EXPECT_EQ(r, (Rect{5, work.top + 7, 5 + 29, work.top + 7 + 19}));
  EXPECT_EQ(p.GetWidth(), 30);
  DestroyWindow(top);
}

// A at screen x 10 and B at screen x 100, both at work area top + 10. The press at (20, top+20) is
// A's (10,10), and the move to (25, top+22) is A's (15,12). The move to (110, top+30) is expected
// at B, the control under the pointer, with no capture by A: A leaves and B enters at (10,20). The
// release at (115, top+33) is B's (15,23) and clears the hover.
TEST_F(FrameworkTest, DraggingFromOneControlToAnotherLeavesTheFirstAndEntersTheSecond) {
  Frame frame;
  HWND top = frame.Create();
  std::vector<std::string> events;
  Probe a("A", &events, RGB(0, 0, 200));
  Probe b("B", &events, RGB(0, 200, 0));
  a.Create(top, Rect{0, 0, 1, 1});
  b.Create(top, Rect{0, 0, 1, 1});
  MoveWindow(a.GetHwnd(), 10, 10, 60, 60, TRUE);
  MoveWindow(b.GetHwnd(), 100, 10, 60, 60, TRUE);
  DispatchPending();
  int y0 = WorkArea().top;
  InjectMouse(WM_LBUTTONDOWN, 20, y0 + 20);
  InjectMouse(WM_MOUSEMOVE, 25, y0 + 22);
  InjectMouse(WM_MOUSEMOVE, 110, y0 + 30);  // over B with the button still down
  InjectMouse(WM_MOUSEMOVE, 112, y0 + 31);
  DispatchPending();
  EXPECT_EQ(HoverComponent, &b);
  InjectMouse(WM_LBUTTONUP, 115, y0 + 33);
  DispatchPending();
  std::vector<std::string> expected = {"A down 10,10",  "A move 15,12", "A leave",      "B enter 10,20",
                                       "B move 10,20",  "B move 12,21", "B up 15,23"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(HoverComponent, nullptr);
  DestroyWindow(top);
}

// gone becomes the hover component and is then destroyed. Its destructor clears HoverComponent, so
// the next move over keep only enters and never calls OnMouseLeave on a destroyed object.
TEST_F(FrameworkTest, AComponentThatIsDestroyedIsNoLongerTheHoverComponent) {
  Frame frame;
  HWND top = frame.Create();
  std::vector<std::string> events;
  Probe keep("keep", &events, 0);
  keep.Create(top, Rect{0, 0, 1, 1});
  MoveWindow(keep.GetHwnd(), 100, 10, 60, 60, TRUE);
  {
    Probe gone("gone", &events, 0);
    gone.Create(top, Rect{0, 0, 1, 1});
    MoveWindow(gone.GetHwnd(), 10, 10, 60, 60, TRUE);
    SendMessageW(gone.GetHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(HoverComponent, &gone);
    // The window goes first. The component is destroyed at the closing brace and unregisters
    // there.
    DestroyWindow(gone.GetHwnd());
  }
  EXPECT_EQ(HoverComponent, nullptr);
  events.clear();
  SendMessageW(keep.GetHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));  // nobody to leave
  std::vector<std::string> expected = {"keep enter 5,5", "keep move 5,5"};
  EXPECT_EQ(events, expected);
  DestroyWindow(top);
}

// The first paint after the move makes a 50 by 40 buffer. A repaint at the same size reuses that
// DC. The move to 70 by 30 sends WM_SIZE, which drops the buffer, so the next paint makes a new
// one of the new size.
TEST_F(FrameworkTest, AResizedControlPaintsIntoANewBackBufferOfItsNewSize) {
  Frame frame;
  HWND top = frame.Create();
  Probe p("p", nullptr, RGB(200, 30, 30));
  p.Create(top, Rect{0, 0, 1, 1});
  MoveWindow(p.GetHwnd(), 10, 10, 50, 40, TRUE);
  DispatchPending();
  ASSERT_FALSE(p.paintDcs.empty());
  HDC firstDc = p.paintDcs.back();
  EXPECT_EQ(p.bufferSizes.back(), std::make_pair(50, 40));
  InvalidateRect(p.GetHwnd(), nullptr, FALSE);
  DispatchPending();
  EXPECT_EQ(p.paintDcs.back(), firstDc);  // not resized: the same buffer
  MoveWindow(p.GetHwnd(), 10, 10, 70, 30, TRUE);
  DispatchPending();
  EXPECT_NE(p.paintDcs.back(), firstDc);
  EXPECT_EQ(p.bufferSizes.back(), std::make_pair(70, 30));
  // What was painted into the buffer is what the window shows.
  HDC dc = GetDC(p.GetHwnd());
  // (69, 5) is on the last column, away from both diagonals, so it shows the fill. (0, 0) starts
  // the first diagonal, which is white. Both are on the window only if BitBlt copied the whole
  // buffer.
  EXPECT_EQ(GetPixel(dc, 69, 5), RGB(200, 30, 30));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));  // the cross
  ReleaseDC(p.GetHwnd(), dc);
  DestroyWindow(top);
}

// A dialog of the test templates that acts from inside its own loop.
class TestDialog : public WndDialog {
 public:
  // The IDs of the portrait and landscape templates, handed on to WndDialog.
  TestDialog(std::uint16_t portrait, std::uint16_t landscape) : WndDialog(portrait, landscape) {}
  // Runs inside the modal loop when the WM_APP posted by OnInitDialog arrives, so it sees the
  // dialog initialised and on screen.
  std::function<void(TestDialog&)> act;
  std::vector<std::string> calls;
  // The number of OnSize calls, checked after the screen has turned.
  int sizes = 0;
  HWND Window() const { return hwnd; }

  void OnInitDialog() override {
    calls.push_back("init");
    // Posted, not sent, so act runs only after WM_INITDIALOG has returned and the dialog's loop is
    // running.
    PostMessageW(hwnd, WM_APP, 0, 0);
  }
  void OnOK() override { calls.push_back("ok"); }
  void OnSize(int width, int height) override {
    ++sizes;
    WndDialog::OnSize(width, height);
  }
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    // Without act, WM_APP goes on to WndDialog like any other message.
    if (message == WM_APP && act) {
      act(*this);
      return 0;
    }
    return WndDialog::WindowProc(window, message, wParam, lParam);
  }
};

// Where a template puts its item `id` in the dialog, in pixels.
RECT TemplatePlace(HWND dialog, std::uint16_t templateId, int id) {
  // Reads the same resource that RelayoutDialog reads and maps dialog units to pixels the same
  // way, so a control placed from the template should match to the pixel.
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(templateId), RT_DIALOG);
  auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, r)));
  res::DialogTemplate t = res::ParseDialogTemplate(res::Bytes(bytes, SizeofResource(nullptr, r)));
  for (const auto& item : t.items) {
    if (static_cast<int>(item.id) != id) continue;
    RECT place{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(dialog, &place);
    return place;
  }
  // The test goes on with an empty RECT, so the comparison that follows fails as well.
  ADD_FAILURE() << "no item " << id;
  return RECT{};
}

// The control's rectangle relative to the dialog window's top-left corner, taken from both
// rectangles in screen coordinates.
RECT PlaceInDialog(HWND dialog, int id) {
  RECT d, c;
  GetWindowRect(dialog, &d);
  GetWindowRect(GetDlgItem(dialog, id), &c);
  return RECT{c.left - d.left, c.top - d.top, c.right - d.left, c.bottom - d.top};
}

bool SamePlace(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The tap is at the middle of the square of taskbar height at the screen's top right. The test
// expects it to close the dialog with 16 and never call OnOK.
TEST_F(FrameworkTest, ADialogClosedByItsCloseBoxReturns16) {
  Frame frame;
  HWND top = frame.Create();
  TestDialog dialog(110, 111);
  dialog.act = [](TestDialog&) { TapAt(ScreenWidth() - kTaskBarHeight / 2, kTaskBarHeight / 2); };
  EXPECT_EQ(dialog.DoModal(top), 16);
  std::vector<std::string> expected = {"init"};
  EXPECT_EQ(dialog.calls, expected);
  DestroyWindow(top);
}

TEST_F(FrameworkTest, ADialogClosedByOkReturns1AfterOnOk) {
  Frame frame;
  HWND top = frame.Create();
  // Both the dialog's own OK button and the shell's button are expected to arrive as IDOK, so each
  // run records "ok" and ends with 1.
  for (bool doneButton : {false, true}) {
    TestDialog dialog(110, 111);
    dialog.act = [doneButton](TestDialog& d) {
      if (doneButton) {
        TapAt(ScreenWidth() - 2 * kTaskBarHeight + 8, kTaskBarHeight / 2);  // the shell's "ok"
      } else {
        RECT ok;
        GetWindowRect(GetDlgItem(d.Window(), IDOK), &ok);
        TapAt((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
      }
    };
    EXPECT_EQ(dialog.DoModal(top), 1) << doneButton;
    std::vector<std::string> expected = {"init", "ok"};
    EXPECT_EQ(dialog.calls, expected) << doneButton;
  }
  DestroyWindow(top);
}

// Template 110 is portrait and 111 is landscape. The test sets a combo selection, changes a text
// and keeps the icon handle. It then expects the turn to keep the selection, restore the text and
// replace the icon. Turning back to 240x320 restores the portrait places. There is at least one
// OnSize per turn, hence the count of at least 3.
TEST_F(FrameworkTest, TurningTheScreenMovesTheControlsToTheOtherTemplatesPlaces) {
  Frame frame;
  HWND top = frame.Create();
  TestDialog dialog(110, 111);
  dialog.act = [](TestDialog& d) {
    HWND h = d.Window();
    const int ids[] = {1012, 1051, 1013, 1040, 1041, IDOK};
    for (int id : ids) EXPECT_TRUE(SamePlace(PlaceInDialog(h, id), TemplatePlace(h, 110, id))) << id;
    SendDlgItemMessageW(h, 1018, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"ActiveSync"));
    SendDlgItemMessageW(h, 1018, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Home mail"));
    SendDlgItemMessageW(h, 1018, CB_SETCURSEL, 1, 0);
    SetDlgItemTextW(h, 1051, u"changed");
    HANDLE icon = reinterpret_cast<HANDLE>(SendDlgItemMessageW(h, 1040, STM_GETIMAGE, IMAGE_ICON, 0));

    SetScreenSize(320, 240);  // landscape: the dialog is resized and relaid out
    for (int id : ids) EXPECT_TRUE(SamePlace(PlaceInDialog(h, id), TemplatePlace(h, 111, id))) << id;
    EXPECT_EQ(SendDlgItemMessageW(h, 1018, CB_GETCURSEL, 0, 0), 1);  // the selection is kept
    char16_t text[32];
    GetDlgItemTextW(h, 1051, text, 32);
    EXPECT_EQ(std::u16string(text), u"Position:");  // the template's text is back
    HANDLE reloaded = reinterpret_cast<HANDLE>(SendDlgItemMessageW(h, 1040, STM_GETIMAGE, IMAGE_ICON, 0));
    EXPECT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, icon);                              // a new image ...
    // RelayoutDialog has already destroyed the old icon, so destroying it again fails.
    EXPECT_FALSE(DestroyIcon(static_cast<HICON>(icon)));    // ... and the old one destroyed

    SetScreenSize(240, 320);
    for (int id : ids) EXPECT_TRUE(SamePlace(PlaceInDialog(h, id), TemplatePlace(h, 110, id))) << id;
    EndDialog(h, 7);
  };
  EXPECT_EQ(dialog.DoModal(top), 7);
  EXPECT_GE(dialog.sizes, 3);
  DestroyWindow(top);
}

// With the same template for both shapes, any WM_SIZE puts IDOK back at its template place, even
// after it was moved by hand. RelayoutDialog returns false for a template with two unnamed items
// and for a template that cannot be found.
TEST_F(FrameworkTest, ADialogWithOneTemplateForBothOrientationsRelaysOutOnEverySize) {
  Frame frame;
  HWND top = frame.Create();
  TestDialog dialog(110, 110);
  dialog.act = [](TestDialog& d) {
    HWND h = d.Window();
    MoveWindow(GetDlgItem(h, IDOK), 0, 0, 5, 5, FALSE);
    SendMessageW(h, WM_SIZE, 0, MAKELPARAM(320, 200));  // a landscape size
    EXPECT_TRUE(SamePlace(PlaceInDialog(h, IDOK), TemplatePlace(h, 110, IDOK)));
    EndDialog(h, 0);
  };
  EXPECT_EQ(dialog.DoModal(top), 0);
  EXPECT_FALSE(RelayoutDialog(GetModuleHandleW(nullptr), top, 112));  // two unnamed items
  EXPECT_FALSE(RelayoutDialog(GetModuleHandleW(nullptr), top, 999));  // no such template
  DestroyWindow(top);
}

// A dialog as the program's are: black, white text, a double-buffered control of its own.
class DarkDialog : public TestDialog {
 public:
  // The TestDialog base is constructed before button, so the dialog has the lower ID and is the
  // fallback that receives its window's first messages.
  DarkDialog() : TestDialog(110, 111), button("button", nullptr, RGB(0x66, 0x50, 0x48)) {
    SetBackgroundColor(RGB(0, 0, 0));
    SetTextColor(RGB(255, 255, 255));
  }
  void OnInitDialog() override {
    TestDialog::OnInitDialog();
    // Made here because the dialog's window exists by now, so GetWidth measures it. The rectangle
    // is inclusive, from x 2 to the width minus 3.
    button.Create(hwnd, Rect{2, 200, GetWidth() - 3, 236});
    SetDlgItemTextW(hwnd, 1012, u"Finished! I know where you are!");
    SetDlgItemTextW(hwnd, 1013, u"51.500000N\r\n-0.120000E");
  }
  Probe button;
};

// The keyboard control fills the frame from y 170 down to the bottom of the work area. Screen
// point (5, top+100) lies above it on the frame's white class background, and (40, top+200) lies
// inside the control.
TEST_F(FrameworkTest, ScreenshotsOfAWindowWithAControlAndOfADialogFromATemplate) {
  Frame frame;
  HWND top = frame.Create();
  Probe keyboard("keyboard", nullptr, RGB(0x32, 0x32, 0x32));
  keyboard.Create(top, Rect{0, 0, 1, 1});
  RECT work = WorkArea();
  MoveWindow(keyboard.GetHwnd(), 0, 170, work.right, work.bottom - work.top - 170, TRUE);
  DispatchPending();
  QImage window(QString::fromStdString(Shot("framework-window")));
  ASSERT_FALSE(window.isNull());
  EXPECT_EQ(QColor(window.pixel(5, work.top + 100)), QColor(255, 255, 255));      // the frame's white class brush
  EXPECT_EQ(QColor(window.pixel(40, work.top + 200)), QColor(0x32, 0x32, 0x32));  // the control's buffer

  DarkDialog dialog;
  dialog.act = [](TestDialog& d) {
    DispatchPending();
    QImage image(QString::fromStdString(Shot("framework-dialog")));
    ASSERT_FALSE(image.isNull());
    RECT r;
    GetWindowRect(d.Window(), &r);
    // A point near the dialog's right edge, expected in the black brush that WM_CTLCOLORDLG
    // returns.
    EXPECT_EQ(QColor(image.pixel(r.right - 3, r.top + 150)), QColor(0, 0, 0));
    RECT b;
    GetWindowRect(static_cast<DarkDialog&>(d).button.GetHwnd(), &b);
    // A point inside the Probe button, expected in its fill through the back buffer.
    EXPECT_EQ(QColor(image.pixel(b.left + 100, b.top + 5)), QColor(0x66, 0x50, 0x48));
    EndDialog(d.Window(), 0);
  };
  EXPECT_EQ(dialog.DoModal(top), 0);
  DestroyWindow(top);
}

}  // namespace
