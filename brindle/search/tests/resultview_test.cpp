// The contact list over the device's contacts store, and the result view driven offscreen:
// rows and highlights, the messages of an empty list, the pressed row, the scroll bar and
// the arrow keys.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brindle/framework/tests/component_testing.h"
#include "brindle/core/program.h"
#include "brindle/search/contactlist.h"
#include "brindle/search/resultview.h"
#include "platform/contacts/store.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"

using namespace BRN;
using namespace BRN::UI;
using namespace TKW::UI;
using namespace platform::win;
namespace fsys = std::filesystem;

using TKW::UI::test_support::RegisterComponentClass;
namespace {

fsys::path ContactsDir() {
  return platform::contacts::ContactsFolder(platform::machine::Machine::Device().Root());
}

// A card whose file-as name is exactly `name` (a formatted name only), with a mobile number.
std::string Named(const std::string& name, const std::string& mobile = "") {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + name + "\r\n" + (mobile.empty() ? "" : "TEL;TYPE=CELL:" + mobile + "\r\n") +
         "END:VCARD\r\n";
}

void AddContacts(const std::string& fileName, const std::string& cards) {
  platform::testing::WriteFileBytes(ContactsDir() / fileName, cards);
}

std::string Shot(const std::string& name, HWND window) {
  fsys::path scratch = platform::testing::ScratchDir() / (name + ".png");
  EXPECT_TRUE(SaveWindowShot(window, scratch.string()));
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(scratch, fsys::path(dir) / (name + ".png"), fsys::copy_options::overwrite_existing);
  }
  return scratch.string();
}

TypedKeys Letters(std::u16string_view letters) {
  TypedKeys keys;
  for (char16_t c : letters) keys.push_back(KeyGroup{c});
  return keys;
}

int CountColor(const QImage& image, QRgb rgb, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = image.height();
  int n = 0;
  for (int y = top; y < bottom && y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == rgb ? 1 : 0;
  }
  return n;
}

// The lowest pixel row that holds a colour, or -1.
int LowestRowWith(const QImage& image, QRgb rgb) {
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == rgb) return y;
    }
  }
  return -1;
}

class Frame : public TKW::UI::test_support::TopLevelComponent {
 public:
  Frame() : TopLevelComponent(u"Results") {}
};

class Blank : public WndControl {
 public:
  void OnPaint(HDC) override {}
};

class ResultViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterComponentClass();
    PrepareProgramDirectory();
    frame.Create();
    view.Create(frame.GetHwnd(), Rect{0, 0, 1, 1});
    MoveWindow(view.GetHwnd(), 0, 0, 240, 170, TRUE);
    below.Create(frame.GetHwnd(), Rect{0, 0, 1, 1});
    MoveWindow(below.GetHwnd(), 0, 170, 240, 60, TRUE);
  }
  void TearDown() override {
    ContactList::Instance().Unload();
    fsys::remove_all(ContactsDir());
    DestroyWindow(frame.GetHwnd());
    DispatchPending();
    HoverComponent = nullptr;
  }
  void Load() {
    ContactList::Instance().Load(frame.GetHwnd());
    view.Refresh();
    DispatchPending();
  }
  void Input(UINT message, int x, int y) {
    Rect r = view.GetRect();
    InjectMouse(message, r.left + x, r.top + y);
    DispatchPending();
  }
  void Key(int virtualKey) {
    SetFocus(view.GetHwnd());
    InjectKey(true, virtualKey);
    InjectKey(false, virtualKey);
    DispatchPending();
  }
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    for (const SearchResult& r : view.GetResults()) names.push_back(r.contact->name);
    return names;
  }
  QImage Image(const std::string& name) { return QImage(QString::fromStdString(Shot(name, view.GetHwnd()))); }

  TypedKeys typed;
  Frame frame;
  ResultView view{&typed};
  Blank below;
};

TEST_F(ResultViewTest, TheListHoldsTheStoresContactsWithTheirSecondLines) {
  AddContacts("1.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nTEL;TYPE=CELL:07700 900123\r\n"
              "EMAIL:john@example.org\r\nEND:VCARD\r\n" +
                  Named("A. Bell") + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN broken\r\nEND:VCARD\r\n" + Named("Mary-Ann"));
  Load();
  const std::vector<ContactEntry>& entries = ContactList::Instance().GetEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].itemIndex, 1);
  EXPECT_EQ(entries[0].name, u"Smith, John");
  EXPECT_EQ(entries[0].details, u"07700 900123 john@example.org");
  EXPECT_EQ(entries[2].itemIndex, 4);  // the broken card keeps its place
  EXPECT_EQ(entries[2].name, u"Mary-Ann");
  // The skipped card is traced.
  std::string log = platform::testing::ReadFileBytes(HostPathOf(ProgramDirectory() + "brnlog.txt"));
  EXPECT_NE(log.find("Contact 3 skipped: 1.vcf line 13: the property has no ':'"), std::string::npos) << log;
  std::unique_ptr<platform::contacts::Contact> contact = ContactList::Instance().GetContact(4);
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->FileAs(), u"Mary-Ann");
  EXPECT_EQ(ContactList::Instance().GetContact(3), nullptr);
}

TEST_F(ResultViewTest, RowsShowTheMatchingNamesWithTheTypedLettersInYellow) {
  AddContacts("1.vcf", Named("John Smith", "111") + Named("Anna Johnson", "222") + Named("Bjorn Borg", "333") +
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nEND:VCARD\r\n");
  Load();
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Anna Johnson", u"Bjorn Borg", u"John Smith", u"Smith, John"}));
  typed = {{u'j', u'k'}, {u'o', u'p'}};
  view.Refresh();
  DispatchPending();
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Anna Johnson", u"John Smith", u"Smith, John"}));
  const auto& hits = view.GetHitList();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].rect, (Rect{0, 10, 240, 42}));
  EXPECT_EQ(hits[2].rect, (Rect{0, 74, 240, 106}));
  EXPECT_FALSE(view.IsScrollBarShown());
  QImage image = Image("results_jo");
  EXPECT_GT(CountColor(image, 0xFFFF00, 10, 28), 0);   // yellow in the first name
  EXPECT_GT(CountColor(image, 0x282828), 0);           // the even rows' stripe
  EXPECT_EQ(image.pixel(120, 160) & 0xFFFFFF, 0x323232u);  // the background below the rows
}

TEST_F(ResultViewTest, AnEmptyListSaysItIsScanningAndNoMatchSaysHowToGoOn) {
  Load();  // no contacts yet
  QImage scanning = Image("results_scanning");
  const int scanningBottom = LowestRowWith(scanning, 0x9C9DB7);
  EXPECT_GT(scanningBottom, 10);
  AddContacts("1.vcf", Named("Zed"));
  ContactList::Instance().Reload();
  typed = Letters(u"abc");
  view.Refresh();
  DispatchPending();
  EXPECT_TRUE(view.GetResults().empty());
  QImage none = Image("results_no_match");
  // The longer text wraps over more lines.
  EXPECT_GT(LowestRowWith(none, 0x9C9DB7), scanningBottom + 30);
}

TEST_F(ResultViewTest, APressedRowFollowsTheFingerAndIsDroppedOnRelease) {
  AddContacts("1.vcf", Named("Ann") + Named("Bob") + Named("Cid"));
  Load();
  Input(WM_LBUTTONDOWN, 100, 58);  // row 1: 42 to 74
  ASSERT_NE(view.GetPressedResult(), nullptr);
  EXPECT_EQ(view.GetPressedResult()->contact->name, u"Bob");
  QImage pressed = Image("results_pressed");
  EXPECT_EQ(pressed.pixel(200, 60) & 0xFFFFFF, 0x580808u);
  Input(WM_MOUSEMOVE, 100, 90);
  EXPECT_EQ(view.GetPressedResult()->contact->name, u"Cid");
  Input(WM_MOUSEMOVE, 100, 42);  // on a border: strictly inside no row
  EXPECT_EQ(view.GetPressedResult(), nullptr);
  Input(WM_MOUSEMOVE, 100, 20);
  Input(WM_LBUTTONUP, 100, 20);
  EXPECT_EQ(view.GetPressedResult(), nullptr);
  // Nothing of the pressed row's frame stays at the right edge.
  EXPECT_EQ(Image("results_released").pixel(239, 60) & 0xFFFFFF, 0x323232u);

  // Leaving keeps the pressed row; a new search drops it with the results it pointed into.
  Input(WM_LBUTTONDOWN, 100, 58);
  Input(WM_MOUSEMOVE, 100, 180);
  ASSERT_NE(view.GetPressedResult(), nullptr);
  view.Refresh();
  EXPECT_EQ(view.GetPressedResult(), nullptr);
  EXPECT_TRUE(view.GetHitList().empty());
}

TEST_F(ResultViewTest, TheScrollBarIsDraggedAlongTheRightEdge) {
  std::string cards;
  for (int i = 0; i < 20; ++i) cards += Named("Name " + std::string(1, static_cast<char>('A' + i)));
  AddContacts("1.vcf", cards);
  Load();
  ASSERT_EQ(view.GetResults().size(), 20u);
  EXPECT_TRUE(view.IsScrollBarShown());
  QImage top = Image("results_scroll_top");
  // The thumb: rows 5 to 5 + 161 * 170 / 640 = 47 of the track at x 230..235.
  EXPECT_EQ(top.pixel(232, 20) & 0xFFFFFF, 0x485066u);
  EXPECT_EQ(top.pixel(232, 100) & 0xFFFFFF, 0x000000u);

  Input(WM_LBUTTONDOWN, 235, 85);  // halfway down the track
  EXPECT_TRUE(view.IsDraggingScrollBar());
  EXPECT_EQ(view.GetScrollOffset(), 20 * 32 / 2 - 170 / 2);
  Input(WM_MOUSEMOVE, 235, 5);
  EXPECT_EQ(view.GetScrollOffset(), 0);  // never above the top
  Input(WM_MOUSEMOVE, 235, 165);
  EXPECT_EQ(view.GetScrollOffset(), 20 * 32 - 85);  // no limit below
  Input(WM_MOUSEMOVE, 235, 120);
  Image("results_scroll_dragged");
  Input(WM_LBUTTONUP, 235, 120);
  EXPECT_FALSE(view.IsDraggingScrollBar());
  EXPECT_EQ(view.GetPressedResult(), nullptr);

  // Left of the bar's 50 pixels a touch presses a row instead.
  view.Refresh();
  DispatchPending();
  Input(WM_LBUTTONDOWN, 189, 20);
  EXPECT_FALSE(view.IsDraggingScrollBar());
  EXPECT_NE(view.GetPressedResult(), nullptr);
  Input(WM_LBUTTONUP, 189, 20);
}

TEST_F(ResultViewTest, TheArrowKeysScrollByARowWithinTheList) {
  std::string cards;
  for (int i = 0; i < 20; ++i) cards += Named("Name " + std::string(1, static_cast<char>('A' + i)));
  AddContacts("1.vcf", cards);
  Load();
  Key(VK_UP);
  EXPECT_EQ(view.GetScrollOffset(), 0);
  Key(VK_DOWN);
  EXPECT_EQ(view.GetScrollOffset(), 32);
  for (int i = 0; i < 30; ++i) Key(VK_DOWN);
  EXPECT_EQ(view.GetScrollOffset(), 32 * 21 - 170);
  Image("results_scroll_end");
  Key(VK_UP);
  EXPECT_EQ(view.GetScrollOffset(), 32 * 20 - 170);
  Key('A');  // other keys do nothing
  EXPECT_EQ(view.GetScrollOffset(), 32 * 20 - 170);

  // A list shorter than the view does not scroll.
  typed = Letters(u"nameb");
  view.Refresh();
  Key(VK_DOWN);
  EXPECT_EQ(view.GetScrollOffset(), 0);
}

TEST_F(ResultViewTest, TheSixthRowIsReachedThroughTheScrollBarInBothOrientations) {
  std::string cards;
  for (int i = 0; i < 6; ++i) cards += Named("Name " + std::string(1, static_cast<char>('A' + i)));
  AddContacts("1.vcf", cards);
  Load();
  std::vector<int> opened;
  view.SetOpenContactHandler([&](HWND over, int itemIndex) {
    EXPECT_EQ(over, view.GetHwnd());
    opened.push_back(itemIndex);
  });
  // The list's size in the portrait main window, and in the landscape one (320 by 240 less
  // the task bar and the soft keys).
  for (const auto& [width, height] : {std::pair{240, 170}, std::pair{160, 188}}) {
    MoveWindow(view.GetHwnd(), 0, 0, width, height, TRUE);
    MoveWindow(below.GetHwnd(), 0, height, 240, 20, TRUE);  // out of the list's way
    view.Refresh();
    DispatchPending();
    // Five rows and the top margin fill 170 pixels: the sixth starts below them.
    EXPECT_TRUE(view.IsScrollBarShown()) << height;
    Input(WM_LBUTTONDOWN, width - 5, height - 5);  // the bottom of the track
    Input(WM_LBUTTONUP, width - 5, height - 5);
    DispatchPending();
    const ResultView::Hit* last = nullptr;
    for (const auto& hit : view.GetHitList()) {
      if (hit.result->contact->name == u"Name F") last = &hit;
    }
    ASSERT_NE(last, nullptr) << height;
    EXPECT_GE(last->rect.top, 0) << height;
    EXPECT_LE(last->rect.bottom, height) << height;
    Image("results_six_" + std::to_string(height));
    const int y = (last->rect.top + last->rect.bottom) / 2;
    Input(WM_LBUTTONDOWN, 60, y);
    Input(WM_LBUTTONUP, 60, y);
    ASSERT_FALSE(opened.empty()) << height;
    EXPECT_EQ(opened.back(), 6) << height;
    opened.clear();
  }
  // Five rows fit exactly: no scroll bar.
  typed = Letters(u"name");
  fsys::remove(ContactsDir() / "1.vcf");
  std::string five;
  for (int i = 0; i < 5; ++i) five += Named("Name " + std::string(1, static_cast<char>('A' + i)));
  AddContacts("2.vcf", five);
  ContactList::Instance().Reload();
  MoveWindow(view.GetHwnd(), 0, 0, 240, 170, TRUE);
  view.Refresh();
  DispatchPending();
  EXPECT_EQ(view.GetResults().size(), 5u);
  EXPECT_FALSE(view.IsScrollBarShown());
}

}  // namespace
