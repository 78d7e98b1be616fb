#pragma once
// Stopping a setup run at a known place: its trace (CESUITE_SETUP_TRACE) goes through a named
// pipe read here line by line. Each trace line is one open, write and close of the pipe by
// the setup, so the setup waits at its next line until this side opens the pipe again.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace setup::testing {

// Starts `program` with the environment added, and kills it (SIGKILL) once `count` trace
// lines starting with `prefix` were read. False when the program ended by itself first (the
// reading never hangs then). stderr goes to `errFile`.
inline bool KillAfterTraceLines(const std::filesystem::path& program, const std::filesystem::path& fifo,
                                const std::map<std::string, std::string>& environment,
                                const std::filesystem::path& errFile, const std::string& prefix, int count) {
  if (mkfifo(fifo.c_str(), 0600) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    setenv("CESUITE_SETUP_TRACE", fifo.c_str(), 1);
    if (!std::freopen(errFile.c_str(), "w", stderr)) _exit(126);
    // A line written just as this side closes its end is lost, and does not end the setup.
    signal(SIGPIPE, SIG_IGN);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::atomic<bool> ended{false}, done{false};
  int status = 0;
  // Should the setup end on its own, the watcher keeps opening the pipe so a reader waiting
  // in open() goes on and sees that it ended.
  std::thread watcher([&] {
    waitpid(child, &status, 0);
    ended = true;
    while (!done) {
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      usleep(10000);
    }
  });
  int seen = 0;
  while (seen < count && !ended) {
    int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) break;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    std::istringstream lines(text);  // two openings may come through one reading
    for (std::string line; std::getline(lines, line);) seen += line.rfind(prefix, 0) == 0;
  }
  done = true;
  kill(child, SIGKILL);
  watcher.join();
  return WIFSIGNALED(status);
}

}  // namespace setup::testing
