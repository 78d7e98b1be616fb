/*
 * Runs a throwaway Dovecot POP3 server for tests. A temporary folder holds a Maildir owned by the
 * mail user, a fresh test certificate and a generated configuration. The binary is started and
 * polled until both listeners accept. Launch is one start attempt on fresh ports, and the
 * constructor and RestartWithNewCertificate each try it up to three times. Stop ends the process
 * and removes the folder, while Kill only ends the process, so the mailbox survives a restart.
 */
#include "msift/pop3/testing/dovecot.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/net/testing/test_server.h"
#include "platform/testing/run_program.h"

namespace msift::pop3::testing {

namespace fs = std::filesystem;
using platform::net::testing::AcceptsConnections;
using platform::net::testing::ReadServerFile;
using platform::net::testing::WriteServerFile;

namespace {

// The mail user: Dovecot refuses uid 0 for it.
constexpr uid_t kMailUid = 65534;
constexpr gid_t kMailGid = 65534;

// How the server is started: it leads a group of its own with its workers, which SIGTERM
// ends as one, and it never outlives the test. Its log goes to its own file.
platform::testing::ProgramOptions ServerOptions() {
  platform::testing::ProgramOptions options;
  options.ownProcessGroup = true;
  options.parentDeathSignal = SIGTERM;
  options.timeoutMs = 6 * 3600 * 1000;  // longer than any test or benchmark run
  return options;
}

}  // namespace

bool Dovecot::Available() { return ::access(kBinary, X_OK) == 0; }

Dovecot::Dovecot() {
  char templ[] = "/tmp/msift-dovecot-XXXXXX";
  if (!mkdtemp(templ)) throw std::runtime_error("cannot make a folder for Dovecot");
  dir_ = templ;
  ::chmod(dir_.c_str(), 0755);  // the mail user must reach its Maildir
  maildir_ = dir_ / "Maildir";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir_ / sub);
  // The iterator yields only what lies below the Maildir, so the Maildir itself is handed to the
  // mail user on the next line.
  for (const auto& entry : fs::recursive_directory_iterator(maildir_)) ::chown(entry.path().c_str(), kMailUid, kMailGid);
  ::chown(maildir_.c_str(), kMailUid, kMailGid);

  // The configuration points at cert.pem and key.pem, so both must exist before the first Launch.
  MakeCertificate();

  // Free ports are only free until someone takes them: a server that could not bind its
  // ports is started again on others.
  std::string log;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Launch(&log)) return;
  }
  // A constructor that throws never runs the destructor, so the folder is removed here; log holds
  // the last attempt's output.
  Stop();
  throw std::runtime_error("Dovecot did not start: " + log);
}

void Dovecot::MakeCertificate() {
  auto certificate = platform::net::testing::MakeTestCertificate();
  certificateSha256_ = certificate.sha256;
  WriteServerFile(dir_ / "cert.pem", certificate.certificatePem);
  WriteServerFile(dir_ / "key.pem", certificate.keyPem);
  ::chmod((dir_ / "key.pem").c_str(), 0600);
}

// Kill rather than Stop: the process ends but the folder, the Maildir and its messages stay.
void Dovecot::RestartWithNewCertificate() {
  Kill();
  MakeCertificate();
  std::string log;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Launch(&log)) return;
  }
  throw std::runtime_error("Dovecot did not start again: " + log);
}

bool Dovecot::Launch(std::string* log) {
  plainPort_ = platform::net::testing::FreePort();
  // Neither port is bound yet, so two calls can return the same one; draw again until they differ.
  do tlsPort_ = platform::net::testing::FreePort();
  while (tlsPort_ == plainPort_);

  std::string d = dir_.string();
  std::ostringstream conf;
  // With ssl = yes the plain listener also offers STLS, and disable_plaintext_auth = no allows
  // USER and PASS over it. The static passdb accepts kPassword for any user name, and
  // auth_failure_delay = 0 keeps refused logins from stalling a test. The < before the certificate
  // paths makes Dovecot read the files' contents.
  conf << "base_dir = " << d << "/run\n"
       << "state_dir = " << d << "/state\n"
       << "log_path = " << d << "/dovecot.log\n"
       << "protocols = pop3\n"
       << "listen = 127.0.0.1\n"
       << "ssl = yes\n"
       << "ssl_cert = <" << d << "/cert.pem\n"
       << "ssl_key = <" << d << "/key.pem\n"
       << "disable_plaintext_auth = no\n"
       << "auth_mechanisms = plain apop\n"
       << "auth_failure_delay = 0\n"
       << "passdb {\n  driver = static\n  args = password=" << kPassword << "\n}\n"
       << "userdb {\n  driver = static\n  args = uid=" << kMailUid << " gid=" << kMailGid << " home=" << maildir_.string()
       << "\n}\n"
       << "mail_location = maildir:" << maildir_.string() << "\n"
       << "service pop3-login {\n"
       << "  inet_listener pop3 {\n    port = " << plainPort_ << "\n  }\n"
       << "  inet_listener pop3s {\n    port = " << tlsPort_ << "\n    ssl = yes\n  }\n"
       << "}\n";
  WriteServerFile(dir_ / "dovecot.conf", conf.str());

  // -F keeps Dovecot in the foreground, so the started program is the server itself and its exit
  // can be seen.
  server_.emplace(platform::testing::StartProgram({kBinary, "-F", "-c", (dir_ / "dovecot.conf").string()}, ServerOptions()));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Polls both ports every 20 ms for up to 15 s.
  while (!AcceptsConnections(plainPort_) || !AcceptsConnections(tlsPort_)) {
    // An early exit, such as a port taken before Dovecot could bind it, returns false so the
    // caller retries on new ports.
    if (!server_->Running()) {
      // What it said before its log file was set up comes first.
      const auto run = server_->Wait();
      server_.reset();
      *log = run.err + run.out + Log();
      return false;
    }
    // A server still running but not answering is not retried: its log is read before Stop deletes
    // it.
    if (std::chrono::steady_clock::now() > deadline) {
      *log = Log();
      Stop();
      throw std::runtime_error("Dovecot did not answer: " + *log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Dovecot::~Dovecot() { Stop(); }

void Dovecot::Stop() {
  Kill();
  std::error_code ignored;
  if (!dir_.empty() && !std::getenv("CESUITE_KEEP_TEST_TMP")) fs::remove_all(dir_, ignored);
}

void Dovecot::Kill() {
  if (server_) {
    server_->Stop();
    server_.reset();
  }
}

void Dovecot::AddMessage(const std::string& content) {
  // Names sort in the order the messages were added, which is the order Dovecot lists them.
  char name[64];
  // The first message is named 1000000000.M0P<pid>.test and the next 1000000001.M1P<pid>.test; the
  // offset keeps the counter at ten digits, so text order matches numeric order.
  std::snprintf(name, sizeof name, "%010d.M%dP%d.test", 1000000000 + added_, added_, static_cast<int>(getpid()));
  ++added_;
  // Written into tmp and then renamed into new, so Dovecot never sees a half-written message.
  fs::path temp = maildir_ / "tmp" / name;
  WriteServerFile(temp, content);
  ::chown(temp.c_str(), kMailUid, kMailGid);
  fs::rename(temp, maildir_ / "new" / name);
}

// Also deletes files in tmp and Dovecot's index files but keeps the folders; paths are gathered
// first so removal does not disturb the iteration.
void Dovecot::Empty() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(maildir_))
    if (entry.is_regular_file()) files.push_back(entry.path());
  for (const auto& f : files) fs::remove(f);
}

std::vector<std::string> Dovecot::Messages() const {
  std::vector<fs::path> files;
  // tmp is skipped; sorting by file name restores the add order because every name starts with the
  // ten-digit counter.
  for (const char* sub : {"cur", "new"})
    for (const auto& entry : fs::directory_iterator(maildir_ / sub)) files.push_back(entry.path());
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(ReadServerFile(f));
  return out;
}

std::string Dovecot::Log() const { return ReadServerFile(dir_ / "dovecot.log"); }

}  // namespace msift::pop3::testing
