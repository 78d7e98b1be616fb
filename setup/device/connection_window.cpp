/*
 * Shows the start-connection window through the procedure returned by StartConnectionProgress.
 * That procedure keeps at most one window in the file-level pointer `shown`. A false call replaces
 * any earlier window with a new one and pushes the wait cursor. A true call deletes the window and
 * pops the cursor. ShownStartConnectionWindow reads the same pointer.
 */
#include "setup/device/connection_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdlib>
#include <memory>

#include "platform/ui/ui.h"
#include "setup/device/connection_window_qt.h"

namespace setup::device {

namespace {

// Passes the explicit length, so the whole UTF-16 text is converted, embedded nulls included.
QString Q(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

TfrmStartCEConnection* shown = nullptr;

}  // namespace

TfrmStartCEConnection::TfrmStartCEConnection(QWidget* owner, const QString& caption, const QString& message,
                                             const QString& fontFace)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("frmStartCEConnection");
  setWindowTitle(caption);
  setFixedSize(301, 45);  // the client area
  setCursor(Qt::WaitCursor);
  lblMsg_ = new QLabel(message, this);
  lblMsg_->setObjectName("lblMsg");
  lblMsg_->setGeometry(15, 15, 272, 14);
  QFont bold = lblMsg_->font();
  if (!fontFace.isEmpty()) bold.setFamily(fontFace);
  bold.setBold(true);
  lblMsg_->setFont(bold);
}

void TfrmStartCEConnection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  const QRect frame = frameGeometry();
  // Centers the outer frame, title bar included, on the primary screen, or on an assumed 1024x768
  // area when there is none: that area's center is (511, 383), so a 311x70 frame moves to (356,
  // 348).
  move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

// Ignoring the event keeps the window open; only deleting it through the progress procedure
// removes it.
void TfrmStartCEConnection::closeEvent(QCloseEvent* event) { event->ignore(); }

TfrmStartCEConnection* ShownStartConnectionWindow() { return shown; }

std::function<void(bool ended)> StartConnectionProgress(std::function<std::u16string()> caption,
                                                        std::function<std::u16string()> message,
                                                        std::u16string fontFace) {
  return [caption = std::move(caption), message = std::move(message), fontFace = std::move(fontFace)](bool ended) {
    if (!ended) {
      platform::ui::EnsureApplication();
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
      // Deleting a window left from an earlier start keeps at most one on screen.
      delete shown;
      // Owned by the active window, else by the program's main window, if any.
      QWidget* owner = QApplication::activeWindow();
      if (!owner) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->isVisible()) {
            owner = w;
            break;
          }
        }
      }
      shown = new TfrmStartCEConnection(owner, Q(caption ? caption() : std::u16string()),
                                        Q(message ? message() : std::u16string()), Q(fontFace));
      shown->show();
      // Repainting and processing events draws the window before control returns to the caller.
      shown->repaint();
      QApplication::processEvents();
      if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shown->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("startceconnection.png"));
      }
      return;
    }
    // An end with no shown window does nothing, so the cursor is restored only after a start.
    if (!shown) return;
    delete shown;
    shown = nullptr;
    QGuiApplication::restoreOverrideCursor();
  };
}

}  // namespace setup::device
