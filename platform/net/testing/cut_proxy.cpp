/*
 * Runs a loopback proxy on one thread that forwards each accepted connection to a server port,
 * records a Transcript of it, and can end the next connection after a set number of server bytes.
 * Run accepts connections and handles each one fully in Serve before accepting the next.
 * CutNextAfter arms a cut that Serve takes and clears when it starts. Serve publishes the
 * Transcript under mutex_ and notifies ended_, which Last waits on. The destructor writes to a
 * wake pipe that both Run and Serve poll.
 */
#include "platform/net/testing/cut_proxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net::testing {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CutProxy::CutProxy(int targetPort) : targetPort_(targetPort) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(0);
  socklen_t length = sizeof a;
  // Binding port 0 lets the system pick a free port, which getsockname then reads back into a.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 8) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0)
    throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

CutProxy::~CutProxy() {
  // The byte is never read, so the pipe stays readable: Serve leaves its loop and Run returns on
  // its next poll.
  char byte = 0;
  if (::write(wakeFds_[1], &byte, 1) != 1) {
  }
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
}

std::vector<std::size_t> CutProxy::ReplyStarts(const Transcript& t) {
  std::vector<std::size_t> starts = {0};
  for (const auto& turn : t.turns)
    if (turn.serverBytes > starts.back()) starts.push_back(turn.serverBytes);
  return starts;
}

// Example: starts {0, 30} with total 50 give 0, 1, 15, 29, 30, 31, 40, 49. A one-byte reply yields
// only its start, because repeats and points at or past its end are dropped.
std::vector<std::size_t> CutProxy::DropPoints(std::vector<std::size_t> starts, std::size_t total) {
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<std::size_t> points;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    std::size_t begin = starts[i], end = i + 1 < starts.size() ? starts[i + 1] : total;
    if (end <= begin) continue;
    for (std::size_t p : {begin, begin + 1, begin + (end - begin) / 2, end - 1})
      if (p < end && (points.empty() || p > points.back())) points.push_back(p);
  }
  return points;
}

std::string CutProxy::Answered(const Transcript& t, std::size_t point) {
  std::string said;
  for (const auto& turn : t.turns)
    if (turn.serverBytes <= point) said = turn.client;
  return said;
}

void CutProxy::CutNextAfter(std::optional<std::size_t> bytes) {
  std::lock_guard lock(mutex_);
  cutAfter_ = bytes;
}

CutProxy::Transcript CutProxy::Last() const {
  std::unique_lock lock(mutex_);
  // After 10 seconds, last_ is returned as it stands even if a connection is still active.
  ended_.wait_for(lock, std::chrono::seconds(10), [this] { return !active_; });
  return last_;
}

void CutProxy::Run() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    {
      std::lock_guard lock(mutex_);
      active_ = true;
    }
    Serve(client);
  }
}

void CutProxy::Serve(int client) {
  std::optional<std::size_t> cutAfter;
  {
    std::lock_guard lock(mutex_);
    cutAfter = cutAfter_;
    cutAfter_.reset();  // only the next connection is cut
  }
  Transcript t;
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(targetPort_);
  if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char buffer[16384];
    bool open = true;
    // A cut at 0 bytes still waits for the server's first byte, so the server has seen
    // everything the client sent before it.
    while (open) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) continue;
      if (fds[2].revents) break;
      if (fds[0].revents) {
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        // A new turn starts only when the server has sent bytes since the last one, so client
        // reads with no server bytes between them join one turn.
        if (t.turns.empty() || t.turns.back().serverBytes != t.serverBytes) t.turns.push_back({t.serverBytes, {}});
        t.turns.back().client.append(buffer, static_cast<std::size_t>(n));
        if (!SendAll(server, buffer, static_cast<std::size_t>(n))) break;
      }
      if (fds[1].revents) {
        ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        std::size_t take = static_cast<std::size_t>(n);
        // Only strictly more than the limit triggers the cut. With cutAfter 10, 4 bytes already
        // forwarded and 20 read, 6 are forwarded and the connection ends.
        if (cutAfter && t.serverBytes + take > *cutAfter) {
          take = *cutAfter - t.serverBytes;
          t.cut = true;
          open = false;
        }
        if (!SendAll(client, buffer, take)) break;
        t.server.append(buffer, take);
        t.serverBytes += take;
      }
    }
  }
  if (server >= 0) ::close(server);
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
  {
    std::lock_guard lock(mutex_);
    last_ = std::move(t);
    active_ = false;
  }
  ended_.notify_all();
}

}  // namespace platform::net::testing
