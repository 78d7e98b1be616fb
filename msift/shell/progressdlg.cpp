/*
 * Shows the progress of a listing or a retrieval in a frameless, modeless dialog. Its labels and
 * bar are advanced by AddBytes and completed by ShowFinal.
 */
#include "msift/shell/progressdlg.h"

#include <QVBoxLayout>

namespace msift::shell {

CProgressDlg::CProgressDlg(QWidget* parent, std::uint32_t range, bool messages)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), kind_(messages ? "message" : "header"), range_(range) {
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  itemLine = new QLabel;
  amountLine = new QLabel;
  bar = new QProgressBar;
  bar->setRange(0, static_cast<int>(range));
  bar->setValue(0);
  bar->setTextVisible(false);
  layout->addWidget(itemLine);
  layout->addWidget(amountLine);
  layout->addWidget(bar);
  setStyleSheet("CProgressDlg { border: 1px solid palette(dark); }");
  ShowItemLine(0);
}

void CProgressDlg::ShowItemLine(std::uint32_t count) {
  itemLine->setText(QString("Retreiving %1 %2/%3").arg(kind_).arg(count).arg(range_));
}

// The byte total adds up across calls and is shown in kB with one decimal, so 1536 bytes reads
// 1.5. With nextItem, the bar first takes the count as it was (clamped to the range), and then the
// label shows the advanced count. With a range of 3, the first such call sets the bar to 0 and the
// label to 1/3.
void CProgressDlg::AddBytes(std::uint32_t bytes, bool nextItem) {
  total_ += bytes;
  amountLine->setText(QString("Total received - %1 kB").arg(total_ / 1024.0, 0, 'f', 1));
  if (nextItem) {
    bar->setValue(static_cast<int>(std::min(count_, range_)));
    ++count_;
    ShowItemLine(count_);
  }
}

// Fills the bar and shows range/range, whatever count was reached.
void CProgressDlg::ShowFinal() {
  bar->setValue(static_cast<int>(range_));
  ShowItemLine(range_);
}

}  // namespace msift::shell
