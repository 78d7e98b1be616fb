/*
 * Implements the uninstaller's one dialog, whose widgets sit in a fixed-size vertical layout and
 * are shown or hidden as it moves through its stages. Ask shows the question with yes and no;
 * StartProgress swaps them for a progress bar; Finish adds the close button and, if AddNotDeleted
 * was called, the list of lines. The window stays open across stages, and processEvents repaints
 * it while no exec loop is running. When unattended, the question and outcome go to stderr as
 * lines instead of waiting, and each stage saves a screenshot when CESUITE_SCREENSHOTS names a
 * directory.
 */
#include "setup/uninstall/qlnuninst/uninstall_window.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "platform/ui/ui.h"

namespace setup::uninstall {

namespace {
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

UninstallWindow::UninstallWindow(const std::u16string& caption) : caption_(caption) {
  setWindowTitle(Q(caption));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  icon->setFixedSize(32, 32);
  message = new QLabel(this);
  message->setWordWrap(true);
  message->setMinimumWidth(320);
  progress = new QProgressBar(this);
  progress->setTextVisible(false);
  progress->hide();
  notDeleted = new QPlainTextEdit(this);
  notDeleted->setReadOnly(true);
  notDeleted->setLineWrapMode(QPlainTextEdit::NoWrap);
  notDeleted->setMinimumHeight(120);
  notDeleted->hide();
  yes = new QPushButton(this);
  no = new QPushButton(this);
  close = new QPushButton(this);
  close->hide();
  // Yes and close both accept; only the question's result is read, by Ask.
  connect(yes, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(no, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
  connect(close, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(message, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(yes);
  buttons->addWidget(no);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(progress);
  layout->addWidget(notDeleted);
  layout->addLayout(buttons);
  // The window resizes to its content each time a widget is shown or hidden.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The directory is created first; nothing is saved when the variable is unset or empty.
void UninstallWindow::Screenshot(const char* name) {
  const char* dir = std::getenv("CESUITE_SCREENSHOTS");
  if (!dir || !*dir) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
}

void UninstallWindow::Report(const std::u16string& text) {
  const std::string line = platform::ui::UnattendedLine(caption_, text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool UninstallWindow::Ask(const std::u16string& question, const std::u16string& yesText, const std::u16string& noText) {
  message->setText(Q(question));
  yes->setText(Q(yesText));
  no->setText(Q(noText));
  yes->setDefault(true);
  show();
  // Events are processed first so the screenshot shows the painted window.
  QApplication::processEvents();
  Screenshot("qlnuninst-question.png");
  // Unattended, the question is reported and answered yes, without a modal loop.
  if (platform::ui::Unattended()) {
    Report(question);
    return true;
  }
  return exec() == QDialog::Accepted;
}

void UninstallWindow::StartProgress(const std::u16string& status) {
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  message->setText(Q(status));
  yes->hide();
  no->hide();
  progress->setRange(0, 100);
  progress->setValue(0);
  progress->show();
  show();
  QApplication::processEvents();
}

void UninstallWindow::SetProgress(std::size_t total, std::size_t done) {
  // An empty total shows full; 3 done of 8 gives 300 / 8 = 37.
  progress->setValue(total == 0 ? 100 : static_cast<int>(done * 100 / total));
  QApplication::processEvents();
}

void UninstallWindow::AddNotDeleted(const std::u16string& line) {
  // The lines are kept for Finish, which shows the warning icon and list only when any exist and
  // appends them to the unattended report.
  lines_.push_back(line);
  notDeleted->appendPlainText(Q(line));
}

void UninstallWindow::Finish(const std::u16string& text, const std::u16string& closeText) {
  if (!lines_.empty()) {
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    notDeleted->show();
  }
  message->setText(Q(text));
  progress->setValue(100);
  close->setText(Q(closeText));
  close->show();
  close->setDefault(true);
  show();
  QApplication::processEvents();
  Screenshot("qlnuninst-finished.png");
  // Unattended, the outcome and each not-deleted line go out as one report, and the call returns
  // without waiting for the close button.
  if (platform::ui::Unattended()) {
    std::u16string all = text;
    for (const auto& line : lines_) all += u"\n" + line;
    Report(all);
    return;
  }
  exec();
}

}  // namespace setup::uninstall
