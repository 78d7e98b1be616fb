/*
 * Tests platform::net sockets against a scriptable loopback server and the latency proxy. The
 * tests cover name resolution, the startup counter, plain exchanges, timeouts and peer hang-ups,
 * TLS from the first byte and after a switch command, certificate policies, refused connections
 * and the fingerprint format. Each test builds its own server, whose thread runs the script while
 * the test drives the client Socket. Because the server records each line before answering, a test
 * that has seen a reply can read the record without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/net/net.h"
#include "platform/net/testing/delay_proxy.h"
#include "platform/net/testing/test_server.h"

namespace {

using namespace std::chrono_literals;
using platform::net::IoStatus;
using platform::net::Socket;
using platform::net::TlsMode;
using platform::net::testing::DelayProxy;
using platform::net::testing::ScriptServer;
using platform::net::testing::ServerConnection;

// Reads until `count` bytes arrived or the connection ends.
std::string ReceiveText(Socket& socket, std::size_t count) {
  std::string out;
  char buffer[256];
  // Stops at the first status other than Ok (a timeout, a close or an error), so a short reply
  // shows up as a failed comparison rather than a hang. It can return more than count when one
  // buffer carries extra bytes.
  while (out.size() < count) {
    auto r = socket.Receive(buffer, sizeof buffer, 5s);
    if (r.status != IoStatus::Ok) break;
    out.append(buffer, r.bytes);
  }
  return out;
}

bool ConnectTo(Socket& socket, const ScriptServer& server, TlsMode mode,
               platform::net::CertificatePolicy policy = nullptr) {
  auto addresses = platform::net::Resolve("127.0.0.1", server.PortText());
  // Uses the first resolved address for both Create and Connect.
  if (!addresses || !socket.Create(addresses->front())) return false;
  // Set before Connect, so a FromFirstByte handshake happens inside Connect; "localhost" matches
  // the name in the test certificate.
  socket.SetTls(mode, "localhost", std::move(policy));
  return socket.Connect(addresses->front(), 5s);
}

// Answers every line with "echo: LINE"; "STLS" switches to TLS first.
void EchoScript(ServerConnection& c) {
  c.Send("hello\r\n");
  while (auto line = c.ReadLine()) {
    if (*line == "STLS") {
      // The go-ahead is sent in plain text before the server's handshake begins, so the client can
      // read it before calling StartTls.
      c.Send("+OK go\r\n");
      if (!c.StartTls()) return;
      continue;
    }
    c.Send("echo: " + *line + "\r\n");
  }
}

TEST(NetResolve, NumericAddressAndItsText) {
  auto addresses = platform::net::Resolve("127.0.0.1", "110");
  ASSERT_TRUE(addresses);
  EXPECT_EQ(addresses->front().family, AF_INET);
  EXPECT_EQ(platform::net::NumericHost(addresses->front()), "127.0.0.1");
}

TEST(NetResolve, UnknownNamesAndServicesSayWhy) {
  // One pair fails on the host name and the other on the service name; both must fill in the error
  // text.
  for (auto [host, service] : {std::pair{"no-such-host.invalid", "110"}, std::pair{"127.0.0.1", "no-such-service-x"}}) {
    std::string error;
    EXPECT_FALSE(platform::net::Resolve(host, service, &error)) << host << " " << service;
    EXPECT_FALSE(error.empty());
  }
}

TEST(NetStartup, CountsStartsAndNeverGoesBelowZero) {
  int before = platform::net::StartupCount();
  ASSERT_TRUE(platform::net::Startup());
  ASSERT_TRUE(platform::net::Startup());
  EXPECT_EQ(platform::net::StartupCount(), before + 2);
  platform::net::Cleanup();
  platform::net::Cleanup();
  // After the two starts and two cleanups the count is back to before. These before+1 further
  // calls would take it to -1, so the check proves it stops at 0.
  for (int i = 0; i <= before; ++i) platform::net::Cleanup();
  EXPECT_EQ(platform::net::StartupCount(), 0);
}

TEST(NetSocket, PlainExchange) {
  ScriptServer server(EchoScript);
  Socket socket;
  ASSERT_TRUE(ConnectTo(socket, server, TlsMode::None)) << socket.LastError();
  EXPECT_EQ(ReceiveText(socket, 7), "hello\r\n");
  auto sent = socket.Send("abc\r\n");
  EXPECT_EQ(sent.status, IoStatus::Ok);
  // All 5 bytes of "abc\r\n" must go out in one call.
  EXPECT_EQ(sent.bytes, 5u);
  EXPECT_EQ(ReceiveText(socket, 11), "echo: abc\r\n");
  EXPECT_FALSE(socket.IsSecure());
}

// The latency proxy hands on every byte of both directions unchanged and in order, however it
// is cut into pieces, holds each direction back by its delay, and passes on the end of a stream.
TEST(NetDelayProxy, PassesBothDirectionsUnchangedLateAndEndsWithThePeer) {
  std::string big;
  // Builds about 300000 bytes of numbered lines, enough that the reply crosses the proxy in many
  // pieces.
  for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\r\n";
  ScriptServer server([&](ServerConnection& c) {
    c.Send("hello\r\n");
    auto line = c.ReadLine();
    if (line && *line == "big") c.Send(big);
    line = c.ReadLine();
    if (line) c.Send("echo: " + *line + "\r\n");
    // then the server hangs up
  });
  DelayProxy proxy(server.Port(), 40ms);
  Socket socket;
  auto addresses = platform::net::Resolve("127.0.0.1", proxy.PortText());
  ASSERT_TRUE(addresses && socket.Create(addresses->front()) && socket.Connect(addresses->front(), 5s));
  EXPECT_EQ(ReceiveText(socket, 7), "hello\r\n");
  // A command and the reply to it each cross the proxy once: a lower bound, never a race.
  auto sent = std::chrono::steady_clock::now();
  socket.Send("big\r\n");
  EXPECT_EQ(ReceiveText(socket, big.size()), big);
  // 80 ms is 40 ms for "big" to reach the server plus 40 ms for the reply to come back.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 80ms);
  socket.Send("abc\r\n");
  EXPECT_EQ(ReceiveText(socket, 11), "echo: abc\r\n");
  char buffer[16];
  // After the second reply the script returns and Run closes the socket. The proxy hands that end
  // on, so the client sees Closed rather than a timeout.
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 5s).status, IoStatus::Closed);
  EXPECT_EQ(proxy.Connections(), 1);
  // Only the two lines the script read are on record; the proxy adds none of its own.
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"big", "abc"}));
}

TEST(NetSocket, SilenceTimesOutAndAClosedPeerIsSeen) {
  ScriptServer server([](ServerConnection& c) {
    auto line = c.ReadLine();  // silent until the client speaks, then hangs up
    (void)line;
  });
  Socket socket;
  ASSERT_TRUE(ConnectTo(socket, server, TlsMode::None));
  // The script sends nothing until it gets a line, so 50 ms passes with no data and the wait times
  // out.
  EXPECT_EQ(socket.WaitReadable(50ms), IoStatus::TimedOut);
  char buffer[16];
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 50ms).status, IoStatus::TimedOut);
  socket.Send("bye\r\n");
  // The line ends the script and the server closes the socket, so it becomes readable and the read
  // then reports Closed.
  EXPECT_EQ(socket.WaitReadable(5s), IoStatus::Ok);
  EXPECT_EQ(socket.Receive(buffer, sizeof buffer, 5s).status, IoStatus::Closed);
}

TEST(NetSocket, TlsFromTheFirstByteAcceptsASelfSignedServer) {
  ScriptServer server(EchoScript, /*tlsFromStart=*/true);
  Socket socket;
  std::string seen;
  // The policy is shown the self-signed certificate and accepts it by returning true. The
  // fingerprint it saw must equal the one MakeTestCertificate computed.
  ASSERT_TRUE(ConnectTo(socket, server, TlsMode::FromFirstByte, [&](const platform::net::Certificate& c) {
    seen = c.sha256;
    return true;
  })) << socket.LastError();
  EXPECT_TRUE(socket.IsSecure());
  EXPECT_EQ(seen, server.Certificate().sha256);
  ASSERT_TRUE(socket.PeerCertificate());
  EXPECT_EQ(socket.PeerCertificate()->sha256, server.Certificate().sha256);
  // MakeTestCertificate adds a single CN entry, so the subject reads "/CN=localhost".
  EXPECT_EQ(socket.PeerCertificate()->subject, "/CN=localhost");
  EXPECT_EQ(ReceiveText(socket, 7), "hello\r\n");
  socket.Send("x\r\n");
  EXPECT_EQ(ReceiveText(socket, 9), "echo: x\r\n");
}

TEST(NetSocket, DeferredTlsStartsPlainAndSwitches) {
  ScriptServer server(EchoScript);
  Socket socket;
  ASSERT_TRUE(ConnectTo(socket, server, TlsMode::Deferred));
  EXPECT_FALSE(socket.IsSecure());
  EXPECT_EQ(ReceiveText(socket, 7), "hello\r\n");
  socket.Send("STLS\r\n");
  // All 8 bytes of the go-ahead are read before StartTls, so no plain text is left in the way of
  // the handshake.
  EXPECT_EQ(ReceiveText(socket, 8), "+OK go\r\n");
  ASSERT_TRUE(socket.StartTls(5s)) << socket.LastError();
  EXPECT_TRUE(socket.IsSecure());
  socket.Send("secret\r\n");
  EXPECT_EQ(ReceiveText(socket, 14), "echo: secret\r\n");
  // The server keeps each line before it answers, so both are on record now.
  auto lines = server.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "STLS");
  EXPECT_FALSE(lines[0].secure);
  EXPECT_EQ(lines[1].text, "secret");
  EXPECT_TRUE(lines[1].secure);
}

TEST(NetSocket, RefusedCertificateAndRefusedConnectionFail) {
  {
    ScriptServer server(EchoScript, true);
    Socket socket;
    // A policy that returns false must make Connect fail with an error that mentions the refusal.
    EXPECT_FALSE(ConnectTo(socket, server, TlsMode::FromFirstByte, [](const auto&) { return false; }));
    EXPECT_NE(socket.LastError().find("refused"), std::string::npos) << socket.LastError();
  }
  // FreePort leaves nothing listening on the port it returns, so the connect is refused.
  auto addresses = platform::net::Resolve("127.0.0.1", std::to_string(platform::net::testing::FreePort()));
  ASSERT_TRUE(addresses);
  Socket socket;
  ASSERT_TRUE(socket.Create(addresses->front()));
  EXPECT_FALSE(socket.Connect(addresses->front()));
  EXPECT_NE(socket.LastError().find("connect"), std::string::npos);
}

TEST(NetSocket, TlsHandshakeWithAPlainServerFails) {
  ScriptServer server([](ServerConnection& c) {
    c.Send("+OK plain greeting, not TLS\r\n");
    // The client's TLS hello gets a plain-text line back, so its handshake fails; WaitForClose
    // keeps the server side open until the client gives up.
    c.WaitForClose();
  });
  Socket socket;
  EXPECT_FALSE(ConnectTo(socket, server, TlsMode::FromFirstByte));
  EXPECT_NE(socket.LastError().find("TLS"), std::string::npos) << socket.LastError();
}

TEST(NetFingerprint, KnownDigest) {
  // Checks only the first four bytes of SHA-256("abc"), written as uppercase hex pairs separated
  // by colons.
  EXPECT_EQ(platform::net::Sha256Fingerprint("abc").substr(0, 11), "BA:78:16:BF");
}

}  // namespace
