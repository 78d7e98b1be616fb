#pragma once
// A private SMTP server for tests and benchmarks: aiosmtpd run by the system Python on a free
// loopback port, with STARTTLS (a self-signed certificate of its own), AUTH PLAIN for one
// user, and delivery of every accepted message into a Maildir that the test reads back. It is
// stopped when the object goes, and also when the process that started it dies.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/run_program.h"

namespace msift::smtp::testing {

struct SmtpServerOptions {
  bool requireAuth = true;       // AUTH PLAIN before MAIL (only after STARTTLS)
  bool requireStartTls = false;  // nothing but EHLO, NOOP and QUIT before STARTTLS
  std::vector<std::string> rejectedRecipients;  // answered 550 at RCPT TO
  bool dropAfterData = false;    // closes the connection instead of answering the data
};

class SmtpServer {
 public:
  static constexpr const char* kPython = "/usr/bin/python3";
  static constexpr const char* kUser = "bob@example.org";
  static constexpr const char* kPassword = "secret";

  // Whether the system Python has aiosmtpd.
  static bool Available();

  // Starts the server and waits until it answers; throws std::runtime_error with its output
  // when it does not come up.
  explicit SmtpServer(const SmtpServerOptions& options = {});
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }

  // The delivered messages, as the bytes received after DATA, in the order they arrived.
  std::vector<std::string> Messages() const;
  // One line per delivered message: "MAIL-FROM RCPT RCPT ...".
  std::vector<std::string> Envelopes() const;
  // The server's output so far.
  std::string Log() const;

 private:
  void Stop();
  std::filesystem::path dir_;
  int port_ = 0;
  std::optional<platform::testing::StartedProgram> server_;
};

}  // namespace msift::smtp::testing
