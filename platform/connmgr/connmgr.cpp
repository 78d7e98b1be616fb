/*
 * Implements the connection manager on a host by turning a setting into a list of statuses.
 * EstablishConnection reads the device's "connmgr" setting, and ParseStatusScript turns a readable
 * setting into statuses. A missing or "host" setting becomes the host's network state, and an
 * unreadable one becomes a single failure. ScriptedConnection then steps through the list: Status
 * shows the current entry, each Wait moves one entry on until the last one, and Release makes
 * every later Status read disconnected.
 */
#include "platform/connmgr/connmgr.h"

#include <chrono>
#include <cstdlib>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <sys/socket.h>
#include <thread>

#include "platform/machine/machine.h"

namespace platform::connmgr {

namespace {

// The pause taken by Wait when the last status is still "waiting", so callers looping on Wait do
// not spin.
constexpr auto kWaitingPause = std::chrono::milliseconds(100);

// Only spaces and tabs are trimmed, so " waiting , failed " splits into clean names.
std::string Trim(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

// Known names come first; otherwise strtoul with base 0 reads "0x21" as hex and plain digits as
// decimal. The empty check is needed because strtoul on "" would stop at the terminator and give 0
// as if it were valid.
std::optional<std::uint32_t> StatusByName(const std::string& name) {
  if (name == "connected") return CONNMGR_STATUS_CONNECTED;
  if (name == "waiting") return CONNMGR_STATUS_WAITINGCONNECTION;
  if (name == "failed") return CONNMGR_STATUS_CONNECTIONFAILED;
  if (name == "canceled") return CONNMGR_STATUS_CONNECTIONCANCELED;
  if (name == "nopath") return CONNMGR_STATUS_NOPATHTODESTINATION;
  if (name == "disconnected") return CONNMGR_STATUS_DISCONNECTED;
  if (name.empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long number = std::strtoul(name.c_str(), &end, 0);
  if (*end != '\0' || number > 0xffffffffUL) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

// A connection whose statuses come from a list (or the host's state, a list of one).
class ScriptedConnection : public Connection {
 public:
  // Status indexes the list directly, so it must not be empty; both ParseStatusScript and the
  // fallback in EstablishConnection always give at least one entry.
  explicit ScriptedConnection(std::vector<std::uint32_t> statuses) : statuses_(std::move(statuses)) {}

  std::uint32_t Status() override {
    std::lock_guard lock(mutex_);
    return released_ ? CONNMGR_STATUS_DISCONNECTED : statuses_[index_];
  }

  // For "waiting,waiting,connected", Status reads 0x40, then 0x40 after one Wait, then 0x10 after
  // the second, and each further Wait stays on 0x10 without pausing.
  void Wait() override {
    bool stays;
    {
      std::lock_guard lock(mutex_);
      if (released_) return;
      stays = index_ + 1 >= statuses_.size();
      if (!stays) ++index_;
    }
    // The sleep happens after the lock is dropped, so Status and Release are not blocked during
    // the pause.
    if (stays && statuses_.back() == CONNMGR_STATUS_WAITINGCONNECTION) std::this_thread::sleep_for(kWaitingPause);
  }

  // The cache time is ignored. Once released, Status reads disconnected and Wait returns at once.
  void Release(std::uint32_t) override {
    std::lock_guard lock(mutex_);
    released_ = true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint32_t> statuses_;
  std::size_t index_ = 0;
  bool released_ = false;
};

}  // namespace

Guid InternetNetwork() {
  return Guid{{0x44, 0xF1, 0x6E, 0x43, 0xFB, 0xB4, 0x63, 0x48, 0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};
}

std::optional<Guid> MapUrl(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0 || scheme + 3 >= url.size()) return std::nullopt;
  return InternetNetwork();
}

// Empty or "host" returns nothing and leaves `error` untouched, which tells it apart from a bad
// setting. Each comma-separated piece is trimmed, and an empty piece fails because StatusByName
// refuses "".
std::optional<std::vector<std::uint32_t>> ParseStatusScript(std::string_view setting, std::string* error) {
  std::string whole = Trim(setting);
  if (whole.empty() || whole == "host") return std::nullopt;
  std::vector<std::uint32_t> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = whole.find(',', start);
    std::string name = Trim(std::string_view(whole).substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    auto status = StatusByName(name);
    if (!status) {
      if (error) *error = "connmgr: unknown status \"" + name + "\"";
      return std::nullopt;
    }
    out.push_back(*status);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Counts as connected on the first interface that is up, running, not loopback and has an IPv4 or
// IPv6 address; if getifaddrs itself fails, the answer is false.
bool HostIsConnected() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool connected = false;
  for (ifaddrs* a = list; a && !connected; a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
    int family = a->ifa_addr->sa_family;
    connected = family == AF_INET || family == AF_INET6;
  }
  freeifaddrs(list);
  return connected;
}

std::unique_ptr<Connection> EstablishConnection(const ConnectionInfo&, std::string_view setting) {
  std::string error;
  auto statuses = ParseStatusScript(setting, &error);
  // A set error means the setting could not be read, and the request becomes a single "failed";
  // only an empty or "host" setting falls back to the host's state.
  if (!statuses) {
    // An unreadable setting is a failed request, never a silent "connected".
    std::uint32_t status = !error.empty() ? CONNMGR_STATUS_CONNECTIONFAILED
                           : HostIsConnected() ? CONNMGR_STATUS_CONNECTED
                                               : CONNMGR_STATUS_NOPATHTODESTINATION;
    statuses = std::vector<std::uint32_t>{status};
  }
  return std::make_unique<ScriptedConnection>(std::move(*statuses));
}

// Reads the device setting anew on each request, so a test can change the script between requests.
std::unique_ptr<Connection> EstablishConnection(const ConnectionInfo& info) {
  return EstablishConnection(info, machine::Machine::Device().Setting("connmgr"));
}

}  // namespace platform::connmgr
