#pragma once
// Follows a folder of vCard files with inotify on a thread of its own and reports created,
// deleted and changed files, gathered per burst (see contacts.h). Internal to the module.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace platform::contacts {

enum class Change { Created, Deleted, Changed };

class FolderWatcher {
 public:
  using Report = std::function<void(Change change, std::uint32_t oid)>;

  // Starts watching; `report` runs on the watcher's thread. Throws std::system_error when
  // the folder cannot be watched.
  FolderWatcher(const std::filesystem::path& folder, Report report);
  // Stops the thread; no report runs after it returns.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

 private:
  void Run();

  std::filesystem::path folder_;
  Report report_;
  int inotifyFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::set<std::string> known_;  // the store's files as the watcher last saw them
  std::thread thread_;
};

}  // namespace platform::contacts
