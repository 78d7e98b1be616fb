/*
 * Reads the three service hosts from the device registry and holds a data connection through the
 * connection manager. It also builds the desktop and mobile map URLs for a fix and gets a short
 * form of a URL from the shortening service over a raw socket. Shorten percent-encodes the URL,
 * sends one GET line to the shortener host and collects the answer until the peer closes or the
 * size cap is reached. It then cuts the link out with ParseShortenResponse. Every failure inside
 * Shorten is thrown as NetworkException, with a message naming the failing step.
 */
#include "brindle/positioning/positioning.h"

#include <cstdio>
#include <thread>

#include "brindle/core/exceptions.h"
#include "brindle/core/log.h"
#include "platform/net/net.h"
#include "platform/text/text.h"
#include "platform/win/win.h"

namespace BRN::Positioning {

using namespace platform::win;
namespace connmgr = platform::connmgr;

namespace {

// Applies to the first byte and to each later Receive. Silence at the first wait throws a timeout;
// silence at a later one only ends the read.
constexpr std::chrono::seconds kAnswerWait{10};

// Reads one string value under HKLM\SOFTWARE\Brindle. A failed read or an empty value gives the
// fallback, so a blanked setting brings the default back.
std::string Setting(const char16_t* name, const std::string& fallback) {
  char16_t buffer[256] = {};
  if (RegistryGetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brindle", name, buffer, 256) != S_OK || !buffer[0]) {
    return fallback;
  }
  return platform::text::WideToUtf8(buffer);
}

// "host" or "host:port".
std::pair<std::string, std::string> HostAndPort(const std::string& host) {
  // Splits at the last colon, so "short.example.org:8080" gives ("short.example.org", "8080"),
  // while a bare host gets port "80".
  std::size_t colon = host.rfind(':');
  if (colon == std::string::npos) return {host, "80"};
  return {host.substr(0, colon), host.substr(colon + 1)};
}

// Zero-extends each byte to one UTF-16 unit. ASCII passes through unchanged, and a byte above 0x7F
// becomes the character with that code rather than part of a UTF-8 sequence.
std::u16string Widen(const std::string& bytes) {
  std::u16string wide;
  for (char c : bytes) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return wide;
}

// Every Shorten failure goes through here, so a caller catches one exception type and learns the
// step from its message.
[[noreturn]] void Fail(const char16_t* message) { throw NetworkException(message); }

}  // namespace

// Each host falls back on its own, so setting only MapHost leaves the other two at their defaults.
Hosts ReadHosts() {
  Hosts defaults;
  Hosts hosts;
  hosts.map = Setting(u"MapHost", defaults.map);
  hosts.mobileMap = Setting(u"MobileMapHost", defaults.mobileMap);
  hosts.shortener = Setting(u"ShortenerHost", defaults.shortener);
  return hosts;
}

// --- ConnectionManager ---

ConnectionManager::~ConnectionManager() { Disconnect(); }

void ConnectionManager::Connect() {
  // Releasing first means a repeated Connect never holds two connections.
  Disconnect();
  connmgr::ConnectionInfo info;
  info.size = 64;
  info.params = connmgr::CONNMGR_PARAM_GUIDDESTNET;
  info.priority = connmgr::CONNMGR_PRIORITY_USERINTERACTIVE;
  // The destination is the network the connection manager maps the mobile map host's URL to, or
  // the general internet network when it maps none. The hosts are read fresh on each call.
  info.destination = connmgr::MapUrl("http://" + ReadHosts().mobileMap + "/").value_or(connmgr::InternetNetwork());
  connection = connmgr::EstablishConnection(info);
}

bool ConnectionManager::WaitUntilConnected(std::chrono::milliseconds limit) {
  if (!connection) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  // The limit is checked only between Wait calls, so the whole wait can exceed it by the length of
  // one Wait.
  while (connection->Status() == connmgr::CONNMGR_STATUS_WAITINGCONNECTION) {
    if (std::chrono::steady_clock::now() >= end) {
      Log("The data connection did not come within the time limit");
      return false;
    }
    connection->Wait();
  }
  return connection->Status() == connmgr::CONNMGR_STATUS_CONNECTED;
}

void ConnectionManager::Disconnect() {
  if (!connection) return;
  connection->Release(0);
  connection.reset();
}

// --- MapFactory ---

MapFactory::MapFactory(double latitude, double longitude, Hosts hosts)
    : latitude(latitude), longitude(longitude), hosts(std::move(hosts)) {}

MapFactory::~MapFactory() = default;

std::u16string MapFactory::GetPcLink() const {
  char query[128];
  // %f prints six decimals, so 59.9, 10.75 gives q=59.900000,10.750000; a negative value keeps its
  // minus sign.
  std::snprintf(query, sizeof query, "/maps?hl=en&q=%f,%f&z=%i", latitude, longitude, 12);
  return Widen("http://" + hosts.map + query);
}

std::u16string MapFactory::GetMobileLink() const {
  char query[128];
  std::snprintf(query, sizeof query, "/~larkhaven/php/gmmobile.php?lat=%f&lon=%f&zoom=%i", latitude, longitude, 14);
  return Widen("http://" + hosts.mobileMap + query);
}

// --- URLShortener ---

std::string EncodeForQuery(std::string url) {
  // Each character gets its own pass over the whole string. '%', '/', '.' and spaces are left as
  // they are, so an existing "%3A" passes unchanged.
  const std::pair<char, const char*> kinds[] = {{':', "%3A"}, {'?', "%3F"}, {'=', "%3D"}, {'&', "%26"}, {',', "%2C"}};
  for (const auto& [c, code] : kinds) {
    std::string out;
    for (char u : url) {
      if (u == c) {
        out += code;
      } else {
        out += u;
      }
    }
    url = std::move(out);
  }
  return url;
}

std::string ShortenRequest(std::string_view host, std::string_view encodedUrl) {
  // The host is the shortener setting as it stands, ":port" included. The request line carries no
  // HTTP version and is followed directly by the blank line.
  return "GET http://" + std::string(host) + "/?url=" + std::string(encodedUrl) + "\r\n\r\n";
}

std::optional<std::string> ParseShortenResponse(std::string_view response) {
  constexpr std::string_view kMarker = "notlong URL:";
  constexpr std::string_view kAnchor = "<a href=\"";
  std::size_t a = response.find(kMarker);
  if (a == std::string_view::npos) return std::nullopt;
  std::size_t b = response.find(kAnchor, a);
  if (b == std::string_view::npos) return std::nullopt;
  std::size_t c = b + kAnchor.size();
  // The link ends at the next double quote. With no closing quote the answer is refused, so a
  // cut-off answer yields nothing.
  std::size_t d = response.find('"', c);
  if (d == std::string_view::npos) return std::nullopt;
  std::string_view link = response.substr(c, d - c);
  if (link.rfind("http", 0) != 0) return std::nullopt;  // also refuses an empty value
  return std::string(link);
}

URLShortener::URLShortener(Hosts hosts) : hosts(std::move(hosts)) {}
URLShortener::~URLShortener() = default;

std::u16string URLShortener::Shorten(const std::u16string& url) {
  Log("Shortening...");
  std::string narrow;
  // Keeps the low byte of each unit. The ASCII links built by MapFactory pass through unchanged;
  // any other unit loses its high byte.
  for (char16_t c : url) narrow.push_back(static_cast<char>(c & 0xFF));
  // Only the host and port go to the resolver; the request line below uses the whole setting.
  const auto [host, port] = HostAndPort(hosts.shortener);
  const std::string request = ShortenRequest(hosts.shortener, EncodeForQuery(narrow));

  Log("Init'ing winsocket");
  // Paired with the Cleanup guard below, which runs on every exit from Shorten, each throw
  // included.
  if (!platform::net::Startup()) Fail(u"Could not start winsocket stuff");
  struct Cleanup {
    ~Cleanup() { platform::net::Cleanup(); }
  } cleanup;
  Log("Querying DNS");
  auto addresses = platform::net::Resolve(host, port);
  // An empty address list counts as a failed lookup, and only the first address is ever tried.
  if (!addresses || addresses->empty()) Fail(u"Could not get address of server");
  Log("Creating socket");
  platform::net::Socket socket;
  if (!socket.Create(addresses->front())) Fail(u"Could not create socket");
  Log("Connecting to shorturl service");
  if (!socket.Connect(addresses->front())) Fail(u"Could not connect");
  Log("Sending query string");
  platform::net::IoResult sent = socket.Send(request);
  // A short send counts as failure; the rest of the request is not sent.
  if (sent.status != platform::net::IoStatus::Ok || sent.bytes != request.size()) {
    Fail(u"Could not write the entire querystring");
  }
  Log("Selecting response");
  if (socket.WaitReadable(kAnswerWait) != platform::net::IoStatus::Ok) {
    Fail(u"Timeout while waiting for server response");
  }
  Log("Receiving response");
  // The bytes as they come (a NUL is a byte like any other), at most kMaxShortenResponse
  // kept; every further wait is bounded like the first.
  std::string response;
  char buffer[4096];
  for (;;) {
    platform::net::IoResult got = socket.Receive(buffer, sizeof buffer, kAnswerWait);
    // An error, a timeout or a zero-byte read (the peer closed) ends the loop, and whatever
    // arrived so far is still parsed.
    if (got.status != platform::net::IoStatus::Ok || got.bytes == 0) break;
    // Trims each chunk to what still fits under the cap. For example, with 1000 bytes of room left
    // and 4096 received, 1000 are kept and the next check stops reading.
    std::size_t keep = std::min(got.bytes, kMaxShortenResponse - response.size());
    response.append(buffer, keep);
    if (response.size() == kMaxShortenResponse) break;
  }
  Log("Freeing and cleaning up connection stuff");
  // Closed before parsing, since the answer is already complete in memory.
  socket.Close();

  Log("Parsing response");
  std::optional<std::string> link = ParseShortenResponse(response);
  if (!link) {
    // The whole raw answer, up to the cap, goes to the log.
    Log("PARSE ERROR! " + response);
    Fail(u"Could not parse the shorten service output");
  }
  Log("Short URL: " + *link);
  Log("Widening result");
  std::u16string wide = Widen(*link);
  Log("Looks like we're done shortening!");
  return wide;
}

}  // namespace BRN::Positioning
