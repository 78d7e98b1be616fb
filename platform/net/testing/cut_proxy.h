#pragma once
// A loopback proxy for drop-point tests: it forwards each connection to a server on
// 127.0.0.1 and, when armed, cuts the next connection after a given number of bytes from the
// server, so a test can end a mail run at any point of the server's replies. It also notes at
// which count of server bytes the client spoke, which marks where each reply ended.
//
// Connections are served one after the other, as the mail runs make them.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::net::testing {

class CutProxy {
 public:
  // What passed through one connection.
  struct Transcript {
    // Each time the client spoke: the server bytes forwarded before it, and what it sent
    // (everything sent before the server's next byte).
    struct Turn {
      std::size_t serverBytes = 0;
      std::string client;
    };
    std::vector<Turn> turns;
    std::string server;           // every byte forwarded to the client
    std::size_t serverBytes = 0;  // their count
    bool cut = false;             // ended by the proxy
  };

  // Where the server's replies start, as far as the client's turns show: a reply ends where
  // the client spoke next (replies to commands sent in one batch are not told apart here).
  static std::vector<std::size_t> ReplyStarts(const Transcript& t);
  // Where to cut: at the start of each reply, one byte into it, half-way and at its last byte,
  // in order; `total` ends the last reply.
  static std::vector<std::size_t> DropPoints(std::vector<std::size_t> replyStarts, std::size_t total);
  // What the client had said last before server byte `point` ("" for the greeting): the
  // words the reply holding that byte answers.
  static std::string Answered(const Transcript& t, std::size_t point);

  explicit CutProxy(int targetPort);
  ~CutProxy();
  CutProxy(const CutProxy&) = delete;
  CutProxy& operator=(const CutProxy&) = delete;

  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }

  // The next connection gets `bytes` bytes from the server and is then closed on both sides
  // (when the server sends more); later ones pass whole. Nothing: no cut.
  void CutNextAfter(std::optional<std::size_t> bytes);
  // The last connection, once it has ended (waiting at most 10 seconds for one in progress).
  Transcript Last() const;

 private:
  void Run();
  void Serve(int client);

  int targetPort_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  bool active_ = false;
  std::optional<std::size_t> cutAfter_;
  Transcript last_;
  std::thread thread_;
};

}  // namespace platform::net::testing
