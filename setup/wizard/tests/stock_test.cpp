// The logic of the directory and new-folder windows over a desktop machine's real folders:
// drive entries, the directory list, where the window starts, folder names and making them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "setup/wizard/stock.h"

namespace setup::wizard {
namespace {

namespace fsys = std::filesystem;
using platform::text::WideToUtf8;

// Each test gets a desktop machine over a fresh folder for this process. Drive letters map to
// drive_<letter> subfolders of that folder, as the tests' own paths show.
class StockTest : public ::testing::Test {
 protected:
  StockTest() {
    root_ = fsys::temp_directory_path() / ("stock-logic-" + std::to_string(::getpid()));
    fsys::remove_all(root_);
    desktop_ = platform::machine::Machine::OpenAt(platform::machine::Kind::Desktop, root_);
  }
  ~StockTest() override { fsys::remove_all(root_); }
  platform::fs::FileSystem& Files() { return desktop_->Files(); }
  // The path is given in the machine's own form. Any failure ends the calling test.
  void MakeFolder(const std::u16string& path) { ASSERT_TRUE(Files().CreateDirectories(path)) << WideToUtf8(path); }

  fsys::path root_;
  std::unique_ptr<platform::machine::Machine> desktop_;
};

TEST(DriveEntries, LetterAndLabelInTheCaseAsked) {
  const auto label = [](char16_t letter) { return letter == u'C' ? std::u16string(u"System") : std::u16string(); };
  // Bit n of the mask stands for drive letter 'A' + n, so bits 2 and 3 give C and D.
  auto lower = DriveEntries((1u << 2) | (1u << 3), label, false);
  ASSERT_EQ(lower.size(), 2u);
  EXPECT_EQ(lower[0].letter, u'C');
  EXPECT_EQ(lower[0].text, u"c: system");
  EXPECT_EQ(lower[1].letter, u'D');
  // A drive without a label still shows its letter, colon and space.
  EXPECT_EQ(lower[1].text, u"d: ");  // no label
  auto upper = DriveEntries(1u << 2, label, true);
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_EQ(upper[0].text, u"C: SYSTEM");
  EXPECT_TRUE(DriveEntries(0, label, false).empty());
}

TEST_F(StockTest, DesktopDrivesAreItsDriveFoldersLabelledByItsSettings) {
  fsys::create_directories(root_ / "drive_e");
  desktop_->SetSetting("volume-label-c", "Windows");
  desktop_->SetSetting("volume-label-e", "Backup");
  // Drive C is listed even though only drive_e was made here, and each label comes from that
  // drive's setting.
  auto entries = DesktopDriveEntries(*desktop_, false);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, u"c: windows");
  EXPECT_EQ(entries[1].text, u"e: backup");
}

TEST_F(StockTest, ExistingFolderIsSpelledAsStored) {
  MakeFolder(u"C:\\Program Files\\My App");
  std::ofstream(root_ / "drive_c" / "file.txt") << "x";
  struct Case {
    std::u16string path;
    std::optional<std::u16string> want;
  } cases[] = {
      {u"c:\\program files\\MY APP", u"C:\\Program Files\\My App"},
      {u"C:\\Program Files\\My App\\", u"C:\\Program Files\\My App"},
      {u"c:", u"C:\\"},
      {u"C:\\", u"C:\\"},
      {u"C:\\Program Files\\Missing", std::nullopt},
      {u"C:\\file.txt", std::nullopt},  // a file, not a folder
      {u"Q:\\", std::nullopt},          // no such drive
      {u"", std::nullopt},
  };
  // Spelling is taken from the folder as stored, a trailing backslash is dropped except at a root,
  // and a bare "c:" becomes its root. Files, missing folders, absent drives and empty text give
  // nothing.
  for (const Case& c : cases) EXPECT_EQ(ExistingFolder(Files(), c.path), c.want) << WideToUtf8(c.path);
}

TEST_F(StockTest, DirectoryListShowsTheWayDownAndTheSubfoldersSorted) {
  MakeFolder(u"C:\\Program Files\\App\\zeta");
  MakeFolder(u"C:\\Program Files\\App\\Alpha");
  MakeFolder(u"C:\\Program Files\\App\\beta");
  std::ofstream(root_ / "drive_c" / "Program Files" / "App" / "readme.txt") << "x";
  // The list is the way down from the root, with each folder marked open at an increasing level,
  // followed by the open folder's subfolders one level deeper, closed and in name order. Files are
  // left out.
  auto entries = DirectoryEntries(Files(), u"c:\\program files\\app");
  struct Want {
    std::u16string name, path;
    int level;
    bool open;
  } want[] = {
      {u"C:\\", u"C:\\", 0, true},
      {u"Program Files", u"C:\\Program Files", 1, true},
      {u"App", u"C:\\Program Files\\App", 2, true},
      {u"Alpha", u"C:\\Program Files\\App\\Alpha", 3, false},
      {u"beta", u"C:\\Program Files\\App\\beta", 3, false},
      {u"zeta", u"C:\\Program Files\\App\\zeta", 3, false},
  };
  ASSERT_EQ(entries.size(), std::size(want));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, want[i].name) << i;
    EXPECT_EQ(entries[i].path, want[i].path) << i;
    EXPECT_EQ(entries[i].level, want[i].level) << i;
    EXPECT_EQ(entries[i].open, want[i].open) << i;
  }
  // The root lists its own folders; a folder that is not there lists nothing.
  auto root = DirectoryEntries(Files(), u"C:\\");
  // The root comes first, with its own subfolders one level below it.
  ASSERT_GE(root.size(), 2u);
  EXPECT_EQ(root[0].path, u"C:\\");
  bool programFiles = false;
  for (const auto& e : root) programFiles |= e.path == u"C:\\Program Files" && e.level == 1 && !e.open;
  EXPECT_TRUE(programFiles);
  EXPECT_TRUE(DirectoryEntries(Files(), u"C:\\Nowhere").empty());
}

TEST_F(StockTest, DirectoryWindowStartsInTheFolderOfferedOrSaysItIsInvalid) {
  MakeFolder(u"C:\\Data\\Old");
  struct Case {
    std::u16string initial;
    std::u16string folder;
    bool invalid;
  } cases[] = {
      {u"", u"C:\\", false},
      {u"c:\\data\\old", u"C:\\Data\\Old", false},
      {u"C:\\Data\\Old\\Gone\\Too", u"C:\\", true},
      {u"Q:\\Program Files", u"C:\\", true},  // a drive that is not there
  };
  for (const Case& c : cases) {
    // Empty text starts at the fallback folder without complaint. Text naming no existing folder
    // starts there too, but marked as invalid.
    DirectoryStart start = StartDirectory(Files(), c.initial, u"C:\\");
    EXPECT_EQ(start.folder, c.folder) << WideToUtf8(c.initial);
    EXPECT_EQ(start.invalid, c.invalid) << WideToUtf8(c.initial);
  }
}

TEST(FolderName, EmptyFieldMessageNamesTheField) {
  EXPECT_EQ(EmptyFieldMessage(u"Folder Name"), u"You need to type a value in the field Folder Name.");
}

TEST(FolderName, NamesAFolderCanHave) {
  // Either kind of slash works as a separator, subfolders are allowed and a trailing backslash is
  // accepted.
  for (std::u16string good : std::initializer_list<std::u16string>{u"Data", u"My App 2", u"Data\\Logs", u"Data/Logs", u"Logs\\"}) {
    EXPECT_EQ(FolderNameProblem(good), std::nullopt) << WideToUtf8(good);
  }
  // Rejected names include empty or blank names, names with forbidden characters, device names
  // even with an extension, "..", absolute or drive paths, and names 300 characters long.
  for (const std::u16string& bad : std::initializer_list<std::u16string>{u"", u"   ", u"a|b", u"what?", u"CON", u"nul.txt", u"..", u"a\\..\\..\\b", u"C:\\x",
                             u"\\Windows", u"a<b", std::u16string(300, u'x')}) {
    auto problem = FolderNameProblem(bad);
    ASSERT_TRUE(problem) << WideToUtf8(bad);
    EXPECT_FALSE(problem->empty());
  }
}

TEST_F(StockTest, NewFolderIsMadeInTheListsFolderWithItsParents) {
  MakeFolder(u"C:\\Apps");
  // The folder given is matched without regard to case, and every missing level of the name is
  // made.
  NewFolder made = CreateNewFolder(Files(), u"C:\\apps", u"Tools\\Bin");
  ASSERT_TRUE(made.ok()) << WideToUtf8(made.error);
  EXPECT_EQ(made.path, u"C:\\Apps\\Tools\\Bin");
  EXPECT_TRUE(fsys::is_directory(root_ / "drive_c" / "Apps" / "Tools" / "Bin"));
  // At the root no backslash is doubled; a folder already there is no failure.
  made = CreateNewFolder(Files(), u"C:\\", u"Apps");
  EXPECT_TRUE(made.ok());
  EXPECT_EQ(made.path, u"C:\\Apps");
}

TEST_F(StockTest, NewFolderRefusesBadNamesAndFilesInTheWay) {
  MakeFolder(u"C:\\Apps");
  // The file "notes" sits in the way of two of the names below.
  std::ofstream(root_ / "drive_c" / "Apps" / "notes") << "x";
  struct Case {
    std::u16string name;
    std::string says;
  } cases[] = {
      {u"a|b", "is not a folder name"},
      {u"..\\..\\..\\etc", "is not a folder name"},
      {u"notes", "a file of that name exists"},
      {u"notes\\inner", "could not be created"},
  };
  for (const Case& c : cases) {
    NewFolder made = CreateNewFolder(Files(), u"C:\\Apps", c.name);
    EXPECT_FALSE(made.ok()) << WideToUtf8(c.name);
    EXPECT_NE(WideToUtf8(made.error).find(c.says), std::string::npos) << WideToUtf8(made.error);
  }
  // Nothing was made outside the folder or beside it.
  std::size_t count = 0;
  // Only the file remains in Apps, so no case made anything there.
  for ([[maybe_unused]] const auto& entry : fsys::directory_iterator(root_ / "drive_c" / "Apps")) ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(StockTest, HostFoldersAreOneTreeFromTheRoot) {
  fsys::create_directories(root_ / "volumes" / "Disk2");
  fsys::create_directories(root_ / "volumes" / "disk1");
  std::ofstream(root_ / "volumes" / "setup.002") << "x";
  HostFolders host;
  const std::u16string volumes = platform::text::Utf8ToWide((root_ / "volumes").string());
  // Host paths use '/'. The trailing slash is dropped from the result.
  EXPECT_EQ(host.Existing(volumes + u"/"), volumes);
  EXPECT_EQ(host.Existing(volumes + u"/setup.002"), std::nullopt);  // a file
  EXPECT_EQ(host.Existing(u"volumes"), std::nullopt);               // relative
  auto entries = host.Entries(volumes);
  // The entries run from "/" down to the volumes folder, which is open, followed by its two
  // subfolders. The file setup.002 is not listed.
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, u"/");
  EXPECT_EQ(entries[entries.size() - 3].path, volumes);
  EXPECT_TRUE(entries[entries.size() - 3].open);
  // 'D' comes before 'd' in character order, so disk1 coming first shows that the sort ignores
  // case.
  EXPECT_EQ(entries[entries.size() - 2].name, u"disk1");  // sorted without regard to case
  EXPECT_EQ(entries.back().name, u"Disk2");
  EXPECT_FALSE(entries.back().open);
  EXPECT_EQ(entries.back().level, entries[entries.size() - 3].level + 1);
  // The host has a single drive entry, "/".
  ASSERT_EQ(host.Drives(false).size(), 1u);
  EXPECT_EQ(host.Drives(false)[0].text, u"/");
}

TEST_F(StockTest, BrowsingStartsAtTheNearestExistingHostFolder) {
  fsys::create_directories(root_ / "media");
  const std::u16string media = platform::text::Utf8ToWide((root_ / "media").string());
  const std::u16string current = platform::text::Utf8ToWide(fsys::current_path().string());
  struct Case {
    std::u16string typed, want;
  } cases[] = {
      {media + u"/", media + u"/"},
      {media + u"/cdrom/disk2/", media},  // the last two folders are not there
      {media + u"/cdrom/disk2", media},
      {u"relative/path", current},
      {u"", current},
  };
  for (const Case& c : cases) {
    // Missing folders at the end are dropped until an existing one is found. Relative and empty
    // text give the current folder.
    auto got = NearestHostFolder(c.typed);
    // The folder found, with or without its trailing separator.
    if (got.size() > 1 && got.back() == u'/' && c.want.back() != u'/') got.pop_back();
    EXPECT_EQ(got, c.want) << WideToUtf8(c.typed);
  }
}

}  // namespace
}  // namespace setup::wizard
