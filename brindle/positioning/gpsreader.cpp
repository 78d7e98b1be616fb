/*
 * Runs one background thread that blocks on three auto-reset events and forwards each GPS reading
 * to the sink. Two of the events are handed to the GPS device for new positions and state changes,
 * and the third is the stop event. All state sits in the single file-level Reader. StartGps
 * creates the events, opens the device with them and launches Run. StopGps sets the stop event,
 * waits at most five seconds on Run's promise, then closes the device and the events. The promise
 * is what lets StopGps bound a wait that a plain join could not.
 */
#include "brindle/positioning/gpsreader.h"

#include <chrono>
#include <future>
#include <thread>

#include "platform/win/sync.h"
#include "platform/win/window.h"

namespace BRN::Positioning {

using namespace platform::win;
namespace gps = platform::gps;

namespace {

struct Reader {
  HANDLE device = nullptr;
  HANDLE positionEvent = nullptr;
  HANDLE stateEvent = nullptr;
  HANDLE stopEvent = nullptr;
  IGPSSink* sink = nullptr;
  std::thread thread;
  std::future<void> finished;
};

// The one reader. StartGps refuses while its device is set or its thread is joinable, so a second
// sink cannot replace the first.
Reader reader;

// Puts the low 16 bits of the thread's last Win32 error under the 0x80070000 prefix, so error 2
// gives 0x80070002. When no error was recorded it returns a fixed failure value, so a failed call
// is never reported as success.
HRESULT LastErrorResult() {
  DWORD error = GetLastError();
  return error == 0 ? static_cast<HRESULT>(0x80004005u) : static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

// Closes whichever events exist and clears all three handles. This serves both the partial failure
// in StartGps and the full teardown in StopGps.
void CloseEvents() {
  for (HANDLE* e : {&reader.positionEvent, &reader.stateEvent, &reader.stopEvent}) {
    if (*e) CloseHandle(*e);
    *e = nullptr;
  }
}

void Run(std::promise<void> done) {
  gps::GPS_POSITION position;
  gps::GPS_DEVICE device;
  // The handles are copied once, in this order. WaitForMultipleObjects reports the lowest
  // signalled index, so a pending position is delivered before the stop event is seen.
  const HANDLE events[3] = {reader.positionEvent, reader.stateEvent, reader.stopEvent};
  for (;;) {
    DWORD which = WaitForMultipleObjects(3, events, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0) {
      // A non-zero result from GPSGetPosition drops this reading without telling the sink.
      if (gps::GPSGetPosition(reader.device, &position, 3000, 0) == 0) reader.sink->OnPosition(position);
    } else if (which == WAIT_OBJECT_0 + 1) {
      if (gps::GPSGetDeviceState(&device) == 0) reader.sink->OnDeviceState(device);
    } else {
      break;  // the stop event (or an event gone)
    }
  }
  // Set only after the loop has ended, so after the last sink call has returned; StopGps's bounded
  // wait relies on this.
  done.set_value();
}

}  // namespace

HRESULT StartGps(IGPSSink* sink) {
  // A joinable thread left by an earlier start also blocks a new start.
  if (!sink || reader.device || reader.thread.joinable()) return E_INVALIDARG;
  reader.sink = sink;
  // These are auto-reset events: each signal wakes Run once and clears itself, so several driver
  // signals between two waits are delivered as one reading.
  reader.positionEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  reader.stateEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  reader.stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!reader.positionEvent || !reader.stateEvent || !reader.stopEvent) {
    HRESULT result = LastErrorResult();
    CloseEvents();
    return result;
  }
  reader.device = gps::GPSOpenDevice(reader.positionEvent, reader.stateEvent, nullptr, 0);
  if (!reader.device) {
    HRESULT result = LastErrorResult();
    CloseEvents();
    return result;
  }
  std::promise<void> done;
  reader.finished = done.get_future();
  reader.thread = std::thread(Run, std::move(done));
  return S_OK;
}

HRESULT StopGps() {
  // The check is on the device, not the thread: after a failed start nothing is open, and stopping
  // is refused.
  if (!reader.device) return E_INVALIDARG;
  HRESULT result = S_OK;
  // A SetEvent error is kept as the result unless the timeout below replaces it.
  if (!SetEvent(reader.stopEvent)) result = LastErrorResult();
  // join is called only once the promise is ready. Run sets the promise as its last step, so the
  // join cannot block.
  if (reader.finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
    reader.thread.join();
  } else {
    // A sink call that does not return: the thread is left to end on its own rather than
    // waited for without limit.
    reader.thread.detach();
    result = static_cast<HRESULT>(0x80070000u | 1460u);  // ERROR_TIMEOUT
  }
  // Teardown runs on both paths and clears the device, the events and the sink, so StartGps can be
  // called again.
  gps::GPSCloseDevice(reader.device);
  reader.device = nullptr;
  CloseEvents();
  reader.sink = nullptr;
  return result;
}

}  // namespace BRN::Positioning
