// bench_smtp: msift's send run delivering 1,000 Outbox messages of 10 KiB to a private SMTP
// server (aiosmtpd with STARTTLS and AUTH PLAIN, delivering to a Maildir), side by side with
// msmtp sending the same messages to the same server.
//
//   SmtpSending    the send run: one connection, STARTTLS, AUTH PLAIN, then MAIL/RCPT/DATA per
//                  message, each moved to Sent Items (queueing the messages is not timed).
//   MsmtpSending   msmtp started once per message (as scripts use it), same server and options.
//
// The device machine is a fresh folder of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "msift/smtp/compose.h"
#include "msift/smtp/sender.h"
#include "msift/smtp/testing/smtp_server.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "tools/tmail/outbox.h"

namespace {

namespace fs = std::filesystem;
using msift::smtp::testing::SmtpServer;

constexpr int kMessages = 1000;

class NullReporter : public msift::transport::Reporter {
 public:
  void AppendLog(std::u16string_view line) override { lastLog = std::u16string(line); }
  void Progress(std::uint32_t, std::uint32_t) override {}
  int ShowMessageBox(std::u16string_view, std::u16string_view, unsigned) override { return 1; }
  std::u16string lastLog;
};

// About 10 KiB of plain text.
std::string Body(int i) {
  std::string text;
  for (int line = 0; text.size() < 10 * 1024 - 80; ++line)
    text += "Message " + std::to_string(i) + ", line " + std::to_string(line) +
            ": enough words to look like an ordinary letter.\r\n";
  return text;
}

struct Fixture {
  std::unique_ptr<SmtpServer> server;
  fs::path work;
  fs::path msmtpConfig;
  fs::path msmtpMessages;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void SmtpSending(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kMessages; ++i) {
      tmail::Draft draft;
      draft.service = u"ActiveSync";
      draft.to = u"ann@example.org";
      draft.from = u"bob@example.org";
      draft.subject = u"Message " + platform::text::Utf8ToWide(std::to_string(i));
      draft.body = platform::text::Utf8ToWide(Body(i));
      std::string error;
      if (!tmail::QueueInOutbox(draft, error)) state.SkipWithError(error.c_str());
    }
    msift::transport::SharedState shared;
    NullReporter reporter;
    msift::smtp::Sender sender(shared, reporter, 65001);
    msift::smtp::SendSettings s;
    s.accountName = "bench";
    s.autoconnection = false;
    s.account.messageStore = u"ActiveSync";
    s.account.smtpServer = "127.0.0.1";
    s.account.smtpPort = Shared().server->PortText();
    s.account.smtpSsl = 2;
    s.account.smtpTimeout = 60;
    s.account.smtpAuthentication = 1;
    s.account.user = SmtpServer::kUser;
    s.account.password = SmtpServer::kPassword;
    state.ResumeTiming();
    auto result = sender.SendRun(s);
    if (!result.ok || result.sent != kMessages) state.SkipWithError("the send run did not send every message");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void MsmtpSending(benchmark::State& state) {
  const Fixture& f = Shared();
  std::string command = "for m in '" + f.msmtpMessages.string() + "'/*; do msmtp -C '" + f.msmtpConfig.string() +
                        "' -t < \"$m\" || exit 1; done";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("msmtp failed");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Wall-clock time: the server and msmtp work in other processes.
BENCHMARK(SmtpSending)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(MsmtpSending)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char templ[] = "/tmp/bench-smtp-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  Fixture& f = Shared();
  f.work = templ;
  // A device machine of our own: the user's is never touched.
  setenv("CESUITE_DEVICE", (f.work / "device").c_str(), 1);
  setenv("CESUITE_DESKTOP", (f.work / "desktop").c_str(), 1);
  platform::machine::Machine::Device();

  if (!SmtpServer::Available()) {
    std::fprintf(stderr, "bench_smtp: aiosmtpd for %s is missing (Debian python3-aiosmtpd)\n", SmtpServer::kPython);
    return 1;
  }
  f.server = std::make_unique<SmtpServer>();

  // The same messages for msmtp, as the composer writes them (no line starts with a dot, so
  // the stuffing msmtp adds itself changes nothing).
  f.msmtpMessages = f.work / "msmtp-messages";
  fs::create_directories(f.msmtpMessages);
  msift::smtp::ComposeOptions options;
  options.charset = "utf-8";
  for (int i = 0; i < kMessages; ++i) {
    msift::smtp::OutgoingMessage m;
    m.modified = 1704448800;
    m.sender = "bob@example.org";
    m.subject = "Message " + std::to_string(i);
    m.body = Body(i);
    m.recipients = {{"ann@example.org", msift::smtp::kTo}};
    char name[32];
    std::snprintf(name, sizeof name, "%05d.eml", i);
    std::ofstream(f.msmtpMessages / name, std::ios::binary) << msift::smtp::Compose(m, options).data;
  }
  f.msmtpConfig = f.work / "msmtprc";
  std::ofstream(f.msmtpConfig) << "account bench\nhost 127.0.0.1\nport " << f.server->PortText()
                               << "\ntls on\ntls_starttls on\ntls_certcheck off\nauth plain\nuser " << SmtpServer::kUser
                               << "\npassword " << SmtpServer::kPassword
                               << "\nfrom bob@example.org\naccount default : bench\n";
  fs::permissions(f.msmtpConfig, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  f.server.reset();
  std::error_code ignored;
  fs::remove_all(f.work, ignored);
  return 0;
}
