/*
 * Wraps POSIX TCP sockets and an OpenSSL client session behind Socket, along with process-wide
 * start-up counting, IPv4 name resolution and certificate fingerprints. A caller resolves an
 * Address, then calls Create, optionally SetTls, and Connect. Connect makes the descriptor
 * non-blocking and, for FromFirstByte, runs Handshake at once; Deferred sockets call StartTls
 * later. Send, Receive and WaitReadable then take the TLS path when IsSecure() is true and the
 * plain path otherwise. Both paths retry on would-block through WaitFor, which bounds each wait
 * with poll(). Failures are kept as text in error_ and read back through LastError.
 */
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <span>
#include <unistd.h>

#include "platform/text/hex.h"
#include "platform/text/text.h"

namespace platform::net {

namespace {

// A function-local static, so the mutex is built on first use and exists before any Startup call,
// whatever the order of static initialisation.
std::mutex& StartupMutex() {
  static std::mutex m;
  return m;
}
// How many Startup calls are not yet matched by Cleanup; it is only read or changed while
// StartupMutex() is held.
int startupCount = 0;

using Clock = std::chrono::steady_clock;

// A deadline from an optional time-out; nothing means no limit.
std::optional<Clock::time_point> DeadlineOf(std::optional<std::chrono::milliseconds> timeout) {
  if (!timeout) return std::nullopt;
  return Clock::now() + *timeout;
}

// Milliseconds left for poll(): -1 for no limit, 0 when the deadline has passed.
int PollMillis(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // Clamps to the largest int because poll() takes an int: a 30-day deadline (2,592,000,000 ms
  // left) becomes 2,147,483,647.
  return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

std::string SystemError(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// Only the oldest queued OpenSSL error goes into the text. The whole queue is then emptied so
// later SSL_get_error calls see no stale entries.
std::string OpenSslError(const char* what) {
  std::string text = what;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  return text;
}

// True for dotted IPv4 or IPv6 text. Handshake uses it to keep numeric addresses out of SNI, which
// carries host names.
bool IsNumericAddress(const std::string& name) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// A peer that closes while TLS writes to it must give an error, not end the process (TLS
// writes go through write(), which has no MSG_NOSIGNAL).
void IgnoreBrokenPipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // Only the default SIGPIPE disposition is replaced, so a handler the program installed itself
    // stays in place; call_once limits this to one run per process.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  });
}

}  // namespace

// Only the first Startup of a count initialises OpenSSL and SIGPIPE handling. A failed
// initialisation leaves the count unchanged, so that call needs no Cleanup.
bool Startup() {
  std::lock_guard lock(StartupMutex());
  if (startupCount == 0) {
    if (OPENSSL_init_ssl(0, nullptr) != 1) return false;
    IgnoreBrokenPipe();
  }
  ++startupCount;
  return true;
}

void Cleanup() {
  std::lock_guard lock(StartupMutex());
  // Cleanup only lowers the count, never below zero, and undoes none of the initialisation Startup
  // did.
  if (startupCount > 0) --startupCount;
}

int StartupCount() {
  std::lock_guard lock(StartupMutex());
  return startupCount;
}

std::optional<std::vector<Address>> Resolve(std::string_view host, std::string_view service, std::string* error) {
  addrinfo hints{};
  // Only IPv4 stream addresses are requested, so a host with only IPv6 addresses does not resolve.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string hostText(host), serviceText(service);
  int rc = getaddrinfo(hostText.c_str(), serviceText.c_str(), &hints, &list);
  // On failure, getaddrinfo's own text goes to error; a success with an empty list is reported as
  // "no address".
  if (rc != 0 || !list) {
    if (error) *error = rc != 0 ? gai_strerror(rc) : "no address";
    if (list) freeaddrinfo(list);
    return std::nullopt;
  }
  std::vector<Address> out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    // An entry too long for sockaddr_storage is skipped rather than truncated. If every entry is
    // skipped, the call fails with "no address".
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    address.family = a->ai_family;
    address.type = a->ai_socktype;
    address.protocol = a->ai_protocol;
    out.push_back(address);
  }
  freeaddrinfo(list);
  if (out.empty()) {
    if (error) *error = "no address";
    return std::nullopt;
  }
  return out;
}

std::string NumericHost(const Address& address) {
  char host[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) != 0)
    return {};
  return host;
}

// Hashes the bytes with SHA-256 through EVP_Digest and passes the digest to text::HexBytes with
// ':' as separator; an empty result means hashing failed.
std::string Sha256Fingerprint(std::string_view der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return text::HexBytes(std::span<const std::uint8_t>(digest, length), true, ':');
}

// Owns one OpenSSL client session; the destructor frees the SSL before the context it was made
// from. established is true only after a handshake whose certificate the policy accepted.
struct Socket::Tls {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  bool established = false;
  ~Tls() {
    if (ssl) SSL_free(ssl);
    if (context) SSL_CTX_free(context);
  }
};

Socket::Socket() = default;

Socket::~Socket() { Close(); }

bool Socket::Create(const Address& address) {
  // Close comes first, so a descriptor or TLS session left from an earlier Create is released
  // before being replaced.
  Close();
  fd_ = ::socket(address.family, address.type, address.protocol);
  if (fd_ < 0) {
    SetError(SystemError("socket", errno));
    fd_ = -1;
    return false;
  }
  // FD_CLOEXEC keeps the socket out of programs started by exec.
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  return true;
}

bool Socket::IsCreated() const { return fd_ >= 0; }

void Socket::SetTls(TlsMode mode, std::string serverName, CertificatePolicy policy) {
  mode_ = mode;
  serverName_ = std::move(serverName);
  policy_ = std::move(policy);
}

bool Socket::Connect(const Address& address, std::optional<std::chrono::milliseconds> handshakeTimeout) {
  if (fd_ < 0) {
    SetError("connect: no socket");
    return false;
  }
  int rc;
  // connect runs while the descriptor is still blocking, so it has no time limit of its own;
  // handshakeTimeout covers only the TLS handshake that may follow.
  do {
    rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    SetError(SystemError("connect", errno));
    return false;
  }
  int one = 1;
  // TCP_NODELAY sends short protocol commands at once instead of holding them back for coalescing;
  // a failure to set it is ignored.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // From here on every wait goes through poll() with its own time limit.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  // None and Deferred sockets return here in plain text; a Deferred one becomes secure only
  // through StartTls.
  if (mode_ == TlsMode::FromFirstByte) return Handshake(handshakeTimeout);
  return true;
}

bool Socket::StartTls(std::optional<std::chrono::milliseconds> timeout) {
  if (fd_ < 0) {
    SetError("TLS: not connected");
    return false;
  }
  // On a socket that is already secure this does nothing. StartTls does not look at mode_, so any
  // connected socket can be switched.
  if (tls_ && tls_->established) return true;
  return Handshake(timeout);
}

bool Socket::IsSecure() const { return tls_ && tls_->established; }

bool Socket::Handshake(std::optional<std::chrono::milliseconds> timeout) {
  IgnoreBrokenPipe();
  // Each attempt starts from a fresh Tls. After a failure the partly built session stays in tls_
  // with established false, so IsSecure stays false until Close or the next Handshake frees it.
  tls_ = std::make_unique<Tls>();
  tls_->context = SSL_CTX_new(TLS_client_method());
  if (!tls_->context) {
    SetError(OpenSslError("TLS context"));
    return false;
  }
  // Certificates are judged by the policy after the handshake, not by a trust store.
  SSL_CTX_set_verify(tls_->context, SSL_VERIFY_NONE, nullptr);
  // With this option, a peer that closes without a TLS close notice reads as
  // SSL_ERROR_ZERO_RETURN, which Receive reports as Closed rather than Error.
  SSL_CTX_set_options(tls_->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  tls_->ssl = SSL_new(tls_->context);
  if (!tls_->ssl || SSL_set_fd(tls_->ssl, fd_) != 1) {
    SetError(OpenSslError("TLS session"));
    return false;
  }
  if (!serverName_.empty() && !IsNumericAddress(serverName_))
    SSL_set_tlsext_host_name(tls_->ssl, serverName_.c_str());
  // One deadline covers the whole handshake, and each WANT_READ or WANT_WRITE wait gets only the
  // time still left. With a 5000 ms limit and 3000 ms already spent, the next poll waits at most
  // 2000 ms.
  auto deadline = DeadlineOf(timeout);
  for (;;) {
    ERR_clear_error();
    int rc = SSL_connect(tls_->ssl);
    if (rc == 1) break;
    int err = SSL_get_error(tls_->ssl, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      IoStatus status;
      std::optional<std::chrono::milliseconds> left;
      if (deadline) left = std::chrono::milliseconds(PollMillis(deadline));
      if (!WaitFor(err == SSL_ERROR_WANT_WRITE, left, &status)) {
        // When poll itself failed, WaitFor has already put the poll text in error_, which is kept
        // behind the handshake prefix.
        SetError(status == IoStatus::TimedOut ? "TLS handshake: timed out" : "TLS handshake: " + error_);
        return false;
      }
      continue;
    }
    SetError(OpenSslError("TLS handshake"));
    return false;
  }
  // established is set before the policy check and cleared on refusal, so a refused certificate
  // leaves IsSecure false.
  tls_->established = true;
  if (policy_) {
    auto certificate = PeerCertificate();
    // A server that shows no certificate is refused whenever a policy is set.
    if (!certificate || !policy_(*certificate)) {
      SetError("TLS handshake: server certificate refused");
      tls_->established = false;
      return false;
    }
  }
  return true;
}

std::optional<Certificate> Socket::PeerCertificate() const {
  if (!tls_ || !tls_->ssl) return std::nullopt;
  // The get1 variant takes a reference, which the X509_free below releases.
  X509* x509 = SSL_get1_peer_certificate(tls_->ssl);
  if (!x509) return std::nullopt;
  Certificate out;
  unsigned char* der = nullptr;
  int length = i2d_X509(x509, &der);
  // If DER encoding fails, sha256 stays empty while the subject is still filled in.
  if (length > 0) {
    out.sha256 = Sha256Fingerprint(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
  }
  char subject[512];
  if (X509_NAME_oneline(X509_get_subject_name(x509), subject, sizeof subject)) out.subject = subject;
  X509_free(x509);
  return out;
}

bool Socket::WaitFor(bool forWriting, std::optional<std::chrono::milliseconds> timeout, IoStatus* status) {
  // The deadline is fixed once, so retries after EINTR continue within the same limit instead of
  // restarting it.
  auto deadline = DeadlineOf(timeout);
  for (;;) {
    pollfd p{fd_, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
    int rc = ::poll(&p, 1, PollMillis(deadline));
    // Any returned event counts, including an error or hang-up on the socket; the read or write
    // that follows then reports it.
    if (rc > 0) {
      *status = IoStatus::Ok;
      return true;
    }
    if (rc == 0) {
      *status = IoStatus::TimedOut;
      return false;
    }
    if (errno == EINTR) continue;
    SetError(SystemError("poll", errno));
    *status = IoStatus::Error;
    return false;
  }
}

IoResult Socket::Send(std::string_view data) {
  if (fd_ < 0) {
    SetError("send: not connected");
    return {IoStatus::Error, 0};
  }
  std::size_t sent = 0;
  // A TLS write may first need to read (WANT_READ), so the wait direction follows what OpenSSL
  // asks for; plain sends wait for writability. Every wait here uses kNoTimeout, so Send blocks
  // for as long as the peer takes no data.
  while (sent < data.size()) {
    bool wantWrite = true;
    if (IsSecure()) {
      ERR_clear_error();
      std::size_t written = 0;
      if (SSL_write_ex(tls_->ssl, data.data() + sent, data.size() - sent, &written) == 1) {
        sent += written;
        continue;
      }
      int err = SSL_get_error(tls_->ssl, 0);
      if (err == SSL_ERROR_WANT_READ) {
        wantWrite = false;
      } else if (err != SSL_ERROR_WANT_WRITE) {
        SetError(OpenSslError("TLS send"));
        // sent tells the caller how many bytes went out before the failure.
        return {IoStatus::Error, sent};
      }
    } else {
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        SetError(SystemError("send", errno));
        return {IoStatus::Error, sent};
      }
    }
    IoStatus status;
    if (!WaitFor(wantWrite, kNoTimeout, &status)) return {status, sent};
  }
  return {IoStatus::Ok, sent};
}

IoStatus Socket::WaitReadable(std::optional<std::chrono::milliseconds> timeout) {
  if (fd_ < 0) {
    SetError("receive: not connected");
    return IoStatus::Error;
  }
  // Decrypted bytes held inside OpenSSL do not show on the descriptor, so poll would miss them;
  // here they count as readable.
  if (IsSecure() && SSL_pending(tls_->ssl) > 0) return IoStatus::Ok;
  IoStatus status;
  // The bool result is not needed, because status already says Ok, TimedOut or Error.
  WaitFor(false, timeout, &status);
  return status;
}

IoResult Socket::Receive(char* buffer, std::size_t size, std::optional<std::chrono::milliseconds> timeout) {
  if (fd_ < 0) {
    SetError("receive: not connected");
    return {IoStatus::Error, 0};
  }
  // A zero-size read returns at once without touching the socket, so Ok with 0 bytes arises only
  // in this case.
  if (size == 0) return {IoStatus::Ok, 0};
  auto deadline = DeadlineOf(timeout);
  for (;;) {
    bool wantWrite = false;
    if (IsSecure()) {
      ERR_clear_error();
      std::size_t got = 0;
      // Returns as soon as any bytes arrive; a caller that needs more calls again.
      if (SSL_read_ex(tls_->ssl, buffer, size, &got) == 1) return {IoStatus::Ok, got};
      int err = SSL_get_error(tls_->ssl, 0);
      if (err == SSL_ERROR_ZERO_RETURN) return {IoStatus::Closed, 0};
      if (err == SSL_ERROR_WANT_WRITE) {
        wantWrite = true;
      } else if (err != SSL_ERROR_WANT_READ) {
        SetError(OpenSslError("TLS receive"));
        return {IoStatus::Error, 0};
      }
    } else {
      ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n > 0) return {IoStatus::Ok, static_cast<std::size_t>(n)};
      if (n == 0) return {IoStatus::Closed, 0};
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        SetError(SystemError("recv", errno));
        return {IoStatus::Error, 0};
      }
    }
    IoStatus status;
    std::optional<std::chrono::milliseconds> left;
    // As in Handshake, each wait gets only what is left of the one deadline set for this call.
    if (deadline) left = std::chrono::milliseconds(PollMillis(deadline));
    if (!WaitFor(wantWrite, left, &status)) return {status, 0};
  }
}

// Shutdown leaves the descriptor open; only Close releases it and the TLS session.
void Socket::Shutdown() {
  if (fd_ < 0) return;
  if (IsSecure()) {
    ERR_clear_error();
    SSL_shutdown(tls_->ssl);  // one try: the close notice is a courtesy, not awaited
    ERR_clear_error();
  }
  ::shutdown(fd_, SHUT_RDWR);
}

void Socket::Close() {
  // The TLS session is freed before the descriptor it uses is closed.
  tls_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Socket::Descriptor() const { return fd_; }

const std::string& Socket::LastError() const { return error_; }

void Socket::SetError(std::string text) { error_ = std::move(text); }

}  // namespace platform::net
