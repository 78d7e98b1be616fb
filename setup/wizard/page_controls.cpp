/*
 * Builds the Qt widgets behind a page's controls and exposes each one through PageControl.
 * BuildControl maps a record's kind to one class, and each class inherits a Qt widget and Common.
 * Common converts the record's six texts to UTF-16 once, with the build's code page, and forwards
 * user events to the driver's handler. Each class reads its caption, items, switches and initial
 * value from fixed text slots; it stores its value for the driver and loads it back. The Qt
 * signals used (textEdited, clicked, itemClicked, activated) come from user actions, so values
 * loaded by the driver do not fire the handler. BuildControl then applies the record's position,
 * clamped size, page font and per-control font spec, and shows the widget.
 */
#include "setup/wizard/page_controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QUrl>

#include "platform/text/text.h"
#include "setup/wizard/adv_list.h"
#include "setup/wizard/adv_list_box.h"
#include "setup/wizard/dir_controls.h"

namespace setup::wizard {

namespace {

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string U(const QString& s) { return s.toStdU16String(); }

// The parts every control shares: its record copy with the texts in UTF-16, its name, the
// driver's handler.
class Common : public PageControl {
 public:
  // The record is copied into the control, and each text slot is converted once with the build's
  // code page; Slot(n) expects n from 1 to 6.
  Common(ControlClass cls, const package::TSetupControl& record, std::u16string name, const BuildContext& context)
      : cls_(cls), record_(record), name_(std::move(name)), onEvent_(context.onEvent) {
    for (std::size_t i = 0; i < texts_.size(); ++i) texts_[i] = platform::text::AnsiToWide(record.texts[i], context.codePage);
  }
  ControlClass Class() const override { return cls_; }
  const package::TSetupControl& Record() const override { return record_; }
  std::u16string ControlName() const override { return name_; }
  // Slot n (1..6) as UTF-16.
  const std::u16string& Slot(int n) const { return texts_[static_cast<std::size_t>(n - 1)]; }
  // Forwards the event to the driver's handler; with no handler set, user actions do nothing.
  void Fire() {
    if (onEvent_) onEvent_(*this);
  }

 private:
  ControlClass cls_;
  package::TSetupControl record_;
  std::u16string name_;
  std::array<std::u16string, 6> texts_;
  std::function<void(PageControl&)> onEvent_;
};

// A frame round a rectangle in one of the EdgeStyle kinds: 3 sunken (soft), 4 raised inner,
// 5 sunken outer; the light and dark edges in the button-highlight and button-shadow colours.
void DrawEdge(QPainter& p, const QRect& r, int style, const QPalette& palette) {
  // Each frame draws the top and left edges in one colour and the bottom and right in the other.
  // Style 3 adds a second frame one pixel inside, style 4 is light over dark (raised), and every
  // other style, 5 included, is one dark-over-light frame.
  const QColor light = palette.color(QPalette::Light), dark = palette.color(QPalette::Dark);
  const auto frame = [&p](const QRect& box, const QColor& topLeft, const QColor& bottomRight) {
    p.setPen(topLeft);
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
  };
  const QRect outer = r;  // right() and bottom() are the last pixels
  switch (style) {
    case 3:  // sunken: shadow outside top-left, a darker inner line; soft keeps the inner light
      frame(outer, dark, light);
      frame(outer.adjusted(1, 1, -1, -1), palette.color(QPalette::Shadow), palette.color(QPalette::Button));
      break;
    case 4: frame(outer, light, dark); break;
    default: frame(outer, dark, light); break;
  }
}

class TPSLabel : public QLabel, public Common {
 public:
  TPSLabel(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : QLabel(parent), Common(ControlClass::Label, r, std::move(name), c) {
    setText("Label");
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Slot 1 is the caption; slot 3 switched on makes the label transparent.
    setText(Q(Slot(1)));
    // Not transparent: the label fills its rectangle with the window colour.
    setAutoFillBackground(!SwitchOn(Slot(3)));
  }
  void SetCaption(const std::u16string& caption) override { setText(Q(caption)); }
};

class TPSEdit : public QLineEdit, public Common {
 public:
  TPSEdit(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : QLineEdit(parent), Common(ControlClass::Edit, r, std::move(name), c) {
    // An empty slot 1 shows the class's placeholder text rather than an empty box; slot 3 switched
    // on makes the field read-only, with the button colour as its background.
    setText(Slot(1).empty() ? QString("Text Box") : Q(Slot(1)));
    setReadOnly(SwitchOn(Slot(3)));
    if (isReadOnly()) {
      QPalette p = palette();
      p.setColor(QPalette::Base, p.color(QPalette::Button));
      setPalette(p);
    }
    // textEdited comes only from typing, so LoadValue's setText does not fire the driver's
    // handler.
    connect(this, &QLineEdit::textEdited, [this] { Fire(); });
  }
  std::optional<std::u16string> StoredValue() const override { return U(text()); }
  void LoadValue(const std::u16string& value) override { setText(Q(value)); }
};

class TPSButton : public QPushButton, public Common {
 public:
  TPSButton(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : QPushButton(parent), Common(ControlClass::Button, r, std::move(name), c) {
    setText(Slot(1).empty() ? QString("Button") : Q(Slot(1)));
    const int kind = SlotInteger(Slot(3));
    // Only the kind in slot 3 decides the default button; auto-default is off so that a focused
    // button does not take Enter away from it.
    setDefault(kind == kButtonDefault);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, [this] { Fire(); });
  }
  void SetCaption(const std::u16string& caption) override { setText(Q(caption)); }
  void SetEnabled(bool enabled) override { setEnabled(enabled); }
};

class TPSCheckBox : public QCheckBox, public Common {
 public:
  TPSCheckBox(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : QCheckBox(parent), Common(ControlClass::CheckBox, r, std::move(name), c) {
    setText(Slot(1).empty() ? QString("Check Box") : Q(Slot(1)));
    // Slots 4 and 5, when not empty, replace the texts stored for the checked and unchecked
    // states; slot 3 is the initial value, read through the same mapping that LoadValue uses.
    if (!Slot(4).empty()) value_.SetCheckedValue(Slot(4));
    if (!Slot(5).empty()) value_.SetUncheckedValue(Slot(5));
    setChecked(value_.Set(Slot(3), isChecked()));
    connect(this, &QCheckBox::clicked, [this] { Fire(); });
  }
  std::optional<std::u16string> StoredValue() const override { return value_.Get(isChecked()); }
  void LoadValue(const std::u16string& value) override { setChecked(value_.Set(value, isChecked())); }
  void SetCaption(const std::u16string& caption) override { setText(Q(caption)); }

 private:
  CheckBoxValue value_;
};

class TPSRadioButton : public QRadioButton, public Common {
 public:
  TPSRadioButton(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : QRadioButton(parent), Common(ControlClass::RadioButton, r, std::move(name), c) {
    setText(Slot(1).empty() ? QString("Radio Box") : Q(Slot(1)));
    // Slot 3 switched on checks the button at build; slot 4 is what it stores while checked.
    setChecked(SwitchOn(Slot(3)));
    connect(this, &QRadioButton::clicked, [this] { Fire(); });
  }
  // A checked button stores the value it stands for; the others store nothing.
  std::optional<std::u16string> StoredValue() const override {
    if (!isChecked()) return std::nullopt;
    return Slot(4);
  }
  void LoadValue(const std::u16string& value) override {
    // Only "1" checks the button; any other value leaves it as it is, so loading never unchecks it
    // (Qt's auto-exclusive grouping does that when a sibling is checked).
    if (value == u"1") setChecked(true);
  }
  void SetCaption(const std::u16string& caption) override { setText(Q(caption)); }
};

class TPSListBox : public TAdvPSListBox, public Common {
 public:
  TPSListBox(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : TAdvPSListBox(parent), Common(ControlClass::ListBox, r, std::move(name), c) {
    // Items come from slot 2, multi-selection is used when slot 6 is on, and slot 3 is the initial
    // value.
    for (const auto& item : ParseItemList(Slot(2))) addItem(Q(item));
    setSelectionMode(SwitchOn(Slot(6)) ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    if (!Slot(3).empty()) LoadValue(Slot(3));
    connect(this, &QListWidget::itemClicked, [this] {
      auto* item = currentItem();
      // The value is the clicked item's text when the click left it selected, else empty; in
      // multi-selection mode, clicking a selected item deselects it and clears the value.
      value_ = item && item->isSelected() ? U(item->text()) : u"";
      Fire();
    });
  }
  std::optional<std::u16string> StoredValue() const override { return value_; }
  // Selects the item whose text is the value exactly (none when there is none).
  void LoadValue(const std::u16string& value) override {
    // The value is kept even when no item matches: loading "B" into a list of "A" and "C" selects
    // nothing yet stores "B". setCurrentRow with NoUpdate moves the current row without touching
    // the selection.
    value_ = value;
    clearSelection();
    for (int i = 0; i < count(); ++i) {
      if (U(item(i)->text()) == value) {
        item(i)->setSelected(true);
        setCurrentRow(i, QItemSelectionModel::NoUpdate);
        break;
      }
    }
  }
  std::vector<std::u16string> Items() const override {
    std::vector<std::u16string> items;
    for (int i = 0; i < count(); ++i) items.push_back(U(item(i)->text()));
    return items;
  }
  void SetItems(const std::vector<std::u16string>& items) override {
    // The stored value is left as it was, while any selection is lost with the old items.
    clear();
    for (const auto& i : items) addItem(Q(i));
  }
  bool ItemSelected(int index) const override { return index >= 0 && index < count() && item(index)->isSelected(); }
  void SetItemSelected(int index, bool selected) override {
    if (index >= 0 && index < count()) item(index)->setSelected(selected);
  }

 private:
  std::u16string value_;
};

class TPSComboBox : public QComboBox, public Common {
 public:
  TPSComboBox(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : QComboBox(parent), Common(ControlClass::ComboBox, r, std::move(name), c) {
    // Slot 2 on makes a list-only box; an editable one starts with a single space as its text.
    // Slot 3 gives the items, none is selected at first, and slot 4 is the initial value.
    listOnly_ = SwitchOn(Slot(2));
    setEditable(!listOnly_);
    if (!listOnly_) setEditText(" ");
    for (const auto& item : ParseItemList(Slot(3))) addItem(Q(item));
    setCurrentIndex(-1);
    if (!Slot(4).empty()) LoadValue(Slot(4));
    connect(this, QOverload<int>::of(&QComboBox::activated), [this](int index) {
      value_ = U(itemText(index));
      Fire();
    });
  }
  std::optional<std::u16string> StoredValue() const override {
    // A list-only box stores the last loaded or chosen text, which need not be one of its items;
    // an editable box stores whatever text it currently shows.
    return listOnly_ ? value_ : U(currentText());
  }
  void LoadValue(const std::u16string& value) override {
    value_ = value;
    // findText returns -1 when no item matches exactly and case-sensitively, and that index clears
    // the selection.
    setCurrentIndex(findText(Q(value), Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (!listOnly_) setEditText(Q(value));
  }
  std::vector<std::u16string> Items() const override {
    std::vector<std::u16string> items;
    for (int i = 0; i < count(); ++i) items.push_back(U(itemText(i)));
    return items;
  }
  void SetItems(const std::vector<std::u16string>& items) override {
    clear();
    for (const auto& i : items) addItem(Q(i));
    setCurrentIndex(-1);
  }
  // Only the current item counts as selected; a request to deselect is ignored, since the box
  // shows at most one choice.
  bool ItemSelected(int index) const override { return index >= 0 && index == currentIndex(); }
  void SetItemSelected(int index, bool selected) override {
    if (selected) setCurrentIndex(index);
  }

 private:
  bool listOnly_ = false;
  std::u16string value_;
};

// Read-only text: the licence (with working links, opened by the desktop's handler), the
// memo list and the not-deleted list.
class TPSLicense : public QTextBrowser, public Common {
 public:
  TPSLicense(QWidget* parent, ControlClass cls, const package::TSetupControl& r, std::u16string name,
             const BuildContext& c)
      : QTextBrowser(parent), Common(cls, r, std::move(name), c) {
    setReadOnly(true);
    // Links are not followed inside the browser; a click is passed to the desktop's URL handler
    // instead.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, [](const QUrl& url) { QDesktopServices::openUrl(url); });
    // Only the licence loads a file: slot 2 names it, resolveFile locates it, and its bytes are
    // read as UTF-8. A file that cannot be opened leaves the text empty.
    if (cls == ControlClass::License && c.resolveFile && !Slot(2).empty()) {
      QFile file(QString::fromStdString(c.resolveFile(Slot(2)).string()));
      if (file.open(QIODevice::ReadOnly)) {
        QString content = QString::fromUtf8(file.readAll());
        // Text that Qt judges to be rich text is shown as HTML; anything else goes through the
        // Markdown reader.
        if (Qt::mightBeRichText(content)) {
          setHtml(content);
        } else {
          setMarkdown(content);  // plain text with bare web addresses made links
        }
      }
    }
    // The memo and not-deleted lists, and a directory list built without a desktop machine, take
    // the button colour as their background.
    if (cls != ControlClass::License) {
      QPalette p = palette();
      p.setColor(QPalette::Base, p.color(QPalette::Button));
      setPalette(p);
    }
  }
  std::vector<std::u16string> Items() const override {
    std::vector<std::u16string> items;
    // Empty lines are dropped, so setting the items "a", "" and "b" reads back as "a" and "b".
    for (const QString& line : toPlainText().split('\n', Qt::SkipEmptyParts)) items.push_back(U(line));
    return items;
  }
  void SetItems(const std::vector<std::u16string>& items) override {
    QStringList lines;
    for (const auto& i : items) lines << Q(i);
    setPlainText(lines.join('\n'));
  }
};

class TPSImage : public QWidget, public Common {
 public:
  TPSImage(QWidget* parent, ControlClass cls, const package::TSetupControl& r, std::u16string name,
           const BuildContext& c)
      : QWidget(parent), Common(cls, r, std::move(name), c) {
    // Slot 1 names the picture; a file Qt cannot load leaves picture_ null, and nothing is drawn.
    // Stretch (slot 2) and border (slot 4) apply to plain images only.
    if (c.resolvePicture && !Slot(1).empty()) picture_.load(QString::fromStdString(c.resolvePicture(Slot(1)).string()));
    stretch_ = cls == ControlClass::Image && SwitchOn(Slot(2));
    border_ = cls == ControlClass::Image && SwitchOn(Slot(4));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (Class() == ControlClass::ImageButton) {
      // An image button keeps the top-left part of its picture that fits inside a 2-pixel margin
      // and centres it. A 40 by 30 button with a 50 by 20 picture gives room 36 by 26 and a part
      // of 36 by 20, drawn at (2, 5). Pictures under 5 pixels on either side are not drawn, but
      // the raised edge always is.
      if (!picture_.isNull() && picture_.width() >= 5 && picture_.height() >= 5) {
        QSize room(std::max(width() - 4, 0), std::max(height() - 4, 0));
        QPixmap part = picture_.copy(0, 0, std::min(picture_.width(), room.width()), std::min(picture_.height(), room.height()));
        p.drawPixmap((width() - part.width()) / 2, (height() - part.height()) / 2, part);
      }
      DrawEdge(p, rect(), 4, palette());
      return;
    }
    if (!picture_.isNull()) {
      if (stretch_) {
        p.drawPixmap(rect(), picture_);
      } else {
        p.drawPixmap(0, 0, picture_);
      }
    }
    // The border style depends on whether themes are active.
    if (border_) DrawEdge(p, rect(), ThemesActive() ? 5 : 3, palette());
  }
  // A press anywhere on the control fires the handler, for plain images and image buttons alike.
  void mousePressEvent(QMouseEvent*) override { Fire(); }

 private:
  QPixmap picture_;
  bool stretch_ = false, border_ = false;
};

// The etched line and the shapes.
class TPSLine : public QWidget, public Common {
 public:
  TPSLine(QWidget* parent, ControlClass cls, const package::TSetupControl& r, std::u16string name,
          const BuildContext& c)
      : QWidget(parent), Common(cls, r, std::move(name), c) {
    if (cls == ControlClass::Shape) {
      // Only shapes read slots: 1 is the shape number, and 2 and 3 are the pen and fill colours
      // through ColorFromValue, black and white when empty.
      shape_ = SlotInteger(Slot(1));
      pen_ = Slot(2).empty() ? QColor(Qt::black) : ColorFromValue(static_cast<std::uint32_t>(SlotInteger(Slot(2))), palette());
      brush_ = Slot(3).empty() ? QColor(Qt::white) : ColorFromValue(static_cast<std::uint32_t>(SlotInteger(Slot(3))), palette());
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (Class() == ControlClass::Line) {
      p.setPen(palette().color(QPalette::Dark));
      // The dark line sits one pixel above the middle and the light one on the middle, which is
      // why lines are built at least 4 pixels high.
      p.drawLine(0, height() / 2 - 1, width(), height() / 2 - 1);
      if (!ThemesActive()) {  // the etched look's highlight line
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(0, height() / 2, width(), height() / 2);
      }
      return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen_);
    p.setBrush(brush_);
    // One pixel is taken off the right and bottom so that the outline's last pixels fall inside
    // the widget.
    QRect r = rect().adjusted(0, 0, -1, -1);
    if (shape_ == 1 || shape_ == 3 || shape_ == 5) {  // squares and the circle: the largest that fits, centred
      int side = std::min(r.width(), r.height());
      // For example, a 101 by 61 widget gives a 100 by 60 rectangle, which becomes a 60-pixel
      // square at x 20.
      r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
    }
    if (shape_ == 2 || shape_ == 3) {
      // Shapes 2 and 3 are rounded, with corner radii a quarter of the width and height; 4 and 5
      // are ellipses; every other number draws a plain rectangle.
      p.drawRoundedRect(r, r.width() / 4.0, r.height() / 4.0);
    } else if (shape_ == 4 || shape_ == 5) {
      p.drawEllipse(r);
    } else {
      p.drawRect(r);
    }
  }

 private:
  int shape_ = 0;
  QColor pen_, brush_;
};

class TPSFrame : public QGroupBox, public Common {
 public:
  TPSFrame(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : QGroupBox(parent), Common(ControlClass::Frame, r, std::move(name), c) {
    setTitle(Slot(1).empty() ? QString("Frame") : Q(Slot(1)));
  }
  void SetCaption(const std::u16string& caption) override { setTitle(Q(caption)); }
};

class TPSProgress : public QProgressBar, public Common {
 public:
  TPSProgress(QWidget* parent, const package::TSetupControl& r, std::u16string name, const BuildContext& c)
      : QProgressBar(parent), Common(ControlClass::Progress, r, std::move(name), c) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
  }
};

// The directory list and drive box of a page. The directory list's folder is its value
// (stored into its variable, and moved to when the variable names a folder that exists);
// the drive box is linked to the first directory list of its page.
class TPSDirList : public TNewDirectoryListBox, public Common {
 public:
  TPSDirList(QWidget* parent, platform::machine::Machine& desktop, const package::TSetupControl& r, std::u16string name,
             const BuildContext& c)
      : TNewDirectoryListBox(desktop, parent), Common(ControlClass::DirList, r, std::move(name), c) {
    SetDirectory(u"C:\\");
    onChange = [this](const std::u16string&) { Fire(); };
  }
  std::optional<std::u16string> StoredValue() const override { return Directory(); }
  void LoadValue(const std::u16string& value) override { SetDirectory(value); }
};

class TPSDriveCombo : public TNewDriveComboBox, public Common {
 public:
  TPSDriveCombo(QWidget* parent, platform::machine::Machine& desktop, const package::TSetupControl& r,
                std::u16string name, const BuildContext& c)
      : TNewDriveComboBox(desktop, parent), Common(ControlClass::DriveCombo, r, std::move(name), c) {
    // The current drive letter, taken from the box's drive.
    connect(this, QOverload<int>::of(&QComboBox::activated), [this] { Fire(); });
    // Links to the first directory list already built directly on the same parent. A directory
    // list built after the drive box is not found here.
    for (QWidget* sibling : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (auto* list = dynamic_cast<TPSDirList*>(sibling)) {
        SetDirList(list);
        break;
      }
    }
  }
  std::optional<std::u16string> StoredValue() const override {
    const char16_t drive = Drive();
    // No drive gives an empty value; drive D gives "D:".
    if (!drive) return std::u16string();
    return std::u16string(1, drive) + u":";
  }
  void LoadValue(const std::u16string& value) override {
    // Only the first character is used, so "E:\Data" selects drive E; an empty value leaves the
    // drive as it is.
    if (!value.empty()) SetDrive(value[0]);
  }
};

template <class T>
QWidget* AsWidget(PageControl* control) {
  return dynamic_cast<T*>(control);
}

}  // namespace

QColor ColorFromValue(std::uint32_t value, const QPalette& palette) {
  // Values with the top bit set name a system colour by their low byte, mapped to a palette role;
  // numbers not listed fall back to window text.
  if (value & 0x80000000u) {
    switch (value & 0xFF) {
      case 5: return palette.color(QPalette::Base);           // window
      case 8: return palette.color(QPalette::WindowText);     // window text
      case 13: return palette.color(QPalette::Highlight);
      case 14: return palette.color(QPalette::HighlightedText);
      case 15: return palette.color(QPalette::Button);        // button face
      case 16: return palette.color(QPalette::Dark);          // button shadow
      case 17: return palette.color(QPalette::PlaceholderText);  // gray text
      case 18: return palette.color(QPalette::ButtonText);
      case 20: return palette.color(QPalette::Light);         // button highlight
      default: return palette.color(QPalette::WindowText);
    }
  }
  // Otherwise the low byte is red, the next byte green and the third blue: 0x0000FF gives pure red
  // and 0xFF0000 pure blue.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF), static_cast<int>((value >> 16) & 0xFF));
}

QFont FontFromBlock(const package::FontBlock& block, unsigned codePage, const QFont& base) {
  QFont font = base;
  if (!block.face.empty()) font.setFamily(QString::fromStdU16String(platform::text::AnsiToWide(block.face, codePage)));
  // Sizes outside 1..1000 keep the base font's size. The four style bits always set or clear bold,
  // italic, underline and strike-out.
  if (block.size > 0 && block.size <= 1000) font.setPointSize(static_cast<int>(block.size));
  font.setBold(block.style & 1);
  font.setItalic(block.style & 2);
  font.setUnderline(block.style & 4);
  font.setStrikeOut(block.style & 8);
  return font;
}

PageControl* BuildControl(const package::TSetupControl& record, const std::u16string& name, QWidget* parent,
                          const BuildContext& context) {
  // A record whose kind maps to no class builds nothing and returns null.
  const ControlClass cls = ClassOf(record.kind, record.subKind);
  PageControl* control = nullptr;
  switch (cls) {
    case ControlClass::None: return nullptr;
    case ControlClass::Label: control = new TPSLabel(parent, record, name, context); break;
    case ControlClass::Edit: control = new TPSEdit(parent, record, name, context); break;
    case ControlClass::Button: control = new TPSButton(parent, record, name, context); break;
    case ControlClass::CheckBox: control = new TPSCheckBox(parent, record, name, context); break;
    case ControlClass::RadioButton: control = new TPSRadioButton(parent, record, name, context); break;
    case ControlClass::ListBox: control = new TPSListBox(parent, record, name, context); break;
    case ControlClass::ComboBox: control = new TPSComboBox(parent, record, name, context); break;
    case ControlClass::DriveCombo:
      // Without a desktop machine, the drive box falls back to a plain combo box (reporting the
      // ComboBox class) and the directory list to read-only text (still reporting DirList).
      if (context.desktop) {
        control = new TPSDriveCombo(parent, *context.desktop, record, name, context);
      } else {
        control = new TPSComboBox(parent, record, name, context);
      }
      break;
    case ControlClass::DirList:
      if (context.desktop) {
        control = new TPSDirList(parent, *context.desktop, record, name, context);
      } else {
        control = new TPSLicense(parent, cls, record, name, context);
      }
      break;
    case ControlClass::License:
    case ControlClass::NotDeletedList:
    case ControlClass::MemoList: control = new TPSLicense(parent, cls, record, name, context); break;
    case ControlClass::Image:
    case ControlClass::ImageButton: control = new TPSImage(parent, cls, record, name, context); break;
    case ControlClass::Line:
    case ControlClass::Shape: control = new TPSLine(parent, cls, record, name, context); break;
    case ControlClass::Frame: control = new TPSFrame(parent, record, name, context); break;
    case ControlClass::Progress: control = new TPSProgress(parent, record, name, context); break;
  }
  QWidget* widget = WidgetOf(control);
  widget->setObjectName(QString::fromStdU16String(name));
  widget->setProperty("className", ClassName(cls));
  // Position and size from the record; the line is at least 10 by 4, pictures 10 by 10.
  int width = static_cast<int>(std::min<std::uint32_t>(record.width, kMaxPageSide));
  int height = static_cast<int>(std::min<std::uint32_t>(record.height, kMaxPageSide));
  if (cls == ControlClass::Line) {
    width = std::max(width, 10);
    height = std::max(height, 4);
  } else if (cls == ControlClass::Image || cls == ControlClass::ImageButton) {
    width = std::max(width, 10);
    height = std::max(height, 10);
  }
  widget->setGeometry(static_cast<int>(std::min<std::uint32_t>(record.left, kMaxPageSide)),
                      static_cast<int>(std::min<std::uint32_t>(record.top, kMaxPageSide)), width, height);
  QFont font = context.pageFont;
  // Classes with a font slot read a font spec from it over the page font; each part of the spec
  // overrides only when present.
  if (int slot = FontSlot(cls); slot > 0) {
    auto spec = ParseFontSpec(platform::text::AnsiToWide(record.texts[static_cast<std::size_t>(slot - 1)], context.codePage));
    if (spec) {
      if (!spec->face.empty()) font.setFamily(QString::fromStdU16String(spec->face));
      if (spec->size) font.setPointSize(*spec->size);
      if (spec->style) {
        font.setBold(*spec->style & 1);
        font.setItalic(*spec->style & 2);
        font.setUnderline(*spec->style & 4);
        font.setStrikeOut(*spec->style & 8);
      }
      if (spec->color) {
        QPalette p = widget->palette();
        QColor color = ColorFromValue(*spec->color, p);
        // The colour goes on all three text roles because labels, edit fields and buttons each
        // draw their text with a different one.
        p.setColor(QPalette::WindowText, color);
        p.setColor(QPalette::Text, color);
        p.setColor(QPalette::ButtonText, color);
        widget->setPalette(p);
      }
    }
  }
  widget->setFont(font);
  // A widget added to a parent that is already visible stays hidden until it is shown explicitly.
  widget->show();
  return control;
}

// Every control class inherits both QWidget and PageControl, so the cast crosses from one base to
// the other; a null control gives null.
QWidget* WidgetOf(PageControl* control) { return dynamic_cast<QWidget*>(control); }

}  // namespace setup::wizard
