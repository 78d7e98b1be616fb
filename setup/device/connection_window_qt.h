#pragma once
// The start-connection window itself (Qt), for the progress procedure and its tests.
#include <QLabel>
#include <QWidget>

namespace setup::device {

class TfrmStartCEConnection : public QWidget {
 public:
  TfrmStartCEConnection(QWidget* owner, const QString& caption, const QString& message,
                        const QString& fontFace = {});
  QLabel* lblMsg() const { return lblMsg_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // FormCloseQuery: the window cannot be closed by the user.
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* lblMsg_;
};

// The window the progress procedure shows now, or null.
TfrmStartCEConnection* ShownStartConnectionWindow();

}  // namespace setup::device
