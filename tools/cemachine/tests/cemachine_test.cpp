#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

}  // namespace
