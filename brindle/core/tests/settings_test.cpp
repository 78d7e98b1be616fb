// Settings file, contact-manager switch, trace log and the program folder on the device.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "brindle/core/exceptions.h"
#include "brindle/core/log.h"
#include "brindle/core/program.h"
#include "brindle/core/settings.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/win/window.h"
#include "platform/win/wreg.h"

using namespace BRN;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

namespace {

class AppTest : public ::testing::Test {
 protected:
  // Each test starts with the program at the default device path and with its folder created on
  // the host.
  void SetUp() override {
    platform::win::SetModuleFileName(u"\\Program Files\\brindle\\brindle.exe");
    PrepareProgramDirectory();
  }
  // Maps a name in the program's folder to its host file, so the tests can plant or inspect bytes
  // directly.
  std::filesystem::path Host(const std::string& name) { return HostPathOf(ProgramDirectory() + name); }
};

TEST_F(AppTest, TheProgramFolderIsOnTheDevice) {
  EXPECT_EQ(ProgramDirectory(), "\\Program Files\\brindle\\");
  EXPECT_EQ(SettingsPath(), "\\Program Files\\brindle\\settings.brn");
  auto device = platform::machine::Machine::Device().FilesRoot();
  // The device path maps under the machine's FilesRoot, one host folder per backslash-separated
  // part.
  EXPECT_EQ(Host("settings.brn"), device / "Program Files" / "brindle" / "settings.brn");
  EXPECT_TRUE(std::filesystem::is_directory(device / "Program Files" / "brindle"));
}

TEST_F(AppTest, SettingsFilesAreReadAsTheirLinesSay) {
  struct Case {
    const char* name;
    std::string file;
    std::string layout;
    std::string account;
  };
  // In "windows line ends", getline stops at LF, so both the trailing spaces and the CR stay in
  // the value. In "later lines win", only the first "=" splits, which gives "b=c". "binary junk"
  // passes its length of 25 so the embedded NUL bytes stay in the string. Its first line's key is
  // unknown, and the layout value keeps both of its bytes, NUL included.
  const Case cases[] = {
      {"both", "keyboardLayout=azerty\nemailAccount=My ISP\n", "azerty", "My ISP"},
      {"empty account", "emailAccount=", "default", ""},
      {"no equals, leading equals", "keyboardLayout\n=azerty\n", "default", "ActiveSync"},
      {"windows line ends", "keyboardLayout=azerty  \r\nemailAccount=Home mail\r\n", "azerty  \r", "Home mail\r"},
      {"unknown keys and case", "KeyboardLayout=x\ncolour=blue\nemailaccount=y\n", "default", "ActiveSync"},
      {"later lines win", "keyboardLayout=a\nkeyboardLayout=b=c\n", "b=c", "ActiveSync"},
      {"no line end", "emailAccount=last", "default", "last"},
      {"empty file", "", "default", "ActiveSync"},
      {"binary junk", std::string("\xFF\x00=\x01\nkeyboardLayout=\x00\xFE\n\x7F\x80", 25), std::string("\x00\xFE", 2),
       "ActiveSync"},
  };
  // Every case overwrites the same settings.brn, so no case sees another's lines.
  for (const auto& c : cases) {
    WriteFileBytes(Host("settings.brn"), c.file);
    Settings s;
    s.keyboardLayout = "stale";  // reading starts from the defaults
    s.Read(SettingsPath());
    EXPECT_EQ(s.keyboardLayout, c.layout) << c.name;
    EXPECT_EQ(s.emailAccount, c.account) << c.name;
  }
}

TEST_F(AppTest, AMissingSettingsFileIsAnIOExceptionAndTheDefaultsStay) {
  // Removing the file first makes the open fail whatever an earlier test left.
  std::filesystem::remove(Host("settings.brn"));
  Settings s;
  s.emailAccount = "changed";
  try {
    s.Read(SettingsPath());
    ADD_FAILURE() << "read";
  } catch (const IOException& e) {
    EXPECT_EQ(e.message, u"Could not read file");
  }
  // Read resets before it throws, so "changed" is gone even though reading failed.
  EXPECT_EQ(s.keyboardLayout, "default");
  EXPECT_EQ(s.emailAccount, "ActiveSync");
  EXPECT_THROW(s.Read(ProgramDirectory()), IOException);  // a folder is not a file
}

TEST_F(AppTest, WritingGivesExactlyTwoLinesInTheirOrder) {
  Settings s;
  // An empty value still gives its own line, "keyboardLayout=", so the file always has both keys.
  s.keyboardLayout = "";
  s.Write(SettingsPath());
  EXPECT_EQ(ReadFileBytes(Host("settings.brn")), "keyboardLayout=\nemailAccount=ActiveSync\n");
  s.keyboardLayout = "dvorak";
  s.emailAccount = "Home mail";
  s.Write(SettingsPath());
  EXPECT_EQ(ReadFileBytes(Host("settings.brn")), "keyboardLayout=dvorak\nemailAccount=Home mail\n");
  Settings back;
  back.Read(SettingsPath());
  EXPECT_EQ(back.keyboardLayout, "dvorak");
  EXPECT_EQ(back.emailAccount, "Home mail");
  try {
    // Nothing creates this folder, so the open fails and Write raises rather than writing nowhere.
    s.Write("\\No such folder\\settings.brn");
    ADD_FAILURE() << "written";
  } catch (const IOException& e) {
    EXPECT_EQ(e.message, u"Could not write file");
  }
}

TEST_F(AppTest, TheContactManagerSwitchReadsAndWritesTheRegistryValue) {
  // A new device names its own contacts application.
  EXPECT_FALSE(IsDefaultContactManager());
  // Without the key, RegOpenKeyExW fails, which gives the first of the two messages.
  ASSERT_TRUE(platform::machine::Machine::Device().Registry().DeleteKey(platform::registry::Root::LocalMachine,
                                                                        u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS"));
  try {
    IsDefaultContactManager();
    ADD_FAILURE() << "no key yet";
  } catch (const IOException& e) {
    EXPECT_EQ(e.message, u"Could not read the contact manager settings from the registry");
  }
  // Now the key opens but has no value "1", so the string read fails and the message changes.
  platform::machine::Machine::Device().Registry().CreateKey(platform::registry::Root::LocalMachine,
                                                           u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS");
  try {
    IsDefaultContactManager();
    ADD_FAILURE() << "no value yet";
  } catch (const IOException& e) {
    EXPECT_EQ(e.message, u"Could not read the contact manager settings from the registry value");
  }
  // Setting and then reading round-trips through the same key, and the raw value below shows the
  // quotes that IsDefaultContactManager compares against.
  SetDefaultContactManager(true);
  EXPECT_TRUE(IsDefaultContactManager());
  char16_t value[256];
  ASSERT_EQ(platform::win::RegistryGetString(platform::win::HKEY_LOCAL_MACHINE,
                                             u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS", u"1", value, 256),
            platform::win::S_OK);
  EXPECT_EQ(std::u16string(value), u"\"\\Program Files\\brindle\\brindle.exe\"");
  // Switching off writes the device's own contacts entry rather than deleting the value.
  SetDefaultContactManager(false);
  EXPECT_FALSE(IsDefaultContactManager());
  platform::win::RegistryGetString(platform::win::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS",
                                   u"1", value, 256);
  EXPECT_EQ(std::u16string(value), u":MSPOUTLOOK contacts");
  // The path without its quotes is not this program.
  platform::win::RegistrySetString(platform::win::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS",
                                   u"1", u"\\Program Files\\brindle\\brindle.exe");
  EXPECT_FALSE(IsDefaultContactManager());
}

TEST_F(AppTest, TheLogAppendsOneTimedLineACall) {
  // Fields are not zero-padded: 9, 5 and 0 give "[9:5:0]". An empty message still gives the tab
  // and CR LF.
  EXPECT_EQ(LogLine(9, 5, 0, "**** Generating map"), "[9:5:0]\t**** Generating map\r\n");
  EXPECT_EQ(LogLine(23, 59, 59, ""), "[23:59:59]\t\r\n");
  // The file is removed first, so the whole text must be exactly the two lines this test writes.
  std::filesystem::remove(Host("brnlog.txt"));
  Log("Creating connmgr connection");
  Log("---Done.");
  std::string text = ReadFileBytes(Host("brnlog.txt"));
  // Each time field is 0 or one to two digits with no leading zero, which matches LogLine's
  // unpadded numbers for any clock time.
  std::regex lines(R"(\[(0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?)\]\tCreating connmgr connection\r\n)"
                   R"(\[(0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?)\]\t---Done\.\r\n)");
  EXPECT_TRUE(std::regex_match(text, lines)) << text;
  // Nothing prepares \Gone, so the log file cannot be written there and Log returns quietly.
  platform::win::SetModuleFileName(u"\\Gone\\brindle.exe");
  EXPECT_NO_THROW(Log("nowhere to go"));  // a folder that is not there: nothing happens
}

TEST(Exceptions, CarryTheirMessageAndAreCaughtByTheirBases) {
  try {
    // NetworkException derives from IOException, so the IOException handler catches it with its
    // message intact.
    throw NetworkException(u"Couldn't make a short map link.");
  } catch (const IOException& e) {
    EXPECT_EQ(e.message, u"Couldn't make a short map link.");
  }
  try {
    // The default constructor leaves the message empty, and the Exception base still catches it.
    throw ApplicationAlreadyExistsException();
  } catch (const Exception& e) {
    EXPECT_TRUE(e.message.empty());
  }
}

}  // namespace
