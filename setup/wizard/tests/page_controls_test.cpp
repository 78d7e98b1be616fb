// The page controls as Qt widgets: defaults, value binding as the driver reads and writes
// it, and clicks reported to the driver's handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/machine/machine.h"
#include "setup/wizard/adv_list_box.h"
#include "setup/wizard/dir_controls.h"

#include "platform/ui/ui.h"
#include "setup/wizard/page_controls.h"

namespace setup::wizard {
namespace {

package::TSetupControl Record(std::uint8_t kind, std::vector<std::string> texts, std::uint8_t subKind = 0) {
  package::TSetupControl c;
  // Builds a control record of the given kind with fixed geometry (10, 20, 200 by 2). Texts fill
  // the record's text slots from index 0 in the order given, and the slots not given keep their
  // defaults.
  c.kind = kind;
  c.subKind = subKind;
  c.left = 10;
  c.top = 20;
  c.width = 200;
  // A height of 2 makes the line control's enlargement to 4 visible in the first test.
  c.height = 2;
  for (std::size_t i = 0; i < texts.size(); ++i) c.texts[i] = texts[i];
  return c;
}

// Gives every test one parent page widget and one BuildContext. The context's onEvent hook appends
// the reporting control's name to events_, so clicks and changes can be checked in order.
class PageControlsTest : public ::testing::Test {
 protected:
  PageControlsTest() {
    // A QApplication must exist before any QWidget is made.
    platform::ui::EnsureApplication();
    page_ = std::make_unique<QWidget>();
    context_.onEvent = [this](PageControl& c) { events_.push_back(c.ControlName()); };
  }
  // Builds the record as a child of page_, with the shared context; the name defaults to one fixed
  // control name.
  PageControl* Build(const package::TSetupControl& record, const std::u16string& name = u"Page_Control") {
    return BuildControl(record, name, page_.get(), context_);
  }

  std::unique_ptr<QWidget> page_;
  BuildContext context_;
  std::vector<std::u16string> events_;
};

TEST_F(PageControlsTest, DefaultsNamesAndGeometry) {
  // An empty caption on a button (kind 3) is replaced by the default caption "Button".
  PageControl* button = Build(Record(3, {""}), u"Welcome_Button");
  auto* b = dynamic_cast<QPushButton*>(WidgetOf(button));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text(), "Button");
  EXPECT_EQ(b->objectName(), "Welcome_Button");
  EXPECT_EQ(b->property("className").toString(), "TPSButton");
  EXPECT_EQ(b->geometry(), QRect(10, 20, 200, 2));
  PageControl* line = Build(Record(10, {}));
  EXPECT_EQ(WidgetOf(line)->height(), 4);  // a line 2 pixels high is drawn 4 high
  // Slot 2 set to "1" makes the edit read-only; its empty text is replaced by "Text Box".
  PageControl* edit = Build(Record(2, {"", "", "1"}));
  auto* e = dynamic_cast<QLineEdit*>(WidgetOf(edit));
  EXPECT_EQ(e->text(), "Text Box");
  EXPECT_TRUE(e->isReadOnly());
  EXPECT_EQ(Build(Record(12, {})), nullptr);  // a content area creates nothing
  // A real click on the widget reaches the driver's handler through context_.onEvent under the
  // name the control was built with.
  b->click();
  EXPECT_EQ(events_, std::vector<std::u16string>{u"Welcome_Button"});
}

TEST_F(PageControlsTest, CheckBoxBinding) {
  // Slot 3 holds the checked value "Yes" and the other value slots hold "No". Because the initial
  // value "No" is not the checked value, the box starts clear.
  PageControl* box = Build(Record(4, {"Shortcut", "", "No", "Yes", "No"}));
  auto* q = dynamic_cast<QCheckBox*>(WidgetOf(box));
  EXPECT_FALSE(q->isChecked());
  EXPECT_EQ(box->StoredValue(), u"No");
  // The match against the checked value ignores letter case, but the stored value keeps the
  // record's spelling "Yes".
  box->LoadValue(u"yes");
  EXPECT_TRUE(q->isChecked());
  EXPECT_EQ(box->StoredValue(), u"Yes");
  // The widget's own toggle updates the bound value, with no LoadValue call.
  q->click();  // the user unchecks it
  EXPECT_EQ(box->StoredValue(), u"No");
  box->LoadValue(u"%Later%");
  EXPECT_EQ(box->StoredValue(), u"%Later%");  // an unchecked box keeps a variable reference
}

TEST_F(PageControlsTest, ListBoxBinding) {
  // Slot 1 is a pipe-separated item list whose trailing "|" adds no empty item; slot 2 names the
  // item selected at start.
  PageControl* list = Build(Record(6, {"", "core|help|samples|", "help", "", "parts"}));
  auto* q = dynamic_cast<QListWidget*>(WidgetOf(list));
  EXPECT_EQ(list->Items(), (std::vector<std::u16string>{u"core", u"help", u"samples"}));
  EXPECT_TRUE(list->ItemSelected(1));
  EXPECT_EQ(list->StoredValue(), u"help");
  list->LoadValue(u"Samples");  // exact text only: nothing selected
  // Both the control's view and the Qt widget show no selection.
  EXPECT_FALSE(list->ItemSelected(2));
  EXPECT_TRUE(q->selectedItems().isEmpty());
  list->LoadValue(u"samples");
  EXPECT_TRUE(list->ItemSelected(2));
  EXPECT_EQ(list->StoredValue(), u"samples");
}

TEST_F(PageControlsTest, ComboBoxBinding) {
  // Slot 1 set to "1" makes the combo box list-only, slot 2 holds its items and slot 3 the initial
  // value.
  PageControl* listOnly = Build(Record(7, {"", "1", "Full|Compact|", "Compact"}));
  auto* q = dynamic_cast<QComboBox*>(WidgetOf(listOnly));
  EXPECT_FALSE(q->isEditable());
  EXPECT_EQ(q->currentText(), "Compact");
  EXPECT_EQ(listOnly->StoredValue(), u"Compact");
  listOnly->LoadValue(u"Minimal");  // not an item: no selection, the value is not shown
  EXPECT_EQ(q->currentIndex(), -1);
  EXPECT_EQ(q->currentText(), "");
  // Slot 1 set to "0" makes the same kind of combo box editable, so any text can be loaded.
  PageControl* editable = Build(Record(7, {"", "0", "Full|Compact|", ""}));
  auto* e = dynamic_cast<QComboBox*>(WidgetOf(editable));
  EXPECT_TRUE(e->isEditable());
  editable->LoadValue(u"Custom");  // editable: shown as typed
  EXPECT_EQ(e->currentText(), "Custom");
  EXPECT_EQ(editable->StoredValue(), u"Custom");
}

TEST_F(PageControlsTest, DirectoryListAndDriveBoxShowTheDesktopsFoldersAndWorkTogether) {
  // A folder per process keeps concurrent runs apart; removing it first clears what an earlier
  // failed run left behind.
  const auto root = std::filesystem::temp_directory_path() / ("page-dirs-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  // The desktop machine keeps its drives in this folder. The drive_d subfolder adds a second
  // drive, D, whose label is read from the "volume-label-d" setting.
  auto desktop = platform::machine::Machine::OpenAt(platform::machine::Kind::Desktop, root);
  std::filesystem::create_directories(root / "drive_d");
  desktop->SetSetting("volume-label-d", "Data");
  ASSERT_TRUE(desktop->Files().CreateDirectories(u"C:\\Apps\\Tool"));
  // The desktop must be set before Build so that both controls list this machine's folders and
  // drives.
  context_.desktop = desktop.get();
  // Kind 6 with subKind 15 makes the directory list, and kind 7 with subKind 16 makes the drive
  // combo box.
  PageControl* list = Build(Record(6, {""}, 15), u"Folder_DirList");
  PageControl* drives = Build(Record(7, {""}, 16), u"Folder_DriveCombo");
  auto* l = dynamic_cast<TNewDirectoryListBox*>(WidgetOf(list));
  auto* d = dynamic_cast<TNewDriveComboBox*>(WidgetOf(drives));
  ASSERT_NE(l, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(WidgetOf(list)->property("className").toString(), "TPSDirList");
  // With no value loaded, both controls start at drive C's root.
  EXPECT_EQ(list->StoredValue(), u"C:\\");
  EXPECT_EQ(drives->StoredValue(), u"C:");
  // The variable's folder is shown; the user's move into a folder is reported and stored.
  list->LoadValue(u"c:\\apps");
  EXPECT_EQ(list->StoredValue(), u"C:\\Apps");
  auto found = l->findItems("Tool", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  // Emitting itemActivated acts as the user opening "Tool". The list moves into it, stores the new
  // path and reports its name to onEvent.
  emit l->itemActivated(found[0]);
  EXPECT_EQ(list->StoredValue(), u"C:\\Apps\\Tool");
  EXPECT_EQ(events_.back(), u"Folder_DirList");
  // Another drive moves the list there.
  ASSERT_EQ(d->count(), 2);
  // Drive entries show the letter and label in lower case.
  EXPECT_EQ(d->itemText(1), "d: data");
  // Choosing D in the combo box moves the directory list to D's root, and both stored values
  // follow.
  emit d->activated(1);
  EXPECT_EQ(list->StoredValue(), u"D:\\");
  EXPECT_EQ(drives->StoredValue(), u"D:");
  // The controls are destroyed while the local desktop they were built over still exists, and only
  // then are its folders removed.
  page_.reset();
  std::filesystem::remove_all(root);
}

TEST(AdvPSListBox, ChecksPicturesAndSizesAsDrawn) {
  platform::ui::EnsureApplication();
  TAdvPSListBox list;
  list.resize(240, 100);
  for (const char* name : {"core", "help", "samples"}) list.addItem(name);
  QPixmap red(16, 16);
  red.fill(Qt::red);
  list.SetImageList({red});
  list.SetCustomDraw(true);
  list.SetShowChecks(true);
  list.SetShowImages(true);
  list.SetShowFileSize(true);
  list.SetImageIndex(0, 0);
  list.SetItemSize(0, 1536);
  // Item 1, about 2.5 million bytes, is also disabled, so the keyboard must not toggle it.
  list.SetItemSize(1, 2'500'000);
  list.SetItemEnabled(1, false);
  list.SetDecimalSeparator(u',');
  int changes = 0;
  // Counts check changes reported by the list. Setting the value below raises none, so only the
  // key toggle is counted.
  list.onCheckChange = [&] { ++changes; };
  // Item names match without regard to case, while CheckedValue gives back the items' own spelling
  // joined by "|".
  list.SetCheckedValue(u"Core|Help");
  EXPECT_EQ(list.CheckState(0), 1);
  EXPECT_EQ(list.CheckState(1), 1);
  EXPECT_EQ(list.CheckState(2), 0);
  EXPECT_EQ(list.CheckedValue(), u"core|help");
  // Space toggles the selected item, only when it is enabled.
  list.setCurrentRow(1);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(&list, &space);
  // Space on the disabled item 1 leaves it checked.
  EXPECT_EQ(list.CheckState(1), 1);
  list.setCurrentRow(2);
  // Space on the enabled item 2 checks it. This is the single change counted, so changes ends at
  // 1.
  QApplication::sendEvent(&list, &space);
  EXPECT_EQ(list.CheckedValue(), u"core|help|samples");
  EXPECT_EQ(changes, 1);
  // Clearing the current row removes the selection highlight, which would otherwise change the
  // colours sampled below.
  list.setCurrentRow(-1);
  // The picture: a check box, then the red picture, in the first row; rows are at least as
  // high as the picture.
  QImage shot = list.grab().toImage();
  const QRect first = list.visualItemRect(list.item(0));
  EXPECT_GE(first.height(), 18);
  // The viewport's left offset is the list's frame width, which is also used as the top offset.
  const int frame = list.viewport()->geometry().left();
  // Places the point 8 pixels into the 16-pixel picture, past a 13-pixel check box: x is frame +
  // row left + 21 and y is the row's middle. For a 1-pixel frame and a row starting at 0, x is 22.
  const QPoint imageAt(frame + first.left() + 13 + 8, frame + first.top() + first.height() / 2);
  EXPECT_EQ(shot.pixelColor(imageAt), QColor(Qt::red));
  int markDark = 0;
  // Scans a 7 by 7 block inside the 13-pixel check box, centred vertically in the row, and counts
  // dark pixels to find the mark.
  for (int y = 3; y < 10; ++y) {
    for (int x = 3; x < 10; ++x) markDark += qGray(shot.pixel(frame + first.left() + x, frame + first.top() + (first.height() - 13) / 2 + y)) < 100;
  }
  EXPECT_GT(markDark, 3);  // the check mark
  // The second row has no picture: its text starts right after the check box.
  const QRect second = list.visualItemRect(list.item(1));
  // Item 1 has no picture, so the same column in its row is not red.
  EXPECT_NE(shot.pixelColor(frame + second.left() + 13 + 8, frame + second.top() + second.height() / 2), QColor(Qt::red));
}

TEST_F(PageControlsTest, PictureFramesAndTheLineDrawTheClassicEdges) {
  auto image = Record(8, {"", "0", "0", "1"});  // no picture, a border
  image.width = 40;
  image.height = 30;
  auto button = Record(9, {""});
  button.width = 22;
  button.height = 22;
  auto line = Record(10, {});
  QWidget* i = WidgetOf(Build(image));
  QWidget* b = WidgetOf(Build(button));
  QWidget* l = WidgetOf(Build(line));
  const QPalette& pal = i->palette();
  QImage shot = i->grab().toImage();
  // The picture's sunken border draws Dark on the outer top-left, Light on the outer bottom-right
  // and Shadow one pixel in.
  EXPECT_EQ(shot.pixel(0, 0), pal.color(QPalette::Dark).rgb());  // sunken: shadow top-left
  EXPECT_EQ(shot.pixel(39, 29), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(shot.pixel(1, 1), pal.color(QPalette::Shadow).rgb());
  shot = b->grab().toImage();
  EXPECT_EQ(shot.pixel(0, 0), pal.color(QPalette::Light).rgb());  // raised: highlight top-left
  EXPECT_EQ(shot.pixel(21, 21), pal.color(QPalette::Dark).rgb());
  shot = l->grab().toImage();  // 4 high: shadow line at 1, highlight line at 2
  // Column 50 lies well inside the 200-pixel line.
  EXPECT_EQ(shot.pixel(50, 1), pal.color(QPalette::Dark).rgb());
  EXPECT_EQ(shot.pixel(50, 2), pal.color(QPalette::Light).rgb());
}

}  // namespace
}  // namespace setup::wizard
