/*
 * Tests the message box in both modes. Unattended, the answer is the style's default button and
 * one report line goes to stderr. Shown, a zero-delay timer presses keys or clicks on the modal
 * box while MessageBox waits in it. The interactive helper clears the unattended variable around
 * each call and sets it back to "1" afterwards.
 */
#include "platform/ui/ui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "platform/testing/testing.h"

using namespace platform::ui;

namespace {

TEST(MessageBoxUnattended, AnswersWithTheDefaultButtonAndReportsOneLine) {
  ASSERT_TRUE(Unattended());  // the test environment sets CESUITE_UNATTENDED=1
  struct Case {
    unsigned style;
    int answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, IDOK},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},  // no third button: the first is default
      {MB_YESNO | MB_ICONQUESTION, IDYES},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    int answer = MessageBox(nullptr, u"Line one\r\nLine two\nthree", u"Caption é", c.style);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer) << std::hex << c.style;
    // Both the CR LF pair and the lone LF become the two characters backslash-n, and the caption's
    // é passes through as UTF-8.
    EXPECT_EQ(err, "messagebox: Caption é\tLine one\\nLine two\\nthree\n");
  }
}

// Runs `act` on the message box once it is shown, then returns what MessageBox answered.
int AnswerInteractively(unsigned style, const std::function<void(QMessageBox*)>& act, QImage* shot = nullptr) {
  unsetenv("CESUITE_UNATTENDED");
  EnsureApplication();
  // The timer fires once the event loop of box.exec() inside MessageBox is running, so the active
  // modal widget is then the box.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    if (shot) *shot = box->grab().toImage();
    act(box);
  });
  int answer = MessageBox(nullptr, u"Overwrite the file?", u"Question", style);
  setenv("CESUITE_UNATTENDED", "1", 1);
  return answer;
}

TEST(MessageBoxShown, ReturnsTheButtonPressedAndHonoursDefaultAndEscape) {
  QImage shot;
  // With MB_DEFBUTTON2 the default is No, so Return yields IDNO.
  int enter = AnswerInteractively(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, [](QMessageBox* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
  }, &shot);
  EXPECT_EQ(enter, IDNO);
  EXPECT_FALSE(shot.isNull());
  shot.save(QString::fromStdString((platform::testing::ScratchDir() / "messagebox.png").string()));
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS")) shot.save(QString(dir) + "/messagebox.png");

  // Escape maps to IDCANCEL because the set has Cancel, which MessageBox makes the escape button.
  int escape = AnswerInteractively(MB_OKCANCEL, [](QMessageBox* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
  });
  EXPECT_EQ(escape, IDCANCEL);

  int click = AnswerInteractively(MB_ABORTRETRYIGNORE | MB_ICONERROR, [](QMessageBox* box) {
    box->button(QMessageBox::Ignore)->click();
  });
  EXPECT_EQ(click, IDIGNORE);
}

TEST(ApplicationTitle, IsKept) {
  SetApplicationTitle(u"Setup – Ünïcode");
  EXPECT_EQ(ApplicationTitle(), u"Setup – Ünïcode");
}

}  // namespace
