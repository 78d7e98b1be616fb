/*
 * Runs the cemachine program as a separate process against machines kept in fresh temporary
 * folders, then reopens those folders with Machine::OpenAt to check what the commands stored.
 * Cemachine builds each command line from a machine's leading arguments, made by Device or
 * Desktop, followed by the command, and returns the exit status with standard output and standard
 * error merged into one string. Messages are therefore searched for in out whichever stream they
 * were written to. The tests cover settings, the owner record, the connected flag, the
 * synchronisation install, refused commands, vCard import and the call log.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/contacts/store.h"
#include "platform/dll/dll.h"
#include "platform/machine/machine.h"
#include "platform/phone/phone.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace {

// status is the exit code; out holds both output streams.
struct CommandResult {
  int status;
  std::string out;
};

// The tool on a machine (its first arguments: `--at FOLDER`, `--device --at FOLDER`) with a
// command; standard output and standard error together.
CommandResult Cemachine(const std::vector<std::string>& machine, const std::vector<std::string>& command) {
  std::vector<std::string> argv{CEMACHINE_PATH};
  argv.insert(argv.end(), machine.begin(), machine.end());
  argv.insert(argv.end(), command.begin(), command.end());
  platform::testing::ProgramOptions options;
  // With the streams merged, error messages can be found in out.
  options.mergeErrors = true;
  auto run = platform::testing::RunProgram(argv, options);
  return CommandResult{run.exitCode, run.out};
}

// Desktop passes no kind flag, relying on the tool's default of a desktop machine.
std::vector<std::string> Device(const std::filesystem::path& root) { return {"--device", "--at", root.string()}; }
std::vector<std::string> Desktop(const std::filesystem::path& root) { return {"--at", root.string()}; }

// A new device reports code page 65001; after "codepage 1251" the reopened machine's AnsiCodePage
// gives 1251, and owner is kept as a setting.
TEST(Cemachine, CreatesShowsAndChangesAMachine) {
  auto root = platform::testing::NewTempDir() / "dev";
  CommandResult created = Cemachine(Device(root), {"create"});
  ASSERT_EQ(created.status, 0) << created.out;
  EXPECT_NE(created.out.find("kind: device"), std::string::npos);
  EXPECT_NE(created.out.find("ansi code page: 65001"), std::string::npos);
  EXPECT_EQ(Cemachine(Device(root), {"set", "owner", "Ann"}).status, 0);
  EXPECT_EQ(Cemachine(Device(root), {"codepage", "1251"}).status, 0);
  auto m = platform::machine::Machine::OpenAt(platform::machine::Kind::Device, root);
  EXPECT_EQ(m->Setting("owner"), "Ann");
  EXPECT_EQ(m->AnsiCodePage(), 1251u);
}

// Decodes UTF-16LE text starting at byte offset in the record and cuts it at its first NUL; an
// offset at or past the end gives an empty string instead of failing.
std::u16string OwnerText(const std::vector<std::uint8_t>& record, std::size_t offset) {
  if (offset >= record.size()) return {};
  std::u16string out = platform::text::FromUtf16Le(std::span(record).subspan(offset));
  return out.substr(0, out.find(u'\0'));
}

// The owner text sits at byte 0 of the record for both systems, but where the company text starts
// depends on the os-version setting, so each case sets os-version before writing owner and
// company.
TEST(Cemachine, OwnerAndCompanyRewriteTheDevicesOwnerRecordAtItsSystemsOffset) {
  struct Case {
    const char* osVersion;
    std::size_t companyAt;
  } cases[] = {{"5.1.1700", 72}, {"2.11.0", 66}};
  // Each case uses its own fresh folder, and SCOPED_TRACE names the version in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osVersion);
    auto root = platform::testing::NewTempDir() / "dev";
    const auto at = Device(root);
    ASSERT_EQ(Cemachine(at, {"set", "os-version", c.osVersion}).status, 0);
    ASSERT_EQ(Cemachine(at, {"set", "owner", "Ann Lee"}).status, 0);
    ASSERT_EQ(Cemachine(at, {"set", "company", "Quill"}).status, 0);
    auto m = platform::machine::Machine::OpenAt(platform::machine::Kind::Device, root);
    auto owner = m->Registry().QueryValue(platform::registry::Root::CurrentUser, u"ControlPanel\\Owner", u"Owner");
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(OwnerText(owner->data, 0), u"Ann Lee");
    EXPECT_EQ(OwnerText(owner->data, c.companyAt), u"Quill");
  }
}

// Anything other than "0" or "1" is refused with status 1 before any setting is written, and the
// message explains the two values.
TEST(Cemachine, ConnectedTakesOnlyZeroOrOne) {
  auto root = platform::testing::NewTempDir() / "dev";
  const auto at = Device(root);
  EXPECT_EQ(Cemachine(at, {"set", "connected", "0"}).status, 0);
  EXPECT_EQ(platform::machine::Machine::OpenAt(platform::machine::Kind::Device, root)->Setting("connected"), "0");
  CommandResult bad = Cemachine(at, {"set", "connected", "yes"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("connected is 0"), std::string::npos);
}

// The library is loaded by its bare name alone, so it must be in the system folder; it must export
// the two connection calls and return null for an unknown name, and the App Paths default value
// must hold the manager's full desktop path.
TEST(Cemachine, InstallActiveSyncPutsTheRemoteApiLibraryIntoTheDesktop) {
  auto root = platform::testing::NewTempDir() / "desk";
  CommandResult installed = Cemachine(Desktop(root), {"install-activesync"});
  ASSERT_EQ(installed.status, 0) << installed.out;
  auto m = platform::machine::Machine::OpenAt(platform::machine::Kind::Desktop, root);
  // Found by its bare name in the system folder and offering the connection calls.
  auto library = platform::dll::Library::Load(m->Files(), u"rapi.dll");
  ASSERT_TRUE(library.ok()) << platform::dll::LastLoadError();
  EXPECT_NE(library->Function("CeRapiInitEx"), nullptr);
  EXPECT_NE(library->Function("CeGetVersionEx"), nullptr);
  EXPECT_EQ(library->Function("CeNoSuchCall"), nullptr);
  auto manager = m->Registry().QueryValue(platform::registry::Root::LocalMachine,
                                          u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE", u"");
  ASSERT_TRUE(manager.has_value());
  EXPECT_EQ(platform::registry::DataAsWideString(manager->data), u"C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE");
  EXPECT_TRUE(m->Files().DirectoryExists(u"C:\\Program Files\\Microsoft ActiveSync"));
  // The application manager is a program the desktop can start; without INI files it says how to use it.
  auto program = m->Files().Resolve(u"C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE");
  ASSERT_TRUE(program.ok());
  // Started with no INI files, the manager exits 2, its usage status.
  EXPECT_EQ(platform::testing::RunProgram({program->string()}).exitCode, 2);
  // A device is no place for it.
  EXPECT_EQ(Cemachine(Device(root.parent_path() / "dev"), {"install-activesync"}).status, 1);
}

// Opening a desktop folder with --device fails with 1 and says what the folder holds; an unknown
// code page gives 1, an unknown command gives the usage status 2, and "set kind" gives 1.
TEST(Cemachine, RefusesBadCommandsAndTheWrongKind) {
  auto root = platform::testing::NewTempDir() / "desk";
  ASSERT_EQ(Cemachine(Desktop(root), {"create"}).status, 0);
  CommandResult wrongKind = Cemachine(Device(root), {"show"});
  EXPECT_EQ(wrongKind.status, 1);
  EXPECT_NE(wrongKind.out.find("holds a desktop machine"), std::string::npos);
  EXPECT_EQ(Cemachine(Desktop(root), {"codepage", "4242"}).status, 1);
  EXPECT_EQ(Cemachine(Desktop(root), {"frobnicate"}).status, 2);
  EXPECT_EQ(Cemachine(Desktop(root), {"set", "kind", "device"}).status, 1);
}

TEST(Cemachine, ImportsAMultiContactFileIntoTheDevicesContacts) {
  auto dir = platform::testing::NewTempDir();
  auto root = dir / "dev";
  auto file = dir / "people.vcf";
  platform::testing::WriteFileBytes(
      file,
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Bell;Alexander;;;\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nthis line is broken\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Curie;Marie\r\nEND:VCARD\r\n");
  CommandResult run = Cemachine(Device(root), {"import-contacts", file.string()});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("imported 2 contacts"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("skipped the card of line 7: the property has no ':'"), std::string::npos) << run.out;
  // Read back with code page 65001, in import order.
  auto stored = platform::contacts::ReadContacts(platform::contacts::ContactsFolder(root), 65001);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].card->FileAs(), u"Bell, Alexander");
  EXPECT_EQ(stored[1].card->FileAs(), u"Curie, Marie");
  // A second import comes after the first.
  ASSERT_EQ(Cemachine(Device(root), {"import-contacts", file.string()}).status, 0);
  EXPECT_EQ(platform::contacts::ContactFileNames(platform::contacts::ContactsFolder(root)).size(), 4u);
}

TEST(Cemachine, ImportsContactsOnlyIntoADeviceAndFromAFileThatIsThere) {
  auto dir = platform::testing::NewTempDir();
  platform::testing::WriteFileBytes(dir / "a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n");
  // A desktop machine is refused before the file is read; a missing file on a device gives "cannot
  // read".
  CommandResult desktop = Cemachine(Desktop(dir / "desk"), {"import-contacts", (dir / "a.vcf").string()});
  EXPECT_EQ(desktop.status, 1);
  EXPECT_NE(desktop.out.find("works on a device machine"), std::string::npos);
  CommandResult missing = Cemachine(Device(dir / "dev"), {"import-contacts", (dir / "none.vcf").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("cannot read"), std::string::npos);
}

TEST(Cemachine, CallsPrintsTheDevicesCallLogAndSaysWhenItIsDamaged) {
  auto dir = platform::testing::NewTempDir();
  const auto device = Device(dir / "dev");
  // With no log file yet, calls prints nothing and succeeds.
  CommandResult none = Cemachine(device, {"calls"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  // Time, number with a tab inside it, called party, an empty application and flags 0.
  platform::phone::CallRecord call{"2026-12-13T05:00:03Z", u"+46 8 123\t456", u"Bjorn Borg", u"", 0};
  platform::testing::WriteFileBytes(platform::phone::CallLogPath(dir / "dev"), platform::phone::FormatCallRecord(call));
  CommandResult one = Cemachine(device, {"calls"});
  EXPECT_EQ(one.status, 0);
  // The record prints as one tab-separated line, with the tab inside the number written as the two
  // characters \t so the columns stay intact.
  EXPECT_EQ(one.out, "2026-12-13T05:00:03Z\t+46 8 123\\t456\tBjorn Borg\t\t0\n");
  platform::testing::WriteFileBytes(platform::phone::CallLogPath(dir / "dev"), "broken");
  CommandResult damaged = Cemachine(device, {"calls"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("the call log is damaged: line 1: the line has no end"), std::string::npos) << damaged.out;
  // calls is refused on a desktop machine with status 1.
  CommandResult desktop = Cemachine(Desktop(dir / "desk"), {"calls"});
  EXPECT_EQ(desktop.status, 1);
}

}  // namespace
