/*
 * Starts the host programs behind a machine's Windows paths, waits for them or lets them run on,
 * and opens URLs, documents and folders with xdg-open. StartProgram resolves the path through the
 * FileSystem, splits the Windows command line with SplitCommandLine, spawns the host file and puts
 * its process id in gWaitable. The first WaitForProgram or ReleaseProgram for an id removes it
 * under gMutex, and any later call for that id returns early, so each child is reaped once: either
 * by the waiting caller or by a detached thread from ReapLater. OpenWithHandler spawns xdg-open
 * the same way and never waits for it.
 */
#include "platform/programs/programs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "platform/text/text.h"

// Passed to every spawned process, so children see the current environment, including a PATH
// changed with setenv.
extern char** environ;

namespace platform::shell {

namespace {

// Processes that a caller may still wait for; the others are reaped by a thread of their own.
std::mutex gMutex;
// An id stays here from StartProgram until the first wait or release for it.
std::set<int> gWaitable;

// A scheme needs at least two characters before the colon: a letter first, then letters, digits,
// '+', '-' or '.'. "mailto:x" (colon at 6) is a URL; "C:\docs" (colon at 1) and "1x:y" are not.
bool IsUrl(std::u16string_view target) {
  std::size_t colon = target.find(u':');
  if (colon == std::u16string_view::npos || colon < 2) return false;  // "C:\..." is a path
  for (std::size_t i = 0; i < colon; ++i) {
    char16_t c = target[i];
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
    if (!ok) return false;
  }
  return true;
}

// The char pointers point into argv's strings and stay valid because argv outlives the spawn; the
// list ends with the null that posix_spawn needs. usePath searches PATH (for xdg-open); otherwise
// argv[0] is run as an exact host path.
fs::Result<int> Spawn(const std::vector<std::string>& argv, const std::string& workingFolder, bool usePath) {
  std::vector<char*> pointers;
  for (const auto& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = 0;
  int rc = usePath ? posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ)
                   : posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // ENOENT (a missing file, or a handler not found on PATH) becomes ERROR_FILE_NOT_FOUND; every
  // other spawn failure becomes ERROR_BAD_EXE_FORMAT.
  if (rc != 0) return fs::Error{rc == ENOENT ? fs::ERROR_FILE_NOT_FOUND : ERROR_BAD_EXE_FORMAT};
  return static_cast<int>(pid);
}

// The pid is captured by value because the thread is detached; it blocks in waitpid so an ended
// child does not stay a zombie, and retries only when a signal interrupts the wait.
void ReapLater(int pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

// Example: a\\\"b gives a\"b, because three backslashes before a quote give one backslash, and an
// odd count makes the quote plain.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == u' ' || line[i] == u'\t')) ++i;
    // Stopping here keeps trailing blanks from adding an empty argument.
    if (i >= n) break;
    std::u16string argument;
    bool quoted = false;
    // Inside quotes, blanks belong to the argument; an unclosed quote runs to the end of the line.
    while (i < n && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
      if (line[i] == u'\\') {
        std::size_t slashes = 0;
        while (i < n && line[i] == u'\\') ++slashes, ++i;
        if (i < n && line[i] == u'"') {
          argument.append(slashes / 2, u'\\');
          if (slashes % 2) {
            argument += u'"';
            ++i;
          }
        } else {
          argument.append(slashes, u'\\');
        }
      } else if (line[i] == u'"') {
        // A doubled quote inside a quoted part gives one quote, and the part stays open.
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          argument += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    // Pushed even when empty, so a bare "" yields one empty argument.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

fs::Result<int> StartProgram(const fs::FileSystem& files, std::u16string_view program, std::u16string_view parameters,
                             std::u16string_view workingFolder) {
  auto host = files.Resolve(program);
  if (!host) return fs::Error{host.error()};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*host, ec)) return fs::Error{fs::ERROR_FILE_NOT_FOUND};
  // The file must be a regular file the host may execute; a missing execute bit is reported as
  // ERROR_BAD_EXE_FORMAT before any spawn.
  if (access(host->c_str(), X_OK) != 0) return fs::Error{ERROR_BAD_EXE_FORMAT};
  // Without a working folder, the child starts in the program's own host folder.
  std::filesystem::path folder = host->parent_path();
  if (!workingFolder.empty()) {
    auto resolved = files.Resolve(workingFolder);
    if (!resolved || !std::filesystem::is_directory(*resolved, ec)) return fs::Error{fs::ERROR_DIRECTORY};
    folder = *resolved;
  }
  // argv[0] is the host path, and each split argument is converted to UTF-8.
  std::vector<std::string> argv{host->string()};
  for (const auto& a : SplitCommandLine(parameters)) argv.push_back(text::WideToUtf8(a));
  auto pid = Spawn(argv, folder.string(), false);
  // Recorded before returning, so the caller can wait for or release the id at once.
  if (pid) {
    std::lock_guard lock(gMutex);
    gWaitable.insert(*pid);
  }
  return pid;
}

void ReleaseProgram(int processId) {
  {
    std::lock_guard lock(gMutex);
    // An id not started here, or already waited for or released, is left alone; reaping starts
    // outside the lock.
    if (!gWaitable.erase(processId)) return;
  }
  ReapLater(processId);
}

int WaitForProgram(int processId, const std::function<void()>& pump) {
  {
    std::lock_guard lock(gMutex);
    // Removing the id first makes a second wait return -1 and stops ReleaseProgram from also
    // reaping it.
    if (!gWaitable.erase(processId)) return -1;
  }
  while (true) {
    int status = 0;
    // WNOHANG keeps this from blocking, so pump runs about every 10 ms; an exit by signal, or a
    // waitpid failure other than EINTR, gives -1.
    pid_t done = waitpid(processId, &status, WNOHANG);
    if (done == processId) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (pump) pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

fs::Status OpenWithHandler(const fs::FileSystem& files, std::u16string_view target) {
  std::string what;
  if (IsUrl(target)) {
    // A URL is handed on exactly as written, converted to UTF-8.
    what = text::WideToUtf8(target);
  } else {
    auto host = files.Resolve(target);
    std::error_code ec;
    if (!host || !std::filesystem::exists(*host, ec)) return fs::Error{fs::ERROR_FILE_NOT_FOUND};
    // A regular file the host may execute is started and released instead of opened, so nothing
    // waits for it.
    if (std::filesystem::is_regular_file(*host, ec) && access(host->c_str(), X_OK) == 0) {
      auto pid = StartProgram(files, target, u"");
      if (!pid) return pid.status();
      ReleaseProgram(*pid);
      return {};
    }
    what = host->string();
  }
  // xdg-open is found on PATH and reaped in the background, so this returns before the handler
  // does its work.
  auto pid = Spawn({"xdg-open", what}, {}, true);
  if (!pid) return pid.status();
  ReapLater(*pid);
  return {};
}

}  // namespace platform::shell
