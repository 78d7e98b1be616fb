#pragma once
// The main window "Mailsift": the menu (File, Account, Help), the command bar with the Get
// Mail, Send Mail and Disconnect buttons, and the mailbox view.
#include <QAction>
#include <QMainWindow>

#include "msift/shell/mailboxview.h"

namespace msift::shell {

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  CMailBoxView* View() const { return view_; }
  CMailBoxDoc* Document() const { return document_; }

  QAction* getMailAction;
  QAction* sendMailAction;
  QAction* disconnectAction;
  QAction* receivePropertiesAction;
  QAction* sendPropertiesAction;
  QAction* exportAction;

 private:
  CMailBoxDoc* document_;
  CMailBoxView* view_;
};

// The 16 x 16 images of the command bar buttons: 0 Get Mail, 1 Send Mail, 2 Disconnect.
QIcon CommandIcon(int which);

}  // namespace msift::shell
