// The file prompt: its size text, its three layouts, the four-button form and its answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <cstdlib>

#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/ui/ui.h"
#include "setup/uninstall/file_size.h"
#include "setup/uninstall/msgboxfiles.h"

namespace {

using setup::uninstall::FormatFileSize;
using setup::uninstall::TfrmMsgBoxFiles;

// 1049 bytes are 1.0244 KB, rounded to 102 hundredths, shown "1.02"; 5 TB stay in GB as 5120.
TEST(FormatFileSize, BytesThenUnitsWithAtMostTwoDecimals) {
  struct Case {
    std::uint64_t size;
    char16_t separator;
    std::u16string text;
  } cases[] = {
      {0, u'.', u"0 bytes"},
      {1023, u'.', u"1023 bytes"},
      {1024, u'.', u"1 KB"},
      {1536, u'.', u"1.5 KB"},
      {1536, u',', u"1,5 KB"},
      {1049, u'.', u"1.02 KB"},
      {1048575, u'.', u"1024 KB"},  // 1023.999 KB rounds in its unit
      {1048576, u'.', u"1 MB"},
      {5u * 1024 * 1024 + 256 * 1024, u'.', u"5.25 MB"},
      {3ull * 1024 * 1024 * 1024, u'.', u"3 GB"},
      {5ull * 1024 * 1024 * 1024 * 1024, u'.', u"5120 GB"},  // GB is the largest unit
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFileSize(c.size, c.separator), c.text) << c.size;
}

class MsgBoxFilesTest : public ::testing::Test {
 protected:
  // Each test gets a 1536-byte file on the desktop machine, so the first panel reads 1.5 KB.
  MsgBoxFilesTest() {
    platform::ui::EnsureApplication();
    auto& files = platform::machine::Machine::Desktop().Files();
    (void)files.CreateDirectories(u"C:\\Demo");
    auto file = files.Open(u"C:\\Demo\\data.qqq", platform::fs::GENERIC_WRITE, 0, platform::fs::CREATE_ALWAYS);
    std::string bytes(1536, 'x');
    (void)file->Write(bytes.data(), bytes.size());
  }
};

TEST_F(MsgBoxFilesTest, EachDetailsModeHasItsLayout) {
  struct Case {
    int mode;
    int buttonTop;
    int height;
    bool existent, destination;
  } cases[] = {{0, 64, 133, false, false}, {1, 139, 204, true, false}, {2, 231, 296, true, true}};
  for (const auto& c : cases) {
    TfrmMsgBoxFiles w;
    w.FileDetailsMode = c.mode;
    w.ExistingFile = u"C:\\Demo\\data.qqq";
    w.NewFile = setup::uninstall::FileFacts{2048, 0};
    w.LayoutWindow();
    w.show();
    EXPECT_EQ(w.btnYes->y(), c.buttonTop) << c.mode;
    EXPECT_EQ(w.btnCancel->y(), c.buttonTop) << c.mode;
    EXPECT_EQ(w.height() + 27, c.height) << c.mode;
    EXPECT_EQ(w.lblExistent->isVisible(), c.existent) << c.mode;
    EXPECT_EQ(w.lblFile1->isVisible(), c.existent) << c.mode;
    EXPECT_EQ(w.lblDestination->isVisible(), c.destination) << c.mode;
    EXPECT_EQ(w.lblFile2->isVisible(), c.destination) << c.mode;
    if (c.mode > 0) {
      // Either separator passes, since FileDetailsText uses the desktop machine's decimal
      // separator.
      EXPECT_TRUE(w.lblFile1->text().startsWith("1.5 KB\n") || w.lblFile1->text().startsWith("1,5 KB\n"));
    }
    if (c.mode > 1) {
      // The new file's 2048 bytes show as "2 KB".
      EXPECT_TRUE(w.lblFile2->text().startsWith("2 KB\n"));
    }
    if (const char* dir = std::getenv("CESUITE_SCREENSHOTS")) {
      w.grab().save(QString(dir) + "/TfrmMsgBoxFiles-mode" + QString::number(c.mode) + ".png");
    }
  }
}

// A file type without an icon in the theme: no images, and the texts start at the icon's place.
TEST_F(MsgBoxFilesTest, AFileWithoutAnIconShowsItsTextAtTheIconsPlace) {
  TfrmMsgBoxFiles w;
  w.FileDetailsMode = 2;
  w.ExistingFile = u"C:\\Demo\\data.qqq";
  w.LayoutWindow();
  w.show();
  // With a theme icon the labels keep their places, so the geometry checks can't apply.
  if (w.imgFile1->isVisible()) GTEST_SKIP() << "the icon theme has an icon for this file type";
  EXPECT_FALSE(w.imgFile2->isVisible());
  EXPECT_EQ(w.lblFile1->geometry(), QRect(76, 88, 329, 32));
  EXPECT_EQ(w.lblFile2->geometry(), QRect(76, 164, 329, 32));
}

TEST_F(MsgBoxFilesTest, TheRemovalFormHasFourButtonsMovedLeft) {
  TfrmMsgBoxFiles w;
  w.FileDetailsMode = 1;
  w.FourButtons = true;
  w.ExistingFile = u"C:\\Demo\\data.qqq";
  w.LayoutWindow();
  w.show();
  EXPECT_FALSE(w.btnCancel->isVisible());
  EXPECT_EQ(w.btnYes->x(), 51);
  EXPECT_EQ(w.btnYesToAll->x(), 131);
  EXPECT_EQ(w.btnNo->x(), 211);
  EXPECT_EQ(w.btnNoToAll->x(), 291);
  // No stays the default button in the removal form.
  EXPECT_TRUE(w.btnNo->isDefault());
}

class AttendedPrompt : public MsgBoxFilesTest {
 protected:
  // Attended mode makes Ask run its modal loop; the destructor sets unattended back on for the
  // tests that follow.
  AttendedPrompt() { setenv("CESUITE_UNATTENDED", "0", 1); }
  ~AttendedPrompt() override { setenv("CESUITE_UNATTENDED", "1", 1); }
};

TEST_F(AttendedPrompt, ButtonsAnswerTheirNumbersAndClosingAnswersCancel) {
  struct Case {
    const char* button;  // empty: the window is closed
    bool fourButtons;
    int answer;
  } cases[] = {{"btnYes", false, 6},    {"btnYesToAll", false, 10}, {"btnNo", false, 7}, {"btnNoToAll", true, 9},
               {"btnCancel", false, 2}, {"", false, 2},             {"", true, 2}};
  for (const auto& c : cases) {
    TfrmMsgBoxFiles w;
    w.FileDetailsMode = 1;
    w.FourButtons = c.fourButtons;
    w.ExistingFile = u"C:\\Demo\\data.qqq";
    w.LayoutWindow();
    const QString name = c.button;
    // A zero timer fires once exec() is running, so the click or close happens inside the modal
    // loop; the name is captured by value.
    QTimer::singleShot(0, &w, [&w, name] {
      if (name.isEmpty()) {
        w.close();
      } else {
        w.findChild<QPushButton*>(name)->click();
      }
    });
    // Yes 6, Yes To All 10, No 7, No To All 9 and Cancel 2; closing the window emits rejected, so
    // it also yields 2 in either form.
    EXPECT_EQ(w.Ask(u"Setup"), c.answer) << c.button;
  }
}

// Unattended, the prompt never waits: it answers No and writes a messagebox line with caption, tab
// and question to stderr.
TEST_F(MsgBoxFilesTest, UnattendedThePromptAnswersNo) {
  ::testing::internal::CaptureStderr();
  const int answer = setup::uninstall::AskFileRemoval(nullptr, u"Demo Setup", u"C:\\Demo\\data.qqq is a shared file.",
                                                      {u"Yes", u"Yes To All", u"No", u"No To All"}, u"Existent File",
                                                      u"C:\\Demo\\data.qqq");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, setup::uninstall::kAnswerNo);
  EXPECT_NE(err.find("messagebox: Demo Setup\tC:\\Demo\\data.qqq is a shared file."), std::string::npos) << err;
}

}  // namespace
