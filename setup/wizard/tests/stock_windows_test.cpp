// The stock windows on Qt: the next-disk window looking for the volume in the folder typed;
// the directory window over a desktop machine with its list, drive box and new-folder window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/text/text.h"

#include "platform/machine/machine.h"
#include "platform/ui/ui.h"
#include "setup/wizard/stock.h"
#include "setup/wizard/stock_windows.h"

namespace setup::wizard {
namespace {

namespace fsys = std::filesystem;

// Fixture giving each test a fresh per-process folder, the unattended and screenshot environment
// the windows are checked under, and a stock next-disk request.
class StockWindowsTest : public ::testing::Test {
 protected:
  // The tests rely on the two environment variables so that Ask returns without a user, its
  // messages go to stderr as "messagebox: …" lines and each window shown leaves a picture in
  // `shots`.
  StockWindowsTest() {
    platform::ui::EnsureApplication();
    // The process id keeps concurrently running test binaries out of each other's folders.
    root_ = fsys::temp_directory_path() / ("stock-windows-" + std::to_string(::getpid()));
    // Clears anything left behind by an earlier run with the same id, so the screenshot counts
    // start at zero.
    fsys::remove_all(root_);
    fsys::create_directories(root_ / "disk2");
    fsys::create_directories(root_ / "shots");
    ::setenv("CESUITE_UNATTENDED", "1", 1);
    ::setenv("CESUITE_SCREENSHOTS", (root_ / "shots").c_str(), 1);
  }
  // Unsets the variables so that later tests in the same process do not inherit unattended mode,
  // then removes the whole tree.
  ~StockWindowsTest() override {
    ::unsetenv("CESUITE_UNATTENDED");
    ::unsetenv("CESUITE_SCREENSHOTS");
    fsys::remove_all(root_);
  }
  // Only the file's existence matters to the windows under test.
  static void Touch(const fsys::path& path) { std::ofstream(path) << "qLNZ"; }
  // The expected volume sits directly in `root_`, so the need-disk window's folder box starts as
  // root_ plus a trailing separator.
  engine::NextVolumeRequest Request() {
    engine::NextVolumeRequest r;
    r.disk = 2;
    r.expected = root_ / "setup.002";
    r.caption = u"Setup Needs the Next Disk";
    r.message = u"Please insert disk 2.";
    r.notFound = u"Disk <disk> not found.";
    return r;
  }
  fsys::path root_;
};

// The folder comes from what was typed, and the name from the expected volume with the disk number
// as a three-digit extension: disk 12 in "/media/disk" gives "/media/disk/setup.012". An empty
// folder gives an empty path.
TEST(VolumeInFolder, NamesTheVolumeAfterTheOneExpected) {
  struct Case {
    std::u16string folder;
    std::uint32_t disk;
    fsys::path want;
  } cases[] = {
      {u"/media/disk/", 2, "/media/disk/setup.002"},
      {u"/media/disk", 2, "/media/disk/setup.002"},  // no separator typed
      {u"/media/disk/", 12, "/media/disk/setup.012"},
      {u"", 2, ""},  // nothing typed: nothing to look for
  };
  for (const Case& c : cases) {
    // Streams the wanted path so a failure shows which case broke.
    EXPECT_EQ(VolumeInFolder(c.folder, "/inst/setup.002", c.disk), c.want) << fsys::path(c.want);
  }
}

TEST_F(StockWindowsTest, NeedDiskShowsTheFolderOfTheVolumeAndItsTexts) {
  TfrmNeedDisk window(Request());
  EXPECT_EQ(window.txtPath->text().toStdString(), root_.string() + "/");
  EXPECT_EQ(window.windowTitle(), "Setup Needs the Next Disk");
  EXPECT_EQ(window.lblMsg->text(), "Please insert disk 2.");
  // The request sets no label text, so the window's default label remains.
  EXPECT_EQ(window.lblPath->text(), "Path");  // no text given: the window's own
  EXPECT_EQ(window.size(), QSize(377, 169));
  EXPECT_TRUE(window.btnOk->isDefault());
}

// The first window, in its own scope, fails because setup.002 does not exist yet; after Touch a
// second window finds it.
TEST_F(StockWindowsTest, NeedDiskFindsTheVolumeBesideTheInstallerOnceItIsThere) {
  {
    TfrmNeedDisk window(Request());
    EXPECT_FALSE(window.Ask());  // not there: OK shows the error and the run gives up
  }
  Touch(root_ / "setup.002");
  TfrmNeedDisk window(Request());
  ASSERT_TRUE(window.Ask());
  EXPECT_EQ(window.Volume(), root_ / "setup.002");
  // One picture per window shown, of the window's size.
  int shots = 0;
  for (const auto& entry : fsys::directory_iterator(root_ / "shots")) {
    EXPECT_NE(entry.path().filename().string().find("TfrmNeedDisk"), std::string::npos);
    QImage image(QString::fromStdString(entry.path().string()));
    EXPECT_EQ(image.size(), QSize(377, 169));
    ++shots;
  }
  // Both windows, the failing one and the succeeding one, left a picture, so the count is 2.
  EXPECT_EQ(shots, 2);
}

TEST_F(StockWindowsTest, NeedDiskOkLooksInTheFolderTyped) {
  Touch(root_ / "disk2" / "setup.002");
  TfrmNeedDisk window(Request());
  // The volume is only in disk2, so OK on the default folder (root_) must not accept.
  window.btnOk->click();  // the folder of the expected volume holds nothing
  EXPECT_NE(window.result(), 1);
  // Typed without a trailing separator, which VolumeInFolder accepts.
  window.txtPath->setText(QString::fromStdString((root_ / "disk2").string()));
  window.btnOk->click();
  EXPECT_EQ(window.result(), 1);
  EXPECT_EQ(window.Volume(), root_ / "disk2" / "setup.002");
}

// Adds a desktop machine with a labelled drive C holding Acme\Tools and Acme\Help, and a host
// folder the tests expect to show up as drive d:.
class DirectoryWindowTest : public StockWindowsTest {
 protected:
  DirectoryWindowTest() {
    desktop_ = platform::machine::Machine::OpenAt(platform::machine::Kind::Desktop, root_ / "desktop");
    desktop_->SetSetting("volume-label-c", "System");
    fsys::create_directories(root_ / "desktop" / "drive_d" / "Setups");
    EXPECT_TRUE(desktop_->Files().CreateDirectories(u"C:\\Program Files\\Acme\\Tools"));
    EXPECT_TRUE(desktop_->Files().CreateDirectories(u"C:\\Program Files\\Acme\\Help"));
  }
  // Sorted so tests can index the screenshot names in a fixed order.
  std::vector<QString> Shots() {
    std::vector<QString> names;
    for (const auto& entry : fsys::directory_iterator(root_ / "shots")) {
      names.push_back(QString::fromStdString(entry.path().filename().string()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::unique_ptr<platform::machine::Machine> desktop_;
};

TEST_F(DirectoryWindowTest, OffersTheFolderAndGivesItBackOnOk) {
  TfrmDirectorySel window(*desktop_);
  window.SetTexts({u"Choose Folder", u"Folder", u"Folders", u"Disks", u"Fine", u"Stop"});
  // Given in lower case; the window must hand back the folder's own spelling, "C:\Program
  // Files\Acme".
  window.SetSelected(u"c:\\program files\\acme");
  testing::internal::CaptureStderr();
  auto chosen = window.Ask();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, u"C:\\Program Files\\Acme");
  EXPECT_NE(err.find("messagebox: Choose Folder\tC:\\Program Files\\Acme"), std::string::npos) << err;
  EXPECT_EQ(window.size(), QSize(281, 277));
  EXPECT_EQ(window.lblDrives->text(), "Disks");
  EXPECT_EQ(window.btnOK->text(), "Fine");
  EXPECT_TRUE(window.btnOK->isDefault());
  EXPECT_EQ(window.txtDirectory->text(), "C:\\Program Files\\Acme");
  // 177 with the new-folder button shown, against 257 when it is hidden in the tests below.
  EXPECT_EQ(window.txtDirectory->width(), 177);
  EXPECT_FALSE(window.btnNewFolder->isHidden());
  // The list: C:\, Program Files, Acme (open), then Help and Tools; the drive box: c: and d:.
  QStringList entries;
  for (int i = 0; i < window.lstDirectories->count(); ++i) entries << window.lstDirectories->item(i)->text();
  EXPECT_EQ(entries, QStringList({"C:\\", "Program Files", "Acme", "Help", "Tools"}));
  EXPECT_EQ(window.lstDirectories->currentItem()->text(), "Acme");
  ASSERT_EQ(window.cmbDrives->count(), 2);
  // The drive label appears in lower case after the drive letter, and an unlabelled drive gets
  // just "d: ".
  EXPECT_EQ(window.cmbDrives->itemText(0), "c: system");
  EXPECT_EQ(window.cmbDrives->itemText(1), "d: ");
  EXPECT_EQ(window.cmbDrives->currentText(), "c: system");
  auto shots = Shots();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_TRUE(shots[0].endsWith("TfrmDirectorySel.png")) << shots[0].toStdString();
  EXPECT_EQ(QImage(QString::fromStdString((root_ / "shots").string()) + "/" + shots[0]).size(), QSize(281, 277));
}

TEST_F(DirectoryWindowTest, AFolderThatIsNotThereIsSaidAndTheListStartsAtItsOwnFolder) {
  // Covers both a missing folder and a missing drive; either way the window reports it and falls
  // back to C:\.
  for (std::u16string missing : {u"C:\\Program Files\\Gone\\Too", u"Q:\\Program Files"}) {
    TfrmDirectorySel window(*desktop_);
    window.SetSelected(missing);
    testing::internal::CaptureStderr();
    window.Prepare();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Invalid or not existent directory."), std::string::npos) << err;
    EXPECT_EQ(window.txtDirectory->text(), "C:\\");
    EXPECT_EQ(window.lstDirectories->Directory(), u"C:\\");
  }
}

TEST_F(DirectoryWindowTest, ListDriveBoxAndTypedPathWorkTogether) {
  TfrmDirectorySel window(*desktop_);
  // Hiding the new-folder button must widen the path box to 257.
  window.SetShowNewFolder(false);
  window.SetSelected(u"C:\\Program Files");
  window.Prepare();
  EXPECT_TRUE(window.btnNewFolder->isHidden());
  EXPECT_EQ(window.txtDirectory->width(), 257);
  // Into a subfolder: the box follows.
  auto found = window.lstDirectories->findItems("Acme", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  // Emitting itemActivated stands in for the user opening the entry.
  emit window.lstDirectories->itemActivated(found[0]);
  EXPECT_EQ(window.txtDirectory->text(), "C:\\Program Files\\Acme");
  // Another drive: the list moves to its root.
  emit window.cmbDrives->activated(1);
  EXPECT_EQ(window.lstDirectories->Directory(), u"D:\\");
  EXPECT_EQ(window.txtDirectory->text(), "D:\\");
  // Back up through the root entry of the list; the drive box follows the list.
  window.lstDirectories->SetDirectory(u"c:\\program files");
  EXPECT_EQ(window.cmbDrives->currentText(), "c: system");
  // OK gives the list's folder, or with the typed-path switch the typed text.
  window.txtDirectory->setText("C:\\Somewhere Typed");
  // Without the typed-path switch the typed text is ignored and the list's folder is returned.
  window.btnOK->click();
  EXPECT_EQ(window.Selected(), u"C:\\Program Files");
  window.SetUseTypedPath(true);
  window.btnOK->click();
  EXPECT_EQ(window.Selected(), u"C:\\Somewhere Typed");
}

// Answers of 2 keep the window open and 1 accepts, and each window prints its own line first, then
// one extra line for a refused name.
TEST_F(DirectoryWindowTest, NewFolderWindowStaysOpenForAnEmptyOrBadName) {
  struct Case {
    QString typed;
    int answer;
    std::string says;
  } cases[] = {
      {"", 2, "You need to type a value in the field Folder Name."},
      {"a|b", 2, "is not a folder name"},
      {"Reports", 1, ""},
  };
  for (const Case& c : cases) {
    TfrmNewFolder window;
    window.txtFolderName->setText(c.typed);
    testing::internal::CaptureStderr();
    EXPECT_EQ(window.Ask(), c.answer) << c.typed.toStdString();
    const std::string err = testing::internal::GetCapturedStderr();
    // The window's own line, then the message that keeps it open.
    EXPECT_EQ(err.rfind("messagebox: New Folder\tFolder Name: " + c.typed.toStdString(), 0), 0u) << err;
    std::size_t lines = 0;
    for (std::size_t at = err.find("messagebox: "); at != std::string::npos; at = err.find("messagebox: ", at + 1)) ++lines;
    EXPECT_EQ(lines, c.says.empty() ? 1u : 2u) << err;
    if (!c.says.empty()) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    EXPECT_EQ(window.size(), QSize(345, 73));
  }
  // One picture per window, three cases in all.
  auto shots = Shots();
  ASSERT_EQ(shots.size(), 3u);
  for (const QString& shot : shots) EXPECT_TRUE(shot.endsWith("TfrmNewFolder.png")) << shot.toStdString();
}

TEST_F(StockWindowsTest, NeedDiskBrowsesTheHostsFoldersFromTheNearestExistingOne) {
  TfrmNeedDisk window(Request());
  // Neither cdrom nor cdrom/disk2 exists, so browsing must start at the nearest existing ancestor,
  // root_.
  const QString typed = QString::fromStdString((root_ / "cdrom" / "disk2").string() + "/");
  window.txtPath->setText(typed);
  auto browse = window.BrowseWindow();
  EXPECT_EQ(browse->lstDirectories->Directory(), platform::text::Utf8ToWide(root_.string()));
  EXPECT_EQ(browse->txtDirectory->text(), typed);  // the box starts with what was typed
  EXPECT_TRUE(browse->btnNewFolder->isHidden());
  EXPECT_EQ(browse->txtDirectory->width(), 257);
  ASSERT_EQ(browse->cmbDrives->count(), 1);
  // On the host the drive box holds only the root "/".
  EXPECT_EQ(browse->cmbDrives->itemText(0), "/");
  // Moving into a folder puts it in the box; OK gives the box's text.
  auto found = browse->lstDirectories->findItems("disk2", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  // disk2 exists under root_ (made by the fixture), so it is listed and can be opened.
  emit browse->lstDirectories->itemActivated(found[0]);
  browse->btnOK->click();
  EXPECT_EQ(browse->Selected(), platform::text::Utf8ToWide((root_ / "disk2").string()));
}

}  // namespace
}  // namespace setup::wizard
