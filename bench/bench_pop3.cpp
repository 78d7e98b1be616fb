// bench_pop3: msift's POP3 session over a 2,000-message mailbox on a private Dovecot,
// side by side with mpop retrieving the same mailbox into a Maildir.
//
//   Pop3Listing      Get Mail: log in, STAT, LIST, UIDL and a TOP for every message, headers
//                    decoded into the list; then QUIT.
//   Pop3Retrieving   Perform after a listing: RETR of every message, each stored in the
//                    device's message store (only the Perform part is timed).
//   MpopRetrieving   mpop fetching every message into a Maildir (keeping them on the server).
//
// Over a link with latency: a second Dovecot with 500 messages, reached through a proxy of our
// own that delays each direction by 50 ms (a 100 ms round trip).
//   Pop3OverLatency/pipelining:1|0  Get Mail, then Perform retrieving every message (kept on
//                    the server), with commands in batches and one at a time; the counters
//                    give the two runs' times apart.
//   MpopOverLatency  mpop fetching the same 500 messages through the same proxy.
//
// The device machine is a fresh folder of its own; Dovecot needs to run as root, as in the tests.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "msift/pop3/session.h"
#include "msift/pop3/testing/dovecot.h"
#include "platform/machine/machine.h"
#include "platform/net/testing/delay_proxy.h"

namespace {

namespace fs = std::filesystem;
using msift::pop3::testing::Dovecot;

constexpr int kMessages = 2000;
constexpr int kLatencyMessages = 500;
constexpr std::chrono::milliseconds kOneWayDelay{50};

// Discards what the session shows.
class NullView : public msift::pop3::SessionView {
 public:
  void AppendLog(std::u16string_view line) override { lastLog = std::u16string(line); }
  void Progress(std::uint32_t, std::uint32_t) override {}
  int ShowMessageBox(std::u16string_view, std::u16string_view, unsigned) override { return 1; }
  void FillList(const std::vector<msift::pop3::HeaderEntry>& entries) override { listed = entries.size(); }
  void ChannelClosed() override {}
  void StartKeepAlive(unsigned) override {}
  void StopKeepAlive() override {}
  std::size_t listed = 0;
  std::u16string lastLog;
};

// A mailbox of ordinary mail: a few headers (some encoded), 1 to 8 KB of text each.
std::string MakeMessage(int i) {
  std::string text = "Return-Path: <sender" + std::to_string(i % 37) + "@example.com>\n";
  text += "From: " + std::string(i % 3 == 0 ? "=?utf-8?Q?J=C3=B6rg_M=C3=BCller?=" : "Sender Name") + " <sender" +
          std::to_string(i % 37) + "@example.com>\n";
  text += "To: Bob <bob@example.com>\n";
  text += "Subject: " + std::string(i % 4 == 0 ? "=?iso-8859-1?Q?R=E9union?= " : "Report ") + std::to_string(i) + "\n";
  text += "Date: Mon, " + std::to_string(1 + i % 28) + " Jan 2024 10:" + std::to_string(10 + i % 50) + ":00 +0100\n";
  text += "Message-ID: <" + std::to_string(i) + ".bench@example.com>\n";
  text += "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n";
  int lines = 16 + (i * 7919) % 112;
  for (int line = 0; line < lines; ++line)
    text += (line % 10 == 9 ? "." : "") + std::string("Line ") + std::to_string(line) +
            " of the message body, with enough words to look like mail.\n";
  return text;
}

struct Fixture {
  std::unique_ptr<Dovecot> server;
  std::unique_ptr<Dovecot> latencyServer;
  std::unique_ptr<platform::net::testing::DelayProxy> proxy;
  fs::path work;
  fs::path mpopConfig;
  fs::path mpopMaildir;
  fs::path mpopUidls;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

msift::pop3::RunSettings Settings() {
  msift::pop3::RunSettings s;
  s.accountName = "bench";
  s.autoconnection = false;
  s.account.server = "127.0.0.1";
  s.account.port = Shared().server->PlainPortText();
  s.account.user = Dovecot::kUser;
  s.account.password = Dovecot::kPassword;
  s.account.timeout = 60;
  s.account.messageStore = u"ActiveSync";
  return s;
}

void Pop3Listing(benchmark::State& state) {
  for (auto _ : state) {
    msift::transport::SharedState shared;
    NullView view;
    msift::pop3::Session session(shared, view);
    session.GetMailRun(Settings());
    if (view.listed != kMessages) state.SkipWithError("the listing is not complete");
    session.Disconnect();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void Pop3Retrieving(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    msift::transport::SharedState shared;
    NullView view;
    msift::pop3::Session session(shared, view);
    session.GetMailRun(Settings());
    if (view.listed != kMessages) state.SkipWithError("the listing is not complete");
    for (auto& entry : session.Displayed()) entry.receive = 1;
    state.ResumeTiming();
    session.PerformRun(session.Settings().account);
    if (view.lastLog != u"disconnected.") state.SkipWithError("the retrieval did not end with QUIT");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void MpopRetrieving(benchmark::State& state) {
  const Fixture& f = Shared();
  std::string command = "mpop --quiet -C '" + f.mpopConfig.string() + "' bench";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.mpopMaildir);
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(f.mpopMaildir / sub);
    fs::remove(f.mpopUidls);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("mpop failed");
  }
  std::size_t fetched = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.mpopMaildir / "new")) ++fetched;
  if (fetched != kMessages) state.SkipWithError("mpop did not fetch every message");
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void Pop3OverLatency(benchmark::State& state) {
  const bool pipelining = state.range(0) != 0;
  double getMail = 0, perform = 0;
  for (auto _ : state) {
    msift::transport::SharedState shared;
    NullView view;
    msift::pop3::Session session(shared, view);
    session.SetPipeliningAllowed(pipelining);
    msift::pop3::RunSettings settings = Settings();
    settings.accountName = "latency";
    settings.account.port = Shared().proxy->PortText();
    auto start = std::chrono::steady_clock::now();
    session.GetMailRun(settings);
    auto listed = std::chrono::steady_clock::now();
    if (view.listed != kLatencyMessages) state.SkipWithError("the listing is not complete");
    if (session.Pipelining() != pipelining) state.SkipWithError("pipelining is not as asked");
    for (auto& entry : session.Displayed()) entry.receive = 1;
    auto result = session.PerformRun(session.Settings().account);
    auto end = std::chrono::steady_clock::now();
    if (result.received != kLatencyMessages || !result.completed) state.SkipWithError("the retrieval is not complete");
    getMail += std::chrono::duration<double, std::milli>(listed - start).count();
    perform += std::chrono::duration<double, std::milli>(end - listed).count();
  }
  state.counters["get_mail_ms"] = getMail / double(state.iterations());
  state.counters["perform_ms"] = perform / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kLatencyMessages);
}

void MpopOverLatency(benchmark::State& state) {
  const Fixture& f = Shared();
  std::string command = "mpop --quiet -C '" + f.mpopConfig.string() + "' latency";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.mpopMaildir);
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(f.mpopMaildir / sub);
    fs::remove(f.mpopUidls);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("mpop failed");
  }
  std::size_t fetched = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.mpopMaildir / "new")) ++fetched;
  if (fetched != kLatencyMessages) state.SkipWithError("mpop did not fetch every message");
  state.SetItemsProcessed(state.iterations() * kLatencyMessages);
}

// Wall-clock time: the servers and mpop work in other processes.
BENCHMARK(Pop3Listing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Pop3Retrieving)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(MpopRetrieving)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// One command at a time costs two round trips per message: one such run is enough to see it.
BENCHMARK(Pop3OverLatency)->ArgName("pipelining")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(Pop3OverLatency)->ArgName("pipelining")->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(MpopOverLatency)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char templ[] = "/tmp/bench-pop3-XXXXXX";
  if (!mkdtemp(templ)) return 1;
  Fixture& f = Shared();
  f.work = templ;
  // A device machine of our own: the user's is never touched.
  setenv("CESUITE_DEVICE", (f.work / "device").c_str(), 1);
  setenv("CESUITE_DESKTOP", (f.work / "desktop").c_str(), 1);
  platform::machine::Machine::Device();

  if (!Dovecot::Available()) {
    std::fprintf(stderr, "bench_pop3: %s is missing (Debian dovecot-pop3d)\n", Dovecot::kBinary);
    return 1;
  }
  f.server = std::make_unique<Dovecot>();
  for (int i = 0; i < kMessages; ++i) f.server->AddMessage(MakeMessage(i));
  f.latencyServer = std::make_unique<Dovecot>();
  for (int i = 0; i < kLatencyMessages; ++i) f.latencyServer->AddMessage(MakeMessage(i));
  f.proxy = std::make_unique<platform::net::testing::DelayProxy>(f.latencyServer->PlainPort(), kOneWayDelay);

  f.mpopMaildir = f.work / "mpop-maildir";
  f.mpopUidls = f.work / "mpop-uidls";
  f.mpopConfig = f.work / "mpoprc";
  {
    std::ofstream conf(f.mpopConfig);
    conf << "account bench\nhost 127.0.0.1\nport " << f.server->PlainPort() << "\ntls off\nauth user\nuser "
         << Dovecot::kUser << "\npassword " << Dovecot::kPassword << "\ndelivery maildir " << f.mpopMaildir.string()
         << "\nkeep on\nonly_new off\nreceived_header off\nuidls_file " << f.mpopUidls.string() << "\n";
    conf << "\naccount latency : bench\nport " << f.proxy->Port() << "\n";
  }
  chmod(f.mpopConfig.c_str(), 0600);  // mpop refuses a readable password file

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  f.proxy.reset();
  f.latencyServer.reset();
  f.server.reset();
  fs::remove_all(f.work);
  return 0;
}
