#pragma once
// The device's connection manager: a program asks it for a data connection to a destination
// network, waits until the connection is there, and releases it when done.
//
// On this host the answer comes from the host's network state: a connection is there when
// some interface other than loopback is up with an address. For tests, the device machine's
// setting "connmgr" replaces that answer with a script of statuses (see EstablishConnection).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::connmgr {

// Connection statuses with the system's numbers.
inline constexpr std::uint32_t CONNMGR_STATUS_UNKNOWN = 0x00;
inline constexpr std::uint32_t CONNMGR_STATUS_CONNECTED = 0x10;
inline constexpr std::uint32_t CONNMGR_STATUS_DISCONNECTED = 0x20;
inline constexpr std::uint32_t CONNMGR_STATUS_CONNECTIONFAILED = 0x21;
inline constexpr std::uint32_t CONNMGR_STATUS_CONNECTIONCANCELED = 0x22;
inline constexpr std::uint32_t CONNMGR_STATUS_NOPATHTODESTINATION = 0x24;
inline constexpr std::uint32_t CONNMGR_STATUS_WAITINGCONNECTION = 0x40;

// Connection request fields.
inline constexpr std::uint32_t CONNMGR_PARAM_GUIDDESTNET = 0x1;
inline constexpr std::uint32_t CONNMGR_PRIORITY_USERINTERACTIVE = 0x8000;

struct Guid {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const Guid&) const = default;
};

// The internet destination network, {436EF144-B4FB-4863-A041-8F905A62C572}.
Guid InternetNetwork();

// The destination network that serves a URL: the internet for any "scheme://host..." address,
// nothing for text that is not such an address.
std::optional<Guid> MapUrl(std::string_view url);

struct ConnectionInfo {
  std::uint32_t size = 64;
  std::uint32_t params = 0;
  std::uint32_t flags = 0;
  std::uint32_t priority = 0;
  bool exclusive = false;
  bool disabled = false;
  Guid destination;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // The status now.
  virtual std::uint32_t Status() = 0;
  // Waits until the status may have changed (the system's wait on the connection handle).
  // A connection that is not waiting returns at once; one that stays waiting returns after a
  // short pause, so callers can look at their own abort flags.
  virtual void Wait() = 0;
  // Gives the connection back; afterwards the status is CONNMGR_STATUS_DISCONNECTED.
  // `cacheSeconds` is how long the system may keep it for another program (0: not at all).
  virtual void Release(std::uint32_t cacheSeconds) = 0;
};

// Asks for a connection to the request's destination network. The device machine's setting
// "connmgr" decides the answer:
//   missing, empty or "host"   the host's network state (connected or no path)
//   a list such as "waiting,waiting,connected" or "waiting,failed"
//                              the statuses the connection goes through: the first right
//                              away, each Wait moves to the next, the last one stays. Names:
//                              connected, waiting, failed, canceled, nopath, disconnected,
//                              or a number ("0x21").
std::unique_ptr<Connection> EstablishConnection(const ConnectionInfo& info);
// The same with the setting given.
std::unique_ptr<Connection> EstablishConnection(const ConnectionInfo& info, std::string_view setting);

// The statuses a setting stands for; nothing for "host" (or empty), and nothing with `error`
// set for a setting that cannot be read.
std::optional<std::vector<std::uint32_t>> ParseStatusScript(std::string_view setting, std::string* error = nullptr);

// Whether the host has a network interface other than loopback up with an address.
bool HostIsConnected();

}  // namespace platform::connmgr
