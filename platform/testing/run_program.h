#pragma once
// The one way tests start a child program and wait for it.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// A program run by a test: how it ended and what it wrote.
struct ProgramRun {
  int exitCode = -1;      // its exit status; -1 when it was killed or could not be started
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
};

// Starts argv[0] (looked up on PATH when it has no '/'), feeds it the input, collects its
// output and waits for it to end within the limit, killing it past that.
ProgramRun RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// What a program wrote to standard output and standard error together, for tests that only
// read what it printed (a reader tool's listing, a message).
std::string ProgramOutput(const std::vector<std::string>& argv);

}  // namespace platform::testing
