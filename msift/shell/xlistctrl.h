#pragma once
// The header list: a list with check-box cells and a header whose columns may carry a
// check-box image. It offers the operations the mailbox view uses (rows with text, cell check
// states, header images, column widths, redraw on and off) and reports a click on a cell's
// check box and on a column header.
#include <QHeaderView>
#include <QTableWidget>
#include <vector>

namespace msift::shell {

// Column widths with the system's special values.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// Header images: none, unchecked, checked.
inline constexpr int kHeaderNoImage = 0;
inline constexpr int kHeaderUnchecked = 1;
inline constexpr int kHeaderChecked = 2;

class CXHeaderCtrl : public QHeaderView {
  Q_OBJECT
 public:
  explicit CXHeaderCtrl(QWidget* parent = nullptr);
  void SetImage(int column, int image);
  int Image(int column) const;

 private:
  QPixmap CheckBoxImage(bool checked) const;
  std::vector<int> images_;
};

class CXListCtrl : public QTableWidget {
  Q_OBJECT
 public:
  // `checkColumns` are the columns whose cells are check boxes.
  CXListCtrl(const QStringList& titles, std::vector<int> checkColumns, QWidget* parent = nullptr);

  void SetItemCount(int count);
  void InsertItem(int row, const QString& text);
  void SetItemText(int row, int column, const QString& text);
  QString ItemText(int row, int column) const;
  void SetCheck(int row, int column, bool checked);
  bool GetCheck(int row, int column) const;
  void SetHeaderImage(int column, int image);
  int HeaderImage(int column) const;
  void DeleteAllItems();
  // A width in pixels, LVSCW_AUTOSIZE (the contents) or LVSCW_AUTOSIZE_USEHEADER (contents
  // and title).
  void SetColumnWidth(int column, int width);
  int ColumnWidth(int column) const;
  void SetRedraw(bool on);
  bool IsCheckColumn(int column) const;

 signals:
  // The person clicked the check box of a cell; its state has already changed.
  void CheckBoxClicked(int row, int column);
  // The person clicked a column header; a check-box image has already been toggled.
  void HeaderClicked(int column);

 private:
  CXHeaderCtrl* header_;
  std::vector<int> checkColumns_;
  int updating_ = 0;  // changes made by the program, not by the person
};

}  // namespace msift::shell
