// The POP3 session against a real Dovecot on the loopback interface: plain, STLS, the TLS
// port with a self-signed certificate, and APOP; listing, storing, deleting, the seen-ids file;
// commands in batches (Dovecot lists PIPELINING) and one at a time, over a link with latency.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "msift/pop3/session.h"
#include "msift/pop3/testing/dovecot.h"
#include "msift/pop3/tests/support.h"
#include "msift/accounts/accounts.h"
#include "platform/machine/machine.h"
#include "platform/ui/ui.h"
#include "platform/net/testing/delay_proxy.h"

namespace {

using namespace msift::pop3;
using msift::pop3::testing::Dovecot;
using msift::pop3::testing::FakeView;
using msift::pop3::testing::InboxOf;
using msift::transport::SecureMode;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr unsigned kUtf8 = 65001;

// Each test gets a server of its own, started in SetUp after the check for the binary, so messages
// and ports never carry over; shared and view live for the whole test and are reused by every
// Session in it.
class DovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Dovecot::Available()) GTEST_SKIP() << Dovecot::kBinary << " is missing: install dovecot-pop3d (scripts/install-deps)";
    platform::machine::Machine::Device().SetSetting("connmgr", "connected");
    server = std::make_unique<Dovecot>();
  }

  // Only DedicatedPort uses the TLS port; Regular, and RegularPort where the client upgrades with
  // STLS, both connect to the plain port.
  RunSettings Settings(SecureMode mode = SecureMode::Regular, bool apop = false) {
    RunSettings s;
    s.accountName = "bob@example.com";
    s.account.server = "127.0.0.1";
    s.account.port = mode == SecureMode::DedicatedPort ? server->TlsPortText() : server->PlainPortText();
    s.account.ssl = static_cast<std::uint32_t>(mode);
    s.account.apop = apop ? 1 : 0;
    s.account.user = Dovecot::kUser;
    s.account.password = Dovecot::kPassword;
    s.account.timeout = 10;
    s.account.messageStore = u"ActiveSync";
    return s;
  }

  // The first message carries encoded-word From and Subject headers, one in UTF-8 base64 and one
  // in ISO-8859-1 quoted-printable, and a body line that starts with a dot, which must come back
  // unstuffed from the RETR reply.
  void AddThreeMessages() {
    server->AddMessage(
        "From: =?utf-8?B?SsO2cmc=?= <joerg@example.com>\nTo: bob@example.com\n"
        "Subject: =?iso-8859-1?Q?K=E4se?= and bread\nDate: Mon, 1 Jan 2024 10:00:00 +0100\n\nfirst body\n.dot line\n");
    server->AddMessage("From: two@example.com\nTo: bob@example.com\nSubject: second\n\nsecond body\n");
    server->AddMessage("From: three@example.com\nTo: bob@example.com\nSubject: third\n\nthird body\n");
  }

  msift::transport::SharedState shared;
  FakeView view;
  std::unique_ptr<Dovecot> server;
};

// connected and authenticated are the exact log lines the mode must produce.
struct ModeCase {
  const char* name;
  SecureMode mode;
  bool apop;
  const char* connected;
  const char* authenticated;
};

// Makes gtest show a case by its name alone in failure output.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class DovecotModes : public DovecotTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DovecotModes, ListsStoresAndDeletes) {
  const ModeCase& c = GetParam();
  AddThreeMessages();
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings(c.mode, c.apop));
  ASSERT_TRUE(session.IsOpen()) << server->Log();
  EXPECT_TRUE(session.Pipelining());
  // Listed in the order the messages were added, with their headers decoded.
  ASSERT_EQ(view.listed.size(), 3u);
  EXPECT_EQ(view.listed[0].from, "J\xc3\xb6rg <joerg@example.com>");
  EXPECT_EQ(view.listed[0].subject, "K\xc3\xa4se and bread");
  EXPECT_EQ(view.listed[0].to, "bob@example.com");
  EXPECT_EQ(view.listed[0].date, "Mon, 1 Jan 2024 10:00:00 +0100");
  EXPECT_EQ(view.listed[2].subject, "third");
  EXPECT_THAT(view.Log(), Contains(c.connected));
  EXPECT_THAT(view.Log(), Contains(c.authenticated));
  EXPECT_THAT(view.Log(), Contains("3 messages in the mailbox, 3 new"));
  // Only the secure modes see a certificate, so only they log its fingerprint.
  if (c.mode != SecureMode::Regular) {
    EXPECT_THAT(view.Log(), Contains("Server certificate SHA-256 " + server->CertificateSha256()));
  }

  // Message 0 is received and deleted, message 1 only received and message 2 only deleted. So 0
  // and 1 are stored, 0 and 2 are deleted, and only the second stays on the server.
  auto& shown = session.Displayed();
  shown[0].receive = 1;
  shown[0].remove = 1;
  shown[1].receive = 1;
  shown[2].remove = 1;
  session.PerformRun(session.Settings().account);
  EXPECT_THAT(view.Log(), Contains("2 messages has been received"));
  EXPECT_THAT(view.Log(), Contains("2 messages has been deleted"));
  // Perform closes the session itself.
  EXPECT_FALSE(session.IsOpen());

  auto left = server->Messages();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].find("Subject: second"), std::string::npos);
  auto stored = InboxOf(u"ActiveSync");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].subject, u"K\u00e4se and bread");
  EXPECT_EQ(stored[0].sender, u"J\u00f6rg <joerg@example.com>");
  // The dotted line comes back as it was, and the store keeps lines ended by CRLF.
  EXPECT_NE(stored[0].body.find(u"first body\r\n.dot line"), std::u16string::npos);
  EXPECT_EQ(stored[1].subject, u"second");
}

// Four cases cover a plain login, STLS, the TLS port and APOP on the plain port; each name becomes
// the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    AllModes, DovecotModes,
    ::testing::Values(ModeCase{"Plain", SecureMode::Regular, false, "Connected to 127.0.0.1", "authenticated (plain)"},
                      ModeCase{"Stls", SecureMode::RegularPort, false, "Connected to 127.0.0.1 (secure)", "authenticated (plain)"},
                      ModeCase{"TlsPort", SecureMode::DedicatedPort, false, "Connected to 127.0.0.1 (secure)", "authenticated (plain)"},
                      ModeCase{"Apop", SecureMode::Regular, true, "Connected to 127.0.0.1", "authenticated (APOP)"}),
    [](const auto& info) { return std::string(info.param.name); });

// More messages than fit in one batch, through a proxy that delays each direction, so replies
// arrive cut and joined anywhere: every message is listed and stored whole and in order, and
// exactly the ones marked are deleted; in batches and one command at a time alike.
class DovecotPipelining : public DovecotTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DovecotPipelining, ManyMessagesOverALinkWithLatency) {
  const bool allowed = GetParam();
  // Bodies run 1 + (i * 37) % 90 lines: m0 has 1, m1 has 38 and m3 has 22. Every line whose index
  // is 3 modulo 7 starts with a dot, so m1 gets five dotted lines.
  constexpr int kCount = 150;
  for (int i = 0; i < kCount; ++i) {
    std::string body;
    for (int line = 0; line < 1 + (i * 37) % 90; ++line) body += (line % 7 == 3 ? "." : "") + std::string("text line\n");
    server->AddMessage("From: a@example.com\nTo: bob@example.com\nSubject: m" + std::to_string(i) + "\n\n" + body +
                       "end of m" + std::to_string(i) + "\n");
  }
  // Each direction is delayed 3 ms; Settings() defaults to Regular, so the proxy forwards to the
  // plain port.
  platform::net::testing::DelayProxy proxy(server->PlainPort(), std::chrono::milliseconds(3));
  Session session(shared, view, kUtf8);
  // With false the client sends one command at a time even though Dovecot lists PIPELINING, and
  // Pipelining() reports that.
  session.SetPipeliningAllowed(allowed);
  RunSettings settings = Settings();
  settings.account.port = proxy.PortText();
  ASSERT_TRUE(session.GetMailRun(settings)) << server->Log();
  EXPECT_EQ(session.Pipelining(), allowed);
  // Every message is listed, in order, however the replies were split.
  ASSERT_EQ(view.listed.size(), std::size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(view.listed[i].subject, "m" + std::to_string(i));
  auto& shown = session.Displayed();
  for (int i = 0; i < kCount; ++i) {
    shown[i].receive = 1;
    // Every message is received and the odd ones are deleted, so 75 go and the even ones stay,
    // with left[k] being m(2k).
    shown[i].remove = i % 2;
  }
  // The store may already hold messages, so only entries past before are checked.
  auto before = InboxOf(u"ActiveSync").size();
  auto result = session.PerformRun(session.Settings().account);
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.received, kCount);
  EXPECT_THAT(view.Log(), Contains(std::to_string(kCount / 2) + " messages has been deleted"));
  auto stored = InboxOf(u"ActiveSync");
  ASSERT_EQ(stored.size(), before + kCount);
  for (int i = 0; i < kCount; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(stored[before + i].subject, u"m" + std::u16string(n.begin(), n.end()));
    EXPECT_NE(stored[before + i].body.find(u"end of m" + std::u16string(n.begin(), n.end())), std::u16string::npos);
  }
  auto left = server->Messages();
  ASSERT_EQ(left.size(), std::size_t(kCount / 2));
  for (int k = 0; k < kCount / 2; ++k)
    EXPECT_NE(left[k].find("Subject: m" + std::to_string(2 * k) + "\n"), std::string::npos) << k;
}

INSTANTIATE_TEST_SUITE_P(BatchesAndOneAtATime, DovecotPipelining, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Pipelining" : "OneAtATime"); });

// The link breaks in the middle of a batch of RETR replies: the messages whose replies came
// whole are stored once each, the one cut is not stored at all, and without QUIT Dovecot keeps
// every message, so the next Perform finds them all again.
TEST_F(DovecotTest, ALinkThatBreaksInTheMiddleOfABatchLosesNothing) {
  // Each message carries 2000 bytes of x plus headers, roughly 2100 bytes per RETR reply.
  constexpr int kCount = 100;
  for (int i = 0; i < kCount; ++i)
    server->AddMessage("From: a@example.com\nTo: bob@example.com\nSubject: m" + std::to_string(i) + "\n\n" +
                       std::string(2000, 'x') + "\nend of m" + std::to_string(i) + "\n");
  platform::net::testing::DelayProxy proxy(server->PlainPort(), std::chrono::milliseconds(2));
  Session session(shared, view, kUtf8);
  RunSettings settings = Settings();
  settings.account.port = proxy.PortText();
  ASSERT_TRUE(session.GetMailRun(settings)) << server->Log();
  ASSERT_TRUE(session.Pipelining());
  for (auto& entry : session.Displayed()) entry.receive = entry.remove = 1;
  // About 40 messages' worth of RETR replies, cut inside one.
  proxy.CutAfterServerBytes(proxy.ServerBytes() + 40 * 2100 + 1000);
  auto before = InboxOf(u"ActiveSync").size();
  auto result = session.PerformRun(session.Settings().account);
  EXPECT_FALSE(result.completed);
  EXPECT_GT(result.received, 0);
  EXPECT_LT(result.received, kCount);
  // Where the break shows depends on what the client was doing: reading, or sending a DELE.
  EXPECT_THAT(view.Log(), ::testing::AnyOf(Contains("ERROR: Server closed the connection!"),
                                           Contains("ERROR: Couldn't send the data!"),
                                           Contains("ERROR: Couldn't receive the data!")));
  // No QUIT reaches the server, and POP3 applies DELE only on QUIT, so the deletions already sent
  // are dropped.
  EXPECT_THAT(view.Log(), Contains("No message has been deleted on the server"));
  auto stored = InboxOf(u"ActiveSync");
  // Exactly the received count is stored, in order from m0, each with its full body.
  ASSERT_EQ(stored.size(), before + result.received);
  for (int i = 0; i < result.received; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(stored[before + i].subject, u"m" + std::u16string(n.begin(), n.end()));
    EXPECT_NE(stored[before + i].body.find(u"end of m" + std::u16string(n.begin(), n.end())), std::u16string::npos);
  }
  EXPECT_EQ(server->Messages().size(), std::size_t(kCount));
}

// Messages 0 and 2 are marked read and message 2 is deleted. After QUIT the seen-ids file keeps
// only the uid of message 0, and the next Get Mail counts 2 in the mailbox with 1 new.
TEST_F(DovecotTest, TheSeenIdFileKeepsOnlyIdsStillOnTheServer) {
  AddThreeMessages();
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings());
  ASSERT_EQ(session.Displayed().size(), 3u);
  // Copied now to compare with the file after the Perform.
  std::string uid1 = *session.Displayed()[0].uid;
  session.Displayed()[0].read = 1;
  session.Displayed()[2].read = 1;
  session.Displayed()[2].remove = 1;
  session.PerformRun(session.Settings().account);
  // The deleted message left the file when the server accepted QUIT.
  EXPECT_EQ(ReadSeenIdFile("bob@example.com", kUtf8), uid1 + "\n");

  view.Clear();
  session.GetMailRun(Settings());
  EXPECT_THAT(view.Log(), Contains("2 messages in the mailbox, 1 new"));
  // A second listing leaves the file as it was.
  EXPECT_EQ(ReadSeenIdFile("bob@example.com", kUtf8), uid1 + "\n");
  ASSERT_EQ(view.listed.size(), 2u);
  EXPECT_EQ(view.listed[0].read, 1);
  EXPECT_EQ(view.listed[1].read, 0);
  session.Disconnect();
}

// Remembered reads the fingerprint stored as accepted for the account; Warned looks for the change
// warning that names the server's current fingerprint.
class CertificateChange : public DovecotTest, public ::testing::WithParamInterface<SecureMode> {
 protected:
  std::string Remembered() {
    return msift::accounts::LoadAcceptedCertificate(platform::machine::Machine::Device().Registry(), "bob@example.com",
                                                    false, kUtf8);
  }
  bool Warned() {
    for (const auto& line : view.Log())
      if (line.starts_with("WARNING: The server certificate has changed! SHA-256 " + server->CertificateSha256()))
        return true;
    return false;
  }
};

// Four runs. The first certificate is accepted without a question, and after a restart the default
// answer refuses the new one. An answer of Yes then accepts and stores it, and a run after that
// asks nothing.
TEST_P(CertificateChange, IsAskedAboutAndStopsUnlessAccepted) {
  AddThreeMessages();
  const std::string first = server->CertificateSha256();
  {
    Session session(shared, view, kUtf8);
    ASSERT_TRUE(session.GetMailRun(Settings(GetParam())));
    session.Disconnect();
  }
  EXPECT_EQ(Remembered(), first);  // the first one is trusted and remembered
  EXPECT_TRUE(view.Boxes().empty());

  // The ports change too; Settings reads them again from server.
  server->RestartWithNewCertificate();
  ASSERT_NE(server->CertificateSha256(), first);
  view.Clear();
  {
    // Unattended: the default answer is No, and the run stops before logging in.
    Session session(shared, view, kUtf8);
    EXPECT_FALSE(session.GetMailRun(Settings(GetParam())));
    EXPECT_FALSE(session.IsOpen());
  }
  EXPECT_TRUE(Warned()) << ::testing::PrintToString(view.Log());
  ASSERT_EQ(view.Boxes().size(), 1u);
  EXPECT_TRUE(view.Boxes()[0].starts_with("WARNING\t")) << view.Boxes()[0];
  EXPECT_THAT(view.Log(), Contains("ERROR: The changed server certificate was not accepted!"));
  EXPECT_THAT(view.Log(), Not(Contains("authenticated (plain)")));
  EXPECT_EQ(Remembered(), first);

  view.Clear();
  unsigned style = 0;
  // Answers Yes to every box and keeps the style so the default button can be checked.
  view.answerBox = [&style](unsigned s) {
    style = s;
    return platform::ui::IDYES;
  };
  {
    Session session(shared, view, kUtf8);
    EXPECT_TRUE(session.GetMailRun(Settings(GetParam())));
    session.Disconnect();
  }
  EXPECT_EQ(style & platform::ui::MB_DEFBUTTON2, platform::ui::MB_DEFBUTTON2);  // No is the default
  EXPECT_TRUE(Warned());
  EXPECT_THAT(view.Log(), Contains("authenticated (plain)"));
  EXPECT_EQ(Remembered(), server->CertificateSha256());  // Yes remembers the new one

  view.Clear();
  {
    Session session(shared, view, kUtf8);
    EXPECT_TRUE(session.GetMailRun(Settings(GetParam())));
    session.Disconnect();
  }
  EXPECT_TRUE(view.Boxes().empty());
  // The accepted certificate is now the stored one, so nothing warns.
  EXPECT_FALSE(Warned());
}

INSTANTIATE_TEST_SUITE_P(SecureModes, CertificateChange,
                         ::testing::Values(SecureMode::DedicatedPort, SecureMode::RegularPort),
                         [](const auto& info) { return info.param == SecureMode::DedicatedPort ? "TlsPort" : "Stls"; });

// APOP with a wrong password: the server refuses it, the session ends and no message is touched.
TEST_F(DovecotTest, AWrongPasswordIsRefused) {
  AddThreeMessages();
  RunSettings settings = Settings(SecureMode::Regular, true);
  settings.account.password = "wrong";
  Session session(shared, view, kUtf8);
  session.GetMailRun(settings);
  EXPECT_FALSE(session.IsOpen());
  EXPECT_THAT(view.Log(), Contains("ERROR: Server send error data!"));
  EXPECT_EQ(server->Messages().size(), 3u);
}

// With no messages the run logs exactly these four lines and closes by itself, with no listing to
// act on.
TEST_F(DovecotTest, AnEmptyMailboxQuitsAtOnce) {
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings());
  EXPECT_THAT(view.Log(), ElementsAre("Connected to 127.0.0.1", "authenticated (plain)", "0 messages in the mailbox, 0 new",
                                      "disconnected."));
  EXPECT_FALSE(session.IsOpen());
}

}  // namespace
