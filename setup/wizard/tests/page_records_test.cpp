// Page records read by kind: classes, names, font specs, item lists, value rules, and the
// driver's pure rules (requirements, folder choice start).
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "setup/wizard/driver.h"
#include "setup/wizard/page_records.h"

namespace setup::wizard {
namespace {

// Kinds 6 and 7 pick special classes only for the subKinds listed, and other subKinds fall back to
// the plain list box or combo box. Every class has its own name suffix.
TEST(PageRecords, KindsAndSubKindsChooseTheClassAndItsNameSuffix) {
  struct Case {
    std::uint8_t kind, subKind;
    const char* className;
    std::u16string_view suffix;
  } cases[] = {
      {1, 0, "TPSLabel", u"_Label"},         {2, 9, "TPSEdit", u"_TextBox"},
      {3, 0, "TPSButton", u"_Button"},       {4, 0, "TPSCheckBox", u"_CheckBox"},
      {5, 0, "TPSRadioButton", u"_RadioBox"}, {6, 1, "TPSLicense", u"_License"},
      {6, 10, "TPSLicense", u"_License"},    {6, 12, "TPSNotDeletedList", u"_NotDeleted"},
      {6, 15, "TPSDirList", u"_DirList"},    {6, 17, "TPSMemoList", u"_MemoList"},
      {6, 0, "TPSListBox", u"_ListBox"},     {6, 3, "TPSListBox", u"_ListBox"},
      {7, 16, "TPSDriveCombo", u"_DriveCombo"}, {7, 0, "TPSComboBox", u"_ComboBox"},
      {8, 0, "TPSImage", u"_Image"},         {9, 0, "TPSImageButton", u"_ImageButton"},
      {10, 0, "TPSLine", u"_Line"},          {11, 0, "TPSShape", u"_Shape"},
      {13, 0, "TPSFrame", u"_Frame"},        {14, 0, "TPSProgress", u"_Progress"},
  };
  for (const auto& c : cases) {
    ControlClass cls = ClassOf(c.kind, c.subKind);
    // The kind is printed through int() because a uint8_t would stream as a character.
    EXPECT_STREQ(ClassName(cls), c.className) << int(c.kind) << "/" << int(c.subKind);
    EXPECT_EQ(NameSuffix(cls), c.suffix) << c.className;
  }
  EXPECT_EQ(ClassOf(12, 0), ControlClass::None);  // a content area creates nothing
  // Kind 0 and an unknown kind such as 200 also map to no class.
  EXPECT_EQ(ClassOf(0, 0), ControlClass::None);
  EXPECT_EQ(ClassOf(200, 0), ControlClass::None);
}

TEST(PageRecords, ControlNamesAreUniqueWithoutRegardToCase) {
  ControlNames names;
  // The first name is the base plus the class suffix, and repeats add a counter starting at 1.
  // Names collide without regard to case, so "WELCOME" takes counter 2 but keeps its own spelling.
  // Another class has another suffix, so it does not collide.
  EXPECT_EQ(names.Take(u"Welcome", ControlClass::Label), u"Welcome_Label");
  EXPECT_EQ(names.Take(u"Welcome", ControlClass::Label), u"Welcome_Label1");
  EXPECT_EQ(names.Take(u"WELCOME", ControlClass::Label), u"WELCOME_Label2");
  EXPECT_EQ(names.Take(u"Welcome", ControlClass::Button), u"Welcome_Button");
}

TEST(PageRecords, FontSpecs) {
  // The spec has the fields face, size, colour, style and charset, separated by "|".
  auto arial = ParseFontSpec(u"Arial|8|-2147483640|0|1|");
  ASSERT_TRUE(arial);
  EXPECT_EQ(arial->face, u"Arial");
  EXPECT_EQ(arial->size, 8);
  EXPECT_EQ(arial->color, 0x80000008u);  // the window-text system colour
  EXPECT_EQ(arial->style, 0);
  EXPECT_EQ(arial->charset, 1);
  // Empty fields give no value; only the face is an empty string.
  auto bold = ParseFontSpec(u"|12||5|");
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->face, u"");
  EXPECT_EQ(bold->size, 12);
  EXPECT_FALSE(bold->color);  // empty fields keep the page font's
  EXPECT_EQ(bold->style, 5);
  // An empty spec gives no font at all.
  EXPECT_FALSE(ParseFontSpec(u""));
  // A size that is not a number, a colour beyond 32 bits and a style out of range each give no
  // value, while the face is still read.
  auto junk = ParseFontSpec(u"Sans|x|99999999999|300|");
  ASSERT_TRUE(junk);
  EXPECT_FALSE(junk->size);
  EXPECT_FALSE(junk->color);
  EXPECT_FALSE(junk->style);
}

TEST(PageRecords, ItemListsSwitchesAndIntegers) {
  using L = std::vector<std::u16string>;
  EXPECT_EQ(ParseItemList(u"a|b|"), (L{u"a", u"b"}));
  // The empty entry between the two pipes is dropped as well.
  EXPECT_EQ(ParseItemList(u"a||b"), (L{u"a", u"b"}));  // a last entry without "|" counts
  EXPECT_EQ(ParseItemList(u""), L{});
  EXPECT_TRUE(SwitchOn(u"1"));
  // Only the exact text "1" turns a switch on; "01" and "yes" do not.
  EXPECT_FALSE(SwitchOn(u"01"));
  EXPECT_FALSE(SwitchOn(u"yes"));
  EXPECT_EQ(SlotInteger(u"2"), 2);
  // Surrounding blanks are ignored, and text that is not a number gives the default passed in.
  EXPECT_EQ(SlotInteger(u" 2 "), 2);
  EXPECT_EQ(SlotInteger(u"x", 7), 7);
  EXPECT_TRUE(IsInstallPage(u"install"));
  // The page name is compared without regard to case but must match as a whole, so "Installing" is
  // not an install page.
  EXPECT_TRUE(IsInstallPage(u"Install"));
  EXPECT_FALSE(IsInstallPage(u"Installing"));
  // The name gets the prefix "Style_" and its hyphens become underscores.
  EXPECT_EQ(StyleContainerName(u"my-frame-1"), u"Style_my_frame_1");
}

TEST(PageRecords, AbsurdPageSizesAreClamped) {
  package::TSetupDialog page;
  struct Case {
    std::uint32_t width, height;
    int w, h;
    bool clamped;
  } cases[] = {{500, 360, 500, 360, false}, {0, 360, kDefaultPageWidth, 360, true},
               {500, 16385, 500, kDefaultPageHeight, true}, {16384, 1, 16384, 1, false},
               {0xFFFFFFFF, 0, kDefaultPageWidth, kDefaultPageHeight, true}};
  // Each dimension is checked on its own: 1 to 16384 is kept, while 0 and anything above 16384 is
  // replaced by the default. The size counts as clamped when either dimension was replaced.
  for (const auto& c : cases) {
    page.width = c.width;
    page.height = c.height;
    PageSize size = ClampedPageSize(page);
    EXPECT_EQ(size.width, c.w) << c.width;
    EXPECT_EQ(size.height, c.h) << c.height;
    EXPECT_EQ(size.clamped, c.clamped) << c.width << "x" << c.height;
  }
}

TEST(PageRecords, CheckBoxValueBinding) {
  // Set(value, current) returns the new checked state, and Get(state) returns the value to store
  // for that state.
  CheckBoxValue box;
  box.SetCheckedValue(u"Yes");
  box.SetUncheckedValue(u"No");
  bool checked = box.Set(u"yes", false);  // any letter case checks it
  EXPECT_TRUE(checked);
  EXPECT_EQ(box.Get(checked), u"Yes");
  // A value that matches neither the checked nor the unchecked value clears the box.
  checked = box.Set(u"maybe", checked);
  EXPECT_FALSE(checked);
  EXPECT_EQ(box.Get(checked), u"No");
  checked = box.Set(u"%MyVar%", checked);  // an unchecked box holding a reference gives it back
  EXPECT_EQ(box.Get(checked), u"%MyVar%");
  // The kept reference replaces only the unchecked value; checked still gives "Yes".
  EXPECT_EQ(box.Get(true), u"Yes");
  // Setting the same value again leaves the box as the user left it.
  CheckBoxValue plain;
  bool state = plain.Set(u"1", false);
  EXPECT_TRUE(state);
  // Passing false stands for the user having cleared the box. Because "1" is already the value,
  // the state passed in is kept.
  EXPECT_FALSE(plain.Set(u"1", false));
}

TEST(PageRecords, CheckListValue) {
  std::vector<std::u16string> items{u"core", u"help", u"samples"};
  auto checked = CheckListSelection(items, u"Core|Help");
  // Item names match without regard to case; an item not named stays unchecked.
  EXPECT_EQ(checked, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(CheckListValue(items, checked), u"core|help");
  EXPECT_EQ(CheckListValue(items, {false, false, false}), u"");
}

TEST(FolderChoice, StartsAtTheNearestExistingFolderOrWinDir) {
  // Whether a folder exists is an exact lookup in this set, with no case folding.
  std::set<std::u16string> existing{u"C:\\", u"C:\\Program Files", u"C:\\Windows"};
  auto exists = [&existing](const std::u16string& path) { return existing.count(path) != 0; };
  struct Case {
    std::u16string folder, start;
  } cases[] = {
      {u"C:\\Program Files\\ACME\\Demo\\", u"C:\\Program Files"},
      {u"C:\\Program Files", u"C:\\Program Files"},
      {u"C:\\nothing", u"C:\\"},
      {u"Q:\\missing\\drive", u"C:\\Windows"},  // a drive that does not exist
      {u"relative\\path", u"C:\\Windows"},
      {u"", u"C:\\Windows"},
      {u"\\\\server\\share", u"C:\\Windows"},
  };
  // A folder is followed up to its nearest existing ancestor, with trailing separators dropped. A
  // missing drive, a relative path, an empty text or a share name falls back to the Windows folder
  // given.
  for (const auto& c : cases) {
    EXPECT_EQ(FolderChoiceStart(c.folder, exists, u"C:\\Windows"), c.start) << platform::text::WideToUtf8(c.folder);
  }
  // Even a folder test that says no to everything ends.
  EXPECT_EQ(FolderChoiceStart(u"C:\\a\\b\\c", [](const std::u16string&) { return false; }, u"C:\\Windows"),
            u"C:\\Windows");
}

TEST(Requirements, EachCheckFailsWithItsMessageAndCode) {
  package::TSetupProperties props;
  props.requirements.screenSize = 4;  // 800 x 600
  props.requirements.colorDepth = 16;
  props.requirements.memory = 256;
  // Slot 2 works as the lowest version allowed, together with a service pack, and slot 3 as the
  // highest, as the cases show.
  props.versions[2] = {PackWindowsVersion(5, 1, 2600), 0x200};  // XP SP2 at least
  props.versions[3] = {PackWindowsVersion(6, 1, 7601), 0};
  HostFacts ok;
  ok.windowsVersion = PackWindowsVersion(5, 1, 2600);
  // Service pack 3 is above the required 2, so the host passes.
  ok.servicePack = 0x300;
  ok.screenWidth = 1024;
  ok.screenHeight = 768;
  ok.colorDepth = 32;
  ok.memory = 4000;
  // A host that meets every requirement gives no failure.
  EXPECT_FALSE(CheckRequirements(props, ok));
  struct Case {
    const char* what;
    std::function<void(HostFacts&)> change;
    int message, code;
  } cases[] = {
      {"missing .001", [](HostFacts& h) { h.firstVolumeMissing = true; }, 19, 3},
      {"too old", [](HostFacts& h) { h.windowsVersion = PackWindowsVersion(5, 0, 2195); }, 18, 4},
      {"too new", [](HostFacts& h) { h.windowsVersion = PackWindowsVersion(10, 0, 19045); }, 18, 4},
      {"service pack below", [](HostFacts& h) { h.servicePack = 0x100; }, 18, 4},
      {"narrow screen", [](HostFacts& h) { h.screenWidth = 640; }, 54, 5},
      {"low screen", [](HostFacts& h) { h.screenHeight = 599; }, 54, 5},
      {"few colours", [](HostFacts& h) { h.colorDepth = 8; }, 55, 6},
      {"little memory", [](HostFacts& h) { h.memory = 255; }, 56, 7},
  };
  for (const auto& c : cases) {
    // Each case starts from the passing host and changes one fact, so the failure found can only
    // come from that check.
    HostFacts host = ok;
    c.change(host);
    auto failure = CheckRequirements(props, host);
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->message, c.message) << c.what;
    EXPECT_EQ(failure->errorCode, c.code) << c.what;
  }
  // Without NT the service pack takes no part; above the lower bound it does not either.
  HostFacts nine = ok;
  nine.nt = false;
  nine.servicePack = 0;
  EXPECT_FALSE(CheckRequirements(props, nine));
  HostFacts later = ok;
  // Version 5.2 is above the lower bound, so the missing service pack is not checked.
  later.windowsVersion = PackWindowsVersion(5, 2, 3790);
  later.servicePack = 0;
  EXPECT_FALSE(CheckRequirements(props, later));
}

TEST(Requirements, DesktopSettingsOverrideTheHost) {
  auto& desktop = platform::machine::Machine::Desktop();
  desktop.SetSetting("windows-version", "5.1.2600");
  // "2.1" packs as major * 0x100 + minor, which gives 0x201.
  desktop.SetSetting("service-pack", "2.1");
  desktop.SetSetting("screen-width", "640");
  desktop.SetSetting("color-depth", "8");
  desktop.SetSetting("memory", "64");
  // The last argument holds the host's width, height and colour depth. Each desktop setting
  // replaces the matching host value.
  HostFacts facts = DesktopFacts(desktop, {1920, 1080, 24});
  EXPECT_EQ(facts.windowsVersion, PackWindowsVersion(5, 1, 2600));
  EXPECT_EQ(facts.servicePack, 0x201);
  EXPECT_EQ(facts.screenWidth, 640);
  EXPECT_EQ(facts.screenHeight, 1080);  // not overridden: the host's
  EXPECT_EQ(facts.colorDepth, 8);
  EXPECT_EQ(facts.memory, 64u);
}

}  // namespace
}  // namespace setup::wizard
