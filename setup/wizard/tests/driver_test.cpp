// The wizard driver with a recording view and plain controls: navigation, the install page,
// close rules, the list and button commands, value binding, requirement failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/engine/interpreter.h"
#include "setup/engine/uninst_data.h"
#include "setup/wizard/driver.h"
#include "tools/setupbuild/default_messages.h"
#include "tools/setupbuild/script_source.h"

namespace setup::wizard {
namespace {

using platform::text::WideToUtf8;
namespace ui = platform::ui;

// A control as the driver sees it: items, a selection, a value, an enabled flag.
class PlainControl : public PageControl {
 public:
  // Keeps a copy of the record and the index, so the control needs nothing from the package once
  // built; the index serves only to name it.
  PlainControl(const package::TSetupControl& record, unsigned index) : record_(record), index_(index) {}
  ControlClass Class() const override { return ClassOf(record_.kind, record_.subKind); }
  const package::TSetupControl& Record() const override { return record_; }
  // The name is "c" followed by the decimal index, e.g. index 3 gives u"c3"; secondary controls
  // are numbered from 100, so their first one is u"c100".
  std::u16string ControlName() const override { return u"c" + platform::text::AsciiToWide(std::to_string(index_)); }
  // A radio button reports a value only while checked ("1"), and then reports its fourth text
  // rather than "1": Control(5, {"Full", "", "0", "full"}) gives u"full". An unchecked one gives
  // nullopt, which in the value-binding test lets the checked one of the two radios sharing %Type%
  // decide the variable.
  std::optional<std::u16string> StoredValue() const override {
    if (Class() == ControlClass::RadioButton) {
      if (value != u"1") return std::nullopt;
      return platform::text::Utf8ToWide(record_.texts[3]);
    }
    // Buttons and labels have nothing to store; every other class hands back its raw value
    // unchanged.
    if (Class() == ControlClass::Button || Class() == ControlClass::Label) return std::nullopt;
    return value;
  }
  void LoadValue(const std::u16string& v) override { value = v; }
  void SetCaption(const std::u16string& c) override { caption = c; }
  std::vector<std::u16string> Items() const override { return items; }
  // Replacing the items clears the selection to one false flag per item, so selected and items
  // always have the same length and a new list starts with nothing selected.
  void SetItems(const std::vector<std::u16string>& i) override {
    items = i;
    selected.assign(i.size(), false);
  }
  // at() throws std::out_of_range for an index past the items instead of reading past the vector.
  bool ItemSelected(int i) const override { return selected.at(static_cast<std::size_t>(i)); }
  void SetItemSelected(int i, bool s) override { selected.at(static_cast<std::size_t>(i)) = s; }
  void SetEnabled(bool e) override { enabled = e; }

  // Public so the tests can play the user: writing value before an event, reading caption, items,
  // selected and enabled afterwards.
  std::u16string value, caption;
  std::vector<std::u16string> items;
  std::vector<bool> selected;
  bool enabled = true;

 private:
  package::TSetupControl record_;
  unsigned index_;
};

// One object plays both the wizard window and the install progress sink (Progress returns itself);
// every call the driver makes is either recorded in a public field or answered from one the test
// set in advance.
class RecordingView : public WizardView, public engine::InstallProgress {
 public:
  explicit RecordingView(const package::Package& package) : package_(package) {}
  // A page counts as built once controls_ holds an entry for it, which is how the navigation test
  // can see each page built only once.
  bool PageBuilt(int page) override { return controls_.count(page) != 0; }
  void BuildPage(int page) override {
    ++builds;
    auto& list = controls_[page];
    const auto& dialog = package_.dialogs[static_cast<std::size_t>(page)];
    std::vector<package::TSetupControl> records;
    // The style page is found by exact, case-sensitive name; if several match, the last one wins.
    // Its controls come first, so on a styled page index 0 is the style page's first control and
    // the page's own controls follow.
    for (const auto& d : package_.dialogs) {  // a style page's controls first
      if (!dialog.style.empty() && d.name == dialog.style) records = d.controls;
    }
    records.insert(records.end(), dialog.controls.begin(), dialog.controls.end());
    for (const auto& record : records) {
      // Records whose class is None get no control, and the index is taken from the list before
      // the push, so indexes count kept controls only and have no gaps.
      if (ClassOf(record.kind, record.subKind) != ControlClass::None) {
        list.push_back(std::make_unique<PlainControl>(record, static_cast<unsigned>(list.size())));
      }
    }
  }
  std::vector<PageControl*> Controls(int page) override {
    std::vector<PageControl*> out;
    for (auto& c : controls_[page]) out.push_back(c.get());
    return out;
  }
  // at() makes a wrong index in a test throw instead of touching memory.
  PlainControl* Control(int page, std::size_t index) { return controls_[page].at(index).get(); }
  void SetCaption(const std::u16string& c) override { caption = WideToUtf8(c); }
  void SetClientSize(int w, int h) override { size = {w, h}; }
  void HideWindow() override { visible = false; }
  void ShowPage(int page) override {
    visible = true;
    shown.push_back(page);
  }
  void Repaint() override { ++repaints; }
  void SetWaitCursor(bool) override {}
  // Records the text and style of each box and returns the canned answer, IDYES unless a test
  // changes it, so a close question is accepted by default.
  int MessageBox(const std::u16string& text, const std::u16string&, unsigned style) override {
    boxes.push_back({WideToUtf8(text), style});
    return answer;
  }
  // Records the folder the driver proposed; returning nullopt plays a cancelled dialog.
  std::optional<std::u16string> ChooseFolder(const std::u16string& start, const FolderChoiceTexts&) override {
    folderStart = WideToUtf8(start);
    return chosenFolder;
  }
  // Only the code is recorded; nothing stops, so a test can keep calling the driver afterwards and
  // see that it refuses.
  void EndProgram(int code) override { exitCode = code; }
  engine::InstallProgress& Progress() override { return *this; }
  // The secondary window: Run paints it (the shown script), then does what the test asks
  // while it is "open", and answers what a close asked for (2 when nothing closed it).
  void OpenSecondary(int page) override {
    // Resetting closedWith here makes every showing start unclosed, even when the view is reused
    // for a second SHOW_SECONDARY_DIALOG.
    events.push_back("open " + package_.dialogs[static_cast<std::size_t>(page)].name);
    closedWith.reset();
  }
  void PrepareSecondary(int, const std::u16string& c) override { events.push_back("prepare " + WideToUtf8(c)); }
  // Unlike BuildPage, no ClassOf filter is applied: every record of the page becomes a control,
  // numbered from 100 in record order.
  void BuildSecondary(int page) override {
    events.push_back("build");
    secondary_.clear();
    for (const auto& record : package_.dialogs[static_cast<std::size_t>(page)].controls) {
      secondary_.push_back(std::make_unique<PlainControl>(record, static_cast<unsigned>(100 + secondary_.size())));
    }
  }
  std::vector<PageControl*> SecondaryControls() override {
    std::vector<PageControl*> out;
    for (auto& c : secondary_) out.push_back(c.get());
    return out;
  }
  PlainControl* SecondaryControl(std::size_t index) { return secondary_.at(index).get(); }
  // Order matters: the first paint runs (and with it the page's shown script) before the test's
  // action, and a close asked for during that paint makes the test's action skip. With no close at
  // all, IDCANCEL is returned.
  int RunSecondary() override {
    events.push_back("run");
    if (driver) driver->SecondaryFirstPaint();
    if (!closedWith && whileOpen) whileOpen();
    return closedWith.value_or(ui::IDCANCEL);
  }
  // The first close wins; later ones are still logged, which is how the unattended test counts
  // exactly one "close 2".
  void CloseSecondary(int answer) override {
    events.push_back("close " + std::to_string(answer));
    if (!closedWith) closedWith = answer;
  }
  void FreeSecondary() override {
    events.push_back("free");
    // The controls are moved out rather than destroyed, so captions, items and values can be
    // checked after the window is gone.
    freed = std::move(secondary_);
  }
  // Progress reports are accepted and dropped; no shown test checks them.
  void Show() override {}
  void SetStatus(const std::u16string&) override {}
  void SetDetail(const std::u16string&) override {}
  void SetPosition(int) override {}
  void ProcessEvents() override {}

  struct Box {
    std::string text;
    unsigned style;
  };
  std::vector<Box> boxes;
  int answer = ui::IDYES;
  std::vector<int> shown;
  int builds = 0, repaints = 0;
  std::optional<int> exitCode;
  bool visible = false;
  std::string caption, folderStart;
  std::pair<int, int> size;
  std::optional<std::u16string> chosenFolder;
  // Set by Make after the driver exists, so RunSecondary can call back into it.
  WizardDriver* driver = nullptr;
  std::vector<std::string> events;
  // What a test does while the secondary window is open; it may call Run again, nesting a script
  // inside the running SHOW_SECONDARY_DIALOG.
  std::function<void()> whileOpen;
  std::optional<int> closedWith;
  std::vector<std::unique_ptr<PlainControl>> freed;  // kept for the test to look at

 private:
  std::vector<std::unique_ptr<PlainControl>> secondary_;
  // A reference to the fixture's package, so dialogs must be filled in before Make and stay alive
  // as long as the view does.
  const package::Package& package_;
  std::map<int, std::vector<std::unique_ptr<PlainControl>>> controls_;
};

package::TSetupControl Control(std::uint8_t kind, std::vector<std::string> texts, std::string variable = "",
                               std::vector<std::string> script = {}, std::uint8_t subKind = 0) {
  package::TSetupControl c;
  c.kind = kind;
  c.subKind = subKind;
  c.variable = std::move(variable);
  // Texts fill the record's text slots from slot 0 in order; later slots keep their defaults. The
  // tests rely on the slot positions, e.g. slot 2 "2" marks a default button and slot 4 holds a
  // list or button name.
  for (std::size_t i = 0; i < texts.size(); ++i) c.texts[i] = texts[i];
  // The script lines are parsed once here and travel inside the record.
  c.script = setupbuild::ParseScript(script);
  return c;
}

package::TSetupDialog Page(std::string name, std::vector<package::TSetupControl> controls = {}, std::uint8_t kind = 0) {
  package::TSetupDialog d;
  d.name = std::move(name);
  // The title carries %SoftwareName% so tests can see it expanded, e.g. "One of Demo" after Start.
  d.title = d.name + " of %SoftwareName%";
  d.width = 400;
  d.height = 300;
  // Kind 2 is used in these tests for style pages, which navigation skips and which are never
  // built as pages of their own.
  d.kind = kind;
  d.controls = std::move(controls);
  return d;
}

class DriverTest : public ::testing::Test {
 protected:
  // Variables and interpreter are both given 65001, the UTF-8 code page, so text round-trips
  // between them unchanged.
  DriverTest() : desktop_(platform::machine::Machine::Desktop()), variables_(desktop_, 65001) {
    package_.properties.softwareName = "Demo";
    variables_.SetProductNames(u"Demo", u"ACME");
    // The tests check message 7 as the close question and 54 as the screen-size failure.
    messages_[7] = u"Really quit?";
    messages_[9] = u"Stop installing?";
    messages_[54] = u"Screen too small";
  }

  // Makes the driver over the package as it stands.
  WizardDriver& Make() {
    // Each Make replaces interpreter, view and driver with fresh ones built over the package as it
    // stands, so any driver or view reference taken from an earlier Make is left dangling.
    // variables_ is not replaced, which is why the looping tests reset %Log%, %Typed% and
    // %CanClose% by hand.
    variables_.InitEngineVariables(package_);
    interpreter_ = std::make_unique<engine::ScriptInterpreter>(desktop_, variables_, package_, 65001);
    // A no-op event pump keeps scripts from waiting on a message loop that does not exist.
    interpreter_->Functions().pumpEvents = [] {};
    view_ = std::make_unique<RecordingView>(package_);
    WizardContext context;
    context.package = &package_;
    context.variables = &variables_;
    context.interpreter = interpreter_.get();
    context.desktop = &desktop_;
    context.message = [this](int n) { return messages_[n]; };
    // host_ is copied at this point, so a test must change it before calling Make.
    context.host = host_;
    driver_ = std::make_unique<WizardDriver>(std::move(context), *view_);
    // Both links are made after the driver exists: the view needs it for the first paint of a
    // secondary window, and the interpreter needs it for wizard commands.
    view_->driver = driver_.get();
    interpreter_->SetWizard(driver_.get());
    return *driver_;
  }
  void Script(const std::string& line) { scripts_.push_back(setupbuild::ParseScript({line})); }
  std::string Current() { return WideToUtf8(driver_->CurrentPageName()); }
  std::string Var(const char16_t* name) { return WideToUtf8(variables_.Value(name)); }
  // The script is stored before it runs and stays stored, so the interpreter never runs a script
  // that has already been destroyed.
  void Run(const std::string& line) {
    scripts_.push_back(setupbuild::ParseScript({line}));
    interpreter_->RunScript(scripts_.back());
  }

  platform::machine::Machine& desktop_;
  package::Package package_;
  engine::SetupVariables variables_;
  std::map<int, std::u16string> messages_;
  // screenWidth and screenHeight are the fourth and fifth fields here, 1024 by 768; the
  // requirement test lowers the width to 800.
  HostFacts host_{0, true, 0, 1024, 768, 32, 4000, false};
  std::unique_ptr<engine::ScriptInterpreter> interpreter_;
  std::unique_ptr<RecordingView> view_;
  std::unique_ptr<WizardDriver> driver_;
  // A deque, because push_back during a nested Run leaves references to the scripts already
  // running valid, which a vector's reallocation would not.
  std::deque<package::ScriptList> scripts_;
};

TEST_F(DriverTest, NextAndPreviousStayOnTheFirstAndLastPagesAndSkipStylePages) {
  package_.dialogs = {Page("Frame", {}, 2), Page("One"), Page("Two"), Page("Style2", {}, 2), Page("Three")};
  auto& driver = Make();
  // Start returns false when the wizard comes up normally; the requirement test shows it returning
  // 1 when the setup ends.
  EXPECT_FALSE(driver.Start());
  EXPECT_EQ(Current(), "One");
  EXPECT_EQ(view_->caption, "One of Demo");
  EXPECT_EQ(view_->size, (std::pair<int, int>{400, 300}));
  struct Step {
    const char* command;
    const char* page;
  } steps[] = {{"PREVIOUS_DIALOG", "One"}, {"NEXT_DIALOG", "Two"},     {"NEXT_DIALOG", "Three"},
               {"NEXT_DIALOG", "Three"},   {"PREVIOUS_DIALOG", "Two"}, {"GOTO_DIALOG \"three\"", "Three"},
               {"GOTO_DIALOG \"Frame\"", "Three"}, {"GOTO_DIALOG \"Nowhere\"", "Three"}};
  for (const auto& s : steps) {
    Run(s.command);
    EXPECT_EQ(Current(), s.page) << s.command;
  }
  // Three builds for One, Two and Three: the style pages Frame and Style2 are never built, and
  // revisited pages are not built again.
  EXPECT_EQ(view_->builds, 3);  // each page is built once and then reloaded
}

TEST_F(DriverTest, TheInstallPageInAnyCaseRemembersThePageBeforeIt) {
  package_.dialogs = {Page("Welcome"), Page("Folder"), Page("install"), Page("Done")};
  package_.dialogs[2].scripts[2] = setupbuild::ParseScript({"NEXT_DIALOG"});  // shown: on to the page after
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  // The install page, found by its name in any case, is left out of the normal pages, so its index
  // 2 is missing.
  EXPECT_EQ(driver.NormalPages(), (std::vector<int>{0, 1, 3}));
  Run("NEXT_DIALOG");
  EXPECT_EQ(Current(), "Folder");
  Run("NEXT_DIALOG");  // to "install", whose shown script goes on after the remembered page
  EXPECT_EQ(Current(), "Done");
  // Every page was shown once in order, including the install page that passed straight on to
  // Done.
  EXPECT_EQ(view_->shown, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(DriverTest, AButtonRunEndingOnTheInstallPageGoesBackToThePageBefore) {
  package_.dialogs = {Page("Folder"), Page("INSTALL")};
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  Run("NEXT_DIALOG");  // an outermost run that ends on the install page with nothing installing
  EXPECT_EQ(Current(), "Folder");
  // The install page is shown and then the page before it again, giving 0, 1, 0.
  EXPECT_EQ(view_->shown, (std::vector<int>{0, 1, 0}));
}

TEST_F(DriverTest, CloseAsksOnPagesBeforeTheLastOnly) {
  package_.dialogs = {Page("One"), Page("Two")};
  struct Case {
    bool onLast;
    int answer;
    bool asked, ends;
  } cases[] = {{false, ui::IDNO, true, false}, {false, ui::IDYES, true, true}, {true, ui::IDNO, false, true}};
  for (const auto& c : cases) {
    // A fresh Make per case gives a fresh view, so the box count and exit code belong to that case
    // alone.
    auto& driver = Make();
    ASSERT_FALSE(driver.Start());
    if (c.onLast) Run("NEXT_DIALOG");
    view_->answer = c.answer;
    Run("CLOSE_WIZARD");
    EXPECT_EQ(view_->boxes.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(view_->boxes[0].text, "Really quit?");
      EXPECT_EQ(view_->boxes[0].style, ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2);
    }
    EXPECT_EQ(view_->exitCode.has_value(), c.ends);
    if (c.ends) {
      EXPECT_EQ(*view_->exitCode, 0);
      EXPECT_EQ(Var(u"%IsFinishingSetup%"), "0");
    }
  }
}

TEST_F(DriverTest, ACloseScriptThatSetsCanCloseToZeroKeepsTheWizardAndClearsFinished) {
  package_.dialogs = {Page("One"), Page("Two")};
  // Global script 3 runs on close: it copies %IsFinishingSetup% as it stands during the close and
  // then keeps the wizard by setting %CanClose% to "0".
  package_.globalScripts[3] = setupbuild::ParseScript({"SET \"%Seen%\" \"%IsFinishingSetup%\"", "SET \"%CanClose%\" \"0\""});
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  Run("FINISH_WIZARD");
  // "1" shows that FINISH_WIZARD had marked the setup as finishing while script 3 ran, and the
  // driver's Finished flag was cleared again afterwards.
  EXPECT_EQ(Var(u"%Seen%"), "1");
  EXPECT_FALSE(view_->exitCode);
  EXPECT_FALSE(driver.Finished());
  EXPECT_TRUE(view_->boxes.empty());  // finished: no question
}

TEST_F(DriverTest, ARestartRequestIsRecordedInTheDesktopMachineNeverActedOn) {
  package_.dialogs = {Page("One")};
  package_.globalScripts[3] = setupbuild::ParseScript({"SET \"%DoReboot%\" \"1\""});
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  Run("FINISH_WIZARD");
  EXPECT_EQ(view_->exitCode, 0);
  // The request only becomes a setting of the desktop machine; nothing restarts.
  EXPECT_EQ(desktop_.Setting("restart-requested"), "1");
}

TEST_F(DriverTest, PageScriptsVetoAndLeavingStoresValues) {
  // A kind 2 control bound to %Name% whose first text is "typed".
  package_.dialogs = {Page("One", {Control(2, {"typed"}, "%Name%")}), Page("Two")};
  package_.dialogs[0].scripts[3] = setupbuild::ParseScript({"EXIT WHEN \"%Name%=\"", "MESSAGE \"left with %Name%\""});
  package_.dialogs[1].scripts[0] = setupbuild::ParseScript({"SET \"%Entered%\" \"yes\""});
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  // The user's typing is simulated on the built control; NEXT_DIALOG must store it into %Name%
  // before the page is left.
  view_->Control(0, 0)->value = u"Ada";
  Run("NEXT_DIALOG");
  EXPECT_EQ(Current(), "Two");
  EXPECT_EQ(Var(u"%Name%"), "Ada");
  // Two's first script ran on entry, after the move.
  EXPECT_EQ(Var(u"%Entered%"), "yes");
  (void)driver;
}

TEST_F(DriverTest, SecondaryPageRunsItsScriptsAndStoresItsValuesWhenClosed) {
  package_.dialogs = {
      Page("Main", {Control(6, {"", "m|", "", "", "parts"})}),
      Page("Options", {Control(4, {"Extras of %SoftwareName%", "", "", "1", "0"}, "%Extras%"), Control(5, {"Mode B", "", "", "b"}, "%Mode%"),
                       Control(6, {"", "x|", "", "", "parts"}, "", {"CLOSE_WIZARD"})}),
  };
  // Scripts 0 to 3 each append a letter (e, b, s, l), so %Log% records which of them ran and in
  // what order.
  auto& s = package_.dialogs[1].scripts;
  s[0] = setupbuild::ParseScript({"SET \"%Log%\" \"%Log%e\""});
  s[1] = setupbuild::ParseScript({"SET \"%Log%\" \"%Log%b\""});
  s[2] = setupbuild::ParseScript({"SET \"%Log%\" \"%Log%s\""});
  s[3] = setupbuild::ParseScript({"SET \"%Log%\" \"%Log%l\""});
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  variables_.Set(u"%Mode%", u"b");
  PlainControl* mainParts = view_->Control(0, 0);
  // The main page's list gets its own item, so the test can show that commands run while the
  // secondary page is open leave it alone.
  mainParts->SetItems({u"m"});
  view_->whileOpen = [&] {
    EXPECT_TRUE(driver.SecondaryOpen());
    // The radio button standing for %Mode% was checked before the window showed.
    EXPECT_EQ(view_->SecondaryControl(1)->value, u"1");
    // List commands reach the secondary page's list of that name, not the main page's.
    Run("LIST_CONTROL_ADD \"parts\" \"added\"");
    view_->SecondaryControl(0)->value = u"1";  // the user ticks the box
    driver.ControlEvent(*view_->SecondaryControl(2));  // its script: CLOSE_WIZARD closes the window only
  };
  Run("SHOW_SECONDARY_DIALOG \"options\"");
  // "close 2" comes from CLOSE_WIZARD in the list's script: while a secondary page is open it
  // closes only that window, with 2.
  EXPECT_EQ(view_->events, (std::vector<std::string>{"open Options", "prepare Options of Demo", "build", "run", "close 2", "free"}));
  // All four scripts ran once, in the order entering, built, shown, leaving.
  EXPECT_EQ(Var(u"%Log%"), "ebsl");
  EXPECT_EQ(Var(u"%Extras%"), "1");
  EXPECT_EQ(view_->freed.at(0)->caption, u"Extras of Demo");
  // Control 2 of the secondary page is its "parts" list, which got the item added while it was
  // open.
  EXPECT_EQ(view_->freed.at(2)->items, (std::vector<std::u16string>{u"added"}));
  EXPECT_EQ(mainParts->items, (std::vector<std::u16string>{u"m"}));
  EXPECT_TRUE(view_->boxes.empty());  // no close question: the wizard stays
  EXPECT_FALSE(driver.SecondaryOpen());
  EXPECT_EQ(Current(), "Main");
  // After it, the commands are the main page's again.
  Run("LIST_CONTROL_ADD \"parts\" \"back\"");
  EXPECT_EQ(mainParts->items, (std::vector<std::u16string>{u"m", u"back"}));
}

TEST_F(DriverTest, SecondaryPageVetoesAndAborts) {
  // A script fails when a command fails underneath: here reading the display throws.
  struct Case {
    // 0 to 3 picks the failing page script; -1 lets all of them run through.
    int script;  // the page script that fails
    std::vector<std::string> events;
    std::string log;  // the scripts that ran: e entering, b built, s shown, l leaving
    bool stored;
  } cases[] = {
      {0, {"open Options", "free"}, "e", false},
      {1, {"open Options", "prepare Options of Demo", "build", "free"}, "eb", false},
      {2, {"open Options", "prepare Options of Demo", "build", "run", "close 3", "free"}, "ebs", false},  // abort
      {3, {"open Options", "prepare Options of Demo", "build", "run", "free"}, "ebsl", false},
      {-1, {"open Options", "prepare Options of Demo", "build", "run", "free"}, "ebsl", true},
  };
  for (const Case& c : cases) {
    // The page list is rebuilt each case, since Make reads the package as it stands.
    package_.dialogs = {Page("Main"), Page("Options", {Control(2, {"typed"}, "%Typed%")})};
    const char* marks = "ebsl";
    for (int i = 0; i < 4; ++i) {
      std::vector<std::string> lines{std::string("SET \"%Log%\" \"%Log%") + marks[i] + "\""};
      // Reading %ScreenWidth% goes through the display hook set below, which throws, and so fails
      // the script at this line.
      if (i == c.script) lines.push_back("SET \"%Screen%\" \"%ScreenWidth%\"");
      package_.dialogs[1].scripts[static_cast<std::size_t>(i)] = setupbuild::ParseScript(lines);
    }
    auto& driver = Make();
    // The hook is set after Make and cleared at the end of each case, because variables_ outlives
    // Make and would otherwise carry it into the next case.
    variables_.Hooks().display = []() -> engine::DisplayInfo { throw std::runtime_error("no display"); };
    ASSERT_FALSE(driver.Start());
    variables_.Set(u"%CanClose%", u"1");
    variables_.Set(u"%Log%", u"");
    variables_.Set(u"%Typed%", u"");
    // Plays the user changing the field, so a store on close is visible in %Typed%.
    view_->whileOpen = [&] { view_->SecondaryControl(0)->value = u"changed"; };
    Run("SHOW_SECONDARY_DIALOG \"Options\"");
    EXPECT_EQ(view_->events, c.events) << c.script;
    EXPECT_EQ(Var(u"%Log%"), c.log) << c.script;
    EXPECT_EQ(Var(u"%Typed%"), c.stored ? "changed" : "") << c.script;
    EXPECT_FALSE(driver.SecondaryOpen()) << c.script;
    // With %CanClose% "0" a failure is no veto.
    variables_.Set(u"%CanClose%", u"0");
    variables_.Set(u"%Log%", u"");
    view_->events.clear();
    Run("SHOW_SECONDARY_DIALOG \"Options\"");
    EXPECT_EQ(Var(u"%Log%"), "ebsl") << c.script;
    EXPECT_EQ(Var(u"%Typed%"), "changed") << c.script;
    variables_.Hooks().display = nullptr;
  }
}

TEST_F(DriverTest, SecondaryPageThatDoesNotExistShowsNothing) {
  package_.dialogs = {Page("Main"), Page("Options")};
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  Run("SHOW_SECONDARY_DIALOG \"Nothing\"");
  // An unknown name opens no window at all, so no view call is logged.
  EXPECT_TRUE(view_->events.empty());
  EXPECT_FALSE(driver.SecondaryOpen());
  variables_.Set(u"%Which%", u"Options");
  Run("SHOW_SECONDARY_DIALOG \"%Which%\"");  // the name is expanded
  ASSERT_FALSE(view_->events.empty());
  EXPECT_EQ(view_->events.front(), "open Options");
}

TEST_F(DriverTest, UnattendedSecondaryPagePressesItsDefaultButtonOrIsClosed) {
  struct Case {
    std::vector<package::TSetupControl> controls;
    // Empty when nothing beyond the page line should reach stderr.
    std::string line;  // what stderr says beyond the page line
    std::vector<std::string> events;
  } cases[] = {
      {{Control(3, {"OK", "", "2"}, "", {"CLOSE_WIZARD"})}, "", {"close 2"}},
      {{Control(3, {"Go", "", "0"}, "", {"CLOSE_WIZARD"})}, "wizard: secondary page Options has no default button: closed",
       {"close 2"}},
      {{Control(3, {"OK", "", "2"}, "", {"SET \"%X%\" \"1\""})},
       "wizard: secondary page Options stayed after its default button: closed", {"close 2"}},
  };
  ::setenv("CESUITE_UNATTENDED", "1", 1);
  for (const Case& c : cases) {
    package_.dialogs = {Page("Main"), Page("Options", c.controls)};
    auto& driver = Make();
    ASSERT_FALSE(driver.Start());
    view_->whileOpen = [&] {
      // Clearing the events first makes the log begin with what pressing the default button did.
      view_->events.clear();
      driver.PressSecondaryDefaultButton();
    };
    testing::internal::CaptureStderr();
    Run("SHOW_SECONDARY_DIALOG \"Options\"");
    const std::string err = testing::internal::GetCapturedStderr();
    // The driver names each page it shows on stderr in unattended mode.
    EXPECT_NE(err.find("wizard: Options\n"), std::string::npos) << err;
    if (c.line.empty()) {
      EXPECT_EQ(err.find("secondary page"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
    ASSERT_FALSE(view_->events.empty());
    EXPECT_EQ(view_->events.front(), c.events.front());
    // Exactly one close, whether the button's script closed the window or the driver closed it
    // itself.
    EXPECT_EQ(std::count(view_->events.begin(), view_->events.end(), "close 2"), 1) << err;
    EXPECT_FALSE(view_->exitCode);  // the run goes on
  }
  ::unsetenv("CESUITE_UNATTENDED");
}

TEST_F(DriverTest, ListCommandsActOnTheNamedListsOfTheCurrentPage) {
  // A kind 6 list keeps its name in slot 4, a kind 7 one in slot 5; "other" shares no name with
  // the lists being commanded.
  package_.dialogs = {Page("One", {Control(6, {"", "beta|Alpha|gamma|", "", "", "parts"}),
                                   Control(7, {"", "0", "x|", "", "", "kinds"}), Control(6, {"", "a|", "", "", "other"})})};
  // The package lists Français first; the command below fills the list with English first.
  package_.languages.languages = {{"Français", 1036, 0, {}}, {"English", 1033, 1, {}}};
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  PlainControl* parts = view_->Control(0, 0);
  PlainControl* kinds = view_->Control(0, 1);
  // Items are set by hand, which also clears the selection to three false flags.
  parts->SetItems({u"beta", u"Alpha", u"gamma"});
  Run("LIST_CONTROL_SORT \"PARTS\"");
  EXPECT_EQ(parts->items, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
  // Names given to the command are matched without regard to case and split at commas, with the
  // space after the comma ignored.
  Run("LIST_SELECT \"parts\" \"ALPHA, gamma\"");
  EXPECT_EQ(parts->selected, (std::vector<bool>{true, false, true}));
  Run("LIST_DESELECT_ALL \"parts\"");
  EXPECT_EQ(parts->selected, (std::vector<bool>{false, false, false}));
  Run("LIST_SELECT_ALL \"parts\"");
  EXPECT_EQ(parts->selected, (std::vector<bool>{true, true, true}));
  Run("LIST_CONTROL_ADD \"parts\" \"%SoftwareName%\"");
  EXPECT_EQ(parts->items.back(), u"Demo");
  Run("LIST_CONTROL_CLEAR \"kinds\"");
  EXPECT_TRUE(kinds->items.empty());
  Run("LIST_CONTROL_LANGUAGES \"kinds\"");
  EXPECT_EQ(kinds->items, (std::vector<std::u16string>{u"English", u"Français"}));
  Run("LIST_SELECT_ALL \"nothing-by-that-name\"");  // does nothing
  // The "other" list never got items, so its selection is still empty: no command touched it.
  EXPECT_EQ(view_->Control(0, 2)->selected, std::vector<bool>{});
  // FOR EACH SELECTED walks the list found by its list name.
  Run("LIST_DESELECT_ALL \"parts\"");
  Run("LIST_SELECT \"parts\" \"gamma\"");
  variables_.Set(u"%Got%", u"");
  // FOR_EACH_SELECTED sets %Item% to each selected item of "parts" in turn; with only gamma
  // selected, the body runs once.
  scripts_.push_back(setupbuild::ParseScript({"FOR_EACH_SELECTED \"parts\" \"%Item%\"", "SET \"%Got%\" \"%Got%%Item%;\"",
                                              "END_FOR_EACH \"parts\""}));
  interpreter_->RunScript(scripts_.back());
  EXPECT_EQ(Var(u"%Got%"), "gamma;");
}

TEST_F(DriverTest, ButtonsAreEnabledAndDisabledByTheirButtonName) {
  // A button's name is its slot 4; slot 2 "2" makes Next the default.
  package_.dialogs = {Page("One", {Control(3, {"Next", "", "2", "", "next"}), Control(3, {"Back", "", "0", "", "back"})})};
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  // Button names match without regard to case, and only the named button changes.
  Run("DISABLE_BUTTON \"NEXT\"");
  EXPECT_FALSE(view_->Control(0, 0)->enabled);
  EXPECT_TRUE(view_->Control(0, 1)->enabled);
  Run("ENABLE_BUTTON \"next\"");
  EXPECT_TRUE(view_->Control(0, 0)->enabled);
  EXPECT_EQ(driver.DefaultButton(0), view_->Control(0, 0));
  Run("REPAINT");
  EXPECT_EQ(view_->repaints, 1);
}

TEST_F(DriverTest, ValuesLoadFromVariablesAndControlEventsStoreThePageFirst) {
  // Two radio buttons share %Type% and stand for "full" and "compact"; the button's script reads
  // both variables; the label's caption has a variable to expand.
  package_.dialogs = {Page("One", {Control(4, {"Shortcut", "", "1"}, "%Shortcut%"),
                                   Control(5, {"Full", "", "0", "full"}, "%Type%"),
                                   Control(5, {"Compact", "", "0", "compact"}, "%Type%"),
                                   Control(3, {"Go", "", "2"}, "", {"SET \"%Seen%\" \"%Type%/%Shortcut%\""}),
                                   Control(1, {"Hello %SoftwareName%"})})};
  auto& driver = Make();
  // Set before Start, so the values loaded when the page is shown come from it.
  variables_.Set(u"%Type%", u"compact");
  ASSERT_FALSE(driver.Start());
  EXPECT_EQ(view_->Control(0, 1)->value, u"0");  // radio "full" not chosen
  EXPECT_EQ(view_->Control(0, 2)->value, u"1");  // radio "compact" chosen
  EXPECT_EQ(view_->Control(0, 4)->caption, u"Hello Demo");
  view_->Control(0, 0)->value = u"1";
  view_->Control(0, 1)->value = u"1";
  view_->Control(0, 2)->value = u"0";
  // The event first stores every control of the page, so the script sees what the user just set:
  // the checked "full" radio and the ticked checkbox, giving "full/1".
  driver.ControlEvent(*view_->Control(0, 3));
  EXPECT_EQ(Var(u"%Seen%"), "full/1");
}

TEST_F(DriverTest, UnattendedPressesTheDefaultButtonAndStopsWhereNothingMovesOn) {
  package_.dialogs = {Page("Frame", {Control(3, {"Next", "", "2"}, "", {"NEXT_DIALOG"})}, 2), Page("One"),
                      Page("Two", {Control(3, {"Stay", "", "2"})}),
                      Page("Three", {Control(3, {"Back", "", "0"}, "", {"PREVIOUS_DIALOG"})})};
  // One has no controls of its own; through its style page it gets Frame's default Next button.
  package_.dialogs[1].style = "Frame";
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  // The style page's default button counts for the page it frames.
  ASSERT_NE(driver.DefaultButton(1), nullptr);
  EXPECT_TRUE(driver.PressDefaultButton());
  EXPECT_EQ(Current(), "Two");
  // Two's default button has no script, so the page stays; the driver then ends the program with
  // code 1 and returns false.
  EXPECT_FALSE(driver.PressDefaultButton());  // its default button leaves it where it is
  EXPECT_EQ(view_->exitCode, 1);
  EXPECT_FALSE(driver.PressDefaultButton());  // the run is over

  // A second Make gives a new driver and view, so the exit code checked below is the new view's.
  auto& other = Make();
  ASSERT_FALSE(other.Start());
  Run("GOTO_DIALOG \"Three\"");
  // Three's only button has slot 2 "0" and Three has no style page, so there is no default button
  // to press.
  EXPECT_EQ(other.DefaultButton(3), nullptr);
  EXPECT_FALSE(other.PressDefaultButton());  // no default button at all
  EXPECT_EQ(view_->exitCode, 1);
}

TEST_F(DriverTest, ARequirementFailureShowsItsMessageRunsScriptFourAndEnds) {
  package_.dialogs = {Page("One")};
  // A screen-size requirement that a host 800 pixels wide fails.
  package_.properties.requirements.screenSize = 5;
  host_.screenWidth = 800;
  package_.globalScripts[4] = setupbuild::ParseScript({"SET \"%Code%\" \"%ErrorCode%\""});
  auto& driver = Make();
  // 1 means the setup ends; global script 4 ran after the error box and saw %ErrorCode% as "5".
  EXPECT_EQ(driver.Start(), 1);
  ASSERT_EQ(view_->boxes.size(), 1u);
  EXPECT_EQ(view_->boxes[0].text, "Screen too small");
  EXPECT_EQ(view_->boxes[0].style, ui::MB_OK | ui::MB_ICONERROR);
  EXPECT_EQ(Var(u"%Code%"), "5");
  // Script 4 may keep the setup going.
  package_.globalScripts[4] = setupbuild::ParseScript({"SET \"%CanClose%\" \"0\""});
  auto& again = Make();
  // Script 4 setting %CanClose% to "0" overrides the failure: Start returns false and the first
  // page is shown.
  EXPECT_FALSE(again.Start());
  EXPECT_EQ(Current(), "One");
}

TEST_F(DriverTest, FolderChoiceSetsTheVariableWithoutTrailingBackslash) {
  package_.dialogs = {Page("One")};
  auto& driver = Make();
  ASSERT_FALSE(driver.Start());
  variables_.Set(u"%Dest%", u"C:\\Program Files\\Nowhere\\Deeper\\");
  view_->chosenFolder = u"C:\\Chosen\\";
  Run("CHOOSE_FOLDER \"%Dest%\"");
  // The dialog is offered "C:\\Program Files" rather than the variable's deeper path.
  EXPECT_EQ(view_->folderStart, "C:\\Program Files");
  // The chosen folder is stored with its trailing backslash removed.
  EXPECT_EQ(Var(u"%Dest%"), "C:\\Chosen");
  view_->chosenFolder.reset();  // cancelled: nothing changes
  Run("CHOOSE_FOLDER \"%Dest%\"");
  EXPECT_EQ(Var(u"%Dest%"), "C:\\Chosen");
  (void)driver;
}

TEST_F(DriverTest, DownloadProgressGivesPercentages) {
  package_.dialogs = {Page("One")};
  auto& driver = Make();
  std::vector<int> seen;
  driver.onDownloadProgress = [&seen](int p) { seen.push_back(p); };
  // Percent is done over total times 100: 50 of 200 gives 25; a zero total gives 0 instead of a
  // division by zero; 200 of 200 gives 100.
  driver.DownloadProgress(50, 200, false);
  driver.DownloadProgress(10, 0, false);
  driver.DownloadProgress(200, 200, true);
  EXPECT_EQ(seen, (std::vector<int>{25, 0, 100}));
}

// Command 58 removes an installed product through its uninstall data on the install page,
// sets the result variable, and goes back to the page it was on.
TEST_F(DriverTest, RemoveProductCommandRemovesAnInstalledProduct) {
  namespace reg = platform::registry;
  namespace fs = platform::fs;
  auto& files = desktop_.Files();
  const std::u16string dir = u"C:\\Program Files\\ACME\\Old";
  // The product's folder and file are made on the desktop machine's file system, so removing the
  // product has something to delete.
  ASSERT_TRUE(files.CreateDirectories(dir));
  auto write = [&](const std::u16string& path, const std::string& bytes) {
    auto f = files.Open(path, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write(bytes.data(), bytes.size()));
  };
  write(dir + u"\\old.exe", "old");
  // The uninstall key whose UninstallString names the product's uninst.dat after the uninstaller's
  // own path.
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Old";
  desktop_.Registry().SetValue(reg::Root::LocalMachine, key, reg::WideString(u"DisplayVersion", u"1"));
  desktop_.Registry().SetValue(
      reg::Root::LocalMachine, key,
      reg::WideString(u"UninstallString", u"\"C:\\Windows\\qlnuninst.exe\" \"" + dir + u"\\uninst.dat\""));
  engine::UninstallHeader h;
  h.softwareName = "Old";
  h.companyName = "ACME";
  // The header carries the default text of each message number the uninstall data needs.
  for (int n : engine::UninstallMessageNumbers()) h.messages.push_back(setupbuild::DefaultMessages()[static_cast<std::size_t>(n)]);
  h.beforeScript = setupbuild::ParseScript({R"(SET "%Before%" "ran")"});
  // The log lists the folder, the shared exe and the data file itself, and two log entries below
  // add the key's two values, so removal must clear both files, the folder and the key.
  std::vector<engine::TUninstItem> log = {
      {engine::TUninstItem::kDirectory, "C:\\Program Files\\ACME\\Old", {}, {}},
      {engine::TUninstItem::kSharedFile, "C:\\Program Files\\ACME\\Old\\old.exe", {}, {}},
      {engine::TUninstItem::kCreatedFile, "C:\\Program Files\\ACME\\Old\\uninst.dat", {}, {}}};
  for (const char* name : {"DisplayVersion", "UninstallString"}) {
    engine::TUninstItem v{engine::TUninstItem::kRegistryValue, {}, {}, {}};
    v.reg.root = 2;
    v.reg.key = WideToUtf8(key);
    v.reg.valueName = name;
    log.push_back(v);
  }
  write(dir + u"\\uninst.dat", engine::FormatUninstallData(h, log));

  package_.dialogs = {Page("Welcome"), Page("INSTALL")};
  Make();
  // ShowPage is used instead of Start, so the wizard opens directly on Welcome.
  ASSERT_TRUE(driver_->ShowPage(u"Welcome"));
  Run(R"(REMOVE_PRODUCT "%Removed%" "Old" "ACME")");
  // "2" is what the command stores on this successful removal; the header's before-script ran too.
  EXPECT_EQ(Var(u"%Removed%"), "2");
  EXPECT_EQ(Var(u"%Before%"), "ran");
  EXPECT_FALSE(files.Exists(dir));
  EXPECT_FALSE(desktop_.Registry().KeyExists(reg::Root::LocalMachine, key));
  EXPECT_EQ(Current(), "Welcome");  // back from the install page
  // Three pages shown: Welcome, the install page during the removal, and Welcome again.
  EXPECT_EQ(view_->shown.size(), 3u);
  EXPECT_FALSE(driver_->Busy());
  // Not installed any more: nothing happens, the variable stays.
  variables_.Set(u"%Removed%", u"kept");
  // With the key gone, the product is not found and the variable keeps its value.
  Run(R"(REMOVE_PRODUCT "%Removed%" "Old" "ACME")");
  EXPECT_EQ(Var(u"%Removed%"), "kept");
}

}  // namespace
}  // namespace setup::wizard
