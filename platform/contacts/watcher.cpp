/*
 * Watches one folder with inotify on a background thread and turns contact-file events into
 * Created, Deleted and Changed reports through the callback, which runs on that thread. The
 * constructor fills the set of known names before starting the thread, and Run keeps that set
 * current as files appear and vanish. Events are gathered into bursts that end after kQuietMs of
 * quiet or once they pass kLongestBurst. Each burst gives at most one report per kind, carrying
 * the last id seen. The destructor stops the thread through a pipe that Run polls next to the
 * inotify descriptor.
 */
#include "platform/contacts/watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/contacts/store.h"

namespace platform::contacts {

namespace {

constexpr int kQuietMs = 100;           // a burst ends after this much silence
constexpr auto kLongestBurst = std::chrono::seconds(1);  // ... or when it has gone on this long

}  // namespace

FolderWatcher::FolderWatcher(const std::filesystem::path& folder, Report report)
    : folder_(folder), report_(std::move(report)) {
  inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
  // A throwing constructor runs no destructor, so the inotify descriptor is closed here; errno is
  // saved first because close may change it.
  if (inotify_add_watch(inotifyFd_, folder.c_str(), mask) < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
    int e = errno;
    close(inotifyFd_);
    throw std::system_error(e, std::generic_category(), "watching " + folder.string());
  }
  // The files there once the watch is on: a later write to one of them is a change, not a
  // creation.
  for (const std::string& name : ContactFileNames(folder_)) known_.insert(name);
  // The thread starts last, so Run never sees known_ while it is being filled.
  thread_ = std::thread([this] { Run(); });
}

FolderWatcher::~FolderWatcher() {
  char stop = 1;
  [[maybe_unused]] ssize_t ignored = write(stopPipe_[1], &stop, 1);
  // Joined before the descriptors are closed, so Run never polls or reads a closed descriptor.
  thread_.join();
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  close(inotifyFd_);
}

void FolderWatcher::Run() {
  // The last item of each kind in the current burst.
  struct Seen {
    bool any = false;
    std::uint32_t oid = 0;
    void Note(std::uint32_t id) {
      any = true;
      oid = id;
    }
  } created, deleted, changed;
  std::chrono::steady_clock::time_point burstStart;
  auto pendingNow = [&] { return created.any || deleted.any || changed.any; };
  auto flush = [&] {
    if (created.any) report_(Change::Created, created.oid);
    if (deleted.any) report_(Change::Deleted, deleted.oid);
    if (changed.any) report_(Change::Changed, changed.oid);
    created = deleted = changed = Seen{};
  };

  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const bool pending = pendingNow();
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
    // With nothing pending the wait has no limit; with a burst pending, a timeout means kQuietMs
    // passed without an event, so the burst is flushed.
    int ready = poll(fds, 2, pending ? kQuietMs : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[0].revents & POLLIN)) return;  // stopped (or cannot wait any more)
    if (ready == 0) {
      flush();
      continue;
    }
    ssize_t n = read(inotifyFd_, buffer, sizeof buffer);
    if (n <= 0) continue;
    if (!pending) burstStart = std::chrono::steady_clock::now();
    std::size_t offset = 0;
    const auto size = static_cast<std::size_t>(n);
    while (offset + sizeof(inotify_event) <= size) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // Stops at an event whose name would run past the bytes actually read.
      if (offset + sizeof(inotify_event) + event->len > size) break;
      offset += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        changed.Note(0);  // events were lost: something changed
        continue;
      }
      std::string name(event->name, strnlen(event->name, event->len));
      if (!IsContactFileName(name)) continue;
      if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
        // A write or move-in of an unknown name is a creation and adds the name; the same name
        // written again later is a change.
        if (known_.insert(name).second) created.Note(FileOid(name));
        else changed.Note(FileOid(name));
      } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
        if (known_.erase(name)) deleted.Note(FileOid(name));
      }
    }
    // Events less than kQuietMs apart keep poll from timing out, so this flushes a burst that is
    // still going: with writes every 50 ms, the first read more than a second after burstStart
    // flushes.
    if (pendingNow() && std::chrono::steady_clock::now() - burstStart > kLongestBurst) flush();
  }
}

}  // namespace platform::contacts
