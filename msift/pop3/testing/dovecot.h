#pragma once
// A private Dovecot POP3 server for tests and benchmarks: its own folder, configuration,
// self-signed certificate and Maildir, listening on free loopback ports for plain POP3 (with
// STLS) and POP3 over TLS. It is stopped when the object goes, and also when the process that
// started it dies.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/run_program.h"

namespace msift::pop3::testing {

class Dovecot {
 public:
  static constexpr const char* kBinary = "/usr/sbin/dovecot";
  static constexpr const char* kUser = "bob";
  static constexpr const char* kPassword = "secret";

  // Whether the server program is installed.
  static bool Available();

  // Starts the server and waits until it answers; throws std::runtime_error with the server's
  // log when it does not come up.
  Dovecot();
  ~Dovecot();
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  int PlainPort() const { return plainPort_; }
  int TlsPort() const { return tlsPort_; }
  std::string PlainPortText() const { return std::to_string(plainPort_); }
  std::string TlsPortText() const { return std::to_string(tlsPort_); }
  const std::string& CertificateSha256() const { return certificateSha256_; }

  // Puts a message (lines ended by "\n" or "\r\n") into the mailbox as a new mail. Messages
  // are listed in the order they were added.
  void AddMessage(const std::string& content);
  // Stops the server and starts it again with a new certificate, on new ports; the mailbox
  // stays as it was.
  void RestartWithNewCertificate();
  // Takes every message out of the mailbox, with Dovecot's own index files, as if the
  // mailbox were new. Only while no client is connected.
  void Empty();
  // The messages still in the mailbox, as their contents, in the order they were added.
  std::vector<std::string> Messages() const;
  // The server's log so far.
  std::string Log() const;

 private:
  // One start on fresh ports; false when the server ended at once (its log in `log`).
  bool Launch(std::string* log);
  void Stop();
  void Kill();
  void MakeCertificate();
  std::filesystem::path dir_;
  std::filesystem::path maildir_;
  int plainPort_ = 0;
  int tlsPort_ = 0;
  std::optional<platform::testing::StartedProgram> server_;
  int added_ = 0;
  std::string certificateSha256_;
};

}  // namespace msift::pop3::testing
