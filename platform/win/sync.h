#pragma once
// Events for threads of one process: made, set and reset, waited for alone or in a group
// (any one of them). The handles are keys into a table of this module, so a closed or
// made-up handle is refused rather than followed. No names (events of other processes).
#include "platform/win/types.h"

namespace platform::win {

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// An auto-reset event (manualReset FALSE) lets one wait through and is reset by it. A name
// is refused (ERROR_INVALID_PARAMETER, null).
HANDLE CreateEventW(void* attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// WAIT_OBJECT_0 + the index of the first set event, WAIT_TIMEOUT, or WAIT_FAILED for a bad
// handle or count (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER). Waiting for all of them
// at once is not offered (waitAll must be FALSE).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closes an event; a thread still waiting for it gets WAIT_FAILED.
BOOL CloseHandle(HANDLE handle);

}  // namespace platform::win
