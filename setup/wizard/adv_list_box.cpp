/*
 * Draws and drives the check list as a QListWidget. Each item's check state, disabled flag, image
 * index and size are kept in the item's data roles, and Item() reads them back into an
 * AdvListItem. The delegate paints each row from the layout that LayoutAdvItem returns for it.
 * Option setters store the option and call Changed, which lays rows out again when their height
 * may change and then repaints. Checks change through SetCheckState, SetCheckedValue, or the
 * user's space key or click on a box; the last two go through Toggle, which calls onCheckChange.
 */
#include "setup/wizard/adv_list_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "setup/uninstall/file_size.h"

namespace setup::wizard {

namespace {

// Private roles above Qt::UserRole. Item() and the per-item setters agree on these numbers.
constexpr int kCheckRole = Qt::UserRole + 10;
constexpr int kDisabledRole = Qt::UserRole + 11;  // stored inverted: a new item is enabled
constexpr int kImageRole = Qt::UserRole + 12;
constexpr int kSizeRole = Qt::UserRole + 13;

// Converts the widget-free Box into a QRect for painting.
QRect R(const wizard::Box& b) { return QRect(b.x, b.y, b.width, b.height); }

// The classic check box: a sunken frame (or, flat, a one-pixel button-shadow outline) on the
// window colour, the mark in the text colour; grayed and disabled boxes use the button face
// and a gray mark.
void DrawCheck(QPainter& p, const QRect& box, int state, bool enabled, bool flat, const QPalette& palette) {
  // Grayed and disabled boxes share one look: the button-face fill and the disabled text colour
  // for the mark.
  const bool dim = !enabled || state == 2;
  p.save();
  // The frame lines are drawn without antialiasing so they stay one pixel wide. Only the mark is
  // smoothed.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(box, dim ? palette.color(QPalette::Button) : palette.color(QPalette::Base));
  if (flat) {
    p.setPen(palette.color(QPalette::Dark));
    p.drawRect(box.adjusted(0, 0, -1, -1));
  } else {
    // Dark on the top and left, light on the bottom and right, then a shadow line one pixel inside
    // the top-left, which gives the sunken edge.
    p.setPen(palette.color(QPalette::Dark));
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(palette.color(QPalette::Light));
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
    p.setPen(palette.color(QPalette::Shadow));
    p.drawLine(box.topLeft() + QPoint(1, 1), box.topRight() + QPoint(-1, 1));
    p.drawLine(box.topLeft() + QPoint(1, 1), box.bottomLeft() + QPoint(1, -1));
  }
  if (state != 0) {
    QPen pen(dim ? palette.color(QPalette::Disabled, QPalette::Text) : palette.color(QPalette::Text));
    pen.setWidth(2);
    p.setPen(pen);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The mark is inset 3 pixels. For a 13 by 13 box at 0,0 the inner rectangle spans 3 to 10, so
    // the stroke runs from (3, 6.5) down to (5.8, 10) and up to (10, 3).
    const QRectF r = QRectF(box).adjusted(3, 3, -3, -3);
    p.drawPolyline(QPolygonF({QPointF(r.left(), r.center().y()), QPointF(r.left() + r.width() * 0.4, r.bottom()),
                              QPointF(r.right(), r.top())}));
  }
  p.restore();
}

class AdvDelegate : public QStyledItemDelegate {
 public:
  explicit AdvDelegate(TAdvPSListBox* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    // The item and its layout are rebuilt from the item's data on every paint, so a change to a
    // role or an option shows at the next repaint.
    const AdvListItem item = list_->Item(row);
    const AdvItemLayout layout = list_->Layout(row, option.rect);
    const QPalette& pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    // The whole row gets the window colour first, so the parts outside the selection, such as the
    // check column, keep it when the row is selected.
    p->fillRect(option.rect, pal.color(QPalette::Base));
    if (selected) p->fillRect(R(layout.selection), pal.color(QPalette::Highlight));
    if (layout.checkBox) DrawCheck(*p, R(*layout.checkBox), layout.checkState, item.enabled, list_->Options().flat, pal);
    // The layout already requires an index of 0 or more. This test also skips indexes beyond the
    // image list.
    if (layout.image && item.image < static_cast<int>(list_->Images().size())) {
      const QPixmap& picture = list_->Images()[static_cast<std::size_t>(item.image)];
      // The picture is drawn at its own size; the layout's box takes its size from the first image
      // in the list.
      p->drawPixmap(layout.image->x, layout.image->y, picture);
    }
    // A disabled item keeps the disabled text colour even when selected.
    QColor textColour = !item.enabled ? pal.color(QPalette::Disabled, QPalette::Text)
                        : selected    ? pal.color(QPalette::HighlightedText)
                                      : pal.color(QPalette::Text);
    p->setPen(textColour);
    p->setFont(option.font);
    QRect textRect(layout.textX, option.rect.top(), option.rect.right() - layout.textX, option.rect.height());
    if (layout.size) {
      const QString size = QString::fromStdU16String(uninstall::FormatFileSize(*layout.size, list_->DecimalSeparator()));
      // The size is right-aligned 2 pixels from the edge, and the text stops 4 pixels before it.
      // With a row right edge of 200 and a size 40 wide, the text ends at 198 - 40 - 4 = 154.
      QRect sizeRect = option.rect.adjusted(0, 0, -2, 0);
      p->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, size);
      textRect.setRight(sizeRect.right() - option.fontMetrics.horizontalAdvance(size) - 4);
    }
    // Text too long for what is left ends in an ellipsis and stays on one line.
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    p->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Only the first image's height counts; with no images it adds nothing.
    const int imageHeight = list_->Images().empty() ? 0 : list_->Images().front().height();
    const int height =
        AdvItemHeight(list_->Options(), option.fontMetrics.height(), list_->CheckSize().height(), imageHeight);
    // The width comes from the base delegate; only the height is this list's own.
    return {QStyledItemDelegate::sizeHint(option, index).width(), height};
  }

 private:
  TAdvPSListBox* list_;
};

}  // namespace

TAdvPSListBox::TAdvPSListBox(QWidget* parent) : QListWidget(parent), checkSize_(13, 13) {
  // The classic check box bitmap holds 4 by 3 boxes of 13 by 13 pixels.
  setItemDelegate(new AdvDelegate(this));
  // Every row gets the same height, asked from the delegate's sizeHint.
  setUniformItemSizes(true);
}

// SetCustomDraw, SetShowImages and SetImageList pass true. The other setters only repaint.
void TAdvPSListBox::Changed(bool heights) {
  if (heights) {
    // The delegate's size hint changed: the view lays its items out again.
    setUniformItemSizes(false);
    setUniformItemSizes(true);
    doItemsLayout();
  }
  // Runs in both cases, so every setter ends in a repaint.
  viewport()->update();
}

void TAdvPSListBox::SetFlat(bool on) { options_.flat = on; Changed(false); }
void TAdvPSListBox::SetCustomDraw(bool on) { options_.customDraw = on; Changed(true); }
void TAdvPSListBox::SetShowChecks(bool on) { options_.showChecks = on; Changed(false); }
void TAdvPSListBox::SetShowFileSize(bool on) { options_.showFileSize = on; Changed(false); }
void TAdvPSListBox::SetShowImages(bool on) { options_.showImages = on; Changed(true); }
void TAdvPSListBox::SetFullItemSelect(bool on) { options_.fullItemSelect = on; Changed(false); }
void TAdvPSListBox::SetShowDisabledChecks(bool on) { options_.showDisabledChecks = on; Changed(false); }
void TAdvPSListBox::SetImageList(std::vector<QPixmap> images) { images_ = std::move(images); Changed(true); }
void TAdvPSListBox::SetItemSizeCallback(std::function<std::uint64_t(int)> callback) {
  itemSize_ = std::move(callback);
  Changed(false);
}
void TAdvPSListBox::SetDecimalSeparator(char16_t separator) { decimal_ = separator; Changed(false); }

int TAdvPSListBox::CheckState(int index) const {
  auto* it = item(index);
  // An index with no item reads as 0.
  return it ? it->data(kCheckRole).toInt() : 0;
}
void TAdvPSListBox::SetCheckState(int index, int state) {
  // States are clamped to 0..2, so 5 is stored as 2. An index with no item is ignored.
  if (auto* it = item(index)) it->setData(kCheckRole, std::clamp(state, 0, 2));
}
bool TAdvPSListBox::ItemEnabled(int index) const {
  auto* it = item(index);
  // An index with no item reads as disabled.
  return it && !it->data(kDisabledRole).toBool();
}
void TAdvPSListBox::SetItemEnabled(int index, bool enabled) {
  if (auto* it = item(index)) it->setData(kDisabledRole, !enabled);
}
void TAdvPSListBox::SetImageIndex(int index, int image) {
  // Stored as one more than the index, so an item with no data reads back as -1 (none): image 0 is
  // stored as 1.
  if (auto* it = item(index)) it->setData(kImageRole, image + 1);  // 0 (no data): none
}
void TAdvPSListBox::SetItemSize(int index, std::uint64_t size) {
  // Kept as a qulonglong so the full 64-bit size survives the QVariant.
  if (auto* it = item(index)) it->setData(kSizeRole, QVariant::fromValue<qulonglong>(size));
}

AdvListItem TAdvPSListBox::Item(int index) const {
  AdvListItem result;
  auto* it = item(index);
  // An index with no item gives the default: unchecked, enabled, no image, size 0.
  if (!it) return result;
  result.name = it->text().toStdU16String();
  result.check = it->data(kCheckRole).toInt();
  result.enabled = !it->data(kDisabledRole).toBool();
  // Undoes the +1 that SetImageIndex stores.
  result.image = it->data(kImageRole).toInt() - 1;
  result.size = it->data(kSizeRole).toULongLong();
  return result;
}

std::u16string TAdvPSListBox::CheckedValue() const {
  std::vector<AdvListItem> items;
  for (int i = 0; i < count(); ++i) items.push_back(Item(i));
  return AdvListValue(items);
}

void TAdvPSListBox::SetCheckedValue(std::u16string_view value) {
  std::vector<AdvListItem> items;
  // The states are worked out on copies, then written back for every item, so grayed items end
  // checked or unchecked. onCheckChange is not called here.
  for (int i = 0; i < count(); ++i) items.push_back(Item(i));
  SetAdvListValue(items, value);
  for (int i = 0; i < count(); ++i) SetCheckState(i, items[static_cast<std::size_t>(i)].check);
  viewport()->update();
}

AdvItemLayout TAdvPSListBox::Layout(int index, const QRect& rect) const {
  // The image box takes its size from the first pixmap, or 0 when there are none.
  const int imageWidth = images_.empty() ? 0 : images_.front().width();
  const int imageHeight = images_.empty() ? 0 : images_.front().height();
  return LayoutAdvItem(options_, Item(index), index, wizard::Box{rect.x(), rect.y(), rect.width(), rect.height()},
                       checkSize_.width(), checkSize_.height(), imageWidth, imageHeight, itemSize_);
}

void TAdvPSListBox::Toggle(int index) {
  AdvListItem it = Item(index);
  // A disabled item keeps its state, and then onCheckChange is not called either.
  if (!ToggleAdvItem(it)) return;
  SetCheckState(index, it.check);
  viewport()->update();
  if (onCheckChange) onCheckChange();
}

void TAdvPSListBox::keyPressEvent(QKeyEvent* event) {
  // Space toggles only with ShowChecks and a current row. Any other key goes to the base class.
  if (event->key() == Qt::Key_Space && options_.showChecks && currentRow() >= 0) {
    Toggle(currentRow());
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TAdvPSListBox::mousePressEvent(QMouseEvent* event) {
  // The base class runs first, so the clicked row is selected and current before its check
  // changes.
  QListWidget::mousePressEvent(event);
  // A click can hit a box only where one is drawn, which needs both options.
  if (!options_.showChecks || !options_.customDraw) return;
  QListWidgetItem* it = itemAt(event->position().toPoint());
  if (!it) return;
  const int index = row(it);
  // The layout is rebuilt from the item's visual rectangle, so the hit area is the box as painted.
  AdvItemLayout layout = Layout(index, visualItemRect(it));
  if (layout.checkBox && QRect(layout.checkBox->x, layout.checkBox->y, layout.checkBox->width, layout.checkBox->height)
                             .contains(event->position().toPoint())) {
    Toggle(index);
  }
}

}  // namespace setup::wizard
