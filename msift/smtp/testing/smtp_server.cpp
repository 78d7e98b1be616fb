/*
 * A test SMTP server: a Python aiosmtpd script started as a child process in a temporary folder,
 * with a test certificate, a Maildir and a log file. Options become a comma-separated flag list
 * that the script reads to require authentication or STARTTLS, to close the connection during
 * DATA, or to reject given recipients. The constructor blocks until the script has logged "ready"
 * and the port accepts connections. Messages, Envelopes and Log then read back what the server
 * stored, and Stop or the destructor ends the process group and removes the folder.
 */
#include "msift/smtp/testing/smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/net/testing/test_server.h"
#include "platform/testing/run_program.h"

namespace msift::smtp::testing {

namespace fs = std::filesystem;
using platform::net::testing::AcceptsConnections;
using platform::net::testing::ReadServerFile;
using platform::net::testing::WriteServerFile;

namespace {

// The server: arguments are the folder (cert.pem, key.pem, Maildir, envelopes.txt, and
// server.log, where everything it prints goes), the port, the user, the password, and flags.
constexpr const char* kScript = R"PY(
import sys, os
sys.stdout = sys.stderr = open(os.path.join(sys.argv[1], "server.log"), "w", buffering=1)
import asyncio, mailbox, ssl, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

folder, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
flags = sys.argv[5].split(",") if len(sys.argv) > 5 else []
rejected = [f[7:] for f in flags if f.startswith("reject=")]

class Handler:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if address in rejected:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if "drop" in flags:
            server.transport.close()
            return "250 never seen"
        box = mailbox.Maildir(os.path.join(folder, "Maildir"), create=True)
        box.add(envelope.original_content)
        with open(os.path.join(folder, "envelopes.txt"), "a") as out:
            out.write(" ".join([envelope.mail_from] + envelope.rcpt_tos) + "\n")
        return "250 2.0.0 Ok: queued"

def authenticator(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login == user.encode() and data.password == password.encode()
    return AuthResult(success=ok, handled=False)

context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
controller = Controller(Handler(), hostname="127.0.0.1", port=port, tls_context=context,
                        require_starttls="starttls" in flags, authenticator=authenticator,
                        auth_required="auth" in flags, auth_require_tls=True, decode_data=False,
                        data_size_limit=64 * 1024 * 1024)
controller.start()
print("ready", flush=True)
while True:
    time.sleep(3600)
)PY";

}  // namespace

bool SmtpServer::Available() {
  // Both a runnable kPython and an importable aiosmtpd module are needed; a failed import shows up
  // as a nonzero exit code.
  if (::access(kPython, X_OK) != 0) return false;
  platform::testing::ProgramOptions options;
  options.timeoutMs = 30000;
  return platform::testing::RunProgram({kPython, "-c", "import aiosmtpd"}, options).exitCode == 0;
}

SmtpServer::SmtpServer(const SmtpServerOptions& options) {
  std::string templ = (fs::temp_directory_path() / "smtp-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place in the string's buffer, so templ holds the real folder
  // name afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot make a folder for the SMTP server");
  dir_ = templ;
  auto certificate = platform::net::testing::MakeTestCertificate();
  WriteServerFile(dir_ / "cert.pem", certificate.certificatePem);
  WriteServerFile(dir_ / "key.pem", certificate.keyPem);
  WriteServerFile(dir_ / "server.py", kScript);
  // The Maildir folders exist before the server runs, so Messages can list "new" even before any
  // delivery.
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(dir_ / "Maildir" / sub);

  std::string flags;
  // Joins the flags with commas, the separator the script splits on: requireAuth with a rejected
  // "a@b" gives "auth,reject=a@b".
  auto add = [&flags](const std::string& flag) { flags += (flags.empty() ? "" : ",") + flag; };
  if (options.requireAuth) add("auth");
  if (options.requireStartTls) add("starttls");
  if (options.dropAfterData) add("drop");
  for (const auto& r : options.rejectedRecipients) add("reject=" + r);

  // The port is passed to the script as its second argument and is also the port that is polled
  // for readiness.
  port_ = platform::net::testing::FreePort();
  // A group of its own, which SIGTERM ends as one; it never outlives the test.
  platform::testing::ProgramOptions serverOptions;
  serverOptions.ownProcessGroup = true;
  serverOptions.parentDeathSignal = SIGTERM;
  serverOptions.timeoutMs = 6 * 3600 * 1000;  // longer than any test or benchmark run
  server_.emplace(platform::testing::StartProgram({kPython, (dir_ / "server.py").string(), dir_.string(),
                                                   std::to_string(port_), kUser, kPassword, flags},
                                                  serverOptions));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for both signs, the "ready" line in the log and an accepting port, polling every 20 ms
  // for up to 20 seconds.
  while (ReadServerFile(dir_ / "server.log").find("ready") == std::string::npos || !AcceptsConnections(port_)) {
    if (!server_->Running()) {
      // What it said before its log file was open comes first.
      const auto run = server_->Wait();
      std::string log = run.err + run.out + Log();
      // Stop runs before each throw because the destructor does not run for an object whose
      // constructor threw, so the process and the folder would otherwise be left behind.
      Stop();
      throw std::runtime_error("the SMTP server ended: " + log);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::string log = Log();
      Stop();
      throw std::runtime_error("the SMTP server did not answer: " + log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

SmtpServer::~SmtpServer() { Stop(); }

void SmtpServer::Stop() {
  if (server_) {
    // Resetting server_ after stopping makes a second Stop, such as the destructor's, skip the
    // process.
    server_->Stop();
    server_.reset();
  }
  std::error_code ignored;
  // Setting CESUITE_KEEP_TEST_TMP keeps the folder for inspection; removal errors are ignored.
  if (!dir_.empty() && !std::getenv("CESUITE_KEEP_TEST_TMP")) fs::remove_all(dir_, ignored);
}

std::vector<std::string> SmtpServer::Messages() const {
  // Maildir names begin with the delivery time; the order of the envelope file decides ties.
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  std::error_code error;
  // A missing or unreadable folder leaves the list empty instead of throwing, since the error code
  // is taken.
  for (const auto& entry : fs::directory_iterator(dir_ / "Maildir" / "new", error))
    files.emplace_back(entry.last_write_time(), entry.path());
  // Pairs sort by write time and then by path, so messages come out in delivery order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> messages;
  for (const auto& file : files) messages.push_back(ReadServerFile(file.second));
  return messages;
}

std::vector<std::string> SmtpServer::Envelopes() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadServerFile(dir_ / "envelopes.txt"));
  // Each line is the envelope's MAIL FROM address followed by its accepted recipients, separated
  // by spaces, one line per message the server stored.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string SmtpServer::Log() const { return ReadServerFile(dir_ / "server.log"); }

}  // namespace msift::smtp::testing
