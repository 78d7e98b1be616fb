/*
 * Lets processes that share one folder see each other's windows and ask each other to act on them.
 * Each process publishes its list as "<pid>.windows": a fixed header line, then one line per
 * window with the decimal handle, class and title, separated by tabs, with backslash escapes.
 * OtherWindows reads the other lists and probes each owner's local socket, deleting lists whose
 * owner no longer listens. Ask sends one request line to another process's socket and waits for
 * "OK" or "NO". Serve must have been called on the target's side, or every Ask to it fails. Both
 * ends derive the socket name from the folder and the process id, so they agree without a
 * registry.
 */
#include "platform/shell/windir.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/text/text.h"

namespace platform::shell {

namespace {

// The list's first line must equal this exactly, or ParseWindowList refuses the whole list.
constexpr std::string_view kListHeader = "cesuite windows 1";
// 1 MiB limit on a list. OtherWindows reads one byte past it, so a longer file is seen as too long
// and refused.
constexpr std::size_t kMaxListBytes = 1 << 20;
// Requests longer than this are refused by ParseRequest, and the server stops waiting for a
// newline past this length.
constexpr std::size_t kMaxRequestBytes = 256;
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 3000;

// The text becomes UTF-8 first. Backslash, tab, newline and carriage return become two-character
// escapes, so a field never holds a separator; a title "a<TAB>b" is written as "a\\tb". Bytes of
// multi-byte UTF-8 characters never equal these ASCII values and pass through unchanged.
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

// Reverses Escape. A lone trailing backslash or any escape other than the four makes it return
// nullopt, which rejects the whole list.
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

// The whole string must be one number of type T. Empty input, trailing characters ("12x") and
// values outside T's range give nullopt.
template <typename T>
std::optional<T> Number(std::string_view s) {
  T v{};
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Always returns at least one piece, and adjacent separators give empty pieces. "a,,b," split on
// ',' yields "a", "", "b", "". A list ending in a newline therefore has a final empty line.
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

// The client must use the same namespace option as the server in Serve, or the names would not
// meet.
QLocalSocket::SocketOptions ClientOptions() { return QLocalSocket::AbstractNamespaceOption; }

}  // namespace

std::string FormatWindowList(const std::vector<ListedWindow>& windows) {
  std::string out(kListHeader);
  out += '\n';
  for (const auto& w : windows) {
    out += std::to_string(w.handle) + '\t' + Escape(w.className) + '\t' + Escape(w.title) + '\n';
  }
  return out;
}

// One malformed line refuses the whole list rather than being skipped. Empty lines, including the
// one after the final newline, are ignored.
std::optional<std::vector<ListedWindow>> ParseWindowList(std::string_view text) {
  if (text.size() > kMaxListBytes) return std::nullopt;
  auto lines = Split(text, '\n');
  if (lines.empty() || lines[0] != kListHeader) return std::nullopt;
  std::vector<ListedWindow> out;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    auto fields = Split(lines[i], '\t');
    // Escaping keeps tabs out of fields, so a valid line always splits into exactly three.
    if (fields.size() != 3) return std::nullopt;
    auto handle = Number<std::uint64_t>(fields[0]);
    auto cls = Unescape(fields[1]);
    auto title = Unescape(fields[2]);
    if (!handle || !cls || !title) return std::nullopt;
    out.push_back(ListedWindow{*handle, *cls, *title});
  }
  return out;
}

// Space-separated decimal fields. lParam is signed, so a negative value is written with its minus
// sign.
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

// The word count must match the verb exactly, and an extra space yields an empty word that Number
// refuses. "EXISTS 42" becomes an Exists request for handle 42, while "EXISTS  42" is refused.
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

// Holds the listener and its handlers in one heap object, so the connection callbacks can capture
// a raw pointer that stays valid while server_ owns it.
struct WindowDirectory::Server {
  QLocalServer server;
  Handlers handlers;
};

// Folder creation errors are swallowed. Later file operations on the folder fail on their own.
WindowDirectory::WindowDirectory(std::filesystem::path folder, std::int64_t processId)
    : folder_(std::move(folder)), processId_(processId) {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
}

// Removes this process's list, so others stop seeing its windows.
WindowDirectory::~WindowDirectory() {
  std::error_code ec;
  std::filesystem::remove(ListFile(processId_), ec);
}

// Both ends compute the name from the normalised folder and the process id. Folder "/x" and pid 42
// give "cesuite-windows-<hex hash of /x>-42" in server and client alike.
std::string WindowDirectory::SocketName(std::int64_t processId) const {
  std::size_t folderHash = std::hash<std::string>{}(folder_.lexically_normal().string());
  std::ostringstream name;
  name << "cesuite-windows-" << std::hex << folderHash << "-" << std::dec << processId;
  return name.str();
}

std::filesystem::path WindowDirectory::ListFile(std::int64_t processId) const {
  return folder_ / (std::to_string(processId) + ".windows");
}

// Replaces any earlier server and returns false if the name cannot be claimed. Each connection
// carries one request: bytes build up in the socket's "pending" property until a newline arrives.
// The reply is "OK\n" only when the line parses, a handler is set and it returns true; otherwise
// it is "NO\n". The server then disconnects, and deleteLater frees the socket.
bool WindowDirectory::Serve(Handlers handlers) {
  server_ = std::make_unique<Server>();
  server_->handlers = std::move(handlers);
  server_->server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
  if (!server_->server.listen(QString::fromStdString(SocketName(processId_)))) {
    server_.reset();
    return false;
  }
  Server* s = server_.get();
  QObject::connect(&s->server, &QLocalServer::newConnection, [s] {
    while (QLocalSocket* socket = s->server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [s, socket] {
        QByteArray line = socket->property("pending").toByteArray() + socket->readAll();
        int end = line.indexOf('\n');
        // Without a newline, the server waits for more data only while the text fits in
        // kMaxRequestBytes. Past that it answers "NO" at once.
        if (end < 0 && line.size() <= static_cast<int>(kMaxRequestBytes)) {
          socket->setProperty("pending", line);
          return;
        }
        bool ok = false;
        if (end >= 0) {
          auto request = ParseRequest(std::string_view(line.constData(), static_cast<std::size_t>(end)));
          ok = request && s->handlers.handle && s->handlers.handle(*request);
        }
        socket->setProperty("pending", QByteArray());
        socket->write(ok ? "OK\n" : "NO\n");
        socket->flush();
        socket->disconnectFromServer();
      });
    }
  });
  return true;
}

// An empty list removes the file instead of writing a header-only list. Otherwise the text goes to
// "<pid>.windows.tmp" and replaces the file by rename. A failed write returns early and leaves the
// previous list in place.
void WindowDirectory::Publish(const std::vector<ListedWindow>& windows) {
  std::filesystem::path file = ListFile(processId_);
  std::error_code ec;
  if (windows.empty()) {
    std::filesystem::remove(file, ec);
    return;
  }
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

// False when the connection, the write or the answer does not arrive in time. Reading stops at the
// first newline or after 16 bytes, and only a reply beginning "OK\n" counts as success.
bool WindowDirectory::Ask(std::int64_t processId, const Request& request) const {
  QLocalSocket socket;
  socket.setSocketOptions(ClientOptions());
  socket.connectToServer(QString::fromStdString(SocketName(processId)));
  if (!socket.waitForConnected(kConnectMs)) return false;
  std::string line = FormatRequest(request) + "\n";
  socket.write(line.data(), static_cast<qint64>(line.size()));
  if (!socket.waitForBytesWritten(kConnectMs)) return false;
  QByteArray answer;
  while (!answer.contains('\n') && answer.size() < 16) {
    if (!socket.waitForReadyRead(kAnswerMs)) break;
    answer += socket.readAll();
  }
  return answer.startsWith("OK\n");
}

// Only files named "<pid>.windows" with a numeric pid other than our own are read, so
// "<pid>.windows.tmp" files are skipped. Unreadable or malformed lists are ignored without being
// deleted.
std::vector<WindowDirectory::Found> WindowDirectory::OtherWindows() {
  std::vector<Found> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    std::string name = entry.path().filename().string();
    const std::string suffix = ".windows";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    auto pid = Number<std::int64_t>(std::string_view(name).substr(0, name.size() - suffix.size()));
    if (!pid || *pid == processId_) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string text(kMaxListBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto windows = ParseWindowList(text);
    if (!windows) continue;
    // A list whose process no longer listens is left over from a process that ended.
    QLocalSocket probe;
    probe.setSocketOptions(ClientOptions());
    probe.connectToServer(QString::fromStdString(SocketName(*pid)));
    if (!probe.waitForConnected(kConnectMs)) {
      std::filesystem::remove(entry.path(), ec);
      continue;
    }
    // The probe only showed that the owner listens; abort drops the connection at once without
    // sending a request.
    probe.abort();
    for (auto& w : *windows) out.push_back(Found{*pid, std::move(w)});
  }
  return out;
}

}  // namespace platform::shell
