// The stock windows on Qt: the next-disk window looking for the volume in the folder typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/ui.h"
#include "setup/wizard/stock.h"
#include "setup/wizard/stock_windows.h"

namespace setup::wizard {
namespace {

namespace fsys = std::filesystem;

class StockWindowsTest : public ::testing::Test {
 protected:
  StockWindowsTest() {
    platform::ui::EnsureApplication();
    root_ = fsys::temp_directory_path() / ("stock-windows-" + std::to_string(::getpid()));
    fsys::remove_all(root_);
    fsys::create_directories(root_ / "disk2");
    fsys::create_directories(root_ / "shots");
    ::setenv("CESUITE_UNATTENDED", "1", 1);
    ::setenv("CESUITE_SCREENSHOTS", (root_ / "shots").c_str(), 1);
  }
  ~StockWindowsTest() override {
    ::unsetenv("CESUITE_UNATTENDED");
    ::unsetenv("CESUITE_SCREENSHOTS");
    fsys::remove_all(root_);
  }
  static void Touch(const fsys::path& path) { std::ofstream(path) << "qLNZ"; }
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
    EXPECT_EQ(VolumeInFolder(c.folder, "/inst/setup.002", c.disk), c.want) << fsys::path(c.want);
  }
}

TEST_F(StockWindowsTest, NeedDiskShowsTheFolderOfTheVolumeAndItsTexts) {
  TfrmNeedDisk window(Request());
  EXPECT_EQ(window.txtPath->text().toStdString(), root_.string() + "/");
  EXPECT_EQ(window.windowTitle(), "Setup Needs the Next Disk");
  EXPECT_EQ(window.lblMsg->text(), "Please insert disk 2.");
  EXPECT_EQ(window.lblPath->text(), "Path");  // no text given: the window's own
  EXPECT_EQ(window.size(), QSize(377, 169));
  EXPECT_TRUE(window.btnOk->isDefault());
}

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
  EXPECT_EQ(shots, 2);
}

TEST_F(StockWindowsTest, NeedDiskOkLooksInTheFolderTyped) {
  Touch(root_ / "disk2" / "setup.002");
  TfrmNeedDisk window(Request());
  window.btnOk->click();  // the folder of the expected volume holds nothing
  EXPECT_NE(window.result(), 1);
  window.txtPath->setText(QString::fromStdString((root_ / "disk2").string()));
  window.btnOk->click();
  EXPECT_EQ(window.result(), 1);
  EXPECT_EQ(window.Volume(), root_ / "disk2" / "setup.002");
}

}  // namespace
}  // namespace setup::wizard
