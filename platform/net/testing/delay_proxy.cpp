/*
 * Runs a loopback proxy that holds each piece of data for a fixed delay before passing it on, in
 * both directions, and can cut the server-to-client stream at a byte count. An acceptor thread
 * connects each client to the target and gives the connection a Link of two Directions. Each
 * Direction has a reader that stamps pieces with their due time and a writer that sends them once
 * due. The two threads meet only through that Direction's queue, mutex and condition variable. The
 * server byte count lives on the proxy and is shared by all connections.
 */
#include "platform/net/testing/delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace platform::net::testing {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

DelayProxy::DelayProxy(int targetPort, std::chrono::milliseconds delay) : targetPort_(targetPort), delay_(delay) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 16) != 0) {
    if (listenFd_ >= 0) ::close(listenFd_);
    throw std::runtime_error("delay proxy: cannot listen");
  }
  socklen_t length = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

DelayProxy::~DelayProxy() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  acceptor_.join();
  ::close(listenFd_);
  // Links are torn down only after the acceptor has been joined, so links_ no longer grows.
  for (auto& link : links_) {
    // Wakes readers blocked in recv and writers waiting for their next piece.
    ::shutdown(link->client, SHUT_RDWR);
    ::shutdown(link->server, SHUT_RDWR);
    for (Direction* d : {&link->up, &link->down}) {
      {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
      }
      d->changed.notify_all();
    }
    for (Direction* d : {&link->up, &link->down}) {
      d->reader.join();
      d->writer.join();
    }
    ::close(link->client);
    ::close(link->server);
  }
}

int DelayProxy::Connections() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(links_.size());
}

void DelayProxy::Accept() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms poll lets the loop notice stopping_ within about that long, since nothing else
    // wakes it.
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target = Loopback(targetPort_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
      // The target is not there: the client sees the connection end, as with a refused one.
      if (server >= 0) ::close(server);
      ::close(client);
      continue;
    }
    NoDelay(client);
    NoDelay(server);
    auto link = std::make_unique<Link>();
    link->client = client;
    link->server = server;
    Start(link->up, client, server, false);
    Start(link->down, server, client, true);
    std::lock_guard lock(mutex_);
    links_.push_back(std::move(link));
  }
}

void DelayProxy::Start(Direction& d, int from, int to, bool fromServer) {
  d.from = from;
  d.to = to;
  d.fromServer = fromServer;
  d.reader = std::thread([this, &d] { Read(d); });
  d.writer = std::thread([this, &d] { Write(d); });
}

void DelayProxy::Read(Direction& d) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // The delay counts from when a piece was read, so due times in a queue never go down and the
    // writer sends pieces in the order they came.
    auto due = std::chrono::steady_clock::now() + delay_;
    {
      std::lock_guard lock(d.mutex);
      // An end of stream or a read error is queued as an empty piece, which makes the writer shut
      // its sending side after the same delay.
      d.pieces.push_back({due, n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string()});
    }
    d.changed.notify_all();
    if (n <= 0) return;
  }
}

void DelayProxy::Write(Direction& d) {
  std::unique_lock lock(d.mutex);
  for (;;) {
    d.changed.wait(lock, [&] { return d.stopping || !d.pieces.empty(); });
    if (d.stopping) return;
    auto due = d.pieces.front().due;
    // wait_until returns true only if stopping was set, so a stopping proxy drops pieces that are
    // still waiting.
    if (d.changed.wait_until(lock, due, [&] { return d.stopping; })) return;
    std::string bytes = std::move(d.pieces.front().bytes);
    d.pieces.pop_front();
    lock.unlock();
    if (bytes.empty()) {
      ::shutdown(d.to, SHUT_WR);  // the other side ended its stream
      return;
    }
    bool cut = false;
    if (d.fromServer) {
      std::size_t passed = serverBytes_, at = cutAt_;
      // Example: with 100 server bytes passed, cutAt_ 120 and a 50-byte piece, 20 bytes go out and
      // both sockets are shut. Reaching the count exactly also cuts, and a piece that arrives
      // after the count is reached is trimmed to nothing.
      if (passed + bytes.size() >= at) {
        bytes.resize(at > passed ? at - passed : 0);
        cut = true;
      }
      serverBytes_ += bytes.size();
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(d.to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // The receiving side is gone: stop reading from the sending one too.
        ::shutdown(d.from, SHUT_RD);
        return;
      }
      sent += static_cast<std::size_t>(n);
    }
    if (cut) {
      ::shutdown(d.to, SHUT_RDWR);
      ::shutdown(d.from, SHUT_RDWR);
      return;
    }
    lock.lock();
  }
}

}  // namespace platform::net::testing
