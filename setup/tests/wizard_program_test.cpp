// Whole-program runs of the wizard: an installer built by setupbuild with four pages
// (welcome, licence, folder choice framed by a style page, INSTALL), run unattended on this
// test's fresh desktop machine, writes a line per page and a screenshot of each.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <sstream>

#include "platform/machine/machine.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"

namespace fsys = std::filesystem;
using platform::testing::NewTempDir;
using platform::testing::ProgramOptions;
using platform::testing::ProgramRun;
using platform::testing::RunProgram;
using platform::testing::WriteFileBytes;

namespace {

// Runs setupbuild-built wizards unattended and checks their page order, stderr lines and
// screenshots. kWizard is the base description; each test uses it as is or splices JSON into it at
// a known text anchor. Build writes and builds it, and Run runs it with CESUITE_UNATTENDED and
// CESUITE_SCREENSHOTS. WizardLines, Lines and Shots then read stderr and the screenshot folder.
// Tests that change settings of the shared desktop machine must set them back, because later runs
// read the same machine.
const char* kWizard = R"({
  "product": {"softwareName": "Demo", "companyName": "ACME"},
  "setupFiles": [{"source": "license.txt"}],
  "scripts": {"requirementFailure": ["SET \"%Failed%\" \"%ErrorCode%\""]},
  "dialogs": [
    {"name": "Frame", "kind": 2, "width": 500, "height": 360,
     "controls": [
       {"kind": "shape", "left": 0, "top": 0, "width": 500, "height": 56, "texts": ["0", "16777215", "16777215"]},
       {"kind": "label", "left": 16, "top": 10, "width": 460, "height": 36, "texts": ["Choose a folder", "DejaVu Sans|12|0|1|0|", "1"]},
       {"kind": "line", "left": 0, "top": 56, "width": 500, "height": 4},
       {"kind": "contentArea", "left": 0, "top": 60, "width": 500, "height": 244},
       {"kind": "line", "left": 0, "top": 306, "width": 500, "height": 4},
       {"kind": "button", "left": 230, "top": 320, "width": 80, "height": 26, "texts": ["< &Back", "", "0", "", "back"], "script": ["PREVIOUS_DIALOG"]},
       {"kind": "button", "left": 315, "top": 320, "width": 80, "height": 26, "texts": ["&Next >", "", "2", "", "next"], "script": ["NEXT_DIALOG"]},
       {"kind": "button", "left": 405, "top": 320, "width": 80, "height": 26, "texts": ["Cancel", "", "1", "", "cancel"], "script": ["CLOSE_WIZARD"]}
     ]},
    {"name": "Welcome", "title": "%SoftwareName% Setup", "width": 500, "height": 360,
     "font": {"face": "DejaVu Serif", "size": 10},
     "controls": [
       {"kind": "shape", "left": 0, "top": 0, "width": 160, "height": 304, "texts": ["0", "8388608", "8388608"]},
       {"kind": "label", "left": 176, "top": 16, "width": 300, "height": 60, "texts": ["Welcome to the %SoftwareName% Setup Wizard", "DejaVu Sans|14|0|1|0|", "1"]},
       {"kind": "label", "left": 176, "top": 90, "width": 300, "height": 80, "texts": ["This wizard installs %SoftwareName% of %CompanyName% on your computer. Click Next to continue."]},
       {"kind": "checkbox", "variable": "%Shortcut%", "left": 176, "top": 190, "width": 300, "height": 22, "texts": ["Create a shortcut on the desktop", "", "Yes", "Yes", "No"]},
       {"kind": "line", "left": 0, "top": 306, "width": 500, "height": 4},
       {"kind": "button", "left": 315, "top": 320, "width": 80, "height": 26, "texts": ["&Next >", "", "2"], "script": ["NEXT_DIALOG"]},
       {"kind": "button", "left": 405, "top": 320, "width": 80, "height": 26, "texts": ["Cancel", "", "1"], "script": ["CLOSE_WIZARD"]}
     ]},
    {"name": "Licence", "title": "%SoftwareName% Setup - Licence", "width": 500, "height": 360,
     "controls": [
       {"kind": "label", "left": 16, "top": 12, "width": 460, "height": 20, "texts": ["Please read the licence agreement.", "DejaVu Sans|10|0|1|0|"]},
       {"kind": "list", "subKind": 1, "left": 16, "top": 40, "width": 468, "height": 180, "texts": ["", "%TempSetupDir%\\license.txt"]},
       {"kind": "radio", "variable": "%Accept%", "left": 16, "top": 230, "width": 300, "height": 22, "texts": ["I &accept the agreement", "", "1", "yes"]},
       {"kind": "radio", "variable": "%Accept%", "left": 16, "top": 256, "width": 300, "height": 22, "texts": ["I do &not accept the agreement", "", "0", "no"]},
       {"kind": "line", "left": 0, "top": 306, "width": 500, "height": 4},
       {"kind": "button", "left": 230, "top": 320, "width": 80, "height": 26, "texts": ["< &Back", "", "0"], "script": ["PREVIOUS_DIALOG"]},
       {"kind": "button", "left": 315, "top": 320, "width": 80, "height": 26, "texts": ["&Next >", "", "2"], "script": ["NEXT_DIALOG WHEN \"%Accept%=yes|\""]},
       {"kind": "button", "left": 405, "top": 320, "width": 80, "height": 26, "texts": ["Cancel", "", "1"], "script": ["CLOSE_WIZARD"]}
     ]},
    {"name": "Folder", "title": "%SoftwareName% Setup - Folder", "width": 500, "height": 360, "style": "Frame",
     "controls": [
       {"kind": "label", "left": 16, "top": 16, "width": 460, "height": 40, "texts": ["Setup will install %SoftwareName% into the following folder."]},
       {"kind": "edit", "variable": "%InstallDir%", "left": 16, "top": 64, "width": 360, "height": 24, "texts": [""]},
       {"kind": "button", "left": 384, "top": 63, "width": 96, "height": 26, "texts": ["B&rowse...", "", "0"], "script": ["STORE_CONTROLS", "CHOOSE_FOLDER \"%InstallDir%\"", "RELOAD_CONTROLS"]},
       {"kind": "combo", "variable": "%Edition%", "left": 16, "top": 110, "width": 200, "height": 24, "texts": ["", "1", "Full|Compact|Custom|", "Compact"]}
     ]},
    {"name": "INSTALL", "title": "%SoftwareName% Setup - Installing", "width": 500, "height": 360,
     "controls": [
       {"kind": "label", "left": 16, "top": 16, "width": 460, "height": 24, "texts": ["Installing %SoftwareName% into %InstallDir%"]},
       {"kind": "progress", "left": 16, "top": 60, "width": 468, "height": 20},
       {"kind": "line", "left": 0, "top": 306, "width": 500, "height": 4}
     ],
     "scripts": {"shown": ["INSTALL", "FINISH_WIZARD"]}}
  ]
})";

// Keeps only the lines of text that start with prefix; the tests pass err_ as text with "wizard: "
// or "messagebox: ".
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

class WizardProgramTest : public ::testing::Test {
 protected:
  WizardProgramTest() : dir_(NewTempDir("wizard")) {
    // The file must exist in dir_ because setupFiles lists it and the licence page's list shows
    // %TempSetupDir%\license.txt.
    WriteFileBytes(dir_ / "license.txt", "LICENCE AGREEMENT\n\nSee https://example.org/licence for the full text.\n");
  }

  // Every call overwrites wizard.json and setup-wizard in dir_, so a test that builds several
  // times reuses the same paths.
  fsys::path Build(const std::string& json) {
    WriteFileBytes(dir_ / "wizard.json", json);
    ProgramRun build = RunProgram({SETUPBUILD_EXE, (dir_ / "wizard.json").string(), "-o",
                                   (dir_ / "setup-wizard").string(), "--stub", SETUP_EXE});
    // EXPECT rather than ASSERT: the path is returned even after a failed build, and the following
    // Run fails on it.
    EXPECT_EQ(build.exitCode, 0) << build.err;
    return dir_ / "setup-wizard";
  }

  // Runs the installer unattended with screenshots into dir_/shots; gives the exit code (128
  // and the signal when one ended it) and keeps its stderr in err_.
  int Run(const fsys::path& program) {
    // The folder is not emptied, so screenshots of an earlier run in the same test stay beside the
    // new ones.
    fsys::create_directories(dir_ / "shots");
    ProgramOptions options;
    options.environment = {{"CESUITE_UNATTENDED", "1"}, {"CESUITE_SCREENSHOTS", (dir_ / "shots").string()}};
    ProgramRun run = RunProgram({program.string()}, options);
    err_ = run.err;
    // For example, a run ended by SIGKILL (9) gives 137, so a crash never compares equal to the
    // expected 0 or 1.
    return run.killedBy ? 128 + run.killedBy : run.exitCode;
  }
  std::vector<std::string> WizardLines() { return Lines(err_, "wizard: "); }
  std::vector<std::string> Shots() {
    std::vector<std::string> names;
    // directory_iterator yields no set order; sorting makes the two-digit prefix the order in
    // which windows were shown.
    for (const auto& e : fsys::directory_iterator(dir_ / "shots")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fsys::path dir_;
  std::string err_;  // what the last run wrote to stderr
};

TEST_F(WizardProgramTest, FourPagesRunUnattendedWithAScreenshotOfEach) {
  ASSERT_EQ(Run(Build(kWizard)), 0) << err_;
  EXPECT_EQ(WizardLines(), (std::vector<std::string>{"wizard: Welcome", "wizard: Licence", "wizard: Folder", "wizard: INSTALL"}));
  // One screenshot per shown page, numbered in showing order; the style page Frame gets none of
  // its own.
  ASSERT_EQ(Shots(), (std::vector<std::string>{"01-Welcome.png", "02-Licence.png", "03-Folder.png", "04-INSTALL.png"}));
  // What the pictures show: the page's own size, the navy banner of the welcome page, the
  // white header of the style page framing the folder page, and text drawn on each.
  QImage welcome((dir_ / "shots" / "01-Welcome.png").c_str());
  ASSERT_FALSE(welcome.isNull());
  EXPECT_EQ(welcome.size(), QSize(500, 360));
  // (80, 150) lies inside the welcome page's banner shape, which is 160 wide and 304 high.
  EXPECT_EQ(welcome.pixelColor(80, 150), QColor(0, 0, 128));
  QImage folder((dir_ / "shots" / "03-Folder.png").c_str());
  // (490, 50) lies in the 500 x 56 header shape of Frame, away from the folder page's own
  // controls, so white there shows the style page was drawn round it.
  EXPECT_EQ(folder.pixelColor(490, 50), QColor(255, 255, 255));
  for (const char* name : {"01-Welcome.png", "02-Licence.png", "03-Folder.png", "04-INSTALL.png"}) {
    QImage shot((dir_ / "shots" / name).c_str());
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y) {
      // Counting starts at x = 180, right of the welcome banner, so the banner's dark pixels do
      // not pass for text; a grey level under 80 counts as dark.
      for (int x = 180; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 80;
    }
    EXPECT_GT(dark, 200) << name << ": no text drawn";
  }
  // The page values went into their variables as the pages were left: nothing to see from
  // outside yet, but the desktop keeps no restart request.
  EXPECT_EQ(platform::machine::Machine::Desktop().Setting("restart-requested"), "");
}

TEST_F(WizardProgramTest, TheFolderChoiceShowsTheDirectoryWindowOverTheDesktopsFolders) {
  // The splice goes right after the folder page's style entry, so the shown script belongs to the
  // folder page.
  std::string json = kWizard;
  // The folder page offers a folder below Program Files that does not exist yet: the
  // directory window starts at its nearest existing parent, and OK puts that in the box.
  const std::string style = R"("style": "Frame",)";
  // A length of 0 makes replace an insertion at that position.
  json.replace(json.find(style) + style.size(), 0,
               R"( "scripts": {"shown": ["SET \"%InstallDir%\" \"%ProgramFilesDir%\\Folder Choice\\Demo\"", "CHOOSE_FOLDER \"%InstallDir%\"", "RELOAD_CONTROLS"]},)");
  ASSERT_EQ(Run(Build(json)), 0) << err_;
  EXPECT_EQ(WizardLines(), (std::vector<std::string>{"wizard: Welcome", "wizard: Licence", "wizard: Folder", "wizard: INSTALL"}));
  auto boxes = Lines(err_, "messagebox: ");
  // The directory window reports itself as a single message-box line titled Directory Selection
  // with the folder it opened at. Program Files\Folder Choice\Demo does not exist, so that folder
  // is C:\Program Files.
  ASSERT_EQ(boxes.size(), 1u) << err_;
  EXPECT_EQ(boxes[0], "messagebox: Directory Selection\tC:\\Program Files");
  // The directory window gets its own screenshot between the folder page and INSTALL, which moves
  // INSTALL to 05.
  ASSERT_EQ(Shots(), (std::vector<std::string>{"01-Welcome.png", "02-Licence.png", "03-Folder.png",
                                               "04-TfrmDirectorySel.png", "05-INSTALL.png"}));
  QImage window((dir_ / "shots" / "04-TfrmDirectorySel.png").c_str());
  // The directory window keeps its own size rather than the pages' 500 x 360.
  EXPECT_EQ(window.size(), QSize(281, 277));
}

TEST_F(WizardProgramTest, ASecondaryPageShowsOverTheWizardAndKeepsItsValues) {
  std::string json = kWizard;
  // The welcome page's shown script opens a secondary page; its OK (the default button)
  // closes it, and the page's check box is stored in %Extras% when it closes.
  const std::string font = R"("font": {"face": "DejaVu Serif", "size": 10},)";
  // Inserted after the welcome page's font entry, so the shown script belongs to the welcome page.
  json.replace(json.find(font) + font.size(), 0,
               R"( "scripts": {"shown": ["SHOW_SECONDARY_DIALOG \"Options\"", "MESSAGE \"Extras: %Extras%\""]},)");
  const std::string end = "\n  ]\n}";
  // rfind finds the last "]" and "}", so the Options page becomes the last entry of dialogs; the
  // leading comma separates it from INSTALL.
  json.replace(json.rfind(end), 0, R"(,
    {"name": "Options", "title": "%SoftwareName% Options", "width": 320, "height": 160,
     "controls": [
       {"kind": "label", "left": 12, "top": 12, "width": 296, "height": 20, "texts": ["Choose the parts of %SoftwareName%:"]},
       {"kind": "checkbox", "variable": "%Extras%", "left": 12, "top": 44, "width": 296, "height": 22, "texts": ["Extras and samples", "", "1", "1", "0"]},
       {"kind": "radio", "variable": "%Size%", "left": 12, "top": 72, "width": 140, "height": 22, "texts": ["Small", "", "0", "small"]},
       {"kind": "radio", "variable": "%Size%", "left": 160, "top": 72, "width": 140, "height": 22, "texts": ["Large", "", "1", "large"]},
       {"kind": "button", "left": 228, "top": 120, "width": 80, "height": 26, "texts": ["OK", "", "2"], "script": ["CLOSE_WIZARD"]}
     ]})");
  ASSERT_EQ(Run(Build(json)), 0) << err_;
  // Options comes between Welcome and Licence: SHOW_SECONDARY_DIALOG runs in the welcome page's
  // shown script and returns only after Options closes.
  EXPECT_EQ(WizardLines(), (std::vector<std::string>{"wizard: Welcome", "wizard: Options", "wizard: Licence",
                                                      "wizard: Folder", "wizard: INSTALL"}));
  auto boxes = Lines(err_, "messagebox: ");
  ASSERT_EQ(boxes.size(), 1u) << err_;
  // The check box's value was stored in %Extras% when OK closed the page, before MESSAGE expanded
  // it.
  EXPECT_NE(boxes[0].find("Extras: 1"), std::string::npos) << boxes[0];
  ASSERT_EQ(Shots(), (std::vector<std::string>{"01-Welcome.png", "02-Options.png", "03-Licence.png", "04-Folder.png",
                                               "05-INSTALL.png"}));
  QImage options((dir_ / "shots" / "02-Options.png").c_str());
  EXPECT_EQ(options.size(), QSize(320, 160));
}

TEST_F(WizardProgramTest, CheckBoxesAndRadioButtonsShowThePictureBehindThem) {
  // An orange picture under a check box and a radio button of the welcome page: their text
  // stands on the picture, with no rectangle of another colour behind it.
  QImage picture(64, 64, QImage::Format_RGB32);
  // A solid colour, so any pixel of another colour in the sampled area shows something drawn by
  // the control over the picture.
  picture.fill(QColor(255, 160, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString((dir_ / "orange.png").string())));
  std::string json = kWizard;
  // The picture is added as a setup file before license.txt, so the image control can name it.
  json.replace(json.find(R"({"source": "license.txt"})"), 0, R"({"source": "orange.png"}, )");
  const std::string checkbox = R"({"kind": "checkbox", "variable": "%Shortcut%")";
  // The image goes before the check box in the control list and spans 170 to 490 across and 180 to
  // 260 down. It thus lies under both the check box at top 190 and the new radio button at top
  // 224.
  json.replace(json.find(checkbox), 0,
               R"({"kind": "image", "left": 170, "top": 180, "width": 320, "height": 80, "texts": ["orange.png", "1"]},
       {"kind": "radio", "variable": "%Where%", "left": 176, "top": 224, "width": 300, "height": 22, "texts": ["For all users", "", "1", "all"]},
       )");
  ASSERT_EQ(Run(Build(json)), 0) << err_;
  QImage welcome((dir_ / "shots" / "01-Welcome.png").c_str());
  ASSERT_FALSE(welcome.isNull());
  const QColor orange(255, 160, 0);
  // Both controls are 300 wide and 22 high; their text ends well before their right edge.
  for (int top : {190, 224}) {
    int onPicture = 0, total = 0;
    for (int y = top; y < top + 22; ++y) {
      // Columns 426 to 475 lie inside each 300-wide control but right of its text, and still on
      // the picture, which reaches 490; every pixel there must stay orange.
      for (int x = 176 + 250; x < 176 + 300; ++x, ++total) onPicture += welcome.pixelColor(x, y) == orange;
    }
    EXPECT_EQ(onPicture, total) << "behind the control at " << top;
    // The text itself is drawn: dark pixels over the picture.
    int dark = 0;
    for (int y = top; y < top + 22; ++y) {
      // Columns 196 to 295 hold the start of the captions; more than 20 dark pixels there mean the
      // text was painted onto the picture.
      for (int x = 176 + 20; x < 176 + 120; ++x) dark += qGray(welcome.pixel(x, y)) < 80;
    }
    EXPECT_GT(dark, 20) << "text of the control at " << top;
  }
}

TEST_F(WizardProgramTest, ScreenAndMemoryVariablesFollowTheDesktopsSettings) {
  std::string json = kWizard;
  const std::string font = R"("font": {"face": "DejaVu Serif", "size": 10},)";
  json.replace(json.find(font) + font.size(), 0,
               R"( "scripts": {"shown": ["MESSAGE \"%ScreenWidth%x%ScreenHeight%x%ColorDepth% %RAMMemory%\""]},)");
  auto& desktop = platform::machine::Machine::Desktop();
  // These settings of the shared desktop machine are what the installer reports in the screen and
  // memory variables.
  desktop.SetSetting("screen-width", "1152");
  desktop.SetSetting("screen-height", "864");
  desktop.SetSetting("color-depth", "16");
  desktop.SetSetting("memory", "256");
  const int code = Run(Build(json));
  // Reset before any ASSERT, so a failing check cannot leave these values for later tests.
  for (const char* key : {"screen-width", "screen-height", "color-depth", "memory"}) desktop.SetSetting(key, "");
  ASSERT_EQ(code, 0) << err_;
  auto boxes = Lines(err_, "messagebox: ");
  ASSERT_EQ(boxes.size(), 1u) << err_;
  // The four variables expand as width x height x depth, then memory after a space.
  EXPECT_NE(boxes[0].find("1152x864x16 256"), std::string::npos) << boxes[0];
}

TEST_F(WizardProgramTest, APageWithoutDefaultButtonEndsTheUnattendedRun) {
  std::string json = kWizard;
  // The licence page's Next is an ordinary button: nothing is pressed there.
  const std::string next = R"("texts": ["&Next >", "", "2"], "script": ["NEXT_DIALOG WHEN)";
  // The anchor includes NEXT_DIALOG WHEN, which only the licence page's Next has, so only that
  // button loses its 2.
  json.replace(json.find(next), next.size(), R"("texts": ["&Next >", "", "0"], "script": ["NEXT_DIALOG WHEN)");
  // With no default button the unattended run stops at the licence page with exit code 1 and a
  // wizard line naming the page.
  EXPECT_EQ(Run(Build(json)), 1);
  EXPECT_EQ(WizardLines(), (std::vector<std::string>{"wizard: Welcome", "wizard: Licence",
                                                      "wizard: page Licence has no default button"}));
}

TEST_F(WizardProgramTest, ARequirementFailsThroughAMachineSetting) {
  std::string json = kWizard;
  // The requirements go in at the top level, before setupFiles.
  json.replace(json.find(R"("setupFiles")"), 0, R"("requirements": {"screenSize": 5, "colorDepth": 16}, )");
  auto& desktop = platform::machine::Machine::Desktop();
  struct Case {
    const char* key;
    const char* value;
    const char* message;
  } cases[] = {{"screen-width", "800", "Demo needs more screen size."},
               {"color-depth", "8", "Demo needs more color resolution."}};
  // Each case first sets all three values to ones that pass, then lowers one, so only that
  // requirement fails.
  for (const auto& c : cases) {
    desktop.SetSetting("screen-width", "1024");
    desktop.SetSetting("screen-height", "768");
    desktop.SetSetting("color-depth", "24");
    desktop.SetSetting(c.key, c.value);
    EXPECT_EQ(Run(Build(json)), 1) << c.key;
    // No wizard line: the failed requirement ends the run before any page shows, leaving exit code
    // 1 and one message box with the requirement's text.
    EXPECT_TRUE(WizardLines().empty()) << c.key;
    auto boxes = Lines(err_, "messagebox: ");
    ASSERT_EQ(boxes.size(), 1u) << c.key;
    EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
  }
}

TEST_F(WizardProgramTest, TheBackgroundWindowShowsItsGradientAndItemsBehindTheMainWindow) {
  std::string json = kWizard;
  // The background window is shown before the wizard pages, so its screenshot is numbered 01 and
  // every page moves up by one.
  json.replace(json.find(R"("setupFiles")"), 0,
               R"("flags": {"backgroundWindow": 1},
                  "appearance": {"windowTitle": "%SoftwareName% Setup", "color": 8388608, "gradientColor": 0, "windowMode": 2},
                  "backgroundItems": [{"kind": "text", "text": "%SoftwareName% %CompanyName%",
                                       "font": {"face": "DejaVu Sans", "size": 28, "color": 16777215, "style": 1}}],
                  )");
  ASSERT_EQ(Run(Build(json)), 0) << err_;
  ASSERT_EQ(Shots(), (std::vector<std::string>{"01-Background.png", "02-Welcome.png", "03-Licence.png", "04-Folder.png",
                                                "05-INSTALL.png"}));
  QImage back((dir_ / "shots" / "01-Background.png").c_str());
  ASSERT_FALSE(back.isNull());
  // Navy at the top, black at the bottom, darker from band to band.
  const QColor top = back.pixelColor(back.width() - 2, 1), bottom = back.pixelColor(back.width() - 2, back.height() - 2);
  EXPECT_EQ(top, QColor(0, 0, 128));
  // A little blue is allowed at the bottom, where the gradient's last band may not reach black
  // exactly.
  EXPECT_LE(bottom.blue(), 3);
  // More blue at half height than at the bottom shows the colour falls off downward.
  EXPECT_GT(back.pixelColor(back.width() - 2, back.height() / 2).blue(), bottom.blue());
  // The white text item near the top left.
  int white = 0;
  for (int y = 0; y < 90; ++y) {
    // Counting exact white in the top 90 rows of the left half finds the text item; over 100 such
    // pixels mean it was drawn.
    for (int x = 0; x < back.width() / 2; ++x) white += back.pixelColor(x, y) == QColor(255, 255, 255);
  }
  EXPECT_GT(white, 100);
  // A page over it: the main window's 500 x 360 in the middle, the gradient round it.
  QImage page((dir_ / "shots" / "02-Welcome.png").c_str());
  // A page screenshot covers the whole background window, with the main window drawn over it.
  EXPECT_EQ(page.size(), back.size());
  EXPECT_EQ(page.pixelColor(page.width() - 2, 1), QColor(0, 0, 128));
  const QPoint centre(page.width() / 2, page.height() / 2);
  // The centre minus 170 pixels is x = 80 of the 500-wide main window, inside the welcome banner.
  EXPECT_EQ(page.pixelColor(centre - QPoint(250 - 80, 0)), QColor(0, 0, 128));  // the welcome banner
  // The centre plus 200 pixels is x = 450 of the main window, right of the banner, where the
  // page's face is light.
  EXPECT_GT(qGray(page.pixel(centre + QPoint(200, 0))), 200);  // the page's light face
}

}  // namespace
