/*
 * Tests that a machine folder opened with OpenAt is filled on first use with the folders, registry
 * values and settings that programs read, and that what is set survives reopening. Each test works
 * in its own temporary folder, so tests share no machine. The one exception is the environment
 * test, which uses the process-wide Device() found through the variables the test main sets. One
 * test forks four processes that open the same new folder at once, and each of them must keep its
 * own settings write.
 */
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/testing/testing.h"
#include "platform/text/text.h"

using namespace platform::machine;
using platform::registry::Root;
namespace fsys = std::filesystem;

namespace {

// Gives "<missing>" for an absent value, so a failing expectation shows that the value was missing
// rather than an empty string.
std::u16string StringValue(Machine& m, Root root, std::u16string_view key, std::u16string_view name) {
  auto v = m.Registry().QueryValue(root, key, name);
  return v ? platform::registry::DataAsWideString(v->data) : u"<missing>";
}

TEST(Machine, NewDesktopHasTheFoldersAndKeysProgramsExpect) {
  auto dir = platform::testing::NewTempDir();
  auto m = Machine::OpenAt(Kind::Desktop, dir / "desk");
  EXPECT_EQ(m->FilesRoot(), dir / "desk" / "drive_c");
  // These paths are relative to FilesRoot (drive_c/), and "users/user" matches the default user
  // name checked below.
  for (const char* folder : {"Windows/System32", "Program Files/Common Files", "users/user/Desktop",
                             "users/user/Start Menu/Programs/Startup", "users/user/Temp", "users/Public/Desktop"}) {
    EXPECT_TRUE(fsys::is_directory(m->FilesRoot() / folder)) << folder;
  }
  const std::u16string cv = u"Software\\Microsoft\\Windows\\CurrentVersion";
  EXPECT_EQ(StringValue(*m, Root::LocalMachine, cv, u"ProgramFilesDir"), u"C:\\Program Files");
  EXPECT_EQ(StringValue(*m, Root::LocalMachine, cv, u"CommonFilesDir"), u"C:\\Program Files\\Common Files");
  EXPECT_EQ(StringValue(*m, Root::CurrentUser, cv + u"\\Explorer\\Shell Folders", u"Programs"),
            u"C:\\users\\user\\Start Menu\\Programs");
  EXPECT_EQ(StringValue(*m, Root::LocalMachine, cv + u"\\Explorer\\Shell Folders", u"Common Desktop"),
            u"C:\\users\\Public\\Desktop");
  // Nothing has written the Nls CodePage value on a new desktop yet, so the UTF-8 default is
  // expected.
  EXPECT_EQ(m->AnsiCodePage(), platform::text::kCodePageUtf8);
  EXPECT_EQ(m->UserName(), "user");
  EXPECT_TRUE(m->IsAdmin());
  // A new desktop's windows-version setting is 5.1.2600, read here as major, minor and build.
  EXPECT_EQ(m->WindowsVersion().major, 5u);
  EXPECT_EQ(m->WindowsVersion().minor, 1u);
  EXPECT_EQ(m->WindowsVersion().build, 2600u);
}

TEST(Machine, NewDeviceHasItsIdentityAndOwnerRecord) {
  auto m = Machine::OpenAt(Kind::Device, platform::testing::NewTempDir() / "dev");
  EXPECT_TRUE(fsys::is_directory(m->FilesRoot() / "My Documents"));
  EXPECT_TRUE(fsys::is_directory(m->FilesRoot() / "Windows"));
  EXPECT_EQ(m->Setting("processor-type"), "2577");
  EXPECT_EQ(m->WindowsVersion().major, 5u);
  auto owner = m->Registry().QueryValue(Root::CurrentUser, u"ControlPanel\\Owner", u"Owner");
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->type, platform::registry::REG_BINARY);
  // The owner record is binary and holds the company after the name; the expectation shows that
  // reading it as a wide string yields only the name before its NUL.
  EXPECT_EQ(platform::registry::DataAsWideString(owner->data), u"Device Owner");
  EXPECT_EQ(m->LanguageId(), 0x0409);
  EXPECT_EQ(StringValue(*m, Root::LocalMachine, u"Software\\Microsoft\\Shell\\Rai\\:MSCONTACTS", u"1"),
            u":MSPOUTLOOK contacts");
}

TEST(Machine, SettingsAndCodePageSurviveReopeningAndKindIsChecked) {
  auto root = platform::testing::NewTempDir() / "m";
  {
    // This machine is released at the closing brace, so the reopened one below must read what was
    // saved to the folder.
    auto m = Machine::OpenAt(Kind::Device, root);
    m->SetSetting("owner", "Ann");
    m->Registry().SetValue(Root::LocalMachine, u"System\\CurrentControlSet\\Control\\Nls\\CodePage",
                           platform::registry::WideString(u"ACP", u"1251"));
    // A machine cannot be retyped through its settings. A key containing '=' would be misread when
    // the "key=value" lines are loaded again.
    EXPECT_THROW(m->SetSetting("kind", "desktop"), std::invalid_argument);
    EXPECT_THROW(m->SetSetting("bad=key", "x"), std::invalid_argument);
  }
  auto again = Machine::OpenAt(Kind::Device, root);
  EXPECT_EQ(again->Setting("owner"), "Ann");
  EXPECT_EQ(again->AnsiCodePage(), platform::text::kCodePageWindows1251);
  // The folder was created as a device, so asking for a desktop there is refused.
  EXPECT_THROW(Machine::OpenAt(Kind::Desktop, root), std::runtime_error);
}

TEST(Machine, UnusableCodePageSettingFallsBackToUtf8) {
  auto m = Machine::OpenAt(Kind::Desktop, platform::testing::NewTempDir() / "m");
  // Empty, non-numeric, too large and negative values each fall back to 65001 instead of failing.
  // The value is overwritten on each pass, so every case is read anew.
  for (const char16_t* bad : {u"", u"abc", u"99999", u"-1"}) {
    m->Registry().SetValue(Root::LocalMachine, u"System\\CurrentControlSet\\Control\\Nls\\CodePage",
                           platform::registry::WideString(u"ACP", bad));
    EXPECT_EQ(m->AnsiCodePage(), platform::text::kCodePageUtf8);
  }
}

TEST(Machine, TwoMachinesNeverSeeEachOthersFilesOrKeys) {
  auto dir = platform::testing::NewTempDir();
  auto a = Machine::OpenAt(Kind::Desktop, dir / "a");
  auto b = Machine::OpenAt(Kind::Desktop, dir / "b");
  a->Registry().SetValue(Root::CurrentUser, u"Software\\OnlyA", platform::registry::Dword(u"x", 1));
  platform::testing::WriteFileBytes(a->FilesRoot() / "only-a.txt", "a");
  EXPECT_FALSE(b->Registry().KeyExists(Root::CurrentUser, u"Software\\OnlyA"));
  EXPECT_FALSE(fsys::exists(b->FilesRoot() / "only-a.txt"));
  // The write goes only to a's own machine.conf, so b keeps the default user "user".
  a->SetSetting("user", "alice");
  EXPECT_EQ(b->Setting("user"), "user");
}

TEST(Machine, DefaultLocationComesFromTheEnvironment) {
  // The test main points both variables at this process's scratch folder.
  EXPECT_EQ(Machine::DefaultRoot(Kind::Desktop), platform::testing::ScratchDir() / "desktop");
  EXPECT_EQ(Machine::DefaultRoot(Kind::Device), platform::testing::ScratchDir() / "device");
  // Device() opens the machine at the default root, creating it there on first use.
  EXPECT_EQ(Machine::Device().Root(), platform::testing::ScratchDir() / "device");
  EXPECT_EQ(Machine::Device().MachineKind(), Kind::Device);
}

TEST(Machine, ProcessesStartingAtOnceCreateTheMachineOnce) {
  auto root = platform::testing::NewTempDir() / "shared";
  std::vector<pid_t> children;
  for (int i = 0; i < 4; ++i) {
    // Each child writes its own key, writer0 to writer3. All four must survive, so two concurrent
    // creations or settings saves must not drop another process's key.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        auto m = Machine::OpenAt(Kind::Desktop, root);
        m->SetSetting("writer" + std::to_string(i), "yes");
        // _exit skips the test framework's teardown in the child; the status (0 or 1) is the only
        // result passed back.
        _exit(0);
      } catch (...) {
        _exit(1);
      }
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // All children have ended by now, so this reopen sees every save.
  auto m = Machine::OpenAt(Kind::Desktop, root);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m->Setting("writer" + std::to_string(i)), "yes");
}

}  // namespace

namespace {

TEST(Machine, FilesAreSeenThroughWindowsPaths) {
  auto desk = Machine::OpenAt(Kind::Desktop, platform::testing::NewTempDir() / "d");
  auto dev = Machine::OpenAt(Kind::Device, platform::testing::NewTempDir() / "v");
  // Each path component is matched case-insensitively against the folder names as they exist on
  // the host.
  auto prog = desk->Files().Resolve(u"c:\\PROGRAM FILES\\common files");
  ASSERT_TRUE(prog.ok());
  EXPECT_EQ(*prog, desk->FilesRoot() / "Program Files" / "Common Files");
  auto temp = desk->Files().TempPath();
  ASSERT_TRUE(temp.ok());
  EXPECT_EQ(*temp, u"C:\\users\\user\\Temp\\");  // with its trailing backslash, as the system gives it
  EXPECT_TRUE(desk->Files().DirectoryExists(*temp));
  // Device paths have no drive letter: the leading backslash is the root of fs/.
  auto docs = dev->Files().Resolve(u"\\my documents");
  ASSERT_TRUE(docs.ok());
  EXPECT_EQ(*docs, dev->FilesRoot() / "My Documents");
}

}  // namespace
