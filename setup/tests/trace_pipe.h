#pragma once
// Stopping a setup run at a known place: its trace (CESUITE_SETUP_TRACE) goes through a named
// pipe read here line by line. Each trace line is one open, write and close of the pipe by
// the setup, so the setup waits at its next line until this side opens the pipe again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"

namespace setup::testing {

// Starts `program` with the environment added, and kills it (SIGKILL) once `count` trace
// lines starting with `prefix` were read. False when the program ended by itself first, or
// the lines did not come within two minutes. stderr goes to `errFile`.
inline bool KillAfterTraceLines(const std::filesystem::path& program, const std::filesystem::path& fifo,
                                const std::map<std::string, std::string>& environment,
                                const std::filesystem::path& errFile, const std::string& prefix, int count) {
  if (mkfifo(fifo.c_str(), 0600) != 0) return false;
  platform::testing::ProgramOptions options;
  options.environment.assign(environment.begin(), environment.end());
  options.environment.emplace_back("CESUITE_SETUP_TRACE", fifo.string());
  // A line written just as this side closes its end is lost, and does not end the setup.
  options.ignoredSignals = {SIGPIPE};
  platform::testing::StartedProgram setup = platform::testing::StartProgram({program.string()}, options);

  // Opened without waiting for a writer: poll() tells when the setup has opened, written
  // and closed its end, and the wait is cut into slices to notice a setup that ended.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  int seen = 0;
  while (seen < count && setup.Running() && Clock::now() < deadline) {
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) break;
    std::string text;
    while (setup.Running() && Clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;  // every writer closed: the opening is over
    }
    close(fd);
    std::istringstream lines(text);  // two openings may come through one reading
    for (std::string line; std::getline(lines, line);) seen += line.rfind(prefix, 0) == 0;
  }
  setup.Kill(SIGKILL);
  const platform::testing::ProgramRun run = setup.Wait();
  platform::testing::WriteFileBytes(errFile, run.err);
  return seen >= count && run.killedBy == SIGKILL && !run.timedOut;
}

}  // namespace setup::testing
