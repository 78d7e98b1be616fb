#pragma once
// The progress window of a listing or a retrieval: "Retreiving <kind> <count>/<range>", the
// amount received so far and a bar. Modeless and without a title.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <cstdint>

namespace msift::shell {

class CProgressDlg : public QDialog {
  Q_OBJECT
 public:
  CProgressDlg(QWidget* parent, std::uint32_t range, bool messages);
  // Bytes received (wParam of the event); with `nextItem` the item counter advances too.
  void AddBytes(std::uint32_t bytes, bool nextItem);
  void ShowFinal();

  QLabel* itemLine;
  QLabel* amountLine;
  QProgressBar* bar;

 private:
  void ShowItemLine(std::uint32_t count);
  QString kind_;
  std::uint32_t range_;
  std::uint32_t count_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace msift::shell
