#pragma once
// The device's GPS as its programs reach it: open with two events, the latest position no
// older than a limit, the device state, close.
//
// On this host the positions come from gpsd. The device machine's setting "gpsd" says where
// it listens ("host:port", default "localhost:2947"). A reader thread of this module follows
// gpsd's reports: each position report sets the position event, each report about the
// devices the state event. A gpsd that serves no device is a device that is on with no
// friendly name ("no GPS hardware"); no gpsd at all sets no event. The reader tries again to
// reach gpsd every second until the device is closed.
#include <cstdint>

#include "platform/win/types.h"

namespace platform::gps {

using win::DWORD;
using win::HANDLE;
using win::WCHAR;
using win::WORD;

inline constexpr DWORD GPS_VERSION_1 = 1;

struct GPS_SYSTEMTIME {
  WORD wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// The position record, version 1, 344 bytes.
struct GPS_POSITION {
  DWORD dwVersion = GPS_VERSION_1;
  DWORD dwSize = 344;
  DWORD dwValidFields = 0;
  DWORD dwFlags = 0;
  GPS_SYSTEMTIME stUTCTime;
  double dblLatitude = 0;   // degrees, north positive
  double dblLongitude = 0;  // degrees, east positive
  float flSpeed = 0;
  float flHeading = 0;
  double dblMagneticVariation = 0;
  float flAltitudeWRTSeaLevel = 0;
  float flAltitudeWRTEllipsoid = 0;
  DWORD FixQuality = 0;
  DWORD FixType = 0;
  DWORD SelectionType = 0;
  float flPositionDilutionOfPrecision = 0;
  float flHorizontalDilutionOfPrecision = 0;
  float flVerticalDilutionOfPrecision = 0;
  DWORD dwSatelliteCount = 0;  // satellites used in the fix
  DWORD rgdwSatellitesUsedPRNs[12] = {};
  DWORD dwSatellitesInView = 0;
  DWORD rgdwSatellitesInViewPRNs[12] = {};
  DWORD rgdwSatellitesInViewElevation[12] = {};
  DWORD rgdwSatellitesInViewAzimuth[12] = {};
  DWORD rgdwSatellitesInViewSignalToNoiseRatio[12] = {};
};
static_assert(sizeof(GPS_POSITION) == 344);

inline constexpr DWORD GPS_VALID_UTC_TIME = 0x00000001;
inline constexpr DWORD GPS_VALID_LATITUDE = 0x00000002;
inline constexpr DWORD GPS_VALID_LONGITUDE = 0x00000004;
inline constexpr DWORD GPS_VALID_SATELLITE_COUNT = 0x00000200;

// The device record, version 1, 216 bytes.
struct GPS_DEVICE {
  DWORD dwVersion = GPS_VERSION_1;
  DWORD dwSize = 216;
  DWORD dwServiceState = 0;
  DWORD dwDeviceState = 0;
  DWORD ftLastDataReceived[2] = {};
  WCHAR szGPSDriverPrefix[16] = {};
  WCHAR szGPSMultiplexPrefix[16] = {};
  WCHAR szGPSFriendlyName[64] = {};
};
static_assert(sizeof(GPS_DEVICE) == 216);

inline constexpr DWORD SERVICE_STATE_OFF = 0;
inline constexpr DWORD SERVICE_STATE_ON = 1;

inline constexpr DWORD ERROR_NO_DATA = 232;

// Opens the device; the events (from platform/win's CreateEventW) are set on new positions
// and on device-state changes. Null with GetLastError when it cannot be opened.
HANDLE GPSOpenDevice(HANDLE newLocationData, HANDLE deviceStateChange, const WCHAR* deviceName, DWORD flags);
// The latest position if it is at most maxAgeMs old: 0, or ERROR_INVALID_PARAMETER (bad handle
// or record), ERROR_NO_DATA (none yet, or too old).
DWORD GPSGetPosition(HANDLE device, GPS_POSITION* position, DWORD maxAgeMs, DWORD flags);
// The state gpsd last reported (off before any report): 0 or ERROR_INVALID_PARAMETER.
DWORD GPSGetDeviceState(GPS_DEVICE* device);
// Stops the reader and closes the device. The reader sees the close within a fraction of a
// second; one still connecting to gpsd after 2 seconds is left to end by itself.
DWORD GPSCloseDevice(HANDLE device);

}  // namespace platform::gps
