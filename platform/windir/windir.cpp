/*
 * Lets processes that share a folder list their top-level windows and ask each other to act on
 * them. Each process publishes its windows as "<pid>.windows" in the folder: a header line, then
 * one tab-separated line of handle, class and escaped title per window. Each process also listens
 * on an abstract Unix socket named from a hash of the folder and its pid. OtherWindows reads the
 * other processes' lists and drops any whose socket no longer accepts. Ask sends a one-line
 * request and reads back "OK" or "NO". The serving side calls Serve once, then AnswerWaiting
 * whenever the listening socket is readable; sockets are nonblocking and every wait has a
 * deadline.
 */
#include "platform/windir/windir.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "platform/text/text.h"

namespace platform::shell {

namespace {

constexpr std::string_view kListHeader = "cesuite windows 1";
// Caps a list both when parsed and when read from disk (1 MiB); kMaxRequestBytes caps one request
// line.
constexpr std::size_t kMaxListBytes = 1 << 20;
constexpr std::size_t kMaxRequestBytes = 256;
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 3000;
constexpr int kRequestMs = 500;  // a client sends its line right after connecting

// Converts to UTF-8 first, then escapes the separators so a field never holds a tab or line end:
// "a<TAB>b" becomes "a\tb" written as backslash and t.
std::string Escape(std::u16string_view text) {
  std::string out;
  for (char c : text::WideToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Reverses Escape. An unknown escape such as "\q", or a backslash as the last byte, refuses the
// whole field.
std::optional<std::u16string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return text::Utf8ToWide(out);
}

// The whole string must be one number that fits T: empty input, trailing bytes or overflow give
// nullopt. from_chars takes a leading '-' only for signed T, so "-1" is refused as a handle.
template <typename T>
std::optional<T> Number(std::string_view s) {
  T v{};
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces: "" gives one empty piece, and "a\n" gives "a" and "". Callers rely on this
// to count fields exactly.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// A socket descriptor closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Waits until the socket is ready for `events` or the deadline has passed.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  // Recomputes the time left on each pass, so retries after EINTR never stretch the deadline. Any
  // poll readiness, errors and hang-ups included, counts as ready; the caller's next call finds
  // the error.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A socket address in Linux's abstract namespace: nothing in the file system to clean up,
// and gone with the process that listens on it.
std::optional<std::pair<sockaddr_un, socklen_t>> AbstractAddress(const std::string& name) {
  // The leading zero byte selects the abstract namespace. The length counts only the prefix, that
  // byte and the name, with no terminator, so both sides must pass the same length.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof address.sun_path) return std::nullopt;
  address.sun_path[0] = '\0';
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return std::pair{address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

// A connection to a process's socket, or nothing when nobody listens there.
Fd Connect(const std::string& name, Clock::time_point deadline) {
  auto address = AbstractAddress(name);
  if (!address) return Fd();
  // The socket is nonblocking, so a full listen backlog shows as EAGAIN rather than a hang. A
  // refused connection (no listener) returns an empty Fd at once.
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.ok()) return Fd();
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->first), address->second);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return fd;
  // A full backlog: wait for the other side to accept, within the bound.
  if (errno != EAGAIN && errno != EINPROGRESS) return Fd();
  if (!WaitFor(fd.get(), POLLOUT, deadline)) return Fd();
  int error = 0;
  socklen_t length = sizeof error;
  // After waiting for writability, SO_ERROR tells whether the delayed connect actually succeeded.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return Fd();
  return fd;
}

bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a peer that has closed into an EPIPE failure instead of SIGPIPE. A
    // zero-byte send counts as failure.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Reads one line (without its line end) of at most `limit` bytes. False when the other side
// closes first, the line is longer, or the deadline passes.
bool ReadLine(int fd, std::size_t limit, Clock::time_point deadline, std::string& line) {
  // Bytes after the first newline are dropped. A line of exactly `limit` bytes is accepted.
  line.clear();
  char buffer[256];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      line.append(buffer, static_cast<std::size_t>(n));
      if (auto end = line.find('\n'); end != std::string::npos) {
        line.resize(end);
        return line.size() <= limit;
      }
      if (line.size() > limit) return false;
    } else if (n == 0) {
      return false;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN) {
      if (!WaitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;
    }
  }
}

}  // namespace

// Every line ends with a newline, so an empty list is the header line alone.
std::string FormatWindowList(const std::vector<ListedWindow>& windows) {
  std::string out(kListHeader);
  out += '\n';
  for (const auto& w : windows) {
    out += std::to_string(w.handle) + '\t' + Escape(w.className) + '\t' + Escape(w.title) + '\n';
  }
  return out;
}

// Blank lines are skipped, the one after the final newline included. One malformed line refuses
// the whole list.
std::optional<std::vector<ListedWindow>> ParseWindowList(std::string_view text) {
  if (text.size() > kMaxListBytes) return std::nullopt;
  auto lines = Split(text, '\n');
  if (lines.empty() || lines[0] != kListHeader) return std::nullopt;
  std::vector<ListedWindow> out;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    auto fields = Split(lines[i], '\t');
    if (fields.size() != 3) return std::nullopt;
    auto handle = Number<std::uint64_t>(fields[0]);
    auto cls = Unescape(fields[1]);
    auto title = Unescape(fields[2]);
    if (!handle || !cls || !title) return std::nullopt;
    out.push_back(ListedWindow{*handle, *cls, *title});
  }
  return out;
}

// Must stay in step with ParseRequest's word counts and number types. An unknown kind gives an
// empty line, which ParseRequest refuses.
std::string FormatRequest(const Request& r) {
  switch (r.kind) {
    case Request::Kind::Post:
      return "POST " + std::to_string(r.handle) + " " + std::to_string(r.message) + " " + std::to_string(r.wParam) +
             " " + std::to_string(r.lParam);
    case Request::Kind::Foreground:
      return "FOREGROUND " + std::to_string(r.handle);
    case Request::Kind::Exists:
      return "EXISTS " + std::to_string(r.handle);
  }
  return {};
}

// Words are split on single spaces, so a doubled space makes an empty word and fails. Keywords are
// case-sensitive, and the message must fit 32 bits: "POST 1 4294967296 0 0" is refused.
std::optional<Request> ParseRequest(std::string_view line) {
  if (line.size() > kMaxRequestBytes) return std::nullopt;
  auto words = Split(line, ' ');
  Request r;
  if (words.size() == 5 && words[0] == "POST") {
    auto h = Number<std::uint64_t>(words[1]);
    auto m = Number<std::uint32_t>(words[2]);
    auto w = Number<std::uint64_t>(words[3]);
    auto l = Number<std::int64_t>(words[4]);
    if (!h || !m || !w || !l) return std::nullopt;
    r.kind = Request::Kind::Post;
    r.handle = *h;
    r.message = *m;
    r.wParam = *w;
    r.lParam = *l;
    return r;
  }
  if (words.size() == 2 && (words[0] == "FOREGROUND" || words[0] == "EXISTS")) {
    auto h = Number<std::uint64_t>(words[1]);
    if (!h) return std::nullopt;
    r.kind = words[0] == "FOREGROUND" ? Request::Kind::Foreground : Request::Kind::Exists;
    r.handle = *h;
    return r;
  }
  return std::nullopt;
}

// Exists only after a successful Serve; server_ stays null otherwise.
struct WindowDirectory::Server {
  Fd listening;
  Handlers handlers;
};

WindowDirectory::WindowDirectory(std::filesystem::path folder, std::int64_t processId)
    : folder_(std::move(folder)), processId_(processId) {
  // Errors are ignored; a missing folder later makes Publish and OtherWindows quietly do nothing.
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
}

WindowDirectory::~WindowDirectory() {
  std::error_code ec;
  // Removes this process's own list so others stop showing its windows; server_ closes the socket.
  std::filesystem::remove(ListFile(processId_), ec);
}

std::string WindowDirectory::SocketName(std::int64_t processId) const {
  // Both sides must derive the same name, so the folder is normalized first ("a/./b" and "a/b"
  // agree). The hash keeps directories in different folders apart.
  std::size_t folderHash = std::hash<std::string>{}(folder_.lexically_normal().string());
  std::ostringstream name;
  name << "cesuite-windows-" << std::hex << folderHash << "-" << std::dec << processId;
  return name.str();
}

std::filesystem::path WindowDirectory::ListFile(std::int64_t processId) const {
  return folder_ / (std::to_string(processId) + ".windows");
}

bool WindowDirectory::Serve(Handlers handlers) {
  // Closes any earlier socket first; otherwise binding the same abstract name would fail. server_
  // stays null on any failure below.
  server_.reset();
  auto address = AbstractAddress(SocketName(processId_));
  if (!address) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.ok()) return false;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->first), address->second) != 0) return false;
  if (::listen(fd.get(), 16) != 0) return false;
  server_ = std::make_unique<Server>();
  server_->listening = std::move(fd);
  server_->handlers = std::move(handlers);
  return true;
}

int WindowDirectory::ServingSocket() const { return server_ ? server_->listening.get() : -1; }

// Accepts until accept reports nothing more waiting. Every client gets a reply: "NO" when its line
// is incomplete or unparsable, when no handler is set, or when the handler returns false. Each
// client can hold the loop at most kRequestMs to read plus kRequestMs to write.
void WindowDirectory::AnswerWaiting() {
  if (!server_) return;
  for (;;) {
    Fd client(::accept4(server_->listening.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client.ok()) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: nothing more waits
    }
    // One line, read within a bound so that a client that says nothing cannot hold the
    // answering thread up.
    std::string line;
    bool complete = ReadLine(client.get(), kMaxRequestBytes, Deadline(kRequestMs), line);
    bool ok = false;
    if (complete) {
      auto request = ParseRequest(line);
      ok = request && server_->handlers.handle && server_->handlers.handle(*request);
    }
    WriteAll(client.get(), ok ? "OK\n" : "NO\n", Deadline(kRequestMs));
  }
}

void WindowDirectory::Publish(const std::vector<ListedWindow>& windows) {
  std::filesystem::path file = ListFile(processId_);
  std::error_code ec;
  // An empty list removes the file, which is also how the test's Publish({}) takes this process
  // out of the directory.
  if (windows.empty()) {
    std::filesystem::remove(file, ec);
    return;
  }
  // Writes "<pid>.windows.tmp" and renames it over the list. A failed write leaves the old list in
  // place. OtherWindows skips the ".tmp" file because its name does not end in ".windows".
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    std::string text = FormatWindowList(windows);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return;
  }
  std::filesystem::rename(temp, file, ec);  // readers see the old list or the new one
}

// False when nobody listens, when the write fails, when no line comes within kAnswerMs, or when
// the reply is anything but "OK".
bool WindowDirectory::Ask(std::int64_t processId, const Request& request) const {
  Fd socket = Connect(SocketName(processId), Deadline(kConnectMs));
  if (!socket.ok()) return false;
  if (!WriteAll(socket.get(), FormatRequest(request) + "\n", Deadline(kConnectMs))) return false;
  std::string answer;
  return ReadLine(socket.get(), 16, Deadline(kAnswerMs), answer) && answer == "OK";
}

std::vector<WindowDirectory::Found> WindowDirectory::OtherWindows() {
  std::vector<Found> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    std::string name = entry.path().filename().string();
    const std::string suffix = ".windows";
    // Only "<pid>.windows" with a numeric pid counts; this process's own list is skipped.
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    auto pid = Number<std::int64_t>(std::string_view(name).substr(0, name.size() - suffix.size()));
    if (!pid || *pid == processId_) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // Reads at most one byte past kMaxListBytes, so a larger file fails ParseWindowList instead of
    // being truncated into a valid list.
    std::string text(kMaxListBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto windows = ParseWindowList(text);
    if (!windows) continue;
    // A list whose process no longer listens is left over from a process that ended.
    if (!Connect(SocketName(*pid), Deadline(kConnectMs)).ok()) {
      std::filesystem::remove(entry.path(), ec);
      continue;
    }
    for (auto& w : *windows) out.push_back(Found{*pid, std::move(w)});
  }
  return out;
}

}  // namespace platform::shell
