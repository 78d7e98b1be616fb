/*
 * The Qt windows over the plain logic of stock.h. The next-disk window checks that the typed
 * folder holds the expected volume and can open a directory window over the host's folders. The
 * directory window ties a folder box, a directory list and a drive box to one shared FolderSource,
 * and its New Folder button asks the new-folder window for a name before the source makes the
 * folder. Each window answers 1 for OK and 2 for Cancel through done(). Unattended, each Ask
 * prints a line, shows the window, saves one screenshot, presses the default button once and hides
 * the window again.
 */
#include "setup/wizard/stock_windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <iostream>
#include <string>

#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/wizard/setup_main.h"
#include "setup/wizard/stock.h"

namespace setup::wizard {
namespace {

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string W(const QString& text) { return text.toStdU16String(); }

// Centres the window on the primary screen's usable area by matching the two rect centres; with no
// primary screen the window stays where it is. The constructors call it last, after setFixedSize,
// because it uses the window's size.
void Centre(QWidget* window) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
}

// The texts of the window definition stand where the caller gives none.
QString Or(const std::u16string& text, const char* fallback) { return text.empty() ? QString(fallback) : Q(text); }

}  // namespace

TfrmNeedDisk::TfrmNeedDisk(const engine::NextVolumeRequest& request, QWidget* parent)
    : QDialog(parent), request_(request) {
  setObjectName("frmNeedDisk");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(377, 169);
  setWindowTitle(Or(request.caption, "Setup Need the Next Disk"));
  imgDisks = new QLabel(this);
  imgDisks->setObjectName("imgDisks");
  imgDisks->setGeometry(8, 8, 48, 48);
  imgDisks->setPixmap(style()->standardIcon(QStyle::SP_DriveFDIcon).pixmap(48, 48).scaled(48, 48));
  lblMsg = new QLabel(this);
  lblMsg->setObjectName("lblMsg");
  lblMsg->setGeometry(72, 8, 297, 72);
  lblMsg->setWordWrap(true);
  lblMsg->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblMsg->setText(Or(request.message,
                     "Please insert Disk <disk> and click OK. If the files on this disk can be found in a folder "
                     "other than the one displayed below, enter the correct path or click Browse."));
  lblPath = new QLabel(Or(request.pathLabel, "Path"), this);
  lblPath->setObjectName("lblPath");
  lblPath->move(8, 80);
  lblPath->adjustSize();
  txtPath = new QLineEdit(this);
  txtPath->setObjectName("txtPath");
  txtPath->setGeometry(8, 96, 281, 21);
  // The folder of the volume expected, ending in a separator.
  std::string folder = request.expected.parent_path().string();
  // With an expected volume of "/media/cd/setup.001", parent_path gives "/media/cd" and the box
  // gets "/media/cd/". A root "/" already ends in the separator, and an expected name with no
  // folder leaves the box empty.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  txtPath->setText(QString::fromStdString(folder));
  btnBrowse = new QPushButton(Or(request.browse, "Browse"), this);
  btnBrowse->setObjectName("btnBrowse");
  btnBrowse->setGeometry(296, 95, 75, 23);
  btnOk = new QPushButton(Or(request.ok, "OK"), this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(216, 137, 75, 23);
  btnOk->setDefault(true);
  btnCancel = new QPushButton(Or(request.cancel, "Cancel"), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(296, 137, 75, 23);
  connect(btnOk, &QPushButton::clicked, this, [this] { Ok(); });
  // Cancel answers 2, the code the class documents for a volume that was not found.
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  Centre(this);
}

void TfrmNeedDisk::Ok() {
  // VolumeInFolder is empty when nothing is typed, so is_regular_file is skipped. The error_code
  // overload makes a missing or unreadable path count as not found instead of throwing.
  std::filesystem::path volume = VolumeInFolder(W(txtPath->text()), request_.expected, request_.disk);
  std::error_code ec;
  if (!volume.empty() && std::filesystem::is_regular_file(volume, ec)) {
    volume_ = volume;
    done(1);
    return;
  }
  // The fallback is empty, so this holds the request's not-found text or nothing.
  std::u16string text = Or(request_.notFound, "").toStdU16String();
  const std::u16string disk = platform::text::Utf8ToWide(std::to_string(request_.disk));
  // Each search resumes after the inserted number, so the text put in is not searched again. For
  // example, "Disk <disk> of <disk>" with disk 2 becomes "Disk 2 of 2".
  for (std::size_t at = text.find(u"<disk>"); at != std::u16string::npos; at = text.find(u"<disk>", at + disk.size())) {
    text.replace(at, 6, disk);
  }
  // There is no done() on this path, so the window stays open and the user can type another
  // folder.
  if (text.empty()) text = u"Disk " + disk + u" was not found.";
  platform::ui::MessageBox(this, text, platform::ui::ApplicationTitle(), platform::ui::MB_OK | platform::ui::MB_ICONERROR);
}

// The order matters. The settings come before Prepare because Prepare reads showNewFolder_ and
// selected_. The box is filled after Prepare because Prepare overwrites it with the start folder.
// NearestHostFolder lets the list open on an existing folder even when the typed path does not
// exist yet.
std::unique_ptr<TfrmDirectorySel> TfrmNeedDisk::BrowseWindow() {
  // The volumes are host files: the window shows the host's folders, without New Folder,
  // and gives back what its box holds.
  auto window = std::make_unique<TfrmDirectorySel>(std::make_shared<HostFolders>(), this);
  window->setFont(font());
  // The request carries no texts for it: its own caption and labels, this window's buttons.
  window->SetTexts({u"", u"", u"", u"", W(btnOk->text()), W(btnCancel->text())});
  window->SetShowNewFolder(false);
  window->SetUseTypedPath(true);
  window->SetSelected(NearestHostFolder(W(txtPath->text())));
  window->Prepare();
  window->txtDirectory->setText(txtPath->text());
  return window;
}

void TfrmNeedDisk::Browse() {
  auto window = BrowseWindow();
  if (window->exec() != 1) return;
  QString chosen = Q(window->Selected());
  // Ending the folder in '/' gives it the same form the constructor puts in the box.
  txtPath->setText(chosen.endsWith('/') ? chosen : chosen + '/');
}

// The screenshot waits for a zero-delay timer so the window has painted first, and shot_ limits it
// to the first show.
void TfrmNeedDisk::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shot_) return;
  shot_ = true;
  QTimer::singleShot(0, this, [this] { SaveScreenshot(grab(), u"TfrmNeedDisk"); });
}

// Attended, only OK with a found volume ends in 1. Unattended, shot_ is set before show() so
// showEvent schedules no second screenshot. setResult(0) leaves the answer at 0, and Ask returns
// false, when Ok finds no volume and only shows its message. processEvents lets the window lay out
// and paint before grab().
bool TfrmNeedDisk::Ask() {
  if (!platform::ui::Unattended()) return exec() == 1;
  // Without a person: the default button once; a volume that is not there cannot be brought.
  std::cerr << platform::ui::UnattendedLine(W(windowTitle()), W(lblMsg->text())) << std::endl;
  shot_ = true;  // saved here, once the window stands
  setResult(0);
  show();
  QApplication::processEvents();
  SaveScreenshot(grab(), u"TfrmNeedDisk");
  Ok();
  hide();
  return result() == 1;
}

}  // namespace setup::wizard

namespace setup::wizard {

TfrmNewFolder::TfrmNewFolder(QWidget* parent) : QDialog(parent) {
  setObjectName("frmNewFolder");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(345, 73);
  setWindowTitle("New Folder");
  lblFolderName = new QLabel("Folder Name", this);
  lblFolderName->setObjectName("lblFolderName");
  lblFolderName->move(12, 16);
  lblFolderName->adjustSize();
  txtFolderName = new QLineEdit(this);
  txtFolderName->setObjectName("txtFolderName");
  txtFolderName->setGeometry(12, 32, 241, 21);
  btnOK = new QPushButton("Add", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(260, 32, 75, 20);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, [this] { Ok(); });
  Centre(this);
}

// An empty name gets an information box and an unusable name gets an error box; both keep the
// window open. The name is not stored here: callers read txtFolderName after a 1.
void TfrmNewFolder::Ok() {
  const std::u16string name = W(txtFolderName->text());
  if (name.empty()) {
    platform::ui::MessageBox(this, EmptyFieldMessage(W(lblFolderName->text())), platform::ui::ApplicationTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONINFORMATION);
    return;
  }
  // A name no folder can have is refused here, where it can still be mended.
  if (auto problem = FolderNameProblem(name)) {
    platform::ui::MessageBox(this, *problem, platform::ui::ApplicationTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return;
  }
  done(1);
}

void TfrmNewFolder::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shot_) return;
  shot_ = true;
  QTimer::singleShot(0, this, [this] { SaveScreenshot(grab(), u"TfrmNewFolder"); });
}

// Attended, the answer is exec()'s result as it stands. Unattended, a refused name leaves result
// 0, and that is reported as 2.
int TfrmNewFolder::Ask() {
  if (!platform::ui::Unattended()) return exec();
  // Without a person: Add once with what the box holds; nobody can mend a refused name.
  std::cerr << platform::ui::UnattendedLine(W(windowTitle()), W(lblFolderName->text()) + u": " +
                                                                   W(txtFolderName->text()))
            << std::endl;
  shot_ = true;
  setResult(0);
  show();
  QApplication::processEvents();
  SaveScreenshot(grab(), u"TfrmNewFolder");
  Ok();
  hide();
  return result() == 1 ? 1 : 2;
}

// DesktopFolders keeps a reference to the machine, so the machine must outlive this window and
// anything sharing its source.
TfrmDirectorySel::TfrmDirectorySel(platform::machine::Machine& desktop, QWidget* parent)
    : TfrmDirectorySel(std::make_shared<DesktopFolders>(desktop), parent) {}

// The one folders_ pointer is handed to the list and the drive box, so all three show the same
// tree.
TfrmDirectorySel::TfrmDirectorySel(std::shared_ptr<const FolderSource> folders, QWidget* parent)
    : QDialog(parent), folders_(std::move(folders)) {
  setObjectName("frmDirectorySel");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(281, 277);
  setWindowTitle("Directory Selection");
  lblDirectory = new QLabel("Directory", this);
  lblDirectory->setObjectName("lblDirectory");
  lblDirectory->move(12, 12);
  txtDirectory = new QLineEdit(this);
  txtDirectory->setObjectName("txtDirectory");
  txtDirectory->setGeometry(12, 28, 177, 21);
  btnNewFolder = new QPushButton("New Folder", this);
  btnNewFolder->setObjectName("btnNewFolder");
  btnNewFolder->setGeometry(196, 28, 75, 21);
  lblDirectories = new QLabel("Directories", this);
  lblDirectories->setObjectName("lblDirectories");
  lblDirectories->move(12, 60);
  lstDirectories = new TNewDirectoryListBox(folders_, this);
  lstDirectories->setObjectName("lstDirectories");
  lstDirectories->setGeometry(12, 76, 257, 97);
  lblDrives = new QLabel("Drives", this);
  lblDrives->setObjectName("lblDrives");
  lblDrives->move(12, 188);
  cmbDrives = new TNewDriveComboBox(folders_, this);
  cmbDrives->setObjectName("cmbDrives");
  cmbDrives->setGeometry(12, 204, 257, 22);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(116, 244, 75, 23);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(196, 244, 75, 23);
  // The labels are sized to fit their texts; SetTexts sizes them again after changing them.
  for (QLabel* label : {lblDirectory, lblDirectories, lblDrives}) label->adjustSize();
  // The box shows the list's folder whenever it changes; the drive box follows the list.
  lstDirectories->onChange = [this](const std::u16string& folder) { txtDirectory->setText(Q(folder)); };
  cmbDrives->SetDirList(lstDirectories);
  connect(btnOK, &QPushButton::clicked, this, [this] { Ok(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(btnNewFolder, &QPushButton::clicked, this, [this] { NewFolder(); });
  Centre(this);
}

void TfrmDirectorySel::SetTexts(const FolderChoiceTexts& texts) {
  setWindowTitle(Or(texts.caption, "Directory Selection"));
  lblDirectory->setText(Or(texts.directoryLabel, "Directory"));
  lblDirectories->setText(Or(texts.directoriesLabel, "Directories"));
  lblDrives->setText(Or(texts.drivesLabel, "Drives"));
  btnOK->setText(Or(texts.ok, "OK"));
  btnCancel->setText(Or(texts.cancel, "Cancel"));
  for (QLabel* label : {lblDirectory, lblDirectories, lblDrives}) label->adjustSize();
}

void TfrmDirectorySel::Prepare() {
  btnNewFolder->setVisible(showNewFolder_);
  // Without the New Folder button, the box widens from 177 to 257, the width of the directory
  // list.
  txtDirectory->resize(showNewFolder_ ? 177 : 257, txtDirectory->height());
  // An empty list first moves to the source's default folder ("C:\" for the desktop), so the start
  // folder is never the empty list folder.
  if (lstDirectories->Directory().empty()) lstDirectories->SetDirectory(folders_->DefaultFolder());
  DirectoryStart start{lstDirectories->Directory(), false};
  if (!selected_.empty()) {
    auto existing = folders_->Existing(selected_);
    // A folder that exists is taken in its stored spelling. One that does not exist keeps the list
    // where it is and sets invalid.
    start = existing ? DirectoryStart{*existing, false} : DirectoryStart{start.folder, true};
  }
  if (start.invalid) {
    // This box appears during Prepare, before the window itself is shown.
    platform::ui::MessageBox(this, kInvalidDirectoryMessage, platform::ui::ApplicationTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
  }
  lstDirectories->SetDirectory(start.folder);
  txtDirectory->setText(Q(start.folder));
}

// Any answer other than 1 from the new-folder window makes nothing. The folder is made in the
// list's current folder, and a failure shows the source's message.
void TfrmDirectorySel::NewFolder() {
  TfrmNewFolder ask(this);
  ask.setFont(font());
  if (ask.Ask() != 1) return;
  wizard::NewFolder made = folders_->Create(lstDirectories->Directory(), W(ask.txtFolderName->text()));
  if (!made.ok()) {
    platform::ui::MessageBox(this, made.error, platform::ui::ApplicationTitle(),
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
    return;
  }
  // On success, the list is refreshed so it shows the new folder.
  lstDirectories->Refresh();
}

void TfrmDirectorySel::Ok() {
  // With useTypedPath_, whatever is in the box is returned unchecked; otherwise the answer is the
  // list's own folder.
  selected_ = useTypedPath_ ? W(txtDirectory->text()) : lstDirectories->Directory();
  done(1);
}

void TfrmDirectorySel::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shot_) return;
  shot_ = true;
  QTimer::singleShot(0, this, [this] { SaveScreenshot(grab(), u"TfrmDirectorySel"); });
}

// Ask runs Prepare itself, so callers of Ask must not prepare the window first. BrowseWindow
// prepares the window and Browse calls exec() directly, so the box text it set is not reset.
std::optional<std::u16string> TfrmDirectorySel::Ask() {
  Prepare();
  if (platform::ui::Unattended()) {
    // Without a person: OK on the folder offered.
    std::cerr << platform::ui::UnattendedLine(W(windowTitle()), W(txtDirectory->text())) << std::endl;
    shot_ = true;
    setResult(0);
    show();
    QApplication::processEvents();
    SaveScreenshot(grab(), u"TfrmDirectorySel");
    Ok();
    hide();
  } else {
    exec();
  }
  // Cancel (2) and closing the window (0) both give nothing.
  if (result() != 1) return std::nullopt;
  return selected_;
}

}  // namespace setup::wizard

namespace setup::wizard {

TfrmSecondaryDialog::TfrmSecondaryDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("frmSecondaryDialog");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(251, 198);
  // The panel covers the whole fixed-size window; the caller resizes both for the page.
  pnlSecondary = new QWidget(this);
  pnlSecondary->setObjectName("pnlSecondary");
  pnlSecondary->setGeometry(0, 0, 251, 198);
  Centre(this);
}

void TfrmSecondaryDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (painted_) return;
  painted_ = true;
  // After the paint, not inside it: the script may show boxes of its own.
  QTimer::singleShot(0, this, [this] {
    // onFirstPaint may be left empty, so it is checked before it is called.
    if (onFirstPaint) onFirstPaint();
  });
}

}  // namespace setup::wizard
