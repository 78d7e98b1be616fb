// Child programs started by tests: exit status, output, input, environment, working folder
// and the time limit.
#include "platform/testing/run_program.h"

#include <gtest/gtest.h>

#include "platform/testing/testing.h"

namespace platform::testing {
namespace {

TEST(RunProgram, CollectsTheExitStatusAndBothOutputs) {
  struct Case {
    const char* script;
    int exitCode;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"printf 'a\\nb'", 0, "a\nb", ""},
      {"echo oops >&2; exit 3", 3, "", "oops\n"},
      {"printf '%s' \"$0\"", 0, "sh", ""},
      {"kill -9 $$", -1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ProgramRun run = RunProgram({"sh", "-c", c.script});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(RunProgram, PassesInputEnvironmentAndWorkingFolder) {
  const auto folder = NewTempDir("cwd");
  ProgramOptions options;
  options.input = std::string(200000, 'x') + "\nend";  // more than a pipe holds at once
  options.environment = {{"RUN_PROGRAM_TEST", "value with spaces"}};
  options.workingDirectory = folder;
  options.mergeErrors = true;
  ProgramRun run = RunProgram({"sh", "-c", "wc -c; echo \"$RUN_PROGRAM_TEST\" >&2; pwd"}, options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "200004\nvalue with spaces\n" + std::filesystem::canonical(folder).string() + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(RunProgram, AProgramPastItsLimitIsKilledAndOneThatCannotStartIsSaidSo) {
  ProgramOptions options;
  options.timeoutMs = 100;
  ProgramRun slow = RunProgram({"sleep", "30"}, options);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.exitCode, -1);

  ProgramRun missing = RunProgram({"/nonexistent/program"});
  EXPECT_EQ(missing.exitCode, -1);
  EXPECT_NE(missing.err.find("cannot start /nonexistent/program"), std::string::npos) << missing.err;
  EXPECT_EQ(RunProgram({}).exitCode, -1);
}

}  // namespace
}  // namespace platform::testing
