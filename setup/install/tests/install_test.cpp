// The uninstall data's stored form and its journal, the INI lines and the registry text form.
#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "setup/install/install.h"
#include "setup/engine/uninst_data.h"
#include "setup/tests/uninst_reader.h"

namespace {

using setup::engine::TUninstItem;
using setup::engine::UninstallHeader;
using setup::engine::UninstallJournal;
using setup::testing::ReadUninst;
using platform::testing::ReadFileBytes;

// Every header field gets a value other than its default, so a round trip can show each one
// survives; the messages hold one text per number UninstallMessageNumbers gives, in that order.
UninstallHeader SampleHeader() {
  UninstallHeader h;
  h.softwareName = "Demo";
  h.description = "A demo";
  h.companyName = "ACME";
  h.flag6 = 1;
  h.font = {"Tahoma", 8, 0x112233, 1, 1};
  for (int n : setup::engine::UninstallMessageNumbers()) h.messages.push_back("message " + std::to_string(n));
  setup::package::ScriptCommand message;
  message.op = 1;
  message.args[0] = "caption";
  message.args[1] = "text";
  message.condition = "%A%=1|";
  h.beforeScript = {message};
  h.setupPath = "C:\\setup.exe";
  h.deviceBuilds = {{"demo.cab", "", 514, 0, "3.0", "4.20"}};
  h.variables = {"%A%=1", "%InstallDir%=C:\\Demo"};
  return h;
}

// Four log items of different kinds (a shared file with its TSetupFile, a directory, a registry
// value with its change, a text) go through FormatUninstallData and back through ReadUninst. An
// unread count of 0 shows the reader used every byte written. The empty afterScript checks that an
// empty script list also reads back.
TEST(UninstallData, TheWholeFileReadsBackFieldByField) {
  std::vector<TUninstItem> log;
  setup::package::TSetupFile file;
  file.name = "app.exe";
  file.destination = "%InstallDir%\\";
  file.optionWord = 0x1234;
  file.texts = {"", "", "main", "%A%=1|"};
  log.push_back({TUninstItem::kSharedFile, "C:\\Demo\\app.exe", file, {}});
  log.push_back({TUninstItem::kDirectory, "C:\\Demo", {}, {}});
  setup::package::TSetupRegChange change;
  change.root = 2;
  change.key = "Software\\ACME";
  change.type = 1;
  change.valueName = "Path";
  change.data = "C:\\Demo";
  log.push_back({TUninstItem::kRegistryValue, {}, {}, change});
  log.push_back({TUninstItem::kText, "ABCD", {}, {}});
  const UninstallHeader header = SampleHeader();
  auto back = ReadUninst(setup::engine::FormatUninstallData(header, log));
  EXPECT_EQ(back.magic, "hUNS");
  EXPECT_EQ(back.header.softwareName, "Demo");
  EXPECT_EQ(back.header.description, "A demo");
  EXPECT_EQ(back.header.companyName, "ACME");
  EXPECT_EQ(back.header.flag6, 1);
  EXPECT_EQ(back.header.font, header.font);
  EXPECT_EQ(back.header.messages, header.messages);
  EXPECT_EQ(back.header.beforeScript, header.beforeScript);
  EXPECT_TRUE(back.header.afterScript.empty());
  EXPECT_EQ(back.header.setupPath, "C:\\setup.exe");
  EXPECT_EQ(back.header.deviceBuilds, header.deviceBuilds);
  EXPECT_EQ(back.header.variables, header.variables);
  EXPECT_EQ(back.log, log);
  EXPECT_EQ(back.unread, 0u);
}

// After every step of the journal the file on disk is whole: the count covers the items
// written, and the file's own entry is last.
TEST(UninstallData, TheJournalKeepsAWholeFileAfterEveryStep) {
  auto& desktop = platform::machine::Machine::Desktop();
  ASSERT_TRUE(desktop.Files().CreateDirectories(u"C:\\Demo"));
  const std::u16string path = u"C:\\Demo\\uninst.dat";
  const std::string header = setup::engine::FormatUninstallHeader(SampleHeader());
  UninstallJournal journal(desktop.Files());
  const TUninstItem folder{TUninstItem::kDirectory, "C:\\Demo", {}, {}};
  // Start writes the header and the items it is given, and the journal puts the file's own
  // kCreatedFile entry after them, as the first read shows: folder, then own.
  ASSERT_TRUE(journal.Start(path, "C:\\Demo\\uninst.dat", header, {folder}));
  auto read = [&] { return ReadUninst(ReadFileBytes(*desktop.Files().Resolve(path))); };
  const TUninstItem own{TUninstItem::kCreatedFile, "C:\\Demo\\uninst.dat", {}, {}};
  EXPECT_EQ(read().log, (std::vector<TUninstItem>{folder, own}));

  const TUninstItem a{TUninstItem::kSharedFile, "C:\\Demo\\a.txt", {}, {}};
  const TUninstItem b{TUninstItem::kCreatedFile, "C:\\Demo\\b.txt.qlnnew", {}, {}};
  // Each Append goes in before the own entry, so after both the file reads folder, a, b, own, with
  // own still last.
  ASSERT_TRUE(journal.Append(a));
  ASSERT_TRUE(journal.Append(b));
  EXPECT_EQ(read().log, (std::vector<TUninstItem>{folder, a, b, own}));
  // RemoveLast takes away the item appended last (b), never the own entry; an unread count of 0
  // shows the file was cut short, not just given a smaller count.
  ASSERT_TRUE(journal.RemoveLast());
  auto after = read();
  EXPECT_EQ(after.log, (std::vector<TUninstItem>{folder, a, own}));
  EXPECT_EQ(after.unread, 0u);  // the dropped item's bytes are gone
  // These two calls remove a and then folder, so items handed to Start can be removed too; a
  // fourth call fails because only the own entry is left.
  ASSERT_TRUE(journal.RemoveLast());
  ASSERT_TRUE(journal.RemoveLast());
  EXPECT_FALSE(journal.RemoveLast());  // nothing left but the file's own entry
  EXPECT_EQ(read().log, (std::vector<TUninstItem>{own}));
}

TEST(InstallEngine, SetupRegistryStringsAreUtf16WithTheirNul) {
  // U+00E9 has the byte 0xE9 in code page 1252, which the system widens back to U+00E9 and stores
  // little-endian as E9 00; the final two zero bytes are the NUL.
  auto value = setup::engine::SetupRegistryString(u"Path", u"C:\\\u00e9", 1252, platform::registry::REG_EXPAND_SZ);
  EXPECT_EQ(value.type, platform::registry::REG_EXPAND_SZ);
  EXPECT_EQ(value.data, (std::vector<std::uint8_t>{'C', 0, ':', 0, '\\', 0, 0xE9, 0, 0, 0}));
  // A character code page 1252 cannot hold went through the setup's text as "?".
  EXPECT_EQ(setup::engine::SetupRegistryString(u"", u"\u0416", 1252).data, (std::vector<std::uint8_t>{'?', 0, 0, 0}));
  // Code page 1251 can hold U+0416, so it comes back whole and is stored little-endian as 16 04,
  // followed by the NUL.
  EXPECT_EQ(setup::engine::SetupRegistryString(u"", u"\u0416", 1251).data, (std::vector<std::uint8_t>{0x16, 0x04, 0, 0}));
}

TEST(InstallEngine, GroupNamesAreMadeSafeForFileNames) {
  // Each of the characters colon, slash, backslash, star, question mark, quote, less than, greater
  // than and bar becomes "_", while spaces stay as they are; the six characters at the end give
  // six underscores.
  EXPECT_EQ(setup::engine::SafeFileName(u"Demo: a/b\\c*?\"<>|"), u"Demo_ a_b_c______");
  EXPECT_EQ(setup::engine::SafeFileName(u"Plain Name"), u"Plain Name");
}

// Every message box returns 1 and every overwrite prompt answers 7 (no), so nothing in a test
// waits for a user.
class NoQuestions : public setup::engine::InstallQuestions {
 public:
  int MessageBox(const std::u16string&, const std::u16string&, unsigned) override { return 1; }
  int AskFileOverwrite(const setup::engine::OverwriteQuestion&) override { return 7; }
};

// Cancels the engine after it has served the windows a few times.
class CancellingProgress : public setup::engine::NoProgress {
 public:
  explicit CancellingProgress(setup::engine::InstallEngine& engine) : engine_(engine) {}
  // Only the fifth call cancels; the calls after it are just counted, which lets the test see how
  // often the windows were served.
  void ProcessEvents() override {
    if (++calls == 5) engine_.Cancel();
  }
  int calls = 0;

 private:
  setup::engine::InstallEngine& engine_;
};

// An application manager that never ends is ended by the copying window's Cancel, and the
// windows are served while it runs.
TEST(InstallEngine, AManagerThatNeverEndsIsCancelledFromTheWindow) {
  auto& desktop = platform::machine::Machine::Desktop();
  ASSERT_TRUE(desktop.Files().CreateDirectories(u"C:\\Sync"));
  const auto manager = *desktop.Files().Resolve(u"C:\\Sync\\CEAPPMGR.EXE");
  // The manager is a shell script that sleeps for 30 seconds, so only Cancel can end the wait
  // quickly; owner_all makes the script executable.
  platform::testing::WriteFileBytes(manager, "#!/bin/sh\nexec sleep 30\n");
  std::filesystem::permissions(manager, std::filesystem::perms::owner_all);
  // With this App Paths value pointing at the script, AppManagerPath is expected to return the
  // script's Windows path, as the check below it shows.
  desktop.Registry().SetValue(platform::registry::Root::LocalMachine,
                              u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE",
                              platform::registry::WideString(u"", u"C:\\Sync\\CEAPPMGR.EXE"));
  // An empty package, and no interpreter, source or callbacks in the context: RunAppManager is
  // called on its own, outside Install.
  setup::package::Package package;
  setup::engine::SetupVariables variables(desktop, 65001);
  variables.Set(u"%InstallDir%", u"C:\\Sync");  // the manager's working folder
  NoQuestions questions;
  setup::engine::InstallContext context;
  context.desktop = &desktop;
  context.package = &package;
  context.variables = &variables;
  setup::engine::TQuillonInstall engine(std::move(context), questions);
  EXPECT_EQ(engine.AppManagerPath(), u"C:\\Sync\\CEAPPMGR.EXE");
  CancellingProgress progress(engine);
  // RunAppManager returns false because Cancel ended the wait. A count of at least 5 shows
  // ProcessEvents kept being called while the manager ran.
  EXPECT_FALSE(engine.RunAppManager(u"\"C:\\Demo\\Demo.ini\"", progress));
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_GE(progress.calls, 5);
}

}  // namespace
