/*
 * Builds the pieces declared in test_server.h: a throwaway self-signed EC certificate, small
 * loopback socket helpers, and a ScriptServer that serves one connection at a time on its own
 * thread. The constructor loads the certificate into a TLS context, listens on a port the kernel
 * picks and starts Run. Run wraps each accepted socket in a ServerConnection and hands it to the
 * test's script. Through the server back-pointer, ReadLine records every line in the server's list
 * under mutex_. The destructor uses activeFd_ to shut down the live socket, so a script blocked in
 * a read wakes up before the thread is joined.
 */
#include "platform/net/testing/test_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <chrono>
#include <thread>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/net.h"

namespace platform::net::testing {

namespace {

// BIO_get_mem_data only points into the BIO's own buffer, so the text is copied out before the
// caller frees the BIO.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Port 0 asks bind to choose a free port, which getsockname then reports; the port is stored in
// network byte order.
sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

TestCertificate MakeTestCertificate() {
  OPENSSL_init_ssl(0, nullptr);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x509 = X509_new();
  if (!key || !x509) throw std::runtime_error("cannot make a test key");
  // The version field counts from zero, so 2 makes an X.509 v3 certificate.
  X509_set_version(x509, 2);
  long serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // Masking to 31 bits keeps the random serial a positive number no larger than 0x7fffffff.
  ASN1_INTEGER_set(X509_get_serialNumber(x509), serial & 0x7fffffff);
  // Valid from one hour ago (3600 s), so a peer whose clock is up to an hour behind still accepts
  // it, until seven days ahead (7 × 86400 s).
  X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509), 7 * 86400);
  X509_set_pubkey(x509, key);
  X509_NAME* name = X509_get_subject_name(x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // The issuer is the subject itself, and signing with the certificate's own key makes it
  // self-signed.
  X509_set_issuer_name(x509, name);
  if (X509_sign(x509, key, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign the test certificate");

  TestCertificate out;
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x509);
  out.certificatePem = BioText(bio);
  BIO_free(bio);
  bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  out.keyPem = BioText(bio);
  BIO_free(bio);
  unsigned char* der = nullptr;
  int length = i2d_X509(x509, &der);
  // The fingerprint is taken over the DER encoding with platform::net's own Sha256Fingerprint, so
  // tests can compare it directly with what a client reports for its peer.
  out.sha256 = Sha256Fingerprint(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  X509_free(x509);
  EVP_PKEY_free(key);
  return out;
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  // The socket is closed before returning, so nothing listens on the port; a connect to it is
  // refused, which the refused-connection test relies on.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("no free port");
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool AcceptsConnections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a = Loopback(port);
  // A completed connect proves a listener exists; closing at once looks to that listener like an
  // immediate hang-up.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::string ReadServerFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  // When the file cannot be opened there is nothing to copy, so the result is an empty string.
  s << in.rdbuf();
  return s.str();
}

void WriteServerFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream state after the write reflects both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

struct ServerConnection::Impl {
  ScriptServer* server = nullptr;
  int fd = -1;
  SSL* ssl = nullptr;
  // Holds bytes received after a newline, so the next ReadLine starts from them instead of reading
  // the socket.
  std::string pending;  // bytes read but not yet handed out as lines

  ~Impl() {
    // Only the TLS object is freed here; Run shuts down and closes the socket itself after the
    // script returns.
    if (ssl) SSL_free(ssl);
  }
  // Reads through TLS once StartTls has succeeded, and otherwise straight from the socket,
  // retrying recv on EINTR. An error, the end of the stream or a TLS failure all come back as 0,
  // so callers treat 0 as the end.
  long Read(char* buffer, std::size_t size) {
    if (ssl) {
      std::size_t got = 0;
      return SSL_read_ex(ssl, buffer, size, &got) == 1 ? static_cast<long>(got) : 0;
    }
    for (;;) {
      ssize_t n = ::recv(fd, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? 0 : static_cast<long>(n);
    }
  }
};

ServerConnection::ServerConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServerConnection::~ServerConnection() = default;

bool ServerConnection::Send(std::string_view bytes) {
  if (impl_->fd < 0) return false;
  if (impl_->ssl) {
    std::size_t written = 0;
    // SSL_write_ex without partial-write mode returns only after writing everything, so this path
    // needs no loop. An empty view counts as sent without calling it.
    return bytes.empty() || SSL_write_ex(impl_->ssl, bytes.data(), bytes.size(), &written) == 1;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Loops over partial sends; MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE
    // here.
    ssize_t n = ::send(impl_->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Serves buffered lines before reading more, so several lines that arrive in one packet come out
// one call at a time. Example: with pending "A\r\nB" it returns "A" and keeps "B"; the next call
// then reads until a newline completes that line.
std::optional<std::string> ServerConnection::ReadLine() {
  for (;;) {
    auto end = impl_->pending.find('\n');
    if (end != std::string::npos) {
      std::string line = impl_->pending.substr(0, end);
      impl_->pending.erase(0, end + 1);
      // Drops only a single trailing CR, so lines ending in "\r\n" and in a bare "\n" both work.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The line is recorded, with whether TLS was active, before the script sees it, so it is on
      // record before any answer goes out.
      impl_->server->Record(line, impl_->ssl != nullptr);
      return line;
    }
    if (impl_->fd < 0) return std::nullopt;
    char buffer[4096];
    long n = impl_->Read(buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    impl_->pending.append(buffer, static_cast<std::size_t>(n));
  }
}

bool ServerConnection::StartTls() {
  if (impl_->fd < 0 || impl_->ssl) return false;
  // The handshake runs on the existing socket, so the plain exchange before it and the TLS
  // exchange after it share one connection.
  impl_->ssl = SSL_new(static_cast<SSL_CTX*>(impl_->server->context_));
  SSL_set_fd(impl_->ssl, impl_->fd);
  if (SSL_accept(impl_->ssl) != 1) {
    // Clears OpenSSL's per-thread error queue so a later call on this thread does not pick up this
    // failure.
    ERR_clear_error();
    return false;
  }
  return true;
}

bool ServerConnection::IsSecure() const { return impl_->ssl != nullptr; }

void ServerConnection::WaitForClose() {
  char buffer[4096];
  // Drains and discards input until Read returns 0: the client closed, an error occurred, or the
  // destructor shut the socket down.
  while (impl_->fd >= 0 && impl_->Read(buffer, sizeof buffer) > 0) {
  }
}

void ServerConnection::Close() {
  if (impl_->fd < 0) return;
  ::shutdown(impl_->fd, SHUT_RDWR);
}

ScriptServer::ScriptServer(Script script, bool tlsFromStart)
    : script_(std::move(script)), tlsFromStart_(tlsFromStart), certificate_(MakeTestCertificate()) {
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test process
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  // The certificate and key are parsed back from the PEM text, so the server presents exactly what
  // Certificate() reports.
  BIO* bio = BIO_new_mem_buf(certificate_.certificatePem.data(), static_cast<int>(certificate_.certificatePem.size()));
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  bio = BIO_new_mem_buf(certificate_.keyPem.data(), static_cast<int>(certificate_.keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!context || !x509 || !key || SSL_CTX_use_certificate(context, x509) != 1 ||
      SSL_CTX_use_PrivateKey(context, key) != 1)
    throw std::runtime_error("cannot set up the test server's TLS");
  // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey take their own references, so the local
  // copies can be freed.
  X509_free(x509);
  EVP_PKEY_free(key);
  context_ = context;

  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 8) != 0)
    throw std::runtime_error("cannot listen on the loopback interface");
  socklen_t length = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &length);
  port_ = ntohs(a.sin_port);
  // The thread starts last, after port_ and context_ are set, because Run and the scripts read
  // them.
  thread_ = std::thread([this] { Run(); });
}

ScriptServer::~ScriptServer() {
  {
    // Holding the lock means Run cannot store a new activeFd_ between setting the flag and the
    // shutdowns. Shutting down the listener makes accept fail so Run returns; shutting down the
    // active socket wakes a script that is blocked in a read.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (activeFd_ >= 0) ::shutdown(activeFd_, SHUT_RDWR);
  }
  thread_.join();
  ::close(listenFd_);
  // The context is freed only after the join, when no connection can still use it.
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void ScriptServer::Run() {
  for (;;) {
    // Serves one connection at a time: the next accept waits until the script for the current one
    // has returned.
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      activeFd_ = fd;
      ++connections_;
    }
    auto impl = std::make_unique<ServerConnection::Impl>();
    impl->server = this;
    impl->fd = fd;
    ServerConnection connection(std::move(impl));
    // With tlsFromStart_, a failed handshake skips the script, but the connection is still
    // counted.
    if (!tlsFromStart_ || connection.StartTls()) script_(connection);
    {
      std::lock_guard lock(mutex_);
      // Cleared before the socket is closed, so the destructor cannot shut down a descriptor
      // number that has already been reused.
      activeFd_ = -1;
    }
    // Sends a TLS close_notify to the client before the socket is shut down and closed.
    if (connection.impl_->ssl) SSL_shutdown(connection.impl_->ssl);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    connection.impl_->fd = -1;
  }
}

void ScriptServer::Record(std::string line, bool secure) {
  std::lock_guard lock(mutex_);
  // Called on the server thread while tests read Lines() on their own, which is why it locks.
  lines_.push_back({std::move(line), secure});
}

std::vector<ScriptServer::Line> ScriptServer::Lines() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can look through it while more lines arrive.
  return lines_;
}

std::vector<std::string> ScriptServer::Commands() const {
  std::vector<std::string> out;
  for (auto& line : Lines()) out.push_back(line.text);
  return out;
}

int ScriptServer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace platform::net::testing
