/*
 * Builds the main window around the mailbox view and wires the menu and command-bar actions to the
 * view's commands. The view is made first so that every connection can target it, and most lambdas
 * use the view as their context object. The Get Mail and Send Mail buttons are checkable actions
 * whose pressed look is set from the view's running signals, not from clicks. The two property
 * entries follow AccountsChanged. The destructor shuts the view down before Qt deletes the child
 * widgets.
 */
#include "msift/shell/mainframe.h"

#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>

#include "msift/shell/dialogs.h"
#include "msift/shell/export_dialog.h"

namespace msift::shell {

// Draws on a transparent 16 by 16 pixmap. A value of 2 draws the plug and returns early. Any other
// value draws the envelope, with a downward arrow into it for 0 and an upward arrow out of it for
// every other value, so 1 gives Send Mail.
QIcon CommandIcon(int which) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPen outline(QColor(40, 60, 110), 1.2);
  p.setPen(outline);
  p.setBrush(QColor(250, 245, 225));
  if (which == 2) {
    // Disconnect: a plug pulled apart.
    p.setBrush(QColor(200, 40, 40));
    p.drawRect(QRectF(1.5, 6, 5, 4));
    p.drawRect(QRectF(9.5, 6, 5, 4));
    p.drawLine(QPointF(6.5, 7), QPointF(8, 5));
    p.drawLine(QPointF(8, 11), QPointF(9.5, 9));
    return QIcon(pixmap);
  }
  p.drawRect(QRectF(1.5, 4.5, 13, 9));
  QPainterPath flap;
  flap.moveTo(1.5, 4.5);
  flap.lineTo(8, 9.5);
  flap.lineTo(14.5, 4.5);
  p.drawPath(flap);
  // An arrow into the envelope (Get Mail) or out of it (Send Mail).
  p.setPen(QPen(which == 0 ? QColor(30, 130, 60) : QColor(30, 90, 200), 2));
  if (which == 0) {
    p.drawLine(QPointF(12, 0.5), QPointF(12, 6));
    p.drawLine(QPointF(10, 4), QPointF(12, 6));
    p.drawLine(QPointF(14, 4), QPointF(12, 6));
  } else {
    p.drawLine(QPointF(12, 6), QPointF(12, 0.5));
    p.drawLine(QPointF(10, 2.5), QPointF(12, 0.5));
    p.drawLine(QPointF(14, 2.5), QPointF(12, 0.5));
  }
  return QIcon(pixmap);
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Mailsift");
  setWindowIcon(QIcon(ProgramIcon(32)));
  document_ = new CMailBoxDoc(this);
  // It is created without a parent; setCentralWidget reparents it, so the window owns it and
  // deletes it later.
  view_ = new CMailBoxView;
  setCentralWidget(view_);

  getMailAction = new QAction(CommandIcon(0), "Get Mail", this);
  getMailAction->setCheckable(true);  // shown pressed while the POP3 worker runs
  sendMailAction = new QAction(CommandIcon(1), "Send Mail", this);
  sendMailAction->setCheckable(true);
  disconnectAction = new QAction(CommandIcon(2), "Disconnect", this);
  receivePropertiesAction = new QAction("Receive Properties", this);
  sendPropertiesAction = new QAction("Send Properties", this);
  exportAction = new QAction("Export message", this);

  QMenu* file = menuBar()->addMenu("File");
  QMenu* mark = file->addMenu("Mark all messages");
  QMenu* unmark = file->addMenu("Unmark all messages");
  struct {
    const char* text;
    int column;
  } const marks[] = {{"as read", kColRead}, {"for receive", kColReceive}, {"for delete", kColDelete}};
  for (const auto& m : marks) {
    // The column is copied into a local so that each lambda captures it by value. The marks array
    // is local to the constructor and is gone by the time a menu entry is triggered, so a captured
    // reference would dangle.
    int column = m.column;
    connect(mark->addAction(m.text), &QAction::triggered, view_, [this, column] { view_->OnMarkAll(column, true); });
    connect(unmark->addAction(m.text), &QAction::triggered, view_, [this, column] { view_->OnMarkAll(column, false); });
  }
  file->addAction(exportAction);
  connect(exportAction, &QAction::triggered, this, [this] {
    CExportDlg dialog(this);
    RunModal(dialog);
  });
  connect(file->addAction("Preferences"), &QAction::triggered, view_, &CMailBoxView::OnPreferences);
  connect(file->addAction("Exit"), &QAction::triggered, this, &QWidget::close);

  QMenu* account = menuBar()->addMenu("Account");
  account->addAction(receivePropertiesAction);
  account->addAction(sendPropertiesAction);
  account->addSeparator();
  account->addAction(getMailAction);
  connect(account->addAction("Perform"), &QAction::triggered, view_, &CMailBoxView::OnPerform);
  account->addAction(sendMailAction);
  account->addAction(disconnectAction);
  account->addSeparator();
  connect(account->addAction("Delete"), &QAction::triggered, view_, &CMailBoxView::OnDeleteAccount);
  connect(account->addAction("New"), &QAction::triggered, view_, &CMailBoxView::OnNewAccount);
  connect(receivePropertiesAction, &QAction::triggered, view_, &CMailBoxView::OnReceiveProperties);
  connect(sendPropertiesAction, &QAction::triggered, view_, &CMailBoxView::OnSendProperties);

  QMenu* help = menuBar()->addMenu("Help");
  connect(help->addAction("Contents"), &QAction::triggered, view_, &CMailBoxView::OnContents);
  connect(help->addAction("About"), &QAction::triggered, view_, &CMailBoxView::OnAbout);

  QToolBar* bar = addToolBar("Commands");
  bar->setIconSize(QSize(16, 16));
  bar->setMovable(false);
  bar->addAction(getMailAction);
  bar->addAction(sendMailAction);
  bar->addAction(disconnectAction);

  // The buttons send their command; their pressed look follows the workers, not the click.
  connect(getMailAction, &QAction::triggered, view_, [this] {
    // A checkable action flips its own state before triggered fires. This line puts the state back
    // to whether a worker really runs, and Pop3RunningChanged sets it again when the worker starts
    // or ends.
    getMailAction->setChecked(view_->Pop3WorkerRunning());
    view_->OnGetMail();
  });
  connect(sendMailAction, &QAction::triggered, view_, [this] {
    sendMailAction->setChecked(view_->SmtpWorkerRunning());
    view_->OnSendMail();
  });
  connect(disconnectAction, &QAction::triggered, view_, &CMailBoxView::OnDisconnect);
  connect(view_, &CMailBoxView::Pop3RunningChanged, getMailAction, &QAction::setChecked);
  connect(view_, &CMailBoxView::SmtpRunningChanged, sendMailAction, &QAction::setChecked);
  // Only the two property entries are enabled or disabled here; Perform, Get Mail and the account
  // entries are not touched by this signal.
  connect(view_, &CMailBoxView::AccountsChanged, this, [this](bool any) {
    receivePropertiesAction->setEnabled(any);
    sendPropertiesAction->setEnabled(any);
  });
  resize(480, 640);
}

// Stops the timers and any running worker while the view still exists, before the base destructor
// deletes the child widgets.
CMainFrame::~CMainFrame() { view_->Shutdown(); }

}  // namespace msift::shell
