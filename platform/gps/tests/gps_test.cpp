// The GPS on a gpsd of the test's own: positions and the device state through the two
// events, the records' sizes, no device and no gpsd at all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/gps/gps.h"
#include "platform/gps/testing/gpsd_runner.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/win/sync.h"

namespace {

using namespace platform::gps;
using platform::gps::testing::Fix;
using platform::gps::testing::Gpsd;
namespace win = platform::win;

// Each event is an auto-reset event that starts unsignalled. The constructor points the device
// machine's "gpsd" setting at the given address before GPSOpenDevice, so the device connects to
// that server. The destructor closes the device only when `device` is set, so a test that closes
// it itself clears `device` first.
struct Opened {
  win::HANDLE position = win::CreateEventW(nullptr, win::FALSE, win::FALSE, nullptr);
  win::HANDLE state = win::CreateEventW(nullptr, win::FALSE, win::FALSE, nullptr);
  win::HANDLE device = nullptr;
  explicit Opened(const std::string& gpsd) {
    platform::machine::Machine::Device().SetSetting("gpsd", gpsd);
    device = GPSOpenDevice(position, state, nullptr, 0);
  }
  ~Opened() {
    if (device) GPSCloseDevice(device);
    win::CloseHandle(position);
    win::CloseHandle(state);
  }
  // The next position with a fix (bounded: 20 seconds of reports).
  std::optional<GPS_POSITION> NextFix() {
    // 200 waits of 100 ms give the 20-second bound. A timeout just goes round again. A signalled
    // event leads to a read, and reports without satellites or with a zero latitude are skipped as
    // cycles without a fix.
    for (int i = 0; i < 200; ++i) {
      if (win::WaitForSingleObject(position, 100) != win::WAIT_OBJECT_0) continue;
      GPS_POSITION p;
      if (GPSGetPosition(device, &p, 3000, 0) == 0 && p.dwSatelliteCount > 0 && p.dblLatitude != 0.0) return p;
    }
    return std::nullopt;
  }
};

// Writes the generated NMEA text into a fresh temporary folder and returns the file's path, ready
// for Gpsd::Replaying.
std::filesystem::path Log(const std::vector<Fix>& fixes) {
  std::filesystem::path file = platform::testing::NewTempDir("nmea") / "log.nmea";
  platform::testing::WriteFileBytes(file, platform::gps::testing::NmeaLog(fixes));
  return file;
}

// No server is needed here. Default-built records carry their own dwSize, and the calls must
// return 87 or null for a shrunken size, a changed version, a null handle or a device name.
TEST(Gps, RecordsHaveTheDevicesSizes) {
  GPS_POSITION p;
  GPS_DEVICE d;
  EXPECT_EQ(p.dwSize, 344u);
  EXPECT_EQ(d.dwSize, 216u);
  // Four bytes short of the size checked above.
  p.dwSize = 340;
  EXPECT_EQ(GPSGetPosition(nullptr, &p, 3000, 0), 87u);
  d.dwVersion = 2;
  EXPECT_EQ(GPSGetDeviceState(&d), 87u);
  EXPECT_EQ(GPSCloseDevice(nullptr), 87u);
  EXPECT_EQ(GPSOpenDevice(nullptr, nullptr, u"GPD1:", 0), nullptr);
}

TEST(Gps, AReplayedLogGivesTheDeviceAndItsFixes) {
  // Every fix is the same, so whichever cycle NextFix catches must give these values.
  std::vector<Fix> fixes(30, Fix{59.9, 10.75, 8});
  Gpsd gpsd = Gpsd::Replaying(Log(fixes));
  ASSERT_TRUE(gpsd.Running());
  Opened gps(gpsd.Address());
  ASSERT_NE(gps.device, nullptr);
  // The device state is read only after the state event fires, with up to 20 seconds for gpsd to
  // report.
  ASSERT_EQ(win::WaitForSingleObject(gps.state, 20000), win::WAIT_OBJECT_0);
  GPS_DEVICE state;
  ASSERT_EQ(GPSGetDeviceState(&state), 0u);
  EXPECT_EQ(state.dwDeviceState, SERVICE_STATE_ON);
  auto fix = gps.NextFix();
  ASSERT_TRUE(fix);
  EXPECT_NEAR(fix->dblLatitude, 59.9, 1e-6);
  EXPECT_NEAR(fix->dblLongitude, 10.75, 1e-6);
  EXPECT_EQ(fix->dwSatelliteCount, 8u);
  ASSERT_EQ(GPSGetDeviceState(&state), 0u);
  // The name is checked again after a fix has arrived, when gpsd has named its device.
  EXPECT_NE(state.szGPSFriendlyName[0], u'\0');  // the device gpsd serves
}

TEST(Gps, SouthernAndWesternFixesAreNegative) {
  // NMEA writes hemisphere letters rather than signs, so this checks that south and west come back
  // negative.
  std::vector<Fix> fixes(30, Fix{-33.8568, -70.5, 5});
  Gpsd gpsd = Gpsd::Replaying(Log(fixes));
  Opened gps(gpsd.Address());
  auto fix = gps.NextFix();
  ASSERT_TRUE(fix);
  EXPECT_NEAR(fix->dblLatitude, -33.8568, 1e-6);
  EXPECT_NEAR(fix->dblLongitude, -70.5, 1e-6);
  EXPECT_EQ(fix->dwSatelliteCount, 5u);
}

// A running gpsd with no device still counts as on, but there is no name and no position.
TEST(Gps, AGpsdWithoutDevicesIsADeviceWithoutName) {
  Gpsd gpsd = Gpsd::WithoutDevice();
  ASSERT_TRUE(gpsd.Running());
  Opened gps(gpsd.Address());
  ASSERT_EQ(win::WaitForSingleObject(gps.state, 20000), win::WAIT_OBJECT_0);
  GPS_DEVICE state;
  ASSERT_EQ(GPSGetDeviceState(&state), 0u);
  EXPECT_EQ(state.dwDeviceState, SERVICE_STATE_ON);
  EXPECT_EQ(state.szGPSFriendlyName[0], u'\0');
  GPS_POSITION p;
  EXPECT_EQ(GPSGetPosition(gps.device, &p, 3000, 0), ERROR_NO_DATA);
}

TEST(Gps, WithoutGpsdNothingIsReportedAndCloseStillEnds) {
  // Nothing listens on loopback port 1. Opening still gives a handle, and neither event may fire
  // within 1.5 seconds.
  Opened gps("127.0.0.1:1");
  ASSERT_NE(gps.device, nullptr);
  const win::HANDLE both[2] = {gps.position, gps.state};
  EXPECT_EQ(win::WaitForMultipleObjects(2, both, win::FALSE, 1500), win::WAIT_TIMEOUT);
  GPS_POSITION p;
  EXPECT_EQ(GPSGetPosition(gps.device, &p, 3000, 0), ERROR_NO_DATA);
  EXPECT_EQ(GPSCloseDevice(gps.device), 0u);
  // Cleared so the destructor does not close the device a second time.
  gps.device = nullptr;
}

}  // namespace
