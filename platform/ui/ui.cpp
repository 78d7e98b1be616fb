/*
 * Maps the system's message-box style numbers onto Qt. ButtonsOf picks the button set from the low
 * four bits, and DefaultAnswer indexes that set by the default-button bits. MessageBox either
 * writes the unattended line to stderr and returns that default, or builds a modal QMessageBox
 * from the same button list. The application title lives in a function-local static.
 * EnsureApplication creates a process-lifetime QApplication on first need, and the title, event
 * and cursor functions check that an application exists before touching Qt.
 */
#include "platform/ui/ui.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/text/text.h"

namespace platform::ui {

namespace {

std::u16string& TitleStore() {
  static std::u16string title;
  return title;
}

// Unknown button-set values fall, like MB_OK, to the single OK button.
std::vector<int> ButtonsOf(unsigned style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

QMessageBox::StandardButton StandardButtonOf(int answer) {
  switch (answer) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}

QMessageBox::Icon IconOf(unsigned style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QString ToQString(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

bool Unattended() {
  const char* v = std::getenv("CESUITE_UNATTENDED");
  return v && std::string(v) == "1";
}

int DefaultAnswer(unsigned style) {
  auto buttons = ButtonsOf(style);
  // The default-button field sits in bits 8 to 11, so MB_DEFBUTTON2 (0x100) shifts to index 1 and
  // MB_YESNO | MB_DEFBUTTON2 answers IDNO.
  std::size_t index = (style & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

std::string UnattendedLine(std::u16string_view caption, std::u16string_view text) {
  std::string out = "messagebox: " + text::WideToUtf8(caption) + "\t";
  std::string body = text::WideToUtf8(text);
  // CR LF, a lone CR and a lone LF each become backslash-n. For "a\r\nb" the CR is skipped and the
  // LF writes one "\n".
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r') {
      if (i + 1 < body.size() && body[i + 1] == '\n') continue;  // CR LF is one line break
      out += "\\n";
    } else if (body[i] == '\n') {
      out += "\\n";
    } else {
      out += body[i];
    }
  }
  return out;
}

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  // With no display variable Qt could not open a platform, so the offscreen one is chosen; an
  // explicit QT_QPA_PLATFORM is left alone.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  // QApplication keeps references to argc and argv, so they are statics that outlive this call.
  static int argc = 1;
  static char name[] = "cesuite";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // lives for the whole process
  (void)app;
}

int MessageBox(void* owner, std::u16string_view text, std::u16string_view caption, unsigned style) {
  if (Unattended()) {
    std::string line = UnattendedLine(caption, text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return DefaultAnswer(style);
  }
  EnsureApplication();
  QWidget* parent = owner ? static_cast<QWidget*>(owner) : QApplication::activeWindow();
  QMessageBox box(IconOf(style), ToQString(caption), ToQString(text), QMessageBox::NoButton, parent);
  auto buttons = ButtonsOf(style);
  for (int answer : buttons) box.addButton(StandardButtonOf(answer));
  box.setDefaultButton(StandardButtonOf(DefaultAnswer(style)));
  bool hasCancel = false;
  for (int answer : buttons) hasCancel = hasCancel || answer == IDCANCEL;
  if (hasCancel) box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // A null clicked button means the box ended without a button, so the answer falls back to Cancel
  // where the set has one, else to the default.
  if (!clicked) return hasCancel ? IDCANCEL : DefaultAnswer(style);
  for (int answer : buttons) {
    if (box.button(StandardButtonOf(answer)) == clicked) return answer;
  }
  return DefaultAnswer(style);
}

void SetApplicationTitle(std::u16string_view title) {
  TitleStore() = std::u16string(title);
  // Without an application object only the stored title changes.
  if (QCoreApplication::instance()) QGuiApplication::setApplicationDisplayName(ToQString(title));
}

std::u16string ApplicationTitle() { return TitleStore(); }

void ProcessPendingEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

WaitCursor::WaitCursor() {
  // qobject_cast yields null both with no application and with a non-GUI core application, and in
  // either case the cursor is left alone.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
}

}  // namespace platform::ui
