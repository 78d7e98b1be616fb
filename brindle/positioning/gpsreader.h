#pragma once
// The GPS reader: one reader thread at a time waits on the GPS's two events and a stop event
// and hands positions and device states to a sink (on the reader thread).
#include "platform/gps/gps.h"
#include "platform/win/types.h"

namespace BRN::Positioning {

class IGPSSink {
 public:
  virtual ~IGPSSink() = default;
  virtual void OnPosition(platform::gps::GPS_POSITION position) = 0;
  virtual void OnDeviceState(platform::gps::GPS_DEVICE device) = 0;
};

// Starts the reader for a sink: E_INVALIDARG for no sink or while a reader runs; the
// GetLastError HRESULT when the events or the device cannot be made.
platform::win::HRESULT StartGps(IGPSSink* sink);
// Stops the reader (waiting at most 5 seconds for it) and closes the device: E_INVALIDARG
// when none runs.
platform::win::HRESULT StopGps();

}  // namespace BRN::Positioning
