// The standard controls that Qt draws (buttons, edits, list boxes, combo boxes) and the
// registration of every built-in window class.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>

#include "platform/win/dialog.h"
#include "platform/win/gdi.h"
#include "platform/win/internal.h"
#include "platform/win/window.h"

namespace platform::win {

using detail::Window;

namespace detail {

namespace {

QString ToQ(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
// Copies the QString's UTF-16 units, one for one, into a std::u16string.
std::u16string FromQ(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

// Colours a control from its parent's WM_CTLCOLOR... answer.
void ApplyColors(HWND hwnd) {
  // Only child controls of the four drawn classes ask their parent; top-level windows and other
  // classes keep Qt's palette.
  Window* w = FindLive(hwnd);
  if (!w || !w->widget || IsTopLevel(*w)) return;
  UINT message = WM_CTLCOLOREDIT;
  switch (w->cls->builtIn) {
    case BuiltIn::Button:
      // Push buttons (types up to BS_DEFPUSHBUTTON) ask with WM_CTLCOLORBTN and other button
      // types, such as check boxes, with WM_CTLCOLORSTATIC. Read-only or disabled edits ask as
      // static text.
      message = (w->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC;
      break;
    case BuiltIn::Edit:
      message = ((w->style & ES_READONLY) || !w->enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
      break;
    case BuiltIn::ListBox:
    case BuiltIn::ComboBox:
      message = WM_CTLCOLORLISTBOX;
      break;
    default:
      return;
  }
  // A memory DC stands in for the control's DC so that the parent's handler can set a text colour
  // on it, which is read back before the DC is deleted.
  HDC dc = CreateCompatibleDC(nullptr);
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(w->parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  COLORREF text = GetTextColor(dc);
  DeleteDC(dc);
  // The parent's handler runs arbitrary code and may destroy the control, so the window is looked
  // up again before its widget is touched.
  if (!(w = FindLive(hwnd)) || !w->widget) return;
  if (message == WM_CTLCOLORBTN) return;  // push buttons keep their own look
  COLORREF back;
  // A brush whose colour cannot be read leaves the palette unchanged.
  if (!BrushColor(brush, &back)) return;
  QPalette pal = w->widget->palette();
  if (w->cls->builtIn != BuiltIn::Button) pal.setColor(QPalette::Base, ToQColor(back));  // a check box keeps its box
  pal.setColor(QPalette::Window, ToQColor(back));
  pal.setColor(QPalette::Text, ToQColor(text));
  pal.setColor(QPalette::WindowText, ToQColor(text));
  w->widget->setPalette(pal);
  w->widget->setBackgroundRole(QPalette::Window);  // check boxes would fill with the button colour
  w->widget->setAutoFillBackground(true);
}

// Mix-in for the Qt controls: colours are asked for whenever the control is shown.
template <typename Base>
class Control : public Base {
 public:
  Control(HWND hwnd, QWidget* parent) : Base(parent), hwnd_(hwnd) {}

 protected:
  void showEvent(QShowEvent* e) override {
    Base::showEvent(e);
    HWND h = hwnd_;
    // The handle is captured instead of the widget, so ApplyColors looks the control up again
    // through FindLive when it runs.
    GuardQtCallback([h] { ApplyColors(h); });
  }
  HWND hwnd_;
};

template <typename T>
T* WidgetAs(HWND hwnd) {
  Window* w = FindLive(hwnd);
  // Returns null when the handle is dead, has no widget, or its widget is not a T, so each
  // procedure's null checks also cover a class mismatch.
  return w && w->widget ? qobject_cast<T*>(w->widget.data()) : nullptr;
}

void SetWidgetFont(Window& w, WPARAM font) {
  w.font = reinterpret_cast<HFONT>(font);
  if (w.widget) w.widget->setFont(FontOf(w.font).font);
  // PlaceWidget runs after the font change because ControlWidgetGeometry derives a combo box's
  // height from its font.
  PlaceWidget(w);  // a combo box's line height follows its font
}

// Copies a string into a caller's buffer that the message's contract says is big enough.
LRESULT CopyOut(const QString& s, LPARAM buffer) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  // A null buffer answers -1. Otherwise the whole string and a NUL are written without a length
  // check, so the buffer must hold text length + 1 units.
  if (!out) return -1;
  std::u16string text = FromQ(s);
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return static_cast<LRESULT>(text.size());
}

LPCWSTR TextParam(LPARAM lParam) { return reinterpret_cast<LPCWSTR>(lParam); }

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindLive(hwnd);
  auto* button = WidgetAs<QAbstractButton>(hwnd);
  if (!w || !button) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_SETTEXT:
      // The default procedure runs first, and the label is then set from w->text, so the widget
      // shows the text the window now holds.
      DefWindowProcW(hwnd, message, wParam, lParam);
      button->setText(ToQ(w->text));
      return TRUE;
    case WM_SETFONT:
      SetWidgetFont(*w, wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case BM_GETCHECK:
      // Push buttons are not checkable, so they always report BST_UNCHECKED; in BM_SETCHECK any
      // value other than BST_CHECKED unchecks.
      return button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      if (button->isCheckable()) button->setChecked(wParam == BST_CHECKED);
      return 0;
    case BM_CLICK:
      button->click();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

QString EditText(HWND hwnd) {
  if (auto* line = WidgetAs<QLineEdit>(hwnd)) return line->text();
  // The multi-line widget keeps LF line breaks; they are turned back into CR LF so that callers
  // read the text in the form they set it.
  if (auto* multi = WidgetAs<QPlainTextEdit>(hwnd)) return multi->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
  return QString();
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindLive(hwnd);
  if (!w || !w->widget) return DefWindowProcW(hwnd, message, wParam, lParam);
  auto* line = WidgetAs<QLineEdit>(hwnd);
  auto* multi = WidgetAs<QPlainTextEdit>(hwnd);
  switch (message) {
    case WM_SETTEXT: {
      QString t = TextParam(lParam) ? QString::fromUtf16(TextParam(lParam)) : QString();
      QSignalBlocker block(w->widget);  // the program's own change is not the user's
      if (line) line->setText(t);
      // Incoming CR LF pairs become LF for the plain-text widget, and EditText reverses this on
      // reads.
      if (multi) multi->setPlainText(QString(t).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
      w->text = FromQ(t);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      if (!buffer || wParam == 0) return 0;
      std::u16string t = FromQ(EditText(hwnd));
      // wParam counts the buffer in units, NUL included. With wParam 4 and the text "hello", three
      // units and a NUL are copied and 3 is returned.
      std::size_t n = std::min<std::size_t>(t.size(), wParam - 1);
      std::copy_n(t.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      // This is the length of the CR LF form, so it matches what WM_GETTEXT would copy into a
      // large enough buffer.
      return static_cast<LRESULT>(EditText(hwnd).size());
    case WM_SETFONT:
      SetWidgetFont(*w, wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case EM_SETREADONLY:
      // The style bit is kept in step because ApplyColors chooses the static colour message from
      // ES_READONLY.
      if (wParam) w->style |= ES_READONLY;
      else w->style &= ~ES_READONLY;
      if (line) line->setReadOnly(wParam != 0);
      if (multi) multi->setReadOnly(wParam != 0);
      ApplyColors(hwnd);
      return TRUE;
    case EM_LIMITTEXT:
      // A zero limit, or any limit above 0x7FFFFFFE, sets 0x7FFFFFFE as the maximum; multi-line
      // edits ignore the message.
      if (line) line->setMaxLength(wParam ? static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE)) : 0x7FFFFFFE);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// Where a new string goes in a sorted list: after the equal ones, ignoring case.
int SortedPlace(const QStringList& items, const QString& s) {
  // upper_bound with a case-insensitive less-than. Adding "b" to {"a","B","c"} gives place 2,
  // after the existing "B".
  auto it = std::upper_bound(items.begin(), items.end(), s, [](const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  return static_cast<int>(it - items.begin());
}

QStringList ListItems(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindLive(hwnd);
  auto* list = WidgetAs<QListWidget>(hwnd);
  if (!w || !list) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Signals stay blocked for the whole procedure, so changes made through messages never send
  // LBN_SELCHANGE to the parent.
  QSignalBlocker block(list);
  int count = list->count();
  // The handle-sized wParam is narrowed through a signed type, so a wParam of (WPARAM)-1 becomes
  // index -1.
  int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  switch (message) {
    case LB_ADDSTRING: {
      if (!TextParam(lParam)) return LB_ERR;
      QString s = QString::fromUtf16(TextParam(lParam));
      int at = (w->style & LBS_SORT) ? SortedPlace(ListItems(list), s) : count;
      list->insertItem(at, s);
      return at;
    }
    case LB_INSERTSTRING:
      // An index of -1 appends at the end; any index from 0 to count inserts before that position.
      if (!TextParam(lParam) || index < -1 || index > count) return LB_ERR;
      list->insertItem(index == -1 ? count : index, QString::fromUtf16(TextParam(lParam)));
      return index == -1 ? count : index;
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      delete list->takeItem(index);
      return list->count();
    case LB_RESETCONTENT:
      list->clear();
      return 0;
    case LB_SETCURSEL:
      // Index -1 clears the selection and still answers LB_ERR.
      if (index < -1 || index >= count) return LB_ERR;
      list->setCurrentRow(index);
      if (index == -1) list->clearSelection();
      return index == -1 ? LB_ERR : index;
    case LB_GETCURSEL:
      // The current row alone is not enough, because Qt can keep a current row whose item is
      // unselected, so the item must also be selected.
      return list->currentRow() >= 0 && list->currentItem() && list->currentItem()->isSelected() ? list->currentRow()
                                                                                                 : LB_ERR;
    case LB_GETTEXT:
      if (index < 0 || index >= count) return LB_ERR;
      return CopyOut(list->item(index)->text(), lParam);
    case LB_GETTEXTLEN:
      if (index < 0 || index >= count) return LB_ERR;
      return list->item(index)->text().size();
    case LB_GETCOUNT:
      return count;
    case WM_SETFONT:
      SetWidgetFont(*w, wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

QStringList ComboItems(QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindLive(hwnd);
  auto* combo = WidgetAs<QComboBox>(hwnd);
  if (!w || !combo) return DefWindowProcW(hwnd, message, wParam, lParam);
  QSignalBlocker block(combo);
  int count = combo->count();
  int index = static_cast<int>(static_cast<INT_PTR>(wParam));
  switch (message) {
    case CB_ADDSTRING: {
      if (!TextParam(lParam)) return CB_ERR;
      QString s = QString::fromUtf16(TextParam(lParam));
      int at = (w->style & CBS_SORT) ? SortedPlace(ComboItems(combo), s) : count;
      // QComboBox makes the first item inserted into an empty list current, so the index from
      // before the insertion is saved to undo that.
      int current = combo->currentIndex();
      combo->insertItem(at, s);
      // Adding never selects: a list without a selection keeps none.
      if (current < 0) combo->setCurrentIndex(-1);
      return at;
    }
    case CB_INSERTSTRING: {
      if (!TextParam(lParam) || index < -1 || index > count) return CB_ERR;
      int current = combo->currentIndex();
      int at = index == -1 ? count : index;
      combo->insertItem(at, QString::fromUtf16(TextParam(lParam)));
      if (current < 0) combo->setCurrentIndex(-1);
      return at;
    }
    case CB_DELETESTRING:
      if (index < 0 || index >= count) return CB_ERR;
      combo->removeItem(index);
      return combo->count();
    case CB_RESETCONTENT:
      combo->clear();
      return 0;
    case CB_SETCURSEL:
      // An out-of-range index clears the selection before failing, and -1 clears it and also
      // answers CB_ERR.
      if (index < -1 || index >= count) {
        combo->setCurrentIndex(-1);
        return CB_ERR;
      }
      combo->setCurrentIndex(index);
      return index == -1 ? CB_ERR : index;
    case CB_GETCURSEL:
      return combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
    case CB_GETLBTEXT:
      if (index < 0 || index >= count) return CB_ERR;
      return CopyOut(combo->itemText(index), lParam);
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= count) return CB_ERR;
      return combo->itemText(index).size();
    case CB_GETCOUNT:
      return count;
    case CB_FINDSTRINGEXACT: {
      if (!TextParam(lParam)) return CB_ERR;
      QString s = QString::fromUtf16(TextParam(lParam));
      // The search starts after the given index and wraps round to the beginning. For count 5 and
      // index 2 it checks items 3 and 4, then 0, 1 and 2; with index -1 the first loop covers
      // every item and the second none.
      for (int i = std::max(0, index + 1); i < count; ++i) {
        if (QString::compare(combo->itemText(i), s, Qt::CaseInsensitive) == 0) return i;
      }
      for (int i = 0; i < std::min(count, std::max(0, index + 1)); ++i) {
        if (QString::compare(combo->itemText(i), s, Qt::CaseInsensitive) == 0) return i;
      }
      return CB_ERR;
    }
    case WM_SETTEXT:
      DefWindowProcW(hwnd, message, wParam, lParam);
      if (combo->isEditable()) combo->setEditText(ToQ(w->text));
      return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      // A non-editable combo box with no selection reports empty text. The text is copied into
      // w->text before the default procedure handles the request.
      QString t = combo->isEditable() ? combo->currentText() : (combo->currentIndex() >= 0 ? combo->currentText() : QString());
      w->text = FromQ(t);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_SETFONT:
      SetWidgetFont(*w, wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

// Builds the Qt widget for a built-in control from its class and style bits. The signal handlers
// capture the handle, not the widget, and reach the control through it.
QWidget* MakeControlWidget(Window& w, QWidget* parentWidget) {
  HWND hwnd = w.handle;
  QString text = ToQ(w.text);
  switch (w.cls->builtIn) {
    case BuiltIn::Button: {
      DWORD type = w.style & BS_TYPEMASK;
      // Only the two check-box types become a QCheckBox; every other button type becomes a push
      // button.
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        auto* box = new Control<QCheckBox>(hwnd, parentWidget);
        box->setText(text);
        QObject::connect(box, &QCheckBox::clicked, [hwnd, type](bool checked) {
          GuardQtCallback([&] {
            // A plain check box changes only when its owner says so.
            if (type == BS_CHECKBOX) {
              // QCheckBox has already toggled on the click, so it is set back to its previous
              // state, and the owner decides the state through BM_SETCHECK.
              if (auto* b = WidgetAs<QCheckBox>(hwnd)) b->setChecked(!checked);
            }
            NotifyParent(hwnd, BN_CLICKED);
          });
        });
        return box;
      }
      auto* button = new Control<QPushButton>(hwnd, parentWidget);
      button->setText(text);
      button->setDefault(type == BS_DEFPUSHBUTTON);
      // Turning off auto-default keeps focus from making a button the default.
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, [hwnd] { GuardQtCallback([&] { NotifyParent(hwnd, BN_CLICKED); }); });
      return button;
    }
    case BuiltIn::Edit: {
      bool readOnly = (w.style & ES_READONLY) != 0;
      if (w.style & ES_MULTILINE) {
        auto* edit = new Control<QPlainTextEdit>(hwnd, parentWidget);
        edit->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        edit->setReadOnly(readOnly);
        edit->setFrameShape((w.style & WS_BORDER) || (w.exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel : QFrame::NoFrame);
        // textChanged also fires for setPlainText, which is why WM_SETTEXT blocks signals.
        // Single-line edits use textEdited, which fires only for the user's edits.
        QObject::connect(edit, &QPlainTextEdit::textChanged, [hwnd] { GuardQtCallback([&] { NotifyParent(hwnd, EN_CHANGE); }); });
        return edit;
      }
      auto* edit = new Control<QLineEdit>(hwnd, parentWidget);
      edit->setText(text);
      edit->setReadOnly(readOnly);
      edit->setFrame((w.style & WS_BORDER) || (w.exStyle & WS_EX_CLIENTEDGE));
      if (w.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
      if ((w.style & 3) == ES_CENTER) edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
      if ((w.style & 3) == ES_RIGHT) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      QObject::connect(edit, &QLineEdit::textEdited, [hwnd] { GuardQtCallback([&] { NotifyParent(hwnd, EN_CHANGE); }); });
      return edit;
    }
    case BuiltIn::ListBox: {
      auto* list = new Control<QListWidget>(hwnd, parentWidget);
      bool notify = (w.style & LBS_NOTIFY) != 0;
      QObject::connect(list, &QListWidget::itemSelectionChanged, [hwnd, notify] {
        if (notify) GuardQtCallback([&] { NotifyParent(hwnd, LBN_SELCHANGE); });
      });
      return list;
    }
    case BuiltIn::ComboBox: {
      auto* combo = new Control<QComboBox>(hwnd, parentWidget);
      // Styles whose low two bits are CBS_DROPDOWN or CBS_SIMPLE get an editable field; the others
      // act as a plain drop-down list.
      combo->setEditable((w.style & 3) == CBS_DROPDOWN || (w.style & 3) == CBS_SIMPLE);
      // activated fires only for the user's choices, so CB_SETCURSEL sends no CBN_SELCHANGE.
      QObject::connect(combo, &QComboBox::activated, [hwnd](int) { GuardQtCallback([&] { NotifyParent(hwnd, CBN_SELCHANGE); }); });
      return combo;
    }
    default:
      return new QWidget(parentWidget);
  }
}

QRect ControlWidgetGeometry(const Window& w) {
  if (w.cls->builtIn == BuiltIn::ComboBox && w.widget) {
    // The template's height includes the dropped list; the control shows one line.
    int line = std::max(w.widget->sizeHint().height(), QFontMetrics(w.widget->font()).height() + 6);
    // Example: a rect 200 high, a font 16 high and a smaller size hint give a widget 22 high at
    // the same position and width.
    return QRect(w.rect.topLeft(), QSize(w.rect.width(), std::min(w.rect.height(), line)));
  }
  return w.rect;
}

void RegisterControlClasses() {
  RegisterBuiltInClass(u"#32770", BuiltIn::Dialog, DialogWindowProc);
  RegisterBuiltInClass(u"STATIC", BuiltIn::Static, StaticProc);
  RegisterBuiltInClass(u"BUTTON", BuiltIn::Button, ButtonProc);
  RegisterBuiltInClass(u"EDIT", BuiltIn::Edit, EditProc);
  RegisterBuiltInClass(u"LISTBOX", BuiltIn::ListBox, ListBoxProc);
  RegisterBuiltInClass(u"COMBOBOX", BuiltIn::ComboBox, ComboBoxProc);
}

}  // namespace detail

}  // namespace platform::win
