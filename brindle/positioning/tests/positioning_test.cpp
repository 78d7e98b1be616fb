// Map links, the data connection's bounded wait, and the link shortener against a service of
// the test's own on loopback: the request byte for byte, the answers it reads and refuses,
// silence and a closed connection.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "brindle/core/exceptions.h"
#include "brindle/core/program.h"
#include "brindle/positioning/positioning.h"
#include "platform/machine/machine.h"
#include "platform/net/testing/test_server.h"
#include "platform/testing/testing.h"
#include "platform/win/win.h"

using namespace BRN::Positioning;
using platform::net::testing::ScriptServer;
using platform::net::testing::ServerConnection;

namespace {

// Only the shortener points at the loopback server. The map hosts stay at their defaults, so
// kPcLink matches the URL sent to it.
Hosts Loopback(const ScriptServer& server) {
  Hosts hosts;
  hosts.shortener = "127.0.0.1:" + server.PortText();
  return hosts;
}

// The answer of a service, or the NetworkException's message.
std::string Outcome(URLShortener& shortener, const std::u16string& url) {
  // Narrows each UTF-16 unit to a char; the links and messages in these tests are ASCII.
  try {
    std::u16string link = shortener.Shorten(url);
    return std::string(link.begin(), link.end());
  } catch (const BRN::NetworkException& e) {
    return "error: " + std::string(e.message.begin(), e.message.end());
  }
}

// The link MapFactory makes for 59.9, 10.75 with the default map host; it is also the URL the
// request test shortens.
const std::u16string kPcLink = u"http://maps.example.org/maps?hl=en&q=59.900000,10.750000&z=12";

TEST(MapFactory, LinksCarryTheFixWithSixDecimalsAndTheirZoom) {
  Hosts hosts;
  MapFactory north(59.9, 10.75, hosts);
  EXPECT_EQ(north.GetPcLink(), kPcLink);
  EXPECT_EQ(north.GetMobileLink(),
            u"http://brindle.example.org/~larkhaven/php/gmmobile.php?lat=59.900000&lon=10.750000&zoom=14");
  // A negative coordinate keeps its sign and is padded to six decimals.
  MapFactory south(-33.856784, -70.5, hosts);
  EXPECT_EQ(south.GetPcLink(), u"http://maps.example.org/maps?hl=en&q=-33.856784,-70.500000&z=12");
}

TEST(MapFactory, TheHostsAreTheDevicesRegistrySettings) {
  Hosts defaults;
  // The first checks expect the test machine's registry to start without these values.
  Hosts read = ReadHosts();
  EXPECT_EQ(read.map, defaults.map);
  EXPECT_EQ(read.shortener, defaults.shortener);
  using namespace platform::win;
  // The port stays in the stored value and reaches the generated link's host unchanged.
  ASSERT_EQ(RegistrySetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brindle", u"MapHost", u"maps.test:8080"), S_OK);
  ASSERT_EQ(RegistrySetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brindle", u"ShortenerHost", u"127.0.0.1:9"), S_OK);
  read = ReadHosts();
  EXPECT_EQ(read.map, "maps.test:8080");
  EXPECT_EQ(read.mobileMap, defaults.mobileMap);
  EXPECT_EQ(read.shortener, "127.0.0.1:9");
  // MapFactory without hosts calls ReadHosts itself, so the registry setting appears in the link.
  EXPECT_EQ(MapFactory(1.5, 2.5).GetPcLink(), u"http://maps.test:8080/maps?hl=en&q=1.500000,2.500000&z=12");
}

TEST(URLShortener, EncodesTheFiveCharactersAndNothingElse) {
  // Each pass encodes one character in turn, first ':' and finally ','; '/' and '.' pass
  // untouched.
  EXPECT_EQ(EncodeForQuery("http://a.b/m?x=1&y=2,3"), "http%3A//a.b/m%3Fx%3D1%26y%3D2%2C3");
  EXPECT_EQ(EncodeForQuery("~/.%41 %3A"), "~/.%41 %3A");  // a % already there stays
  EXPECT_EQ(ShortenRequest("s.example", "u"), "GET http://s.example/?url=u\r\n\r\n");
}

TEST(URLShortener, ReadsTheLinkAfterTheMarkerOnly) {
  struct Case {
    std::string answer;
    std::optional<std::string> link;
  } cases[] = {
      {"<p>notlong URL: <a href=\"http://s.example/x\">x</a>", "http://s.example/x"},
      {"notlong URL:<a href=\"https://s.example/y\">", "https://s.example/y"},
      {"<a href=\"http://s.example/x\">no marker</a>", std::nullopt},
      {"notlong URL: <a href=\"\">empty</a> http://elsewhere\"", std::nullopt},
      {"notlong URL: <a href=\"ftp://s.example/x\">", std::nullopt},
      {"notlong URL: <a href=\"http://s.example/x", std::nullopt},
      {"<a href=\"http://before\">notlong URL: <a href=\"http://after\">", "http://after"},
      {std::string("\0\0notlong URL: <a href=\"http://s.example/z\">", 43), "http://s.example/z"},
      {"", std::nullopt},
  };
  // The cases cover: the marker is required, https is accepted, and an empty href is refused even
  // with an http text later. Other schemes are refused, as is a link with no closing quote.
  // Anchors before the marker are skipped, and leading NULs, kept by the explicit length of 43,
  // are ordinary bytes.
  for (const auto& c : cases) EXPECT_EQ(ParseShortenResponse(c.answer), c.link) << c.answer;
}

TEST(URLShortener, SendsOneRequestLineAndReadsTheServicesPage) {
  ScriptServer server([](ServerConnection& c) {
    // The request arrives as two lines: the GET line and the empty line after it.
    c.ReadLine();
    c.ReadLine();
    // The answer comes in two sends with a NUL before the marker, so the reader must collect until
    // the close and keep the bytes after the NUL.
    c.Send(std::string("HTTP/1.0 200 OK\r\n\r\n<html>") + '\0' + " <b>notlong URL:</b> ");  // a NUL cuts nothing
    c.Send("<a href=\"http://short.example/abc\">http://short.example/abc</a></html>");
    c.Close();
  });
  URLShortener shortener(Loopback(server));
  EXPECT_EQ(Outcome(shortener, kPcLink), "http://short.example/abc");
  // Commands gives the lines the server read. The first must be the request with the port in the
  // host and the five characters encoded.
  std::vector<std::string> lines = server.Commands();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "GET http://127.0.0.1:" + server.PortText() +
                          "/?url=http%3A//maps.example.org/maps%3Fhl%3Den%26q%3D59.900000%2C10.750000%26z%3D12");
  EXPECT_EQ(lines[1], "");
}

TEST(URLShortener, EachFailingStepSaysWhatFailed) {
  struct Case {
    const char* name;
    std::string answer;
    bool close;
    std::string outcome;
  } cases[] = {
      {"no marker", "<a href=\"http://short.example/abc\">", true, "error: Could not parse the shorten service output"},
      {"https", "notlong URL: <a href=\"https://short.example/s\">", true, "https://short.example/s"},
      {"empty link", "notlong URL: <a href=\"\">", true, "error: Could not parse the shorten service output"},
      {"closed at once", "", true, "error: Could not parse the shorten service output"},
  };
  for (const auto& c : cases) {
    ScriptServer server([&c](ServerConnection& connection) {
      connection.ReadLine();
      // With an empty answer the server closes without sending. The shortener then parses an empty
      // answer and reports a parse error, not a timeout.
      if (!c.answer.empty()) connection.Send(c.answer);
      connection.Close();
    });
    URLShortener shortener(Loopback(server));
    EXPECT_EQ(Outcome(shortener, u"http://x.example/"), c.outcome) << c.name;
  }
  // Nothing listens on the port any more.
  int port = platform::net::testing::FreePort();
  Hosts nobody;
  nobody.shortener = "127.0.0.1:" + std::to_string(port);
  URLShortener refused(nobody);
  EXPECT_EQ(Outcome(refused, u"http://x.example/"), "error: Could not connect");
  // A name under .invalid never resolves, so the lookup step fails.
  nobody.shortener = "no-such-host.invalid";
  URLShortener unknown(nobody);
  EXPECT_EQ(Outcome(unknown, u"http://x.example/"), "error: Could not get address of server");
}

TEST(URLShortener, SilenceForTenSecondsIsATimeout) {
  ScriptServer server([](ServerConnection& c) {
    c.ReadLine();
    // The server neither answers nor closes, so the 10-second wait for the first byte runs out.
    c.WaitForClose();
  });
  URLShortener shortener(Loopback(server));
  EXPECT_EQ(Outcome(shortener, u"http://x.example/"), "error: Timeout while waiting for server response");
}

TEST(URLShortener, AnEndlessAnswerIsCutAtItsLimit) {
  ScriptServer server([](ServerConnection& c) {
    c.ReadLine();
    // Twenty blocks of 64 KiB are 1,310,720 bytes, more than the 1,048,576-byte cap. The send loop
    // also stops at the first failed send, for example once the client has closed.
    std::string block(64 * 1024, 'x');
    for (int i = 0; i < 20 && c.Send(block); ++i) {
    }
    c.Close();
  });
  URLShortener shortener(Loopback(server));
  // The kept megabyte of 'x' holds no marker, so the cap ends the read with a parse error.
  EXPECT_EQ(Outcome(shortener, u"http://x.example/"), "error: Could not parse the shorten service output");
}

TEST(ConnectionManager, TheWaitEndsWithTheConnectionOrAtItsLimit) {
  struct Case {
    const char* setting;
    bool connected;
  } cases[] = {
      {"waiting,waiting,connected", true},
      {"connected", true},
      {"waiting,failed", false},
      {"waiting", false},  // never comes: the limit ends the wait
  };
  for (const auto& c : cases) {
    // The machine's "connmgr" setting scripts the statuses the connection reports in turn.
    // "waiting" alone never changes, so only the 300 ms limit ends that wait.
    platform::machine::Machine::Device().SetSetting("connmgr", c.setting);
    ConnectionManager manager;
    // Without Connect there is no connection, so the wait returns false at once.
    EXPECT_FALSE(manager.WaitUntilConnected(std::chrono::milliseconds(300))) << "before Connect";
    manager.Connect();
    // A connection is held right after Connect, even in the cases that never connect.
    EXPECT_TRUE(manager.IsHeld());
    EXPECT_EQ(manager.WaitUntilConnected(std::chrono::milliseconds(300)), c.connected) << c.setting;
    manager.Disconnect();
    EXPECT_FALSE(manager.IsHeld());
  }
}

}  // namespace
