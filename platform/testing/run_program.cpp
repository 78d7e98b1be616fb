#include "platform/testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace platform::testing {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  bool Open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int Release(int& fd) {
  int taken = fd;
  fd = -1;
  return taken;
}

// The file a program name stands for: itself when it has a '/', else the first runnable file
// of that name on PATH; empty when there is none.
std::string Locate(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* variable = std::getenv("PATH");
  const std::string path = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = end > start ? path.substr(start, end - start) : ".";
    const std::string candidate = folder + "/" + name;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Sends errno back to the parent and ends the child.
[[noreturn]] void FailChild(int failure) {
  int code = errno;
  ssize_t n = ::write(failure, &code, sizeof code);
  (void)n;
  ::_exit(127);
}

// What the child does between fork and exec: only calls that are safe after a fork in a
// process with threads. On failure the errno goes back through `failure`.
[[noreturn]] void StartChild(const char* file, char* const* argv, char* const* envp, int in, int out, int err,
                             const char* folder, long long fileSizeLimit, const int* ignored, std::size_t ignoredCount,
                             bool ownGroup, int deathSignal, pid_t parent, int failure) {
  auto fail = [failure] { FailChild(failure); };
  if (ownGroup && ::setpgid(0, 0) != 0) fail();
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail();
  if (folder && ::chdir(folder) != 0) fail();
  if (fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fail();
  }
  // The test may ignore or block signals (SIGPIPE while it feeds input); the program starts
  // without that.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &action, nullptr);
  action.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < ignoredCount; ++i) ::sigaction(ignored[i], &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (deathSignal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, deathSignal) != 0) fail();
    // The starter may have ended before the request was in place: then it never comes.
    if (::getppid() != parent) {
      ::raise(deathSignal);
      ::_exit(127);
    }
  }
  ::execve(file, argv, envp);
  FailChild(failure);
}

}  // namespace

struct StartedProgram::State {
  ProgramOptions options;
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // this side's ends of the program's standard streams
  Clock::time_point deadline;
  std::atomic<bool> abandoned{false};  // the handle is going away: stop collecting
  std::thread pump;

  std::mutex mutex;  // guards ended and status: the pump and the test both look
  bool ended = false;
  bool statusKnown = false;  // false when the end could not be collected
  int status = 0;

  ProgramRun run;  // written by the pump (and before it starts), read after it ended

  ~State() {
    CloseFd(in);
    CloseFd(out);
    CloseFd(err);
  }

  // Sends a signal to the program, or to its group. Only while it was not collected: until
  // then its process id (and the group's) is still its own.
  void SignalLocked(int signal) {
    if (!ended) ::kill(options.ownProcessGroup ? -pid : pid, signal);
  }

  // Collects the program's end if it came (or waits for it); true once it has. Holds mutex.
  bool ReapLocked(bool block) {
    if (ended) return true;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    statusKnown = r == pid;
    if (r == pid || r < 0) ended = true;
    return ended;
  }

  // Feeds the input and collects the output until the program closes both, then waits for
  // its end; past the deadline it is killed.
  void Pump() {
    std::size_t written = 0;
    while ((out >= 0 || err >= 0) && !abandoned) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        run.timedOut = true;
        break;
      }
      pollfd fds[3];
      int count = 0;
      auto watch = [&](int fd, short events) {
        if (fd >= 0) fds[count++] = pollfd{fd, events, 0};
      };
      watch(out, POLLIN);
      watch(err, POLLIN);
      watch(in, POLLOUT);
      // Short slices, so a handle given up is noticed.
      int ready = ::poll(fds, static_cast<nfds_t>(count), static_cast<int>(std::min<long long>(left, 100)));
      if (ready < 0 && errno != EINTR) break;
      for (int i = 0; i < count && ready > 0; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == in) {
          ssize_t n = ::write(in, options.input.data() + written, options.input.size() - written);
          if (n > 0) written += static_cast<std::size_t>(n);
          if (n < 0 || written == options.input.size()) CloseFd(in);
          continue;
        }
        int& fd = fds[i].fd == out ? out : err;
        std::string& sink = fds[i].fd == out ? run.out : run.err;
        char buffer[65536];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) sink.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) CloseFd(fd);
      }
    }
    CloseFd(in);
    // A program may close its output before it ends: its end is awaited within the limit too.
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (ReapLocked(false)) break;
        if (run.timedOut || abandoned || Clock::now() >= deadline) {
          run.timedOut = run.timedOut || !abandoned;
          SignalLocked(SIGKILL);
          ReapLocked(true);
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

StartedProgram::StartedProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}
StartedProgram::StartedProgram(StartedProgram&&) noexcept = default;
StartedProgram& StartedProgram::operator=(StartedProgram&&) noexcept = default;

StartedProgram::~StartedProgram() {
  if (!state_ || !state_->pump.joinable()) return;
  Kill(SIGKILL);
  state_->abandoned = true;
  state_->pump.join();
}

bool StartedProgram::Running() {
  if (!state_) return false;  // moved from
  std::lock_guard lock(state_->mutex);
  return !state_->ReapLocked(false);
}

void StartedProgram::Kill(int signal) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->SignalLocked(signal);
}

ProgramRun StartedProgram::Wait() {
  if (!state_) return {};
  State& s = *state_;
  if (s.pump.joinable()) s.pump.join();
  if (s.pid > 0 && s.statusKnown) {
    s.run.exitCode = !s.run.timedOut && WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1;
    s.run.killedBy = WIFSIGNALED(s.status) ? WTERMSIG(s.status) : 0;
  }
  return s.run;
}

ProgramRun StartedProgram::Stop(int graceMs) {
  Kill(SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
  while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Kill(SIGKILL);  // nothing happens when it ended
  return Wait();
}

StartedProgram StartProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  auto state = std::make_unique<StartedProgram::State>();
  StartedProgram::State& s = *state;
  s.options = options;
  s.deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  s.ended = true;  // until a process is there
  if (argv.empty()) return StartedProgram(std::move(state));
  const std::string file = Locate(argv[0]);
  if (file.empty()) {
    s.run.err = "cannot start " + argv[0] + ": " + std::strerror(ENOENT);
    return StartedProgram(std::move(state));
  }
  Pipe in, out, err, failure;
  if (!in.Open() || !out.Open() || !err.Open() || !failure.Open()) {
    s.run.err = "cannot start " + argv[0] + ": " + std::strerror(errno);
    return StartedProgram(std::move(state));
  }

  // Everything the child needs is made before the fork: it allocates nothing.
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.environment) variables[name] = value;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : variables) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  const std::string folder = options.workingDirectory.string();

  ::signal(SIGPIPE, SIG_IGN);  // a child that stops reading its input must not end the test
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    StartChild(file.c_str(), argp.data(), envp.data(), in.read, out.write, options.mergeErrors ? out.write : err.write,
               folder.empty() ? nullptr : folder.c_str(), options.fileSizeLimit, options.ignoredSignals.data(),
               options.ignoredSignals.size(), options.ownProcessGroup, options.parentDeathSignal, parent, failure.write);
  }
  // Made on both sides, so the group is there before either side goes on.
  if (pid > 0 && options.ownProcessGroup) ::setpgid(pid, pid);
  if (pid < 0) {
    s.run.err = "cannot start " + argv[0] + ": " + std::strerror(errno);
    return StartedProgram(std::move(state));
  }
  s.pid = pid;
  s.ended = false;
  CloseFd(in.read);
  CloseFd(out.write);
  CloseFd(err.write);
  CloseFd(failure.write);
  // The failure pipe closes at a successful exec; an errno comes through it otherwise.
  int code = 0;
  ssize_t n;
  do {
    n = ::read(failure.read, &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof code)) {
    std::lock_guard lock(s.mutex);
    s.ReapLocked(true);
    s.run.err = "cannot start " + argv[0] + ": " + std::strerror(code);
    s.pid = -1;
    return StartedProgram(std::move(state));
  }
  s.in = Release(in.write);
  if (options.input.empty()) CloseFd(s.in);
  s.out = Release(out.read);
  s.err = Release(err.read);
  s.pump = std::thread([&s] { s.Pump(); });
  return StartedProgram(std::move(state));
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
  return StartProgram(argv, options).Wait();
}

std::string ProgramOutput(const std::vector<std::string>& argv) {
  ProgramOptions options;
  options.mergeErrors = true;
  return RunProgram(argv, options).out;
}

}  // namespace platform::testing
