#include "setup/wizard/stock_windows.h"

#include <QApplication>
#include <QFileDialog>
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
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { Browse(); });
  Centre(this);
}

void TfrmNeedDisk::Ok() {
  std::filesystem::path volume = VolumeInFolder(W(txtPath->text()), request_.expected, request_.disk);
  std::error_code ec;
  if (!volume.empty() && std::filesystem::is_regular_file(volume, ec)) {
    volume_ = volume;
    done(1);
    return;
  }
  std::u16string text = Or(request_.notFound, "").toStdU16String();
  const std::u16string disk = platform::text::Utf8ToWide(std::to_string(request_.disk));
  for (std::size_t at = text.find(u"<disk>"); at != std::u16string::npos; at = text.find(u"<disk>", at + disk.size())) {
    text.replace(at, 6, disk);
  }
  if (text.empty()) text = u"Disk " + disk + u" was not found.";
  platform::ui::MessageBox(this, text, platform::ui::ApplicationTitle(), platform::ui::MB_OK | platform::ui::MB_ICONERROR);
}

void TfrmNeedDisk::Browse() {
  // The volumes are host files: the folder is chosen on the host, starting at the nearest
  // folder of the typed path that exists.
  std::filesystem::path start(txtPath->text().toStdString());
  std::error_code ec;
  while (!start.empty() && !std::filesystem::is_directory(start, ec) && start.parent_path() != start) {
    start = start.parent_path();
  }
  if (start.empty() || !std::filesystem::is_directory(start, ec)) start = std::filesystem::current_path(ec);
  QString chosen = QFileDialog::getExistingDirectory(this, windowTitle(), QString::fromStdString(start.string()));
  if (!chosen.isEmpty()) txtPath->setText(chosen.endsWith('/') ? chosen : chosen + '/');
}

void TfrmNeedDisk::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shot_) return;
  shot_ = true;
  QTimer::singleShot(0, this, [this] { SaveScreenshot(grab(), u"TfrmNeedDisk"); });
}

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
