/*
 * Serves the GPS calls from gpsd through libgps. GPSOpenDevice makes a Device, starts a reader
 * thread on it and files it in a global map under a made-up handle value. The reader connects to
 * gpsd and turns each report into either a stored position or the shared device state, then sets
 * the caller's event. GPSGetPosition and GPSCloseDevice find the Device through the map, while the
 * device state is one global record shared by all open devices. Closing removes the handle first,
 * then stops the reader and either joins it or, after 2 seconds, detaches it.
 */
#include "platform/gps/gps.h"

#include <gps.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/win/sync.h"
#include "platform/win/window.h"

namespace platform::gps {

namespace {

// Returned where gps.h promises ERROR_INVALID_PARAMETER.
constexpr DWORD kInvalidParameter = 87;

// Shared by the open call, the reader thread and the later calls. mutex guards havePosition,
// position and received, and stop is atomic so the reader sees a close without a lock. finished
// becomes ready once Read returns, which lets a close wait with a time limit that
// std::thread::join lacks.
struct Device {
  HANDLE positionEvent = nullptr;
  HANDLE stateEvent = nullptr;
  std::string host;
  std::string port;
  std::atomic<bool> stop{false};
  std::thread reader;
  std::future<void> finished;
  std::mutex mutex;
  bool havePosition = false;
  GPS_POSITION position;
  std::chrono::steady_clock::time_point received;
};

// devicesMutex guards devices and nextDevice. Handles start at 0x100 and rise by 4, so a closed
// handle's value is not given out again.
std::mutex devicesMutex;
std::map<std::uintptr_t, std::shared_ptr<Device>> devices;
std::uintptr_t nextDevice = 0x100;

// One state for every device, written by whichever reader last heard from gpsd. Until then it
// keeps the record's defaults, with the service state off.
std::mutex stateMutex;
GPS_DEVICE lastState;

void SetFriendlyName(GPS_DEVICE& state, const char* name) {
  std::u16string wide = text::Utf8ToWide(name);
  // At most 63 UTF-16 units, so the 64-unit array keeps a terminator. The fill clears any longer
  // earlier name.
  std::size_t n = std::min<std::size_t>(wide.size(), 63);
  std::fill(std::begin(state.szGPSFriendlyName), std::end(state.szGPSFriendlyName), u'\0');
  std::copy_n(wide.data(), n, state.szGPSFriendlyName);
}

void ReportDevices(Device& d, const gps_data_t& data, bool list) {
  {
    std::lock_guard lock(stateMutex);
    lastState.dwServiceState = SERVICE_STATE_ON;
    lastState.dwDeviceState = SERVICE_STATE_ON;
    const char* name = "";
    // A device list names its first device. An empty list leaves the name empty, which is how a
    // gpsd without hardware shows up.
    if (list) {
      if (data.devices.ndevices > 0) name = data.devices.list[0].path;
    } else {
      name = data.dev.path;
    }
    SetFriendlyName(lastState, name);
  }
  win::SetEvent(d.stateEvent);
}

void ReportPosition(Device& d, const gps_data_t& data) {
  GPS_POSITION p;
  // Latitude and longitude count only with at least a 2D fix and finite values. Otherwise they
  // stay 0 and unmarked in dwValidFields.
  const bool fix = data.fix.mode >= MODE_2D && std::isfinite(data.fix.latitude) && std::isfinite(data.fix.longitude);
  if (fix) {
    p.dblLatitude = data.fix.latitude;
    p.dblLongitude = data.fix.longitude;
    p.dwValidFields |= GPS_VALID_LATITUDE | GPS_VALID_LONGITUDE;
  }
  // The satellite count is always marked valid. A count that is not positive becomes 0.
  p.dwSatelliteCount = data.satellites_used > 0 ? static_cast<DWORD>(data.satellites_used) : 0;
  p.dwValidFields |= GPS_VALID_SATELLITE_COUNT;
  {
    std::lock_guard lock(d.mutex);
    d.position = p;
    d.havePosition = true;
    d.received = std::chrono::steady_clock::now();
  }
  win::SetEvent(d.positionEvent);
}

// Sleeps in short steps, so a close is seen soon.
void Pause(Device& d, std::chrono::milliseconds total) {
  for (auto slept = std::chrono::milliseconds(0); slept < total && !d.stop; slept += std::chrono::milliseconds(50)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void Read(Device& d) {
  while (!d.stop) {
    auto held = std::make_unique<gps_data_t>();  // large: not on the thread's stack
    gps_data_t& data = *held;
    if (gps_open(d.host.c_str(), d.port.c_str(), &data) != 0) {
      Pause(d, std::chrono::seconds(1));
      continue;
    }
    gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
    while (!d.stop) {
      if (!gps_waiting(&data, 200000)) continue;  // microseconds: a close is seen within 0.2 s
      if (gps_read(&data, nullptr, 0) == -1) break;  // gpsd went away: reach it again
      if (data.set & DEVICELIST_SET) ReportDevices(d, data, true);
      if (data.set & DEVICE_SET) ReportDevices(d, data, false);
      if (data.set & (LATLON_SET | MODE_SET)) ReportPosition(d, data);
      // Clears the flags so the next pass handles only what its own read sets.
      data.set = 0;
    }
    gps_close(&data);
    // Waits a second before connecting again, unless a close asked it to stop.
    if (!d.stop) Pause(d, std::chrono::seconds(1));
  }
}

}  // namespace

HANDLE GPSOpenDevice(HANDLE newLocationData, HANDLE deviceStateChange, const WCHAR* deviceName, DWORD flags) {
  // Only the default device with no flags is supported.
  if (deviceName || flags != 0) {
    win::SetLastError(kInvalidParameter);
    return nullptr;
  }
  auto d = std::make_shared<Device>();
  d->positionEvent = newLocationData;
  d->stateEvent = deviceStateChange;
  std::string where = machine::Machine::Device().Setting("gpsd");
  if (where.empty()) where = "localhost:2947";
  std::size_t colon = where.rfind(':');
  d->host = colon == std::string::npos ? where : where.substr(0, colon);
  d->port = colon == std::string::npos ? "2947" : where.substr(colon + 1);
  // The thread holds the device too: a close that cannot wait for it (a connect to an
  // unreachable gpsd) leaves it to end on its own.
  std::promise<void> done;
  d->finished = done.get_future();
  d->reader = std::thread([d, done = std::move(done)]() mutable {
    Read(*d);
    done.set_value();
  });
  // The key is taken and advanced under the lock, so concurrent opens get different handles.
  std::lock_guard lock(devicesMutex);
  std::uintptr_t key = nextDevice;
  nextDevice += 4;
  devices[key] = std::move(d);
  return win::HandleFrom<HANDLE>(key);
}

DWORD GPSGetPosition(HANDLE device, GPS_POSITION* position, DWORD maxAgeMs, DWORD) {
  if (!position || position->dwVersion != GPS_VERSION_1 || position->dwSize != sizeof(GPS_POSITION)) {
    return kInvalidParameter;
  }
  // The map lock is held while the position is copied, so the Device cannot be removed meanwhile.
  // The reader only ever takes d.mutex, so this nesting cannot deadlock with it.
  std::lock_guard lock(devicesMutex);
  auto it = devices.find(win::HandleValue(device));
  if (it == devices.end()) return kInvalidParameter;
  Device& d = *it->second;
  std::lock_guard positionLock(d.mutex);
  // Age is measured on the steady clock from the moment the reader stored the position. No
  // position, or one older than maxAgeMs, gives ERROR_NO_DATA.
  if (!d.havePosition || std::chrono::steady_clock::now() - d.received > std::chrono::milliseconds(maxAgeMs)) {
    return ERROR_NO_DATA;
  }
  *position = d.position;
  return 0;
}

DWORD GPSGetDeviceState(GPS_DEVICE* device) {
  // The caller's dwVersion and dwSize are overwritten with the stored record's defaults, which
  // hold the same values.
  if (!device || device->dwVersion != GPS_VERSION_1 || device->dwSize != sizeof(GPS_DEVICE)) return kInvalidParameter;
  std::lock_guard lock(stateMutex);
  *device = lastState;
  return 0;
}

DWORD GPSCloseDevice(HANDLE device) {
  std::shared_ptr<Device> d;
  {
    std::lock_guard lock(devicesMutex);
    auto it = devices.find(win::HandleValue(device));
    if (it == devices.end()) return kInvalidParameter;
    // The handle is erased before the reader is stopped, so calls racing with the close already
    // see an unknown handle.
    d = std::move(it->second);
    devices.erase(it);
  }
  d->stop = true;
  if (d->finished.wait_for(std::chrono::seconds(2)) == std::future_status::ready) {
    d->reader.join();
  } else {
    // A detached reader still holds its own shared_ptr, so the Device lives until Read returns.
    d->reader.detach();
  }
  return 0;
}

}  // namespace platform::gps
