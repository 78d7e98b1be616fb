#pragma once
// A TCP proxy on the loopback interface that hands on the bytes of each direction a fixed time
// after they arrived, as a link with that one-way latency would (bandwidth is not limited).
// Tests and benchmarks put it between a client and a local server to see what round trips cost,
// and to break a link in the middle of a reply.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::net::testing {

class DelayProxy {
 public:
  // Listens on a free port of 127.0.0.1; each connection made to it is joined to 127.0.0.1:
  // `targetPort`, with `delay` in each direction. Throws std::runtime_error when it cannot listen.
  DelayProxy(int targetPort, std::chrono::milliseconds delay);
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // Connections accepted so far.
  int Connections() const;
  // Bytes handed on from the server to clients so far, over all connections.
  std::size_t ServerBytes() const { return serverBytes_; }
  // A link that breaks: once `total` bytes from the server have been handed on in all, the
  // connection carrying them ends on both sides, cut in the middle of whatever was under way.
  void CutAfterServerBytes(std::size_t total) { cutAt_ = total; }

 private:
  // One direction of a connection: a reader queues what arrives with its due time, a writer
  // hands it on when due; the end of the stream is handed on as a half-close.
  struct Direction {
    int from = -1;
    int to = -1;
    bool fromServer = false;
    std::mutex mutex;
    std::condition_variable changed;
    struct Piece {
      std::chrono::steady_clock::time_point due;
      std::string bytes;  // empty: the end of the stream
    };
    std::deque<Piece> pieces;
    bool stopping = false;
    std::thread reader, writer;
  };
  struct Link {
    int client = -1;
    int server = -1;
    Direction up, down;
  };
  void Accept();
  void Start(Direction& d, int from, int to, bool fromServer);
  void Read(Direction& d);
  void Write(Direction& d);

  int targetPort_;
  std::chrono::milliseconds delay_;
  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::atomic<std::size_t> serverBytes_{0};
  std::atomic<std::size_t> cutAt_{SIZE_MAX};
  std::vector<std::unique_ptr<Link>> links_;
  std::thread acceptor_;
};

}  // namespace platform::net::testing
