#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/contacts/store.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"

namespace {

struct CommandResult {
  int status;
  std::string out;
};

CommandResult Cemachine(const std::string& args) {
  std::string command = std::string(CEMACHINE_PATH) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  CommandResult run{-1, {}};
  if (!pipe) return run;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Cemachine, CreatesShowsAndChangesAMachine) {
  auto root = platform::testing::NewTempDir() / "dev";
  CommandResult created = Cemachine("--device --at " + root.string() + " create");
  ASSERT_EQ(created.status, 0) << created.out;
  EXPECT_NE(created.out.find("kind: device"), std::string::npos);
  EXPECT_NE(created.out.find("ansi code page: 65001"), std::string::npos);
  EXPECT_EQ(Cemachine("--device --at " + root.string() + " set owner Ann").status, 0);
  EXPECT_EQ(Cemachine("--device --at " + root.string() + " codepage 1251").status, 0);
  auto m = platform::machine::Machine::OpenAt(platform::machine::Kind::Device, root);
  EXPECT_EQ(m->Setting("owner"), "Ann");
  EXPECT_EQ(m->AnsiCodePage(), 1251u);
}

TEST(Cemachine, RefusesBadCommandsAndTheWrongKind) {
  auto root = platform::testing::NewTempDir() / "desk";
  ASSERT_EQ(Cemachine("--at " + root.string() + " create").status, 0);
  CommandResult wrongKind = Cemachine("--device --at " + root.string() + " show");
  EXPECT_EQ(wrongKind.status, 1);
  EXPECT_NE(wrongKind.out.find("holds a desktop machine"), std::string::npos);
  EXPECT_EQ(Cemachine("--at " + root.string() + " codepage 4242").status, 1);
  EXPECT_EQ(Cemachine("--at " + root.string() + " frobnicate").status, 2);
  EXPECT_EQ(Cemachine("--at " + root.string() + " set kind device").status, 1);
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
  CommandResult run = Cemachine("--device --at " + root.string() + " import-contacts " + file.string());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("imported 2 contacts"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("skipped the card of line 7: the property has no ':'"), std::string::npos) << run.out;
  auto stored = platform::contacts::ReadContacts(platform::contacts::ContactsFolder(root), 65001);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].card->FileAs(), u"Bell, Alexander");
  EXPECT_EQ(stored[1].card->FileAs(), u"Curie, Marie");
  // A second import comes after the first.
  ASSERT_EQ(Cemachine("--device --at " + root.string() + " import-contacts " + file.string()).status, 0);
  EXPECT_EQ(platform::contacts::ContactFileNames(platform::contacts::ContactsFolder(root)).size(), 4u);
}

TEST(Cemachine, ImportsContactsOnlyIntoADeviceAndFromAFileThatIsThere) {
  auto dir = platform::testing::NewTempDir();
  platform::testing::WriteFileBytes(dir / "a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n");
  CommandResult desktop = Cemachine("--at " + (dir / "desk").string() + " import-contacts " + (dir / "a.vcf").string());
  EXPECT_EQ(desktop.status, 1);
  EXPECT_NE(desktop.out.find("works on a device machine"), std::string::npos);
  CommandResult missing = Cemachine("--device --at " + (dir / "dev").string() + " import-contacts " +
                                    (dir / "none.vcf").string());
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("cannot read"), std::string::npos);
}

}  // namespace
