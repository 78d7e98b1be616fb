/*
 * Builds and runs the modal file prompt in Qt: a fixed-geometry dialog of labels and five buttons,
 * each click storing its answer code and closing the window. AskFileOverwrite and AskFileRemoval
 * fill the texts and the public fields, then call LayoutWindow before Ask; LayoutWindow reads
 * FileDetailsMode, FourButtons, ExistingFile and NewFile to hide panels, place buttons and fix the
 * height. Panel texts come from FileDetailsText, the existing file's facts from the desktop
 * machine's file system and its icon from the desktop theme. Ask returns the stored answer, or No
 * at once when unattended.
 */
#include "setup/uninstall/msgboxfiles.h"

#include <QApplication>
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <QStyle>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/fs/filetime.h"
#include "platform/machine/machine.h"
#include "platform/ui/ui.h"
#include "setup/uninstall/file_size.h"

namespace setup::uninstall {

namespace {

// Converts by length, so the text need not end in a null character.
QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* Label(QWidget* parent, int left, int top, int width, int height) {
  auto* label = new QLabel(parent);
  label->setGeometry(left, top, width, height);
  return label;
}

// Every button starts at y 231, 75 by 23; the answer is stored before done() so that Ask can
// return it after exec().
QPushButton* Button(QWidget* parent, int left, int answer, QDialog* dialog, int* store) {
  auto* button = new QPushButton(parent);
  button->setGeometry(left, 231, 75, 23);
  QObject::connect(button, &QPushButton::clicked, dialog, [dialog, store, answer] {
    *store = answer;
    dialog->done(answer);
  });
  return button;
}

// The icon the desktop's icon theme has for the file's type; null when it has none.
QIcon FileIcon(const std::filesystem::path& host) {
  QMimeDatabase mime;
  // The type is looked up for the host path, so a Windows path must be resolved first.
  const QMimeType type = mime.mimeTypeForFile(QString::fromStdString(host.string()));
  QIcon icon = QIcon::fromTheme(type.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
  return icon;
}

}  // namespace

// The seconds are read as UTC and shown in local time, with date and time in the default locale's
// short formats.
QString FileDetailsText(const FileFacts& facts) {
  const QDateTime when = QDateTime::fromSecsSinceEpoch(facts.secondsSinceEpoch).toLocalTime();
  const QLocale locale;
  // Sizes take the desktop machine's decimal separator (its regional settings).
  return Q(FormatFileSize(facts.size, platform::machine::Machine::Desktop().DecimalSeparator())) +
         "\n" + locale.toString(when.date(), QLocale::ShortFormat) + "   " +
         locale.toString(when.time(), QLocale::ShortFormat);
}

// Fixed positions are in pixels; LayoutWindow later moves the buttons and shrinks the height. No
// is the default and has focus, so Enter answers No.
TfrmMsgBoxFiles::TfrmMsgBoxFiles(QWidget* owner) : QDialog(owner) {
  setObjectName("TfrmMsgBoxFiles");
  setFixedSize(418, 269);
  imgInfo = Label(this, 15, 16, 32, 32);
  imgInfo->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  lblMsg = Label(this, 59, 12, 349, 41);
  lblMsg->setWordWrap(true);
  lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblExistent = Label(this, 59, 64, 349, 17);
  imgFile1 = Label(this, 76, 88, 32, 32);
  lblFile1 = Label(this, 120, 88, 285, 32);
  lblDestination = Label(this, 59, 140, 349, 17);
  imgFile2 = Label(this, 76, 164, 32, 32);
  lblFile2 = Label(this, 120, 164, 285, 32);
  btnYes = Button(this, 12, kAnswerYes, this, &answer_);
  btnYesToAll = Button(this, 92, kAnswerYesToAll, this, &answer_);
  btnNo = Button(this, 172, kAnswerNo, this, &answer_);
  btnNoToAll = Button(this, 251, kAnswerNoToAll, this, &answer_);
  btnCancel = Button(this, 331, kAnswerCancel, this, &answer_);
  btnYes->setObjectName("btnYes");
  btnYesToAll->setObjectName("btnYesToAll");
  btnNo->setObjectName("btnNo");
  btnNoToAll->setObjectName("btnNoToAll");
  btnCancel->setObjectName("btnCancel");
  btnNo->setDefault(true);
  btnNo->setFocus();
  // The title bar's close button answers Cancel, in both forms.
  connect(this, &QDialog::rejected, this, [this] { answer_ = kAnswerCancel; });
}

void TfrmMsgBoxFiles::LayoutWindow() {
  // The removal form centres four buttons 80 pixels apart from 51 to 291.
  if (FourButtons) {
    btnCancel->hide();
    const int lefts[] = {51, 131, 211, 291};
    QPushButton* buttons[] = {btnYes, btnYesToAll, btnNo, btnNoToAll};
    for (int i = 0; i < 4; ++i) buttons[i]->move(lefts[i], buttons[i]->y());
  }
  // These are the two-panel positions; any mode other than 0 and 1 keeps them.
  int top = 231, height = 296;
  // Mode 0 leaves only the question, with the buttons moved up to 64.
  if (FileDetailsMode == 0) {
    for (QWidget* w : std::initializer_list<QWidget*>{lblExistent, imgFile1, lblFile1, lblDestination, imgFile2, lblFile2}) {
      w->hide();
    }
    top = 64;
    height = 133;
  } else {
    auto& files = platform::machine::Machine::Desktop().Files();
    // When the Windows path has no host path, no icon is looked up and the text-only layout
    // follows.
    auto host = files.Resolve(ExistingFile);
    QIcon icon = host ? FileIcon(*host) : QIcon();
    if (icon.isNull()) {
      // No icon: the texts start where the icon would be.
      imgFile1->hide();
      imgFile2->hide();
      lblFile1->setGeometry(76, lblFile1->y(), 329, lblFile1->height());
      lblFile2->setGeometry(76, lblFile2->y(), 329, lblFile2->height());
    } else {
      imgFile1->setPixmap(icon.pixmap(32, 32));
      imgFile2->setPixmap(icon.pixmap(32, 32));
    }
    // When the file's info can't be read, the first panel stays empty; only whole seconds of the
    // last write are kept.
    if (auto info = files.GetInfo(ExistingFile)) {
      const std::timespec ts = platform::fs::FileTimeToTimespec(info->times.lastWrite);
      lblFile1->setText(FileDetailsText({info->size, static_cast<std::int64_t>(ts.tv_sec)}));
    }
    // The second panel needs mode 2 or higher and facts for the new file; AskFileRemoval never
    // sets them.
    if (FileDetailsMode > 1 && NewFile) lblFile2->setText(FileDetailsText(*NewFile));
    // Mode 1 drops the destination panel and puts the buttons at 139.
    if (FileDetailsMode == 1) {
      lblDestination->hide();
      imgFile2->hide();
      lblFile2->hide();
      top = 139;
      height = 204;
    }
  }
  for (QPushButton* b : {btnYes, btnYesToAll, btnNo, btnNoToAll, btnCancel}) b->move(b->x(), top);
  // Mode 1 gives 204 - 27 = 177 pixels.
  setFixedSize(418, height - 27);  // the height includes the caption bar
}

// Each time the window shows and CESUITE_SCREENSHOTS is set, it saves a picture of itself there.
void TfrmMsgBoxFiles::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    grab().save(QString(dir) + "/TfrmMsgBoxFiles.png");
  }
}

// Unattended, show() and hide() only let showEvent take its screenshot; the prompt then answers No
// without running a loop. Attended, answer_ is reset to Cancel before exec() so that closing the
// window yields Cancel.
int TfrmMsgBoxFiles::Ask(const std::u16string& caption) {
  setWindowTitle(Q(caption));
  if (platform::ui::Unattended()) {
    if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
      show();
      hide();
    }
    std::cerr << platform::ui::UnattendedLine(caption, lblMsg->text().toStdU16String()) << std::endl;
    return kAnswerNo;
  }
  QApplication::beep();
  answer_ = kAnswerCancel;
  exec();
  return answer_;
}

// The prompt is built on the stack and destroyed when the answer is returned; the owner's font is
// used when an owner is given.
int AskFileOverwrite(QWidget* owner, const std::u16string& caption, const std::u16string& question,
                     const std::array<std::u16string, 5>& buttons, const std::u16string& existentHeading,
                     const std::u16string& destinationHeading, int fileDetailsMode, const std::u16string& existingFile,
                     std::uint32_t newDosDate, std::uint64_t newSize) {
  platform::ui::EnsureApplication();
  TfrmMsgBoxFiles window(owner);
  if (owner) window.setFont(owner->font());
  window.lblMsg->setText(Q(question));
  QPushButton* order[] = {window.btnYes, window.btnYesToAll, window.btnNo, window.btnNoToAll, window.btnCancel};
  for (int i = 0; i < 5; ++i) order[i]->setText(Q(buttons[static_cast<std::size_t>(i)]));
  window.lblExistent->setText(Q(existentHeading));
  window.lblDestination->setText(Q(destinationHeading));
  window.FileDetailsMode = fileDetailsMode;
  window.ExistingFile = existingFile;
  FileFacts facts{newSize, 0};
  // The high word goes first and the low word second, as DosDateTimeToFileTime takes date then
  // time.
  auto local = platform::fs::DosDateTimeToFileTime(static_cast<std::uint16_t>(newDosDate >> 16),
                                                   static_cast<std::uint16_t>(newDosDate & 0xFFFF));
  // When the DOS value can't be converted, the new file's seconds stay 0; when the local-to-UTC
  // step fails, the local time is used as it is.
  if (local) {
    auto utc = platform::fs::LocalFileTimeToFileTime(*local);
    facts.secondsSinceEpoch = platform::fs::FileTimeToTimespec(utc ? *utc : *local).tv_sec;
  }
  window.NewFile = facts;
  window.LayoutWindow();
  return window.Ask(caption);
}

// Always one panel, four buttons and no new-file facts, so the answer is never Cancel unless the
// window is closed.
int AskFileRemoval(QWidget* owner, const std::u16string& caption, const std::u16string& question,
                   const std::array<std::u16string, 4>& buttons, const std::u16string& existentHeading,
                   const std::u16string& existingFile) {
  platform::ui::EnsureApplication();
  TfrmMsgBoxFiles window(owner);
  if (owner) window.setFont(owner->font());
  window.lblMsg->setText(Q(question));
  QPushButton* order[] = {window.btnYes, window.btnYesToAll, window.btnNo, window.btnNoToAll};
  for (int i = 0; i < 4; ++i) order[i]->setText(Q(buttons[static_cast<std::size_t>(i)]));
  window.lblExistent->setText(Q(existentHeading));
  window.FileDetailsMode = 1;
  window.FourButtons = true;
  window.ExistingFile = existingFile;
  window.LayoutWindow();
  return window.Ask(caption);
}

}  // namespace setup::uninstall
