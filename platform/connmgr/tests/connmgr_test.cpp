/*
 * Checks the connection manager from the outside: URL mapping, walking status scripts through
 * Wait, parse errors, host mode, and the device setting together with Release. The expected
 * numbers are the header's status constants, such as 0x10 connected, 0x40 waiting and 0x21 failed.
 */
#include <gtest/gtest.h>

#include "platform/connmgr/connmgr.h"
#include "platform/machine/machine.h"

namespace {

using namespace platform::connmgr;

ConnectionInfo InternetRequest() {
  ConnectionInfo info;
  info.params = CONNMGR_PARAM_GUIDDESTNET;
  info.priority = CONNMGR_PRIORITY_USERINTERACTIVE;
  // MapUrl gives a value for this URL, as the first test shows, so the dereference always finds
  // one.
  info.destination = *MapUrl("http://www.example.com/");
  return info;
}

// The statuses a connection reports: first, then after each of `waits` waits.
std::vector<std::uint32_t> Walk(Connection& c, int waits) {
  std::vector<std::uint32_t> seen{c.Status()};
  for (int i = 0; i < waits; ++i) {
    c.Wait();
    seen.push_back(c.Status());
  }
  return seen;
}

TEST(ConnMgr, MapUrlGivesTheInternetForAddressesOnly) {
  EXPECT_EQ(MapUrl("http://www.example.com/"), InternetNetwork());
  EXPECT_EQ(MapUrl("https://x"), InternetNetwork());
  EXPECT_FALSE(MapUrl("www.example.com"));
  EXPECT_FALSE(MapUrl("http://"));
  EXPECT_FALSE(MapUrl(""));
}

// Each row walks three waits. After the last status is reached it repeats, and "waiting,bogus"
// shows that one bad name turns the whole script into a single failure.
TEST(ConnMgr, ScriptsOfStatuses) {
  struct Case {
    const char* setting;
    std::vector<std::uint32_t> seen;  // first status, then after three waits
  } cases[] = {
      {"connected", {0x10, 0x10, 0x10, 0x10}},
      {"waiting,waiting,connected", {0x40, 0x40, 0x10, 0x10}},
      {" waiting , failed ", {0x40, 0x21, 0x21, 0x21}},
      {"nopath", {0x24, 0x24, 0x24, 0x24}},
      {"0x40,canceled", {0x40, 0x22, 0x22, 0x22}},
      {"waiting,bogus", {0x21, 0x21, 0x21, 0x21}},  // an unreadable setting fails, never connects
  };
  for (const auto& c : cases) {
    auto connection = EstablishConnection(InternetRequest(), c.setting);
    EXPECT_EQ(Walk(*connection, 3), c.seen) << c.setting;
  }
}

TEST(ConnMgr, ParseSaysWhatIsWrong) {
  std::string error;
  // The two empty pieces after the commas are unknown names, so the parse fails and says why.
  EXPECT_FALSE(ParseStatusScript("connected,,", &error));
  EXPECT_NE(error.find("unknown status"), std::string::npos);
  error.clear();
  // "host" gives nothing without an error, which is how EstablishConnection knows to ask the host.
  EXPECT_FALSE(ParseStatusScript("host", &error));
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(ParseStatusScript("waiting,connected"), (std::vector<std::uint32_t>{0x40, 0x10}));
}

TEST(ConnMgr, HostModeFollowsTheHostsNetwork) {
  auto connection = EstablishConnection(InternetRequest(), "host");
  // The answer depends on the machine running the test, so it is compared with HostIsConnected
  // rather than a fixed status.
  EXPECT_EQ(connection->Status(), HostIsConnected() ? CONNMGR_STATUS_CONNECTED : CONNMGR_STATUS_NOPATHTODESTINATION);
}

TEST(ConnMgr, TheDeviceSettingDecidesAndReleaseDisconnects) {
  // This writes the device setting, which EstablishConnection without a setting argument reads.
  platform::machine::Machine::Device().SetSetting("connmgr", "waiting,connected");
  auto connection = EstablishConnection(InternetRequest());
  EXPECT_EQ(Walk(*connection, 1), (std::vector<std::uint32_t>{0x40, 0x10}));
  connection->Release(0);
  EXPECT_EQ(connection->Status(), CONNMGR_STATUS_DISCONNECTED);
}

}  // namespace
