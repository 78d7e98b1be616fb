#pragma once
// Test helpers for network code: a self-signed certificate made on the spot, and a small
// scriptable server on the loopback interface that plays whatever a test tells it to
// (greetings in pieces, silence, errors, dropped connections, TLS from the first byte or
// after a switch command).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::net::testing {

// A fresh EC key and a self-signed certificate for "localhost", in PEM.
struct TestCertificate {
  std::string certificatePem;
  std::string keyPem;
  std::string sha256;  // fingerprint of the certificate, as platform::net gives it
};
TestCertificate MakeTestCertificate();

// A free TCP port on 127.0.0.1 (bound and released at once, so the kernel hands it out).
int FreePort();

// True when something accepts connections on 127.0.0.1:port (a real server a test started).
bool AcceptsConnections(int port);

// Files of a real server a test runs (configuration, certificates, logs, mailboxes): a file
// that is not there (yet) reads as empty; a write that fails throws std::runtime_error.
std::string ReadServerFile(const std::filesystem::path& file);
void WriteServerFile(const std::filesystem::path& file, const std::string& text);

// One accepted connection, driven by a test's script on the server's thread.
class ServerConnection {
 public:
  // Sends bytes as they are; false when the client has gone.
  bool Send(std::string_view bytes);
  // Reads one line up to "\n" (returned without "\r\n"); nothing when the client closed.
  std::optional<std::string> ReadLine();
  // Server side of the TLS handshake.
  bool StartTls();
  bool IsSecure() const;
  // Waits until the client closes the connection (or the server stops).
  void WaitForClose();
  // Drops the connection at once.
  void Close();

 private:
  friend class ScriptServer;
  struct Impl;
  explicit ServerConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

 public:
  ~ServerConnection();
};

// Accepts connections one after the other on 127.0.0.1 and runs the script on each. Every
// line a client sends (read through ReadLine) is kept, with whether it came over TLS.
class ScriptServer {
 public:
  using Script = std::function<void(ServerConnection&)>;
  struct Line {
    std::string text;
    bool secure = false;
  };

  // `tlsFromStart` makes every connection TLS from the first byte.
  explicit ScriptServer(Script script, bool tlsFromStart = false);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  const TestCertificate& Certificate() const { return certificate_; }
  // Lines received so far, in order, from every connection.
  std::vector<Line> Lines() const;
  std::vector<std::string> Commands() const;  // the texts of Lines()
  int Connections() const;

 private:
  void Run();
  friend class ServerConnection;
  void Record(std::string line, bool secure);

  Script script_;
  bool tlsFromStart_;
  TestCertificate certificate_;
  void* context_ = nullptr;  // SSL_CTX*
  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  int connections_ = 0;
  int activeFd_ = -1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform::net::testing
