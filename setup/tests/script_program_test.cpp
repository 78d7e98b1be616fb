// Whole-program runs of the global start script: an installer built with setupbuild, run
// unattended on this test's fresh desktop machine, does what its start script says.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "tools/setupbuild/description.h"

namespace fsys = std::filesystem;
namespace reg = platform::registry;
using platform::testing::NewTempDir;
using platform::testing::ProgramOptions;
using platform::testing::ProgramOutput;
using platform::testing::ProgramRun;
using platform::testing::ReadFileBytes;
using platform::testing::RunProgram;
using platform::testing::WriteFileBytes;

namespace {

// Builds installers from a JSON description with setupbuild and runs them unattended with a given
// start script. It then checks what the run left on the desktop machine: message boxes echoed to
// stderr, a log file, registry values, a shortcut and the removal of the temporary setup folder.
// Each test gets its own temp folder holding the helper library. BuildAndRun writes the
// description, builds, runs and keeps stderr. The tests read that stderr through MessageLines and
// the machine's files and registry through Machine::Desktop().
std::vector<std::string> MessageLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // rfind with a start of 0 can only match at position 0, so this is a prefix test: lines that
    // carry the marker elsewhere are dropped.
    if (line.rfind("messagebox: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

class ScriptProgramTest : public ::testing::Test {
 protected:
  // The helper library must sit in dir_ under this name before BuildAndRun, because the
  // description lists it by that name as its only setup file and the script calls it from
  // %TempSetupDir%.
  ScriptProgramTest() : dir_(NewTempDir("program")) { fsys::copy_file(DLL_TESTLIB, dir_ / "helper.dll"); }

  // Builds an installer whose start script is the given lines, runs it unattended and gives
  // its exit code; its stderr stays in err_.
  int BuildAndRun(const std::vector<std::string>& start) {
    const setupbuild::Json description{
        {"product", {{"softwareName", "Demo"}, {"companyName", "ACME"}}},
        {"setupFiles", setupbuild::Json::array({{{"source", "helper.dll"}}})},
        {"scripts", {{"start", start}}},
    };
    WriteFileBytes(dir_ / "demo.json", description.dump());
    // A failed build is only recorded with EXPECT, so the run below still happens and its own
    // checks fail as well.
    const ProgramRun build = RunProgram({SETUPBUILD_EXE, (dir_ / "demo.json").string(), "-o",
                                         (dir_ / "setup-demo").string(), "--stub", SETUP_EXE});
    EXPECT_EQ(build.exitCode, 0) << build.err;
    ProgramOptions options;
    // In unattended mode message boxes do not wait for input; they show up as "messagebox: " lines
    // on stderr, which is what the tests read.
    options.environment = {{"CESUITE_UNATTENDED", "1"}};
    const ProgramRun run = RunProgram({(dir_ / "setup-demo").string()}, options);
    // err_ is overwritten on each call, so it only holds the last run's stderr.
    err_ = run.err;
    return run.exitCode;
  }

  fsys::path dir_;
  std::string err_;
};

TEST_F(ScriptProgramTest, TheStartScriptWritesFilesRegistryAndShortcutsAndCallsALibrary) {
  // Inside a quoted argument a doubled quote stands for one quote, so Join gets three arguments
  // and its result becomes the log's "library" line. Add with no return type gets 40 and 2, and
  // %DLLResult% then holds 42. The later IF tests that value, so the second message only shows if
  // the Add result is still there.
  const int code = BuildAndRun({
      R"(MESSAGE "%SoftwareName% Setup" "Starting" "INFORMATION")",
      R"(CREATE_FOLDER "C:\Demo")",
      R"(FILE_OPEN "%F%" "C:\Demo\log.txt" "0")",
      R"(FILE_WRITE_LINE "opened %F%")",
      R"(CALL_DLL "%TempSetupDir%\helper.dll" "Join" "STRING" """%SoftwareName%"", 42, ""x""")",
      R"(FILE_WRITE_LINE "library %DLLResult%")",
      R"(CALL_DLL "%TempSetupDir%\helper.dll" "Add" "" "40, 2")",
      R"(FILE_WRITE_LINE "sum %DLLResult%")",
      R"(FILE_CLOSE)",
      R"(REGISTRY_WRITE "HKEY_LOCAL_MACHINE" "Software\ACME\Demo" "Build" "7")",
      R"(REGISTRY_WRITE "HKEY_CURRENT_USER" "Software\ACME\Demo" "Owner" "%CompanyName%")",
      R"(CREATE_SHORTCUT "%DesktopDir%" "Demo Log" "C:\Demo\log.txt" "C:\Demo" "--view ""all""")",
      R"(IF "once" WHEN "%DLLResult%=42|")",
      R"(MESSAGE "Done" "sum is %DLLResult%" "")",
      R"(END_IF "once")",
  });
  EXPECT_EQ(code, 0);
  // Each box is its title, a tab, then its text; the second box proves the IF branch ran with
  // %DLLResult% still 42.
  EXPECT_EQ(MessageLines(err_),
            (std::vector<std::string>{"messagebox: Demo Setup\tStarting", "messagebox: Done\tsum is 42"}));

  auto& desktop = platform::machine::Machine::Desktop();
  EXPECT_EQ(ReadFileBytes(desktop.FilesRoot() / "Demo" / "log.txt"), "opened OK\r\nlibrary Demo|42|x\r\nsum 42\r\n");
  auto build = desktop.Registry().QueryValue(reg::Root::LocalMachine, u"Software\\ACME\\Demo", u"Build");
  ASSERT_TRUE(build);
  // The value was given as the text "7" and is read back as the DWORD 7.
  EXPECT_EQ(reg::DataAsDword(*build), 7u);
  auto owner = desktop.Registry().QueryValue(reg::Root::CurrentUser, u"Software\\ACME\\Demo", u"Owner");
  ASSERT_TRUE(owner);
  // Stored as the system stores a single-byte program's text: converted to UTF-16 with its NUL.
  EXPECT_EQ(owner->data, reg::WideString(u"", u"ACME").data);

  // %DesktopDir% ended up as the user's Desktop folder, where the shortcut file carries the .lnk
  // ending.
  auto link = desktop.Files().Resolve(u"C:\\users\\user\\Desktop\\Demo Log.lnk");
  ASSERT_TRUE(link && fsys::exists(*link));
  // The shortcut's arguments show the doubled quotes of the script reduced to single quotes.
  const std::string report = ProgramOutput({"lnkinfo", link->string()});
  EXPECT_NE(report.find("Local path\t\t\t: C:\\Demo\\log.txt"), std::string::npos) << report;
  EXPECT_NE(report.find("Command line arguments\t\t: --view \"all\""), std::string::npos) << report;

  // The setup files are gone again with the temporary folder.
  EXPECT_FALSE(fsys::exists(desktop.FilesRoot() / "users" / "user" / "Temp" / "qln001"));
}

TEST_F(ScriptProgramTest, AScriptThatExitsEarlyStillEndsTheRunNormally) {
  const int code = BuildAndRun({
      R"(MESSAGE "a" "first" "")",
      R"(EXIT)",
      R"(MESSAGE "b" "never" "")",
  });
  // EXIT ends the script without an error: the exit code stays 0 and the message after it never
  // shows.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(MessageLines(err_), std::vector<std::string>{"messagebox: a\tfirst"});
}

}  // namespace
