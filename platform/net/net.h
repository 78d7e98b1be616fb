#pragma once
// TCP connections by host name and port, with TLS from the first byte or switched on later
// (after a protocol's STLS/STARTTLS), on POSIX sockets and OpenSSL.
//
// A Socket is blocking in the way the programs expect (a send sends everything or fails; a
// receive waits), but every wait can be bounded by a time-out so a silent server never holds
// a thread for ever. Nothing here throws; failures come back as results with a text.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

namespace platform::net {

// The library's start and clean-up, counted like the system's socket library: every
// Startup needs a Cleanup. Startup prepares TLS; it fails only when TLS cannot be prepared.
bool Startup();
void Cleanup();
int StartupCount();

// One resolved address.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = 0;
  int type = 0;
  int protocol = 0;
};

// Resolves a host name and a service (a port number as text) to IPv4 stream addresses, in
// the resolver's order. Nothing when the name or the service cannot be resolved; `error`
// then says why.
std::optional<std::vector<Address>> Resolve(std::string_view host, std::string_view service,
                                            std::string* error = nullptr);

// The numeric host text of an address ("127.0.0.1"); empty when it cannot be made.
std::string NumericHost(const Address& address);

// How TLS is used on a socket: never, from the first byte, or switched on by StartTls.
enum class TlsMode { None, FromFirstByte, Deferred };

// What a server showed when the TLS session was set up.
struct Certificate {
  std::string sha256;   // fingerprint, upper-case hex pairs separated by ':'
  std::string subject;  // one-line subject name
};

// Decides whether to go on with a server's certificate. Without one, every certificate is
// accepted (the mail programs accept self-signed servers and show the fingerprint instead).
using CertificatePolicy = std::function<bool(const Certificate&)>;

enum class IoStatus { Ok, Closed, TimedOut, Error };

struct IoResult {
  IoStatus status = IoStatus::Error;
  std::size_t bytes = 0;
};

// No time limit.
inline constexpr std::optional<std::chrono::milliseconds> kNoTimeout = std::nullopt;

class Socket {
 public:
  Socket();
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Creates the socket for an address's family; false when the system refuses.
  bool Create(const Address& address);
  bool IsCreated() const;

  // TLS options, set before Connect. `serverName` is sent to the server (SNI) when it is a
  // name rather than a numeric address.
  void SetTls(TlsMode mode, std::string serverName, CertificatePolicy policy = nullptr);

  // Connects; with TlsMode::FromFirstByte the TLS handshake follows at once, within
  // `handshakeTimeout`. False on failure, with LastError() saying why.
  bool Connect(const Address& address,
               std::optional<std::chrono::milliseconds> handshakeTimeout = kNoTimeout);

  // Switches a connected TlsMode::Deferred socket to TLS (the handshake).
  bool StartTls(std::optional<std::chrono::milliseconds> timeout = kNoTimeout);
  bool IsSecure() const;
  // The certificate of the current TLS session.
  std::optional<Certificate> PeerCertificate() const;

  // Sends all of `data`; the number of bytes sent (all of them) or an error.
  IoResult Send(std::string_view data);

  // Waits until data can be read. Data already decrypted and waiting counts as readable.
  IoStatus WaitReadable(std::optional<std::chrono::milliseconds> timeout);

  // Receives up to `size` bytes, waiting at most `timeout` for the first of them.
  // Ok with bytes > 0, Closed when the peer ended the connection, TimedOut, or Error.
  IoResult Receive(char* buffer, std::size_t size, std::optional<std::chrono::milliseconds> timeout);

  // Ends both directions (a TLS session says good-bye first when it can), then closes.
  void Shutdown();
  void Close();

  // The system's descriptor, -1 when closed.
  int Descriptor() const;
  // What went wrong last.
  const std::string& LastError() const;

 private:
  struct Tls;
  bool Handshake(std::optional<std::chrono::milliseconds> timeout);
  bool WaitFor(bool forWriting, std::optional<std::chrono::milliseconds> timeout, IoStatus* status);
  void SetError(std::string text);

  int fd_ = -1;
  TlsMode mode_ = TlsMode::None;
  std::string serverName_;
  CertificatePolicy policy_;
  std::unique_ptr<Tls> tls_;
  std::string error_;
};

// The SHA-256 fingerprint of DER bytes as upper-case hex pairs separated by ':'.
std::string Sha256Fingerprint(std::string_view der);

}  // namespace platform::net
