// Child programs started by tests: exit status, output, input, environment, working folder,
// the time limit, limits and signals, and programs that run in the background.
#include "platform/testing/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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

// A file size limit makes writes past it fail (or, with SIGXFSZ at its default, ends the
// program); ignored signals are ignored in the program and no others, whatever this process
// ignores (it ignores SIGPIPE once it has fed a program input).
TEST(RunProgram, AppliesTheFileSizeLimitAndStartsWithOnlyTheSignalsAskedIgnored) {
  const auto folder = NewTempDir("limit");
  struct Case {
    std::vector<int> ignored;
    int exitCode;
    int killedBy;
  } cases[] = {{{SIGXFSZ}, 1, 0}, {{}, -1, SIGXFSZ}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.killedBy);
    ProgramOptions options;
    options.fileSizeLimit = 1000;
    options.ignoredSignals = c.ignored;
    options.workingDirectory = folder;
    ProgramRun run = RunProgram({"sh", "-c", "exec head -c 5000 /dev/zero > big"}, options);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.killedBy, c.killedBy);
    EXPECT_EQ(std::filesystem::file_size(folder / "big"), 1000u);
  }
  ProgramOptions pipeIgnored;
  pipeIgnored.input = "x";
  pipeIgnored.ignoredSignals = {SIGPIPE};
  EXPECT_EQ(RunProgram({"grep", "^SigIgn", "/proc/self/status"}, pipeIgnored).out, "SigIgn:\t0000000000001000\n");
  EXPECT_EQ(RunProgram({"grep", "^SigIgn", "/proc/self/status"}).out, "SigIgn:\t0000000000000000\n");
}

// Waits up to 30 seconds for a condition; false when it did not come.
template <typename Condition>
bool WaitFor(Condition condition) {
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(StartProgram, RunsInTheBackgroundUntilSignalledAndTellsWhichSignalEndedIt) {
  StartedProgram sleeper = StartProgram({"sleep", "30"});
  EXPECT_TRUE(sleeper.Running());
  sleeper.Kill(SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return !sleeper.Running(); }));
  ProgramRun run = sleeper.Wait();
  EXPECT_EQ(run.killedBy, SIGTERM);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_FALSE(run.timedOut);
  sleeper.Kill(SIGKILL);  // ended already: nothing happens
  EXPECT_EQ(sleeper.Wait().killedBy, SIGTERM);
}

TEST(StartProgram, CollectsOutputWhileTheTestDoesOtherThings) {
  // More than a pipe holds: the program ends by itself only when its output is read meanwhile.
  StartedProgram writer = StartProgram({"head", "-c", "300000", "/dev/zero"});
  ASSERT_TRUE(WaitFor([&] { return !writer.Running(); }));
  ProgramRun run = writer.Wait();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out.size(), 300000u);
}

TEST(StartProgram, AHandleLetGoKillsItsProgramAndOneThatCannotStartIsNotRunning) {
  const auto folder = NewTempDir("pid");
  pid_t pid = 0;
  {
    StartedProgram sleeper = StartProgram({"sh", "-c", "echo $$ > " + (folder / "pid").string() + "; exec sleep 30"});
    ASSERT_TRUE(WaitFor([&] {
      std::ifstream in(folder / "pid");
      return static_cast<bool>(in >> pid);
    }));
    EXPECT_EQ(::kill(pid, 0), 0);
  }
  EXPECT_NE(::kill(pid, 0), 0);  // ended and collected
  EXPECT_EQ(errno, ESRCH);

  StartedProgram missing = StartProgram({"no-such-program-anywhere"});
  EXPECT_FALSE(missing.Running());
  EXPECT_NE(missing.Wait().err.find("cannot start no-such-program-anywhere"), std::string::npos);
}

TEST(StartProgram, AHandleMovedFromStandsForNoProgram) {
  StartedProgram first = StartProgram({"sleep", "30"});
  StartedProgram second = std::move(first);
  EXPECT_FALSE(first.Running());  // NOLINT(bugprone-use-after-move): what a moved-from handle does
  first.Kill(SIGTERM);
  EXPECT_EQ(first.Wait().exitCode, -1);
  EXPECT_TRUE(second.Running());
  second.Kill(SIGTERM);
  EXPECT_EQ(second.Wait().killedBy, SIGTERM);
}

// Whether a process is still there and not just waiting to be collected by whoever adopted it.
bool Alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A program that starts a helper of its own: with a group of its own, signalling the program
// ends the helper too; without one the helper stays.
TEST(StartProgram, AProgramWithAGroupOfItsOwnTakesItsHelpersAlongWhenSignalled) {
  for (bool group : {true, false}) {
    SCOPED_TRACE(group ? "own group" : "no group");
    const auto folder = NewTempDir("group");
    ProgramOptions options;
    options.ownProcessGroup = group;
    // The helper's output goes elsewhere, so only the program itself holds the pipes.
    StartedProgram program = StartProgram(
        {"sh", "-c", "sleep 600 >/dev/null 2>&1 & echo $! > " + (folder / "helper").string() + "; wait"}, options);
    pid_t helper = 0;
    ASSERT_TRUE(WaitFor([&] {
      std::ifstream in(folder / "helper");
      return static_cast<bool>(in >> helper);
    }));
    ASSERT_TRUE(Alive(helper));
    program.Kill(SIGTERM);
    EXPECT_EQ(program.Wait().killedBy, SIGTERM);
    if (group) {
      EXPECT_TRUE(WaitFor([&] { return !Alive(helper); }));
    } else {
      EXPECT_TRUE(Alive(helper));
      ::kill(helper, SIGKILL);
    }
  }
}

// Reads the process id a program wrote to a file, once the file is there.
bool ReadPid(const std::filesystem::path& file, pid_t& pid) {
  return WaitFor([&] {
    std::ifstream in(file);
    return static_cast<bool>(in >> pid);
  });
}

// The program of a starter that dies (a test that crashed): with a death signal it ends with
// its starter; without one it stays, adopted by another process.
TEST(StartProgram, AProgramWithAParentDeathSignalEndsWhenItsStarterDies) {
  for (int signal : {SIGTERM, 0}) {
    SCOPED_TRACE(signal);
    const auto folder = NewTempDir("orphan");
    const auto pidFile = folder / "pid";
    const std::vector<std::string> argv = {
        "sh", "-c", "echo $$ > " + pidFile.string() + ".part && mv " + pidFile.string() + ".part " + pidFile.string() +
                        " && exec sleep 600"};
    // A short-lived starter: it starts the program and ends, without letting go of the handle,
    // once the program is running.
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
      ProgramOptions options;
      options.parentDeathSignal = signal;
      StartedProgram program = StartProgram(argv, options);
      for (int i = 0; i < 3000 && !std::filesystem::exists(pidFile); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(starter, &status, 0), starter);
    pid_t program = 0;
    ASSERT_TRUE(ReadPid(pidFile, program));
    // It would outlive the wait unless something ended it.
    const bool ended = signal != 0 ? WaitFor([&] { return !Alive(program); }) : !Alive(program);
    EXPECT_EQ(ended, signal != 0);
    if (!ended) ::kill(program, SIGKILL);
  }
}

// Stop asks with SIGTERM and insists with SIGKILL after the grace: a program that ignores
// SIGTERM is killed, one that heeds it ends by it.
TEST(StartProgram, StopTerminatesAndKillsAProgramStillThereAfterTheGrace) {
  struct Case {
    const char* trap;
    int graceMs;
    int killedBy;
  } cases[] = {{"", 30000, SIGTERM}, {"trap '' TERM; ", 200, SIGKILL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.killedBy);
    const auto folder = NewTempDir("stop");
    StartedProgram program =
        StartProgram({"sh", "-c", std::string(c.trap) + "echo $$ > " + (folder / "pid").string() + "; exec sleep 30"});
    pid_t pid = 0;
    ASSERT_TRUE(ReadPid(folder / "pid", pid));  // the trap is set
    ProgramRun run = program.Stop(c.graceMs);
    EXPECT_EQ(run.killedBy, c.killedBy);
    EXPECT_FALSE(program.Running());
  }
}

}  // namespace
}  // namespace platform::testing
