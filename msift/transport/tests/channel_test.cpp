/*
 * Runs MailChannel against scripted loopback servers and checks what the channel returns and what
 * it writes to a FakeReporter. Each test's server lambda plays one side of the exchange, while the
 * test drives Open, SendCommand, the receive calls and the reply checks in the order a session
 * uses them. The tests cover replies split over several sends, the three secure modes, timeouts,
 * error replies, progress reporting and SMTP continuation lines. They also cover how the internet
 * connection kept in SharedState is taken and given back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "msift/transport/channel.h"
#include "msift/transport/replies.h"
#include "msift/transport/tests/fake_reporter.h"
#include "platform/machine/machine.h"
#include "platform/net/net.h"
#include "platform/net/testing/test_server.h"

namespace {

using namespace msift::transport;
using msift::transport::testing::FakeReporter;
using platform::net::testing::ScriptServer;
using platform::net::testing::ServerConnection;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Passed as the last constructor argument of every MailChannel in these tests.
constexpr unsigned kUtf8 = 65001;

class ChannelTest : public ::testing::Test {
 protected:
  // Builds a loopback endpoint on the script server's port; the last field is left empty, and the
  // timeout defaults to 5 unless a test passes a shorter or longer one.
  Endpoint EndpointOf(const ScriptServer& server, SecureMode mode = SecureMode::Regular, unsigned timeout = 5) {
    return Endpoint{"127.0.0.1", server.PortText(), mode, timeout, ""};
  }
  // gtest builds a new fixture for each test, so abort flags, worker flags and any kept connection
  // start fresh every time, but they are shared by all channels within one test.
  SharedState shared;
  FakeReporter reporter;
};

void Pop3Greeting(ServerConnection& c) { c.Send("+OK ready <1.2@host>\r\n"); }

// The 50 ms pause makes the greeting arrive in two reads; the channel must keep reading until
// "\r\n", and Reply gives the text without that terminator.
TEST_F(ChannelTest, GreetingInTwoChunksIsReadWhole) {
  ScriptServer server([](ServerConnection& c) {
    c.Send("+OK rea");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.Send("dy <1.2@host>\r\n");
    c.WaitForClose();
  });
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  ASSERT_EQ(channel.Open(EndpointOf(server)), OpenResult::Open);
  EXPECT_EQ(channel.Reply(), "+OK ready <1.2@host>");
  EXPECT_THAT(reporter.Log(), ElementsAre("Connected to 127.0.0.1"));
  channel.Close();
  EXPECT_FALSE(channel.IsOpen());
}

TEST_F(ChannelTest, GreetingsThatAreNotOkFail) {
  // None of these is "+OK": the second has a '+' only after an error, and the third has no '+' at
  // all. The log is cleared each round because the fixture's reporter outlives the loop.
  for (std::string greeting : {"-ERR go away\r\n", "-ERR a+b\r\n", "* hello there\r\n"}) {
    ScriptServer server([&](ServerConnection& c) {
      c.Send(greeting);
      c.WaitForClose();
    });
    reporter.Clear();
    MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
    EXPECT_EQ(channel.Open(EndpointOf(server)), OpenResult::Failed) << greeting;
    EXPECT_THAT(reporter.Log(), ElementsAre("ERROR: Server send error data!", greeting.substr(0, greeting.size() - 2)));
    channel.Close();
  }
}

// "-ERR " is 5 characters and 33 digits follow in the expected entry, so 38 of the 45 characters
// before "\r\n" are logged.
TEST_F(ChannelTest, ErrorReplyLogsOnlyItsFirst38Characters) {
  ScriptServer server([](ServerConnection& c) {
    c.Send("-ERR 0123456789012345678901234567890123456789\r\n");
    c.WaitForClose();
  });
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  EXPECT_EQ(channel.Open(EndpointOf(server)), OpenResult::Failed);
  EXPECT_THAT(reporter.Log(), Contains("-ERR 012345678901234567890123456789012"));
}

// The server sends nothing, and the timeout of 1 keeps the wait short before Open gives up with
// the time-out message.
TEST_F(ChannelTest, SilenceEndsWithTheTimeOutMessage) {
  ScriptServer server([](ServerConnection& c) { c.WaitForClose(); });
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  EXPECT_EQ(channel.Open(EndpointOf(server, SecureMode::Regular, 1)), OpenResult::Failed);
  EXPECT_THAT(reporter.Log(), ElementsAre("ERROR: Server hasn't responded"));
  channel.Close();
}

// A name in the .invalid domain cannot resolve, and FreePort gives a port with no listener; the
// same channel is reused after Close for the second attempt.
TEST_F(ChannelTest, AddressAndConnectFailures) {
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  EXPECT_EQ(channel.Open(Endpoint{"no-such-host.invalid", "110", SecureMode::Regular, 5, ""}), OpenResult::Failed);
  channel.Close();
  EXPECT_EQ(channel.Open(Endpoint{"127.0.0.1", std::to_string(platform::net::testing::FreePort()), SecureMode::Regular, 5, ""}),
            OpenResult::Failed);
  channel.Close();
  EXPECT_THAT(reporter.Log(), ElementsAre("ERROR: Couldn't get address!", "ERROR: Unable to connect!"));
}

// Both opens use the same shared state, and the certificate line is expected only once, before the
// first secure connect message.
TEST_F(ChannelTest, DedicatedPortAcceptsASelfSignedServerAndShowsItsFingerprintOnce) {
  ScriptServer server(
      [](ServerConnection& c) {
        Pop3Greeting(c);
        c.WaitForClose();
      },
      /*tlsFromStart=*/true);
  for (int run = 0; run < 2; ++run) {
    MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
    ASSERT_EQ(channel.Open(EndpointOf(server, SecureMode::DedicatedPort)), OpenResult::Open);
    channel.Close();
  }
  EXPECT_THAT(reporter.Log(), ElementsAre("Server certificate SHA-256 " + server.Certificate().sha256,
                                          "Connected to 127.0.0.1 (secure)", "Connected to 127.0.0.1 (secure)"));
}

// In RegularPort mode the server reads STLS in plain text before starting TLS; the recorded lines
// show the first command arrived plain and the second secure.
TEST_F(ChannelTest, RegularPortModeIsPlainUntilTheSwitch) {
  ScriptServer server([](ServerConnection& c) {
    Pop3Greeting(c);
    if (c.ReadLine() != "STLS") return;
    c.Send("+OK begin TLS\r\n");
    if (!c.StartTls()) return;
    while (auto line = c.ReadLine()) c.Send("+OK " + *line + "\r\n");
  });
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  ASSERT_EQ(channel.Open(EndpointOf(server, SecureMode::RegularPort)), OpenResult::Open);
  ASSERT_TRUE(channel.SendCommand("STLS\r\n"));
  ASSERT_TRUE(channel.ReceiveUntil(kLineEnd, false) && channel.CheckOkReply());
  ASSERT_TRUE(channel.SwitchToTls());
  ASSERT_TRUE(channel.SendCommand("NOOP\r\n"));
  ASSERT_TRUE(channel.ReceiveUntil(kLineEnd, false));
  EXPECT_EQ(channel.Reply(), "+OK NOOP");
  EXPECT_EQ(channel.PeerAddress(), "127.0.0.1");
  auto lines = server.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].secure);
  EXPECT_TRUE(lines[1].secure);
  // In this mode the connect message already says secure, and the certificate line comes only
  // after SwitchToTls.
  EXPECT_THAT(reporter.Log(), ElementsAre("Connected to 127.0.0.1 (secure)",
                                          "Server certificate SHA-256 " + server.Certificate().sha256));
}

// The body is at least three times the initial buffer capacity, so the read must grow the buffer
// several times.
TEST_F(ChannelTest, ALargeReplyGrowsTheBufferAndReportsEveryByte) {
  std::string body;
  for (int i = 0; body.size() < 3 * MailChannel::kInitialCapacity; ++i) body += "line " + std::to_string(i) + "\r\n";
  ScriptServer server([&](ServerConnection& c) {
    Pop3Greeting(c);
    c.ReadLine();
    c.Send("+OK\r\n" + body + ".\r\n");
    c.WaitForClose();
  });
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  ASSERT_EQ(channel.Open(EndpointOf(server)), OpenResult::Open);
  channel.SendCommand("RETR 1\r\n");
  ASSERT_TRUE(channel.ReceiveUntil(kMultiLineEnd, true));
  // The body ends in "\r\n", which belongs to the "\r\n.\r\n" terminator, so Reply is "+OK\r\n"
  // plus the body without its last 2 bytes.
  EXPECT_EQ(channel.Reply(), "+OK\r\n" + body.substr(0, body.size() - 2));
  std::uint64_t reported = 0;
  for (auto [bytes, event] : reporter.ProgressEvents()) {
    EXPECT_EQ(event, progress::kAddBytes);
    reported += bytes;
  }
  // The sum is 5 for "+OK\r\n", the body, and 3 for ".\r\n". Only the RETR reply, read with
  // progress on, is counted; the greeting adds nothing.
  EXPECT_EQ(reported, 5 + body.size() + 3);
}

// The reply never reaches "\r\n.\r\n" before the server ends, so the read must fail with the
// closed-connection message instead of waiting.
TEST_F(ChannelTest, AReplyCutShortByTheServerIsAFailure) {
  ScriptServer server([](ServerConnection& c) {
    Pop3Greeting(c);
    c.ReadLine();
    c.Send("+OK 100 octets\r\nFrom: a@b\r\nSubject: half");  // and the connection drops
  });
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  ASSERT_EQ(channel.Open(EndpointOf(server)), OpenResult::Open);
  channel.SendCommand("RETR 1\r\n");
  EXPECT_FALSE(channel.ReceiveUntil(kMultiLineEnd, true));
  EXPECT_THAT(reporter.Log(), Contains("ERROR: Server closed the connection!"));
}

TEST_F(ChannelTest, AnErrorToAMultiLineCommandIsReadAtOnce) {
  ScriptServer server([](ServerConnection& c) {
    Pop3Greeting(c);
    c.ReadLine();
    c.Send("-ERR no such message\r\n");
    c.WaitForClose();
  });
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  // The long timeout of 60 means the test would hang if the channel kept waiting for "\r\n.\r\n"
  // after the error line.
  ASSERT_EQ(channel.Open(EndpointOf(server, SecureMode::Regular, 60)), OpenResult::Open);
  channel.SendCommand("RETR 9\r\n");
  ASSERT_TRUE(channel.ReceiveUntil(kMultiLineEnd, false));
  EXPECT_FALSE(channel.CheckOkReply());
  EXPECT_THAT(reporter.Log(), ElementsAre("Connected to 127.0.0.1", "ERROR: Server send error data!",
                                          "-ERR no such message"));
}

// The greeting's two lines arrive 50 ms apart. The channel must wait for the line that has a space
// after its code, and Reply keeps the inner "\r\n" and drops the final one.
TEST_F(ChannelTest, SmtpTwoLineGreetingAndReplyChecks) {
  ScriptServer server([](ServerConnection& c) {
    c.Send("220-mail.example first line\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.Send("220 second line\r\n");
    c.ReadLine();
    c.Send("250-hello\r\n250-SIZE 100\r\n250 STARTTLS\r\n");
    c.ReadLine();
    c.Send("550 no such user\r\n");
    c.WaitForClose();
  });
  MailChannel channel(Side::Smtp, shared, reporter, kUtf8);
  ASSERT_EQ(channel.Open(EndpointOf(server)), OpenResult::Open);
  EXPECT_EQ(channel.Reply(), "220-mail.example first line\r\n220 second line");
  EXPECT_TRUE(channel.SendCommand(""));  // nothing to send is no failure on this side
  channel.SendCommand("EHLO me\r\n");
  EXPECT_EQ(channel.ReceiveSmtpReply(), 250);
  channel.LogReplyText();
  channel.SendCommand("RCPT TO:<x@y>\r\n");
  int code = channel.ReceiveSmtpReply();
  // ExpectReplyCode compares the 550 with the wanted 250, fails, and logs the error message
  // followed by the reply text.
  EXPECT_FALSE(channel.ExpectReplyCode(code, 250));
  EXPECT_THAT(reporter.Log(), ElementsAre("SEND - connected to 127.0.0.1", "250-hello\r\n250-SIZE 100\r\n250 STARTTLS",
                                          "ERROR: Server send error data!", "550 no such user"));
}

// The greeting never gets a complete last line before the server closes, so no code is read and
// Open fails.
TEST_F(ChannelTest, SmtpServerThatHangsUpGivesNoCode) {
  ScriptServer server([](ServerConnection& c) { c.Send("220-half a greet"); });
  MailChannel channel(Side::Smtp, shared, reporter, kUtf8);
  EXPECT_EQ(channel.Open(EndpointOf(server)), OpenResult::Failed);
  EXPECT_THAT(reporter.Log(), ElementsAre("ERROR: Server send error data!", "220-half a greet"));
}

TEST_F(ChannelTest, AbortRequestedDuringTheGreetingStopsTheOpen) {
  ScriptServer server([](ServerConnection& c) {
    Pop3Greeting(c);
    c.WaitForClose();
  });
  // The abort flag is set before Open, so the open stops even though the server sends a valid
  // greeting.
  shared.abortRequested = true;
  MailChannel channel(Side::Pop3, shared, reporter, kUtf8);
  EXPECT_EQ(channel.Open(EndpointOf(server)), OpenResult::Failed);
}

TEST_F(ChannelTest, InternetConnectionFollowsTheConnectionManager) {
  auto& device = platform::machine::Machine::Device();
  // The script makes the connection wait twice before it connects, and EnsureInternetConnection
  // must wait through both.
  device.SetSetting("connmgr", "waiting,waiting,connected");
  EXPECT_TRUE(EnsureInternetConnection(shared));
  EXPECT_TRUE(EnsureInternetConnection(shared));  // the kept connection is still there
  // Dropping the kept connection forces a new request, which this time ends in failure.
  shared.connection.reset();
  device.SetSetting("connmgr", "waiting,failed");
  EXPECT_FALSE(EnsureInternetConnection(shared));
}

// Closing the POP3 channel keeps the shared connection while the SMTP worker flag is set, and
// releases it once the flag is clear.
TEST_F(ChannelTest, ClosingReleasesTheConnectionOnlyWhenTheOtherSideIsIdle) {
  platform::machine::Machine::Device().SetSetting("connmgr", "connected");
  MailChannel pop3(Side::Pop3, shared, reporter, kUtf8);
  ASSERT_TRUE(EnsureInternetConnection(shared));
  shared.smtpWorkerRunning = true;
  pop3.Close();
  EXPECT_NE(shared.connection, nullptr);
  shared.smtpWorkerRunning = false;
  pop3.Close();
  EXPECT_EQ(shared.connection, nullptr);
}

// The entry index, the mode, the label text and the default ports must match row by row, for both
// sides.
TEST(SecureModes, EntriesPortsAndStoredValues) {
  struct Case {
    int entry;
    SecureMode mode;
    const char16_t* text;
    const char* pop3Port;
    const char* smtpPort;
  } cases[] = {
      {0, SecureMode::Regular, u"Regular", "110", "25"},
      {1, SecureMode::RegularPort, u"Secure to regular port", "110", "25"},
      {2, SecureMode::DedicatedPort, u"Secure to dedicated port", "995", "465"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecureModeOfEntry(c.entry), c.mode);
    EXPECT_EQ(EntryOfSecureMode(c.mode), c.entry);
    EXPECT_EQ(SecureModeEntryText(c.entry), c.text);
    EXPECT_EQ(DefaultPort(c.mode, Side::Pop3), c.pop3Port);
    EXPECT_EQ(DefaultPort(c.mode, Side::Smtp), c.smtpPort);
  }
  // Stored values are not entry indices: stored value 2 means RegularPort, and an unknown value
  // such as 7 falls back to Regular.
  EXPECT_EQ(SecureModeFromValue(2), SecureMode::RegularPort);
  EXPECT_EQ(SecureModeFromValue(7), SecureMode::Regular);
}

}  // namespace
