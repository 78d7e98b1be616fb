// The keyboard: layout files and their folder, the shipped layouts, and the proximity
// keyboard view driven offscreen with real taps and swipes at its coordinates.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brindle/framework/tests/component_testing.h"
#include "brindle/core/exceptions.h"
#include "brindle/core/program.h"
#include "brindle/search/keyboard.h"
#include "brindle/search/proximitykeyboardview.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"

using namespace BRN;
using namespace BRN::UI;
using namespace TKW::UI;
using namespace platform::win;
namespace fsys = std::filesystem;

using TKW::UI::test_support::RegisterComponentClass;
namespace {

// Converts UTF-16 text to UTF-8 so expectations and traces read as plain strings.
std::string U8(const std::u16string& s) { return platform::text::WideToUtf8(s); }

// Builds a string from a group's characters in their stored order, so a tapped group compares as
// text such as "qw".
std::string GroupText(const KeyGroup& g) { return U8(std::u16string(g.begin(), g.end())); }

// Writes bytes to the host file that stands for a device path, after PrepareProgramDirectory.
void WriteDeviceFile(const std::string& devicePath, const std::string& bytes) {
  PrepareProgramDirectory();
  platform::testing::WriteFileBytes(HostPathOf(devicePath), bytes);
}

// Saves a PNG of the window, or of the whole screen when none is given, into the scratch folder,
// and expects the save to succeed. When CESUITE_SCREENSHOTS names a folder, the shot is also
// copied there. The scratch path is returned for Image to load.
std::string Shot(const std::string& name, HWND window = nullptr) {
  fsys::path scratch = platform::testing::ScratchDir() / (name + ".png");
  EXPECT_TRUE(window ? SaveWindowShot(window, scratch.string()) : SaveScreenshot(scratch.string()));
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(scratch, fsys::path(dir) / (name + ".png"), fsys::copy_options::overwrite_existing);
  }
  return scratch.string();
}

// --- layout files ---

// Starts each test with no layout folder, whatever ran before in this process.
class LayoutFiles : public ::testing::Test {
 protected:
  // Removes the keyboardlayouts folder so ListLayouts and the shipped-layout check start from
  // nothing.
  void SetUp() override {
    PrepareProgramDirectory();
    fsys::remove_all(HostPathOf(ProgramDirectory() + "keyboardlayouts"));
  }
};

// Each newline ends a row, so a trailing newline yields a final empty row and an empty file yields
// one empty row.
TEST(Layouts, EachLineIsARowAndEveryCharacterAKey) {
  struct Case {
    std::string bytes;
    unsigned codePage;
    std::vector<std::u16string> rows;
  } cases[] = {
      {"abc\nd\n", 65001, {u"abc", u"d", u""}},
      {"", 65001, {u""}},
      {"qw\n\nzx", 65001, {u"qw", u"", u"zx"}},
      {" .,\t-", 65001, {u" .,\t-"}},                  // spaces and punctuation are keys too
      {"ab\r\ncd\r\n", 65001, {u"ab", u"cd", u""}},    // text-mode reading drops CR before LF
      {"a\rb", 65001, {u"a\rb"}},                      // ... and nothing else
      {"\xE9t\xE9\n\xE4", 1252, {u"\u00E9t\u00E9", u"\u00E4"}},
      {"\xD0\xB9\xD1\x86", 65001, {u"\u0439\u0446"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ParseLayout(c.bytes, c.codePage), c.rows);
  }
  // A row keeps at most 4095 keys: the conversion buffer's 4096 characters less the terminator.
  std::vector<std::u16string> longRow = ParseLayout(std::string(5000, 'x') + "\nab", 65001);
  ASSERT_EQ(longRow.size(), 2u);
  EXPECT_EQ(longRow[0].size(), 4095u);
  EXPECT_EQ(longRow[1], u"ab");
}

// The code page is set in the device registry after the file is written and before it is read. The
// read must therefore take the code page at read time.
TEST_F(LayoutFiles, ReadsAFileInTheProgramsFolderWithTheDevicesCodePage) {
  EXPECT_EQ(LayoutPath("mine"), ProgramDirectory() + "keyboardlayouts\\mine.keyboard");
  WriteDeviceFile(LayoutPath("mine"), "abc\nd\xE9\n");
  platform::machine::Machine::Device().Registry().SetValue(
      platform::registry::Root::LocalMachine, u"System\\CurrentControlSet\\Control\\Nls\\CodePage",
      platform::registry::WideString(u"ACP", u"1252"));
  EXPECT_EQ(ReadLayoutFile(LayoutPath("mine")), (std::vector<std::u16string>{u"abc", u"d\u00E9", u""}));
}

// Three failures are tried: a missing file, a file one byte over kMaxLayoutFileSize, and a folder
// bearing a layout's name. Each must throw IOException with this message; reaching ADD_FAILURE
// means nothing was thrown.
TEST_F(LayoutFiles, AFileThatCannotBeReadRaisesIOException) {
  WriteDeviceFile(LayoutPath("huge"), std::string(kMaxLayoutFileSize + 1, 'a'));
  WriteDeviceFile(LayoutPath("folder") + "\\inside.txt", "x");  // a folder named like a layout
  for (const char* name : {"missing", "huge", "folder"}) {
    SCOPED_TRACE(name);
    try {
      ReadLayoutFile(LayoutPath(name));
      ADD_FAILURE() << "read";
    } catch (const IOException& e) {
      EXPECT_EQ(e.message, u"Could not read file");
    }
  }
}

// notes.txt is left out, and "my.dvorak" keeps its inner dot. The names are sorted because the
// listing's order is not relied on.
TEST_F(LayoutFiles, ListsTheLayoutFilesOfTheFolder) {
  EXPECT_TRUE(ListLayouts().empty());  // no folder yet
  WriteDeviceFile(LayoutPath("azerty"), "azertyuiop");
  WriteDeviceFile(LayoutPath("my.dvorak"), "pyf");
  WriteDeviceFile(ProgramDirectory() + "keyboardlayouts\\notes.txt", "not a layout");
  std::vector<std::string> names = ListLayouts();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"azerty", "my.dvorak"}));
}

// An existing dvorak file is kept as the user wrote it, while the missing azerty one is written.
TEST_F(LayoutFiles, TheShippedLayoutsAreWrittenWhereTheyAreMissing) {
  WriteDeviceFile(LayoutPath("dvorak"), "my own dvorak");
  EXPECT_TRUE(InstallShippedLayouts());
  EXPECT_EQ(ReadLayoutFile(LayoutPath("azerty")),
            (std::vector<std::u16string>{u"azertyuiop", u"qsdfghjklm", u"wxcvbn"}));
  EXPECT_EQ(ReadLayoutFile(LayoutPath("dvorak")), (std::vector<std::u16string>{u"my own dvorak"}));
  std::vector<std::string> names = ListLayouts();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"azerty", "dvorak"}));
}

// SetRows replaces the rows outright, empty rows and an empty list included.
TEST(Layouts, TheKeyboardStartsWithTheBuiltInRowsAndTakesNewOnes) {
  Keyboard keyboard;
  ASSERT_EQ(keyboard.GetRowCount(), 3);
  EXPECT_EQ(keyboard.GetRow(0), std::vector<char16_t>(u"qwertyuiop", u"qwertyuiop" + 10));
  EXPECT_EQ(keyboard.GetRow(2).size(), 7u);
  keyboard.SetRows({u"ab", u"", u"c"});
  ASSERT_EQ(keyboard.GetRowCount(), 3);
  EXPECT_TRUE(keyboard.GetRow(1).empty());
  EXPECT_EQ(keyboard.GetRow(2), std::vector<char16_t>{u'c'});
  keyboard.SetRows({});
  EXPECT_EQ(keyboard.GetRowCount(), 0);
}

// --- the view ---

// The keyboard's parent: a full-screen window that counts the keyboard's notifications.
class Parent : public TKW::UI::test_support::TopLevelComponent {
 public:
  Parent() : TopLevelComponent(u"Keyboard") {}
  // Records the sender window of each WM_COMMAND with wParam 0 and a window in lParam. Every
  // message then still goes to the base handler.
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && wParam == 0 && lParam != 0) notifications.push_back(HandleFrom<HWND>(lParam));
    return WndComponent::WindowProc(window, message, wParam, lParam);
  }
  std::vector<HWND> notifications;
};

// A plain control above the keyboard, for touches that leave it.
class Blank : public WndControl {
 public:
  void OnPaint(HDC) override {}
};

// The view is created at 1 by 1 and then moved to 240 by 124, just below the 100-pixel blank.
// DispatchPending lets the first paint record the key centres before a test reads them.
class KeyboardViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterComponentClass();
    parent.Create();
    blank.Create(parent.GetHwnd(), Rect{0, 0, 1, 1});
    MoveWindow(blank.GetHwnd(), 0, 0, 240, 100, TRUE);
    view.Create(parent.GetHwnd(), Rect{0, 0, 1, 1});
    MoveWindow(view.GetHwnd(), 0, 100, 240, 124, TRUE);
    DispatchPending();
  }
  // Destroying the parent also destroys the blank and the view. HoverComponent is cleared so the
  // next test does not begin with it set.
  void TearDown() override {
    DestroyWindow(parent.GetHwnd());
    DispatchPending();
    HoverComponent = nullptr;
  }
  // Pointer input at the view's own coordinates.
  void Input(UINT message, int x, int y) {
    // Adds the view's left and top to turn view coordinates into the parent's. For example, y =
    // -20 lands at parent y 80, on the blank.
    Rect r = view.GetRect();
    InjectMouse(message, r.left + x, r.top + y);
    DispatchPending();
  }
  // Press and release at one point with no move in between, so a tap never becomes a swipe.
  void Tap(int x, int y) {
    Input(WM_LBUTTONDOWN, x, y);
    Input(WM_LBUTTONUP, x, y);
  }
  std::vector<std::string> Typed() const {
    std::vector<std::string> out;
    for (const KeyGroup& g : typed) out.push_back(GroupText(g));
    return out;
  }
  QImage Image(const std::string& name) { return QImage(QString::fromStdString(Shot(name, view.GetHwnd()))); }

  // keyboard and typed are declared before view, which holds pointers to both, so they are built
  // before it and destroyed after it.
  Keyboard keyboard;
  TypedKeys typed;
  Parent parent;
  Blank blank;
  ProximityKeyboardView view{&keyboard, &typed};
};

TEST_F(KeyboardViewTest, KeysAreLaidOutInThreeRowsCentredOnTheView) {
  ASSERT_EQ(view.GetWidth(), 240);
  ASSERT_EQ(view.GetHeight(), 124);
  const std::vector<KeyCenter>& keys = view.GetKeyCenters();
  ASSERT_EQ(keys.size(), 26u);
  // rowHeight 38: rows at 5..42, 43..80, 81..118. Top row: pitch 24 from x 0; middle: 26
  // from x 3; bottom: 34 from x 1.
  struct Expect {
    std::size_t index;
    char16_t key;
    int x, y;
  } expected[] = {{0, u'q', 11, 23},  {1, u'w', 35, 23},  {9, u'p', 227, 23},  {10, u'a', 15, 61},
                  {18, u'l', 223, 61}, {19, u'z', 17, 99}, {20, u'x', 51, 99}, {25, u'm', 221, 99}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(keys[e.index].character, e.key);
    EXPECT_EQ(keys[e.index].x, e.x);
    EXPECT_EQ(keys[e.index].y, e.y);
  }
}

// Half-widths are 30. At (15, 42), the rows at y 23 and y 61 are both 19 away, and q, w, a and s
// lie 4, 20, 0 and 26 away across. At (239, 123), m at (221, 99) is 18 and 24 away, while n at x
// 187 is 52 away. Each tap must add exactly one notification.
TEST_F(KeyboardViewTest, ATapAppendsTheKeysStrictlyInsideItsBoxAndNotifiesTheParent) {
  struct Case {
    const char* what;
    int x, y;
    const char* group;
  } cases[] = {
      {"on q's centre: q and w, e is 48 away", 11, 23, "qw"},
      {"30 right of q's centre: q is out, the box is strict", 41, 23, "we"},
      {"29 right of q's centre", 40, 23, "qwe"},
      {"between two keys: both, the left one first", 23, 23, "qw"},
      {"near the row boundary: keys of both rows", 15, 42, "qwas"},
      {"on the bottom row's edge", 239, 123, "m"},
  };
  int posted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    typed.clear();
    Tap(c.x, c.y);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(GroupText(typed[0]), c.group);
    ++posted;
    ASSERT_EQ(parent.notifications.size(), static_cast<std::size_t>(posted));
    EXPECT_EQ(parent.notifications.back(), view.GetHwnd());
  }
  EXPECT_FALSE(view.IsPressed());
}

// (72, 88) lies inside the box around (100, 60), which spans x 70..130 and y 30..90. That pixel
// shows the box fill while pressed and black after release. Yellow pixels are present only while a
// box is drawn.
TEST_F(KeyboardViewTest, WhilePressedTheBoxAndTheKeysInItAreDrawn) {
  Input(WM_LBUTTONDOWN, 100, 60);
  EXPECT_TRUE(view.IsPressed());
  QImage pressed = Image("keyboard_proximity_box");
  // The box's fill, away from the letters.
  EXPECT_EQ(pressed.pixelColor(72, 88).rgb() & 0xFFFFFF, 0x485066u);
  auto yellowPixels = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFF00u ? 1 : 0;
    }
    return n;
  };
  EXPECT_GT(yellowPixels(pressed), 0);
  Input(WM_LBUTTONUP, 100, 60);
  QImage released = Image("keyboard_released");
  EXPECT_EQ(yellowPixels(released), 0);
  EXPECT_EQ(released.pixelColor(72, 88).rgb() & 0xFFFFFF, 0u);
  EXPECT_EQ(released.pixelColor(10, 1).rgb() & 0xFFFFFF, 0xC8C8C8u);  // the top border's light line
  // A box at the edge leaves nothing behind in the last column.
  Input(WM_LBUTTONDOWN, 235, 60);
  Input(WM_LBUTTONUP, 235, 60);
  QImage edge = Image("keyboard_after_edge_tap");
  for (int y = 2; y < edge.height(); ++y) EXPECT_EQ(edge.pixel(239, y) & 0xFFFFFF, 0u) << y;
}

// The tap at (227, 23) takes o (at 203) and p, giving the group "op". Moving 50 pixels left is not
// yet a swipe; 80 pixels left is. Coming back to 71 pixels left keeps the swipe, and the release
// removes "op" with one notification.
TEST_F(KeyboardViewTest, ASwipeOfMoreThanSeventyPixelsLeftRemovesTheLastGroup) {
  Tap(11, 23);
  Tap(227, 23);
  ASSERT_EQ(typed.size(), 2u);
  parent.notifications.clear();
  Input(WM_LBUTTONDOWN, 200, 60);
  Input(WM_MOUSEMOVE, 150, 60);
  EXPECT_FALSE(view.IsSwiping());
  Input(WM_MOUSEMOVE, 120, 60);
  EXPECT_TRUE(view.IsSwiping());
  QImage arrow = Image("keyboard_swipe");
  EXPECT_EQ(arrow.pixelColor(170, 65).rgb() & 0xFFFFFF, 0x641414u);
  Input(WM_MOUSEMOVE, 129, 60);  // 71 pixels left of the start
  Input(WM_LBUTTONUP, 129, 60);
  EXPECT_EQ(Typed(), std::vector<std::string>{"qw"});
  EXPECT_EQ(parent.notifications.size(), 1u);

  // Exactly 70 pixels is a tap at the release point.
  Input(WM_LBUTTONDOWN, 200, 60);
  Input(WM_MOUSEMOVE, 130, 60);
  EXPECT_FALSE(view.IsSwiping());
  Input(WM_LBUTTONUP, 130, 60);
  EXPECT_EQ(Typed(), (std::vector<std::string>{"qw", "gh"}));

  // Moving back to the right cancels a swipe.
  Input(WM_LBUTTONDOWN, 200, 60);
  Input(WM_MOUSEMOVE, 100, 60);
  EXPECT_TRUE(view.IsSwiping());
  // Ten pixels left is no swipe, so this release taps at (190, 60) and appends a third group.
  Input(WM_MOUSEMOVE, 190, 60);
  EXPECT_FALSE(view.IsSwiping());
  Input(WM_LBUTTONUP, 190, 60);
  EXPECT_EQ(typed.size(), 3u);
}

// Nothing is removed, yet the parent is still told once.
TEST_F(KeyboardViewTest, ASwipeOnAnEmptySearchStillNotifies) {
  Input(WM_LBUTTONDOWN, 200, 60);
  Input(WM_MOUSEMOVE, 50, 60);
  Input(WM_LBUTTONUP, 50, 60);
  EXPECT_TRUE(typed.empty());
  EXPECT_EQ(parent.notifications.size(), 1u);
}

// Leaving drops the press. The later release, never pressed in the view, neither types nor
// notifies.
TEST_F(KeyboardViewTest, LeavingTheViewAbandonsTheTouch) {
  Input(WM_LBUTTONDOWN, 100, 60);
  Input(WM_MOUSEMOVE, 100, -20);  // onto the control above
  EXPECT_FALSE(view.IsPressed());
  Input(WM_LBUTTONUP, 100, -20);
  Input(WM_MOUSEMOVE, 100, 60);  // back, without the button
  Input(WM_LBUTTONUP, 100, 60);  // a release that was never pressed here
  EXPECT_TRUE(typed.empty());
  EXPECT_TRUE(parent.notifications.empty());
}

TEST_F(KeyboardViewTest, WithoutKeysATapChangesNothingAndTellsNobody) {
  // The key centres change only at a paint, so the view is invalidated and its messages dispatched
  // before checking.
  keyboard.SetRows({u"", u""});
  InvalidateRect(view.GetHwnd(), nullptr, FALSE);
  DispatchPending();
  EXPECT_TRUE(view.GetKeyCenters().empty());
  Tap(120, 60);
  EXPECT_TRUE(typed.empty());
  EXPECT_TRUE(parent.notifications.empty());
}

TEST_F(KeyboardViewTest, AFourthRowIsRecordedBelowTheVisibleArea) {
  // The fourth row starts at 5 + 3 * 38 = 119 and ends at 156. Its centre, 137, lies below the
  // view's 124 pixels yet is still recorded.
  keyboard.SetRows({u"ab", u"cd", u"ef", u"gh"});
  InvalidateRect(view.GetHwnd(), nullptr, FALSE);
  DispatchPending();
  const std::vector<KeyCenter>& keys = view.GetKeyCenters();
  ASSERT_EQ(keys.size(), 8u);
  EXPECT_EQ(keys[6].character, u'g');
  EXPECT_EQ(keys[6].y, (5 + 3 * 38 + 5 + 3 * 38 + 37) / 2);
  EXPECT_GT(keys[6].y, view.GetHeight());
}

}  // namespace
