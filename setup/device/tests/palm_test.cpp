// Palm HotSync: users.dat fixtures (hostile ones too), the settings, install folders and
// flags, and conduit registrations in the desktop's registry.
#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "setup/device/palm.h"

namespace {

namespace reg = platform::registry;
using setup::device::PalmUser;
using setup::device::ParseUsersDat;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

// A record: id, two bytes, name and folder after their length bytes, one byte.
std::string Record(std::uint16_t id, const std::string& name, const std::string& folder) {
  // Builds one users.dat record the way ParseUsersDat expects it: the id in two bytes with the low
  // byte first, two zero bytes, then the name and the folder, each after a single length byte, and
  // one closing zero byte. Each length byte keeps only the low eight bits of the size, so fixtures
  // keep names and folders under 256 bytes.
  std::string r;
  // For example, id 7 gives the bytes 07 00, and id 12 gives 0C 00.
  r += static_cast<char>(id & 0xFF);
  r += static_cast<char>(id >> 8);
  r += std::string("\0\0", 2);
  r += static_cast<char>(name.size());
  r += name;
  r += static_cast<char>(folder.size());
  r += folder;
  r += '\0';
  return r;
}
// Every fixture puts this marker before each record after the first; a record that follows without
// it ends the list.
const std::string kMarker = "\x01\x80";
// The header is the user count in one byte followed by twelve zero bytes, so 255 is the largest
// count a fixture can give.
std::string Header(unsigned count) { return static_cast<char>(count) + std::string(12, '\0'); }

// Each case pairs raw file bytes with the users ParseUsersDat must return. The hostile cases show
// that a bad or cut record ends the list and keeps the users already read, that a count larger
// than the records stops at the data, and that no input makes the parse fail.
TEST(UsersDat, FixturesIncludingHostileOnes) {
  // This is forty bytes, and both the name and the folder come back as thirty-one 'N's.
  const std::string longName(40, 'N');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<PalmUser> users;
  } cases[] = {
      {"two users with a gap before the marker", Header(2) + Record(7, "Ann", "AnnF") + "xyz" + kMarker + Record(9, "Bob", "BobB"),
       {{7, "Ann", "AnnF"}, {9, "Bob", "BobB"}}},
      {"count 0", Header(0) + Record(7, "Ann", "AnnF"), {}},
      {"empty file", "", {}},
      {"shorter than the first record", Header(1), {}},
      {"names longer than 31 bytes are cut", Header(2) + Record(1, longName, longName) + kMarker + Record(2, "B", "b"),
       {{1, std::string(31, 'N'), std::string(31, 'N')}, {2, "B", "b"}}},
      {"a NUL inside a name ends it", Header(1) + Record(3, std::string("Al\0ce", 5), "f"), {{3, "Al", "f"}}},
      {"no marker: the list ends", Header(3) + Record(1, "A", "a") + Record(2, "B", "b"), {{1, "A", "a"}}},
      {"a second record cut short", Header(2) + Record(1, "A", "a") + kMarker + Record(2, "Bobby", "b").substr(0, 7),
       {{1, "A", "a"}}},
      {"a name length past the end", Header(1) + std::string("\1\0\0\0\xff", 5) + "short", {}},
      {"a folder length past the end", Header(1) + std::string("\1\0\0\0\1", 5) + "A" + "\x7f" + "ab", {}},
      {"count larger than the records", Header(255) + Record(5, "Only", "One"), {{5, "Only", "One"}}},
      {"the marker at the very end", Header(2) + Record(1, "A", "a") + kMarker, {{1, "A", "a"}}},
  };
  // The case's label is printed with a failure so the failing fixture can be told apart.
  for (const auto& c : cases) EXPECT_EQ(ParseUsersDat(c.bytes), c.users) << c.what;
}

TEST(PalmHotSync, PackCreatorIdPadsWithZeros) {
  // The characters are packed with the first one in the high byte, and missing places are filled
  // with the character '0' (0x30): "ab" becomes 'a','b','0','0'.
  EXPECT_EQ(setup::device::PackCreatorId("ab"), 0x61623030u);
  // Only the first four characters are kept; "EF" is dropped.
  EXPECT_EQ(setup::device::PackCreatorId("ABCDEF"), 0x41424344u);
  // An empty creator is made up of four pad characters only.
  EXPECT_EQ(setup::device::PackCreatorId(""), 0x30303030u);
}

// Builds on the shared desktop machine, whose registry and files PalmHotSync reads and writes.
class PalmTest : public ::testing::Test {
 protected:
  PalmTest() : desktop_(platform::machine::Machine::Desktop()) {}
  // A Palm desktop under a base, with users.dat in C:\Palm.
  void MakePalmDesktop(const std::u16string& base, const std::string& lastUser) {
    // Writes the registry values and the users.dat file that ReadPalmSettings looks for. The two
    // users have ids 11 and 12 and folders SmithA and BobJ, and the later tests depend on these
    // values.
    auto& r = desktop_.Registry();
    // LastUserName is stored as an ANSI string; CurrentUserName later matches it to a users.dat
    // name without regard to case.
    r.SetValue(reg::Root::CurrentUser, base + u"\\Pilot Desktop\\Preferences",
               reg::AnsiString(u"LastUserName", lastUser));
    // Path is the folder where users.dat and each user's folder are found; PalmDesktopFolder
    // reports it.
    r.SetValue(reg::Root::CurrentUser, base + u"\\Pilot Desktop\\Core", reg::WideString(u"Path", u"C:\\Palm"));
    // HotSyncFolder is taken from this executable path: its folder, with a trailing backslash.
    r.SetValue(reg::Root::CurrentUser, base + u"\\Pilot Desktop\\Core",
               reg::WideString(u"HotSyncPath", u"C:\\Palm\\HotSync.exe"));
    // The empty HotSync Manager key is where InstallPalmFile raises its InstallNN flags.
    r.CreateKey(reg::Root::CurrentUser, base + u"\\Pilot Desktop\\HotSync Manager");
    // ASSERT in a void helper returns only from the helper, so the calling test goes on even if
    // this fails.
    ASSERT_TRUE(desktop_.Files().CreateDirectories(u"C:\\Palm"));
    WriteFileBytes(*desktop_.Files().Resolve(u"C:\\Palm\\users.dat"),
                   Header(2) + Record(11, "Ann Smith", "SmithA") + kMarker + Record(12, "Bob", "BobJ"));
  }
  platform::machine::Machine& desktop_;
};

// Without either registry tree, ReadPalmSettings fails, and the accessors return empty or zero for
// any index, including -1, rather than failing.
TEST_F(PalmTest, NoPalmDesktopMeansNoHotSync) {
  setup::device::PalmHotSync palm(desktop_, 65001);
  EXPECT_FALSE(palm.ReadPalmSettings());
  EXPECT_FALSE(palm.HotSyncPresent());
  EXPECT_EQ(palm.PalmUserCount(), 0);
  EXPECT_EQ(palm.UserName(0), u"");
  EXPECT_EQ(palm.UserId(-1), 0);
}

TEST_F(PalmTest, SettingsUsersAndTheCurrentUserAreRead) {
  MakePalmDesktop(u"Software\\U.S. Robotics", "bob");
  // The second tree exists too but is not used.
  desktop_.Registry().SetValue(reg::Root::CurrentUser, u"Software\\Palm Computing\\Pilot Desktop\\Core",
                               reg::WideString(u"Path", u"C:\\Elsewhere"));
  // Both trees are present, and the paths read below come from the U.S. Robotics one; the Palm
  // Computing Path of C:\Elsewhere is not reported.
  setup::device::PalmHotSync palm(desktop_, 65001);
  ASSERT_TRUE(palm.ReadPalmSettings());
  EXPECT_TRUE(palm.HotSyncPresent());
  EXPECT_EQ(palm.PalmDesktopFolder(), u"C:\\Palm");
  EXPECT_EQ(palm.HotSyncFolder(), u"C:\\Palm\\");
  ASSERT_EQ(palm.PalmUserCount(), 2);
  EXPECT_EQ(palm.UserName(0), u"Ann Smith");
  EXPECT_EQ(palm.UserFolder(1), u"BobJ");
  EXPECT_EQ(palm.UserId(1), 12);
  EXPECT_EQ(palm.CurrentUserName(), u"Bob");  // LastUserName "bob", without regard to case
  // FindPalmUser ignores case and gives the user's index, or -1 when no user has that name.
  EXPECT_EQ(palm.FindPalmUser(u"ANN SMITH"), 0);
  EXPECT_EQ(palm.FindPalmUser(u"Carl"), -1);
}

TEST_F(PalmTest, FilesGoIntoEachUsersInstallFolderAndRaiseTheirFlags) {
  MakePalmDesktop(u"Software\\Palm Computing", "");
  setup::device::PalmHotSync palm(desktop_, 65001);
  ASSERT_TRUE(palm.ReadPalmSettings());
  // LastUserName is empty here, so the first user in users.dat becomes the current user.
  EXPECT_EQ(palm.CurrentUserName(), u"Ann Smith");  // no match: the first user
  ASSERT_TRUE(desktop_.Files().CreateDirectories(u"C:\\Demo"));
  WriteFileBytes(*desktop_.Files().Resolve(u"C:\\Demo\\app.prc"), "palm app");
  // The user name is matched without regard to case, and the file goes to Path\<user
  // folder>\Install.
  for (const char16_t* user : {u"ann smith", u"Bob"}) EXPECT_TRUE(palm.InstallPalmFile(user, u"C:\\Demo\\app.prc"));
  // An unknown user and a missing source file both fail.
  EXPECT_FALSE(palm.InstallPalmFile(u"Carl", u"C:\\Demo\\app.prc"));
  EXPECT_FALSE(palm.InstallPalmFile(u"Bob", u"C:\\Demo\\missing.prc"));
  EXPECT_EQ(ReadFileBytes(*desktop_.Files().Resolve(u"C:\\Palm\\SmithA\\Install\\app.prc")), "palm app");
  EXPECT_EQ(ReadFileBytes(*desktop_.Files().Resolve(u"C:\\Palm\\BobJ\\Install\\app.prc")), "palm app");
  const std::u16string manager = u"Software\\Palm Computing\\Pilot Desktop\\HotSync Manager";
  // Each flag is named Install followed by the user's id, and is set to the DWORD 1.
  for (const char16_t* flag : {u"Install11", u"Install12"}) {
    auto v = desktop_.Registry().QueryValue(reg::Root::CurrentUser, manager, flag);
    ASSERT_TRUE(v);
    EXPECT_EQ(reg::DataAsDword(*v), 1u);
  }
}

TEST_F(PalmTest, RegisteringAConduitReplacesItsEarlierSlot) {
  MakePalmDesktop(u"Software\\U.S. Robotics", "");
  const std::u16string prefix = u"Software\\U.S. Robotics\\Pilot Desktop\\";
  auto& r = desktop_.Registry();
  // Two existing slots: Application0 for another creator and Application1 for the creator that is
  // about to be registered.
  r.SetValue(reg::Root::CurrentUser, prefix + u"Application0", reg::Dword(u"Creator", setup::device::PackCreatorId("othr")));
  r.SetValue(reg::Root::CurrentUser, prefix + u"Application1", reg::Dword(u"Creator", setup::device::PackCreatorId("demo")));
  // The third argument expands placeholders in the conduit texts; this one replaces the first
  // %InstallDir%, which is twelve characters long, with C:\Demo.
  setup::device::PalmHotSync palm(desktop_, 65001, [](std::u16string_view t) {
    std::u16string s(t);
    if (auto at = s.find(u"%InstallDir%"); at != std::u16string::npos) s.replace(at, 12, u"C:\\Demo");
    return s;
  });
  setup::package::THotSyncConduit conduit;
  conduit.creator = "demo";
  conduit.conduit = "%InstallDir%\\demo.dll";
  conduit.name = "Demo";
  conduit.priority = 2;
  conduit.module = "mod";
  // Registering removes the slot that already holds this creator, then writes into the lowest free
  // slot number.
  ASSERT_TRUE(palm.RegisterConduit(conduit));
  // The old Application1 was removed, and the first free slot is Application1 again.
  auto creator = r.QueryValue(reg::Root::CurrentUser, prefix + u"Application1", u"Creator");
  ASSERT_TRUE(creator);
  // This is "demo" packed as PackCreatorId packs it.
  EXPECT_EQ(reg::DataAsDword(*creator), 0x64656D6Fu);
  auto values = r.Values(reg::Root::CurrentUser, prefix + u"Application1");
  ASSERT_TRUE(values);
  std::vector<std::u16string> names;
  for (const auto& v : *values) names.push_back(v.name);
  // The values are listed in the order RegisterConduit writes them.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Creator", u"Conduit", u"Integrate", u"Name", u"Priority", u"Module"}));
  // The Conduit path is stored after the placeholder has been expanded.
  EXPECT_EQ(reg::DataAsWideString(r.QueryValue(reg::Root::CurrentUser, prefix + u"Application1", u"Conduit")->data),
            u"C:\\Demo\\demo.dll");

  // After Application0 goes, a walk stops there and does not see Application1.
  ASSERT_TRUE(palm.UnregisterConduit("othr"));
  EXPECT_FALSE(r.KeyExists(reg::Root::CurrentUser, prefix + u"Application0"));
  EXPECT_TRUE(palm.UnregisterConduit("demo"));
  // UnregisterConduit reports success here even though its walk never reached the slot that holds
  // "demo".
  EXPECT_TRUE(r.KeyExists(reg::Root::CurrentUser, prefix + u"Application1"));
}

}  // namespace
