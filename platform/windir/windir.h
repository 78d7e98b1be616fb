#pragma once
// The window directory: how the suite's processes on one device find and message each
// other's top-level windows. Each process that has windows lists them in a file of its own
// in a folder shared by the device's processes ("<pid>.windows") and answers requests on a
// local socket. Another process reads the lists to find a window, then asks its owner to
// bring it to the front or to post it a message. The sockets are Unix-domain sockets in
// Linux's abstract namespace, named after the folder and the process.
//
// Requests are one line each and answered with one line, "OK" or "NO":
//   POST <handle> <message> <wParam> <lParam>     (decimal numbers)
//   FOREGROUND <handle>
//   EXISTS <handle>
// A list that cannot be read, or whose process no longer answers, is skipped (and a dead
// one removed). Nothing here trusts what it reads: lists and requests are parsed within
// their bounds and refused when malformed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

struct ListedWindow {
  std::uint64_t handle = 0;  // the window's handle in its own process
  std::u16string className;
  std::u16string title;
  bool operator==(const ListedWindow&) const = default;
};

// A process's list file: a first line "cesuite windows 1", then one line a window:
// "<handle>\t<class>\t<title>" with the class and title in UTF-8, "\" written "\\", a tab
// "\t", a line feed "\n" and a carriage return "\r".
std::string FormatWindowList(const std::vector<ListedWindow>& windows);
std::optional<std::vector<ListedWindow>> ParseWindowList(std::string_view text);

struct Request {
  enum class Kind { Post, Foreground, Exists } kind = Kind::Post;
  std::uint64_t handle = 0;
  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};
std::string FormatRequest(const Request& request);
// One request line without its line end; nothing when it is malformed.
std::optional<Request> ParseRequest(std::string_view line);

class WindowDirectory {
 public:
  struct Handlers {
    std::function<bool(const Request&)> handle;  // answers "OK" when true
  };

  // folder: shared by the processes of one device; created when missing. processId names
  // this process in the folder (its pid).
  WindowDirectory(std::filesystem::path folder, std::int64_t processId);
  // Withdraws this process's list and stops answering.
  ~WindowDirectory();
  WindowDirectory(const WindowDirectory&) = delete;
  WindowDirectory& operator=(const WindowDirectory&) = delete;

  // Starts listening for requests. False when the socket cannot be made.
  bool Serve(Handlers handlers);
  // The listening socket, for the caller's event loop (-1 when not serving): when it is
  // readable, the thread that owns the windows calls AnswerWaiting.
  int ServingSocket() const;
  // Answers every request waiting on the socket, with the handlers on the calling thread.
  // Reading a request waits half a second at most, so a client that connects and says
  // nothing cannot hold the caller up for long. Does nothing when not serving.
  void AnswerWaiting();
  // Replaces this process's list.
  void Publish(const std::vector<ListedWindow>& windows);

  struct Found {
    std::int64_t processId = 0;
    ListedWindow window;
  };
  // The windows of the other processes that answer, in no particular order.
  std::vector<Found> OtherWindows();
  // Sends a request to a process and waits (a few seconds at most) for its answer. False
  // when it says no or does not answer. Safe from any thread.
  bool Ask(std::int64_t processId, const Request& request) const;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::string SocketName(std::int64_t processId) const;
  std::filesystem::path ListFile(std::int64_t processId) const;
  struct Server;
  std::filesystem::path folder_;
  std::int64_t processId_;
  std::unique_ptr<Server> server_;
};

}  // namespace platform::shell
