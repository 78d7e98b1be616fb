#pragma once
// The one way tests start a child program and wait for it. A library of its own, without
// GoogleTest, so benchmarks that start test servers link it too.
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// A program run by a test: how it ended and what it wrote.
struct ProgramRun {
  int exitCode = -1;      // its exit status; -1 when it was killed or could not be started
  int killedBy = 0;       // the signal that ended it; 0 when it exited (or never started)
  bool timedOut = false;  // killed because it ran past the limit
  std::string out;        // standard output (with standard error when merged)
  std::string err;        // standard error
};

struct ProgramOptions {
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this process's
  std::string input;                                              // standard input, then end of file
  std::filesystem::path workingDirectory;                         // empty: this process's
  bool mergeErrors = false;                                       // standard error into `out`
  int timeoutMs = 120000;                                         // killed after this long
  // The largest file the program may write, in bytes (RLIMIT_FSIZE); -1: no limit. With
  // SIGXFSZ among the ignored signals a write past it fails with EFBIG instead of ending it.
  long long fileSizeLimit = -1;
  // Signals the program starts out ignoring; every other signal starts with its default action.
  std::vector<int> ignoredSignals;
  // The program leads a process group of its own, and every signal it gets (Kill, the limit,
  // a handle let go) goes to the whole group: for a program that starts helpers of its own
  // (a server's workers), which must not outlive it.
  bool ownProcessGroup = false;
  // When not 0, the signal the program gets when the thread that started it ends (with its
  // process, when a test crashes or is killed): a server that must never outlive its test.
  // A program whose starter is already gone by the time it would run gets it at once.
  int parentDeathSignal = 0;
};

// A program started in the background: the test does something while it runs (reads what it
// writes into a named pipe, waits for a file), then signals it or waits for its end. Its
// output is collected meanwhile, so it never blocks on a full pipe.
class StartedProgram {
 public:
  // A handle moved from stands for no program: not running, nothing to signal or wait for.
  StartedProgram(StartedProgram&&) noexcept;
  StartedProgram& operator=(StartedProgram&&) noexcept;
  // Kills a program still running and waits for it.
  ~StartedProgram();

  // False once the program ended (or when it could not be started).
  bool Running();
  // Sends a signal (to its group, with ownProcessGroup), unless the program already ended.
  void Kill(int signal = SIGKILL);
  // Waits for the end (killing the program past the options' limit) and tells how it went.
  ProgramRun Wait();
  // Ends a program politely: SIGTERM (to its group, with ownProcessGroup), then SIGKILL when
  // it is still running after graceMs; waits for its end and tells how it went.
  ProgramRun Stop(int graceMs = 10000);

  struct State;

 private:
  friend StartedProgram StartProgram(const std::vector<std::string>&, const ProgramOptions&);
  explicit StartedProgram(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Starts argv[0] (looked up on PATH when it has no '/'), with the input fed to it and its
// output collected until it ends or the limit kills it.
StartedProgram StartProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// Starts a program and waits for its end within the limit.
ProgramRun RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// What a program wrote to standard output and standard error together, for tests that only
// read what it printed (a reader tool's listing, a message).
std::string ProgramOutput(const std::vector<std::string>& argv);

}  // namespace platform::testing
