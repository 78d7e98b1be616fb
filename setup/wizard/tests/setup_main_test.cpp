// TfrmSetupMain as a person meets it: Next, Back and Cancel clicked on a three-page wizard,
// the cancel question answered No and then Yes (a picture of it is saved), and DOWNLOAD's
// progress shown on the page's progress bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/engine/interpreter.h"
#include "setup/wizard/driver.h"
#include "setup/wizard/setup_main.h"
#include "tools/setupbuild/script_source.h"

namespace setup::wizard {
namespace {

namespace fsys = std::filesystem;

package::TSetupControl Control(std::uint8_t kind, std::vector<std::string> texts, std::vector<std::string> script = {},
                               int left = 0) {
  package::TSetupControl c;
  // Places the control at the given left position on a row at top 250, 80 by 26 pixels. The script
  // lines are parsed into the control's script.
  c.kind = kind;
  c.left = static_cast<std::uint32_t>(left);
  c.top = 250;
  c.width = 80;
  c.height = 26;
  for (std::size_t i = 0; i < texts.size(); ++i) c.texts[i] = texts[i];
  c.script = setupbuild::ParseScript(script);
  return c;
}

package::TSetupDialog Page(std::string name, std::vector<package::TSetupControl> controls) {
  package::TSetupDialog d;
  d.name = std::move(name);
  // Each page's title is its name, and every page is 400 by 300.
  d.title = d.name;
  d.width = 400;
  d.height = 300;
  d.controls = std::move(controls);
  return d;
}

class SetupMainTest : public ::testing::Test {
 protected:
  // The process-wide desktop machine is used, and text runs through code page 65001, which is
  // UTF-8.
  SetupMainTest() : desktop_(platform::machine::Machine::Desktop()), variables_(desktop_, 65001) {
    platform::ui::EnsureApplication();
    ::unsetenv("CESUITE_UNATTENDED");
    // Screenshots go to a new folder for each process; the test reads it back after the run.
    shots_ = fsys::temp_directory_path() / ("setup-main-" + std::to_string(::getpid()));
    fsys::remove_all(shots_);
    ::setenv("CESUITE_SCREENSHOTS", shots_.c_str(), 1);
    // One set of button records is reused on every page. Each button runs a single script command:
    // NEXT_DIALOG, PREVIOUS_DIALOG or CLOSE_WIZARD.
    const auto next = Control(3, {"Next >", "", "2", "", "next"}, {"NEXT_DIALOG"}, 220);
    const auto back = Control(3, {"< Back", "", "0", "", "back"}, {"PREVIOUS_DIALOG"}, 130);
    const auto cancel = Control(3, {"Cancel", "", "1", "", "cancel"}, {"CLOSE_WIZARD"}, 310);
    auto progress = Control(14, {});
    progress.top = 100;
    progress.width = 300;
    progress.height = 20;
    // Only the Options page has the progress bar (kind 14).
    package_.dialogs = {Page("Welcome", {next, cancel}), Page("Options", {back, next, cancel, progress}),
                        Page("Ready", {back, next, cancel})};
    package_.properties.softwareName = "Demo";
    variables_.SetProductNames(u"Demo", u"ACME");
    variables_.InitEngineVariables(package_);
    interpreter_ = std::make_unique<engine::ScriptInterpreter>(desktop_, variables_, package_, 65001);
    window_ = std::make_unique<TfrmSetupMain>(package_, variables_, desktop_, 65001, u"C:\\Temp");
    WizardContext context;
    context.package = &package_;
    context.variables = &variables_;
    context.interpreter = interpreter_.get();
    context.desktop = &desktop_;
    context.message = [](int n) { return n == 7 ? std::u16string(u"Do you want to quit Demo Setup?") : std::u16string(); };
    context.host = {0, true, 0, 1024, 768, 32, 4000, false};
    // The driver is made over the window. It is then given to the window, for its clicks, and to
    // the interpreter, for the page commands its scripts run.
    driver_ = std::make_unique<WizardDriver>(std::move(context), *window_);
    window_->SetDriver(driver_.get());
    interpreter_->SetWizard(driver_.get());
  }
  ~SetupMainTest() override {
    // driver_ is declared last, so it is destroyed before interpreter_. The interpreter is
    // therefore made to let go of it first.
    interpreter_->SetWizard(nullptr);
    ::unsetenv("CESUITE_SCREENSHOTS");
    fsys::remove_all(shots_);
  }
  QPushButton* Button(const char* caption) {
    // Searches only the current page's container, by caption, and returns null if no button
    // matches.
    for (auto* b : window_->PageContainer(driver_->CurrentPage())->findChildren<QPushButton*>()) {
      if (b->text() == caption) return b;
    }
    return nullptr;
  }
  std::string Current() { return platform::text::WideToUtf8(driver_->CurrentPageName()); }
  // Answers the question box that the next click raises, after saving a picture of it.
  void AnswerNextQuestion(QMessageBox::StandardButton answer) {
    // A zero-delay timer fires once events are processed again. That happens inside the message
    // box's own loop, started by the following click, so the box is then the active modal widget.
    QTimer::singleShot(0, [this, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      questions_.push_back(box->text().toStdString());
      SaveScreenshot(box->grab(), u"CancelQuestion");
      box->button(answer)->click();
    });
  }

  platform::machine::Machine& desktop_;
  package::Package package_;
  engine::SetupVariables variables_;
  std::unique_ptr<engine::ScriptInterpreter> interpreter_;
  std::unique_ptr<TfrmSetupMain> window_;
  std::unique_ptr<WizardDriver> driver_;
  fsys::path shots_;
  std::vector<std::string> questions_;
};

TEST_F(SetupMainTest, NextBackAndCancelAsAPersonClicksThem) {
  // Start gives back nothing when the wizard starts, and only then are the pages checked.
  ASSERT_FALSE(driver_->Start());
  EXPECT_EQ(Current(), "Welcome");
  Button("Next >")->click();
  EXPECT_EQ(Current(), "Options");
  Button("< Back")->click();
  EXPECT_EQ(Current(), "Welcome");
  Button("Next >")->click();
  // Cancel asks message 7 on a page that is not the last; No keeps the wizard.
  AnswerNextQuestion(QMessageBox::No);
  Button("Cancel")->click();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Do you want to quit Demo Setup?");
  EXPECT_FALSE(window_->Ended());
  EXPECT_EQ(Current(), "Options");
  // Yes ends the run.
  AnswerNextQuestion(QMessageBox::Yes);
  Button("Cancel")->click();
  EXPECT_EQ(questions_.size(), 2u);
  EXPECT_TRUE(window_->Ended());
  // A confirmed cancel ends the run with exit code 0.
  EXPECT_EQ(window_->ExitCode(), 0);
  // The pictures, in order (their numbers count the pictures of the process): the pages as
  // shown, and the question each time it was asked.
  std::vector<std::string> files, names;
  for (const auto& e : fsys::directory_iterator(shots_)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  // Each file name is its picture number, a hyphen and the page or question name. The part after
  // the first hyphen is kept.
  for (const auto& f : files) names.push_back(f.substr(f.find('-') + 1));
  EXPECT_EQ(names, (std::vector<std::string>{"Welcome.png", "Options.png", "Welcome.png", "Options.png",
                                             "CancelQuestion.png", "CancelQuestion.png"}));
}

TEST_F(SetupMainTest, DownloadProgressMovesThePagesProgressBar) {
  ASSERT_FALSE(driver_->Start());
  Button("Next >")->click();
  ASSERT_EQ(Current(), "Options");
  auto* bar = window_->PageContainer(driver_->CurrentPage())->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 0);
  // One of four parts done moves the bar to 25 percent; four of four moves it to 100.
  driver_->DownloadProgress(1, 4, false);
  EXPECT_EQ(bar->value(), 25);
  driver_->DownloadProgress(4, 4, true);
  EXPECT_EQ(bar->value(), 100);
}

}  // namespace
}  // namespace setup::wizard
