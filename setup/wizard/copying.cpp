/*
 * Shows install progress in a small fixed-size window behind QtInstallUi, which the install code
 * drives. Show centres and shows it; SetStatus, SetDetail and SetPosition update its two labels
 * and bar. The question methods parent their dialogs to it while it is visible. The cancel button
 * and closing the window both ask a yes/no question; a yes sets cancelRequested and calls
 * onCancel, and later attempts are ignored.
 */
#include "setup/wizard/copying.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include <cstdlib>

#include "platform/ui/ui.h"
#include "setup/uninstall/msgboxfiles.h"
#include "setup/wizard/stock_windows.h"

namespace setup::wizard {

namespace {
// Builds the QString from the UTF-16 units with an explicit length, so embedded nulls do not cut
// it short.
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

TfrmCopyingFiles::TfrmCopyingFiles() {
  setObjectName("TfrmCopyingFiles");
  // The size is fixed, and the children below are placed at absolute positions inside it.
  setFixedSize(400, 130);
  lblMsg = new QLabel(this);
  lblMsg->setGeometry(16, 12, 368, 20);
  QFont bold = lblMsg->font();
  bold.setBold(true);
  lblMsg->setFont(bold);
  lblFile = new QLabel(this);
  lblFile->setGeometry(16, 38, 368, 18);
  pbCopy = new QProgressBar(this);
  pbCopy->setGeometry(16, 62, 368, 18);
  pbCopy->setRange(0, 100);
  btnCancel = new QPushButton(this);
  btnCancel->setGeometry(309, 94, 75, 23);
  connect(btnCancel, &QPushButton::clicked, this, [this] { AskCancel(); });
}

void TfrmCopyingFiles::AskCancel() {
  // Once a cancel is confirmed, further clicks and closes do nothing.
  if (cancelRequested) return;
  constexpr unsigned kYesNoQuestion = 0x4 | 0x20 | 0x100;
  if (platform::ui::MessageBox(this, confirmText, caption, kYesNoQuestion) == platform::ui::IDYES) {
    cancelRequested = true;
    if (onCancel) onCancel();
  }
}

void TfrmCopyingFiles::closeEvent(QCloseEvent* event) {
  event->ignore();  // closing asks like the cancel button
  AskCancel();
}

void TfrmCopyingFiles::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // When an environment variable names a non-empty directory, the window's first look is saved
  // there as an image.
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    grab().save(QString(dir) + "/TfrmCopyingFiles.png");
  }
}

QtInstallUi::QtInstallUi(std::u16string caption, std::u16string cancelText, std::u16string confirmText, bool topmost) {
  // An application object must exist before any widget is created.
  platform::ui::EnsureApplication();
  window_ = new TfrmCopyingFiles();
  window_->setWindowTitle(Q(caption));
  // The caption is kept for the title of the cancel question.
  window_->caption = caption;
  window_->confirmText = std::move(confirmText);
  window_->btnCancel->setText(Q(cancelText));
  if (topmost) window_->setWindowFlag(Qt::WindowStaysOnTopHint);
}

// The window has no parent, so this object deletes it.
QtInstallUi::~QtInstallUi() { delete window_; }

void QtInstallUi::Show() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centred on the primary screen's usable area; without a screen, it is left where Qt places
    // it.
    window_->move(area.center() - window_->rect().center());
  }
  window_->show();
  // Lets the window paint before the caller's work continues.
  QApplication::processEvents();
}

void QtInstallUi::SetStatus(const std::u16string& text) { window_->lblMsg->setText(Q(text)); }
void QtInstallUi::SetDetail(const std::u16string& text) {
  // Long paths are shortened in the middle to the label's width, keeping their start and end.
  window_->lblFile->setText(window_->lblFile->fontMetrics().elidedText(Q(text), Qt::ElideMiddle, window_->lblFile->width()));
}
// The bar's range is 0..100; QProgressBar ignores values outside it.
void QtInstallUi::SetPosition(int percent) { window_->pbCopy->setValue(percent); }
void QtInstallUi::SetCancelHandler(std::function<void()> handler) {
  // With an empty handler there is nothing to cancel, so the button is disabled.
  window_->btnCancel->setEnabled(static_cast<bool>(handler));  // nothing to cancel: disabled
  window_->onCancel = std::move(handler);
}
void QtInstallUi::ProcessEvents() { QApplication::processEvents(); }
void QtInstallUi::Close() {
  // The final image is saved only while the window is still visible.
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir && window_->isVisible()) {
    window_->grab().save(QString(dir) + "/TfrmCopyingFiles-end.png");
  }
  window_->hide();
}

int QtInstallUi::MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) {
  // Questions are parented to the window only while it is shown; otherwise they stand alone.
  return platform::ui::MessageBox(window_->isVisible() ? window_ : nullptr, text, caption, style);
}

int QtInstallUi::AskFileOverwrite(const engine::OverwriteQuestion& q) {
  return uninstall::AskFileOverwrite(window_->isVisible() ? window_ : nullptr, q.caption, q.question, q.buttons,
                                     q.existentHeading, q.destinationHeading, q.detailsMode, q.existingFile,
                                     q.newDosDate, q.newSize);
}

bool QtInstallUi::AskNextVolume(const engine::NextVolumeRequest& request, std::filesystem::path& volume) {
  TfrmNeedDisk window(request, window_->isVisible() ? window_ : nullptr);
  // When the user gives no volume, `volume` is left as it was.
  if (!window.Ask()) return false;
  volume = window.Volume();
  return true;
}

}  // namespace setup::wizard
