/*
 * Implements the header list on top of a QTableWidget: check columns get user-checkable cells, and
 * a custom horizontal header keeps one image value per column and shows it as a small check-box
 * icon. Every change made through these methods raises updating_ around it, so the itemChanged
 * handler emits CheckBoxClicked only for changes made in other ways, such as a person's click. A
 * header click toggles that column's image between checked and unchecked, if it has one, before
 * HeaderClicked is emitted, so a handler already reads the new state. Images live in images_ and
 * are also written into the model's header data.
 */
#include "msift/shell/xlistctrl.h"

#include <QIcon>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

namespace msift::shell {

CXHeaderCtrl::CXHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
  // A handheld's header is set small, so titles fit beside their images in the narrow columns.
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.8);
  setFont(small);
}

void CXHeaderCtrl::SetImage(int column, int image) {
  if (column < 0) return;
  // The vector grows on demand and fills the gap with kHeaderNoImage: SetImage(4, kHeaderChecked)
  // on an empty header gives five entries, with columns 0 to 3 showing no image.
  if (static_cast<std::size_t>(column) >= images_.size()) images_.resize(column + 1, kHeaderNoImage);
  images_[column] = image;
  // The image is the section's decoration, drawn before its title.
  if (model()) {
    QVariant decoration;
    if (image != kHeaderNoImage) decoration = QIcon(CheckBoxImage(image == kHeaderChecked));
    model()->setHeaderData(column, Qt::Horizontal, decoration, Qt::DecorationRole);
  }
}

int CXHeaderCtrl::Image(int column) const {
  // A negative column, or one never set, reads as kHeaderNoImage.
  return column >= 0 && static_cast<std::size_t>(column) < images_.size() ? images_[column] : kHeaderNoImage;
}

QPixmap CXHeaderCtrl::CheckBoxImage(bool checked) const {
  QStyleOptionButton box;
  // The box is the style's indicator width, capped at 11 pixels so it fits the small header font.
  int side = std::min(11, style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this));
  QPixmap pixmap(side, side);
  // A transparent fill means only the drawn box shows over the header background.
  pixmap.fill(Qt::transparent);
  box.rect = QRect(0, 0, side, side);
  box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
  box.palette = palette();
  QPainter painter(&pixmap);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, this);
  return pixmap;
}

CXListCtrl::CXListCtrl(const QStringList& titles, std::vector<int> checkColumns, QWidget* parent)
    : QTableWidget(0, static_cast<int>(titles.size()), parent), checkColumns_(std::move(checkColumns)) {
  header_ = new CXHeaderCtrl(this);
  setHorizontalHeader(header_);
  setHorizontalHeaderLabels(titles);
  header_->setSectionResizeMode(QHeaderView::Interactive);
  header_->setStretchLastSection(false);
  // A minimum of 8 matches the floor SetColumnWidth applies to automatic widths.
  header_->setMinimumSectionSize(8);
  header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  verticalHeader()->hide();
  // Rows are one font height plus 6 pixels tall.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(false);
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Program changes raise updating_ and are not reported. Changes in columns that are not check
    // columns are never reported.
    if (updating_ == 0 && IsCheckColumn(item->column())) emit CheckBoxClicked(item->row(), item->column());
  });
  connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
    int image = header_->Image(column);
    // The image flips before the signal, and columns without an image emit the signal too.
    if (image != kHeaderNoImage) header_->SetImage(column, image == kHeaderChecked ? kHeaderUnchecked : kHeaderChecked);
    emit HeaderClicked(column);
  });
}

bool CXListCtrl::IsCheckColumn(int column) const {
  return std::find(checkColumns_.begin(), checkColumns_.end(), column) != checkColumns_.end();
}

void CXListCtrl::SetItemCount(int count) {
  // Clearing to zero rows first drops every existing item, so the new rows hold no items until
  // InsertItem fills them.
  ++updating_;
  setRowCount(0);
  setRowCount(count);
  --updating_;
}

void CXListCtrl::InsertItem(int row, const QString& text) {
  ++updating_;
  // A row past the end grows the table to reach it. A row that already exists has all of its items
  // replaced, and each check cell starts unchecked.
  if (row >= rowCount()) setRowCount(row + 1);
  for (int column = 0; column < columnCount(); ++column) {
    auto* item = new QTableWidgetItem;
    if (IsCheckColumn(column)) {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
    } else {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    setItem(row, column, item);
  }
  // The given text goes into column 0; the other columns start empty.
  item(row, 0)->setText(text);
  --updating_;
}

void CXListCtrl::SetItemText(int row, int column, const QString& text) {
  if (auto* cell = item(row, column)) {
    ++updating_;
    cell->setText(text);
    --updating_;
  }
}

QString CXListCtrl::ItemText(int row, int column) const {
  auto* cell = item(row, column);
  return cell ? cell->text() : QString();
}

void CXListCtrl::SetCheck(int row, int column, bool checked) {
  if (auto* cell = item(row, column)) {
    ++updating_;
    cell->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    --updating_;
  }
}

bool CXListCtrl::GetCheck(int row, int column) const {
  auto* cell = item(row, column);
  return cell && cell->checkState() == Qt::Checked;
}

void CXListCtrl::SetHeaderImage(int column, int image) { header_->SetImage(column, image); }

int CXListCtrl::HeaderImage(int column) const { return header_->Image(column); }

void CXListCtrl::DeleteAllItems() {
  ++updating_;
  setRowCount(0);
  --updating_;
}

void CXListCtrl::SetColumnWidth(int column, int width) {
  if (width >= 0) {
    setColumnWidth(column, width);
    return;
  }
  int contents = 0;
  // The automatic width is the widest cell hint in the column. The title's hint is added for
  // LVSCW_AUTOSIZE_USEHEADER, and also for an empty list, so LVSCW_AUTOSIZE on an empty list still
  // fits the title. The result is never below 8.
  for (int row = 0; row < rowCount(); ++row) contents = std::max(contents, sizeHintForIndex(model()->index(row, column)).width());
  if (width == LVSCW_AUTOSIZE_USEHEADER || rowCount() == 0)
    contents = std::max(contents, header_->sectionSizeHint(column));
  setColumnWidth(column, std::max(contents, 8));
}

int CXListCtrl::ColumnWidth(int column) const { return columnWidth(column); }

void CXListCtrl::SetRedraw(bool on) {
  // Turning updates back on schedules one repaint of the viewport, showing the changes made while
  // painting was off.
  setUpdatesEnabled(on);
  if (on) viewport()->update();
}

}  // namespace msift::shell
