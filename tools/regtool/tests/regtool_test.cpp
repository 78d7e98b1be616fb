// Runs the built regtool against machines of each test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/registry/regfile.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"


namespace {

using ::testing::HasSubstr;
using platform::machine::Kind;
using platform::machine::Machine;
using platform::registry::Root;
namespace fsys = std::filesystem;
namespace testing = platform::testing;

// Status starts at -1 and holds the exit code RunProgram reports for the tool, along with its
// captured stdout and stderr.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class RegtoolTest : public ::testing::Test {
 protected:
  // Fresh desktop and device machines for every test, found by regtool through the environment.
  void SetUp() override {
    dir_ = testing::NewTempDir("regtool");
    UseFreshMachines();
  }

  // Points regtool at new, empty desktop and device machine folders through the environment
  // variables it reads. The round-trip test calls this a second time to start over on clean
  // machines.
  void UseFreshMachines() {
    const fsys::path machines = testing::NewTempDir("machines");
    setenv("CESUITE_DESKTOP", (machines / "desktop").c_str(), 1);
    setenv("CESUITE_DEVICE", (machines / "device").c_str(), 1);
  }

  // Opens the same machine that the variables point regtool at, so the test can look into the
  // registry after a run.
  std::unique_ptr<Machine> Open(Kind kind) { return Machine::OpenAt(kind, Machine::DefaultRoot(kind)); }

  // argv[0] is the built tool's path, followed by the test's arguments.
  Outcome Regtool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {REGTOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = testing::RunProgram(argv);
    return Outcome{run.exitCode, run.out, run.err};
  }

  fsys::path Write(const std::string& name, const std::string& bytes) {
    testing::WriteFileBytes(dir_ / name, bytes);
    return dir_ / name;
  }

  fsys::path dir_;
};

// A .reg file with CRLF line endings and two keys, the second being a sub-key. It holds a text
// with escaped quotes and non-ASCII UTF-8 bytes, a dword, a hex(1) value and a binary default
// value.
const std::string kFile =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\RegTool]\r\n"
    "\"Text\"=\"Gr\xC3\xBC\xC3\x9F\x65 \\\"x\\\"\"\r\n"
    "\"Count\"=dword:00000007\r\n"
    "\"Ansi\"=hex(1):63,61,66,e9,00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\RegTool\\Sub]\r\n"
    "@=hex:00,01,00\r\n";

TEST_F(RegtoolTest, RoundTripThroughTheCommandLine) {
  const fsys::path input = Write("in.reg", kFile);
  Outcome imported = Regtool({"import", input.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  {
    auto desktop = Open(Kind::Desktop);
    // The lowercase name "ansi" finds the value written as "Ansi", so value names are looked up
    // without regard to case.
    auto ansi = desktop->Registry().QueryValue(Root::CurrentUser, u"Software\\RegTool", u"ansi");
    ASSERT_TRUE(ansi);
    // The hex(1) bytes arrive as raw data, unchanged and including their terminating zero.
    EXPECT_EQ(ansi->data, (std::vector<std::uint8_t>{'c', 'a', 'f', 0xE9, 0}));
  }

  const fsys::path exported = dir_ / "out.reg";
  Outcome toFile = Regtool({"export", "HKCU\\software\\regtool", exported.string()});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const std::string first = testing::ReadFileBytes(exported);
  // The export begins with the UTF-16LE byte-order mark, FF FE.
  EXPECT_EQ(first.substr(0, 2), "\xFF\xFE");
  // Exporting to stdout with the long root name must give the same bytes as the file written with
  // HKCU.
  Outcome toStdout = Regtool({"export", "HKEY_CURRENT_USER\\Software\\RegTool"});
  ASSERT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, first);

  // Into a fresh desktop and out again: the same bytes.
  UseFreshMachines();
  ASSERT_EQ(Regtool({"import", exported.string()}).status, 0);
  Outcome again = Regtool({"export", "HKCU\\Software\\RegTool"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first);
}

TEST_F(RegtoolTest, MalformedFileIsRejectedWithItsLineAndNothingImported) {
  const fsys::path input = Write("bad.reg", kFile + "\"Broken\"=hex:01,xy\r\n");
  Outcome run = Regtool({"import", input.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr(input.string()));
  EXPECT_THAT(run.err, HasSubstr("line 10:"));
  EXPECT_THAT(run.err, HasSubstr("\"xy\" is not a hex byte"));
  auto desktop = Open(Kind::Desktop);
  EXPECT_FALSE(desktop->Registry().KeyExists(Root::CurrentUser, u"Software\\RegTool"));
}

TEST_F(RegtoolTest, ReportsFailuresWithAMessageAndAStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"import", (dir_ / "missing.reg").string()}, 1, "No such file or directory"},
      {{"export", "HKCU\\Software\\Nothing"}, 1, "the key HKCU\\Software\\Nothing does not exist"},
      {{"export", "HKEY_NOWHERE\\X"}, 1, "unknown root key"},
      {{"import"}, 2, "usage"},
      {{"frobnicate", "x"}, 2, "usage"},
      {{"export", "HKCU", "a", "b"}, 2, "usage"},
  };
  // Usage errors exit with 2 and runtime failures with 1; in both cases nothing may reach stdout.
  for (const auto& c : cases) {
    // Labels each case with its first one or two arguments.
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Outcome run = Regtool(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(RegtoolTest, DeviceFlagActsOnTheDeviceMachineOnly) {
  const fsys::path input = Write("in.reg", kFile);
  Outcome imported = Regtool({"--device", "import", input.string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The sub-key exists only on the device, and the desktop has no part of the tree.
  EXPECT_TRUE(Open(Kind::Device)->Registry().KeyExists(Root::CurrentUser, u"Software\\RegTool\\Sub"));
  EXPECT_FALSE(Open(Kind::Desktop)->Registry().KeyExists(Root::CurrentUser, u"Software\\RegTool"));

  Outcome fromDevice = Regtool({"--device", "export", "HKCU\\Software\\RegTool"});
  EXPECT_EQ(fromDevice.status, 0) << fromDevice.err;
  // The export is UTF-16LE, so "Sub]" appears with a zero byte after each character.
  EXPECT_NE(fromDevice.out.find(std::string("S\0u\0b\0]\0", 8)), std::string::npos);
  // The same export without --device reads the desktop, where the key is absent, and fails with
  // status 1.
  EXPECT_EQ(Regtool({"export", "HKCU\\Software\\RegTool"}).status, 1);
}

}  // namespace
