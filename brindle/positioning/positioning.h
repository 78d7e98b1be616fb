#pragma once
// What the send-position dialog needs around a fix: the data connection, the two map links
// and their shortening by the link-shortening service.
//
// The three hosts are device-registry settings of the program (HKLM\SOFTWARE\Brindle, string
// values "MapHost", "MobileMapHost", "ShortenerHost"); a value may carry ":port". Without
// them the defaults below are used.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/connmgr/connmgr.h"

namespace BRN::Positioning {

struct Hosts {
  std::string map = "maps.example.org";
  std::string mobileMap = "brindle.example.org";
  std::string shortener = "short.example.org";
};
// The hosts as the device's registry sets them, each falling back to its default.
Hosts ReadHosts();

class ConnectionManager {
 public:
  virtual ~ConnectionManager();
  // Releases a held connection, then asks for one to the network that serves the mobile map
  // host, without waiting for it.
  void Connect();
  // Waits while the connection is being made, at most `limit` (the request itself has none);
  // false when it is not connected afterwards. Any other status ends the wait.
  bool WaitUntilConnected(std::chrono::milliseconds limit = std::chrono::seconds(30));
  void Disconnect();
  bool IsHeld() const { return connection != nullptr; }

 private:
  std::unique_ptr<platform::connmgr::Connection> connection;
};

class MapFactory {
 public:
  MapFactory(double latitude, double longitude, Hosts hosts = ReadHosts());
  virtual ~MapFactory();
  // http://MAP/maps?hl=en&q=%f,%f&z=12
  std::u16string GetPcLink() const;
  // http://MOBILE/~larkhaven/php/gmmobile.php?lat=%f&lon=%f&zoom=14
  std::u16string GetMobileLink() const;

 private:
  double latitude;
  double longitude;
  Hosts hosts;
};

// ":" "?" "=" "&" "," percent-encoded, one kind after the other; nothing else.
std::string EncodeForQuery(std::string url);
// "GET http://HOST/?url=ENCODED\r\n\r\n"
std::string ShortenRequest(std::string_view host, std::string_view encodedUrl);
// The short link of a service's answer: after "notlong URL:", the value of the first
// `<a href="...">` that follows; only a non-empty value that begins with "http". Nothing
// when the answer has no such link.
std::optional<std::string> ParseShortenResponse(std::string_view response);

// At most this much of an answer is kept.
inline constexpr std::size_t kMaxShortenResponse = 1 << 20;

class URLShortener {
 public:
  explicit URLShortener(Hosts hosts = ReadHosts());
  virtual ~URLShortener();
  // The short link of a URL; NetworkException with the failing step's message otherwise.
  // Blocks: the name lookup and connect, 10 seconds for the first byte, then the answer
  // until the service closes the connection.
  virtual std::u16string Shorten(const std::u16string& url);

 private:
  Hosts hosts;
};

}  // namespace BRN::Positioning
