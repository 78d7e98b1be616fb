#pragma once
// TAdvPSListBox: a list drawn by itself, with check boxes, pictures from an image list and
// sizes (FormatFileSize) for component choices. The page's list box (TPSListBox) is one with
// its defaults: plain one-line text.
#include <QListWidget>
#include <QPixmap>

#include <functional>
#include <string>
#include <vector>

#include "setup/wizard/adv_list.h"

namespace setup::wizard {

class TAdvPSListBox : public QListWidget {
 public:
  explicit TAdvPSListBox(QWidget* parent = nullptr);

  const AdvListOptions& Options() const { return options_; }
  void SetFlat(bool on);
  void SetCustomDraw(bool on);
  void SetShowChecks(bool on);
  void SetShowFileSize(bool on);
  void SetShowImages(bool on);
  void SetFullItemSelect(bool on);
  void SetShowDisabledChecks(bool on);
  void SetImageList(std::vector<QPixmap> images);
  // Supplies the sizes shown (item index in, size out) instead of the stored ones.
  void SetItemSizeCallback(std::function<std::uint64_t(int)> callback);
  // The decimal separator of the sizes shown.
  void SetDecimalSeparator(char16_t separator);

  // Per item: check state (0, 1, 2), enabled flag, image index, size in bytes.
  int CheckState(int index) const;
  void SetCheckState(int index, int state);
  bool ItemEnabled(int index) const;
  void SetItemEnabled(int index, bool enabled);
  void SetImageIndex(int index, int image);
  void SetItemSize(int index, std::uint64_t size);
  AdvListItem Item(int index) const;

  // The checked items' names joined by "|"; setting checks the items named.
  std::u16string CheckedValue() const;
  void SetCheckedValue(std::u16string_view value);
  // Called when the user changes a check.
  std::function<void()> onCheckChange;

  // Internal to the drawing.
  AdvItemLayout Layout(int index, const QRect& rect) const;
  QSize CheckSize() const { return checkSize_; }
  const std::vector<QPixmap>& Images() const { return images_; }
  char16_t DecimalSeparator() const { return decimal_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Changed(bool heights);
  void Toggle(int index);
  AdvListOptions options_;
  std::vector<QPixmap> images_;
  std::function<std::uint64_t(int)> itemSize_;
  char16_t decimal_ = u'.';
  QSize checkSize_;
};

}  // namespace setup::wizard
