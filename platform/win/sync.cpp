/*
 * Implements events for the threads of one process over a single table guarded by one mutex.
 * CreateEventW adds an entry and hands back its key as the handle. SetEvent and CloseHandle change
 * the table and then wake every waiter on the one shared condition variable, and
 * WaitForMultipleObjects rescans its handles after each wake. An auto-reset event is cleared by
 * the waiter that finds it set, so one SetEvent lets one such wait through. A manual-reset event
 * stays set for every waiter until ResetEvent.
 */
#include "platform/win/sync.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/win/window.h"

namespace platform::win {

namespace {

// set is the signalled state, and manualReset decides whether a wait that finds it set clears it.
struct Event {
  bool manualReset = false;
  bool set = false;
};

// One lock and one condition for every event: a set wakes every waiter, who looks again.
struct Table {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::uintptr_t, Event> events;
  // Keys start at 0x1000 and step by 4, so no handle is null and a closed handle's key is not
  // handed out again.
  std::uintptr_t next = 0x1000;
};

// A function-local static, so the table is built on first use in a thread-safe way under C++
// rules.
Table& Events() {
  static Table table;
  return table;
}

// The caller must hold t.mutex. The pointer is valid only until that entry is erased.
Event* Find(Table& t, HANDLE handle) {
  auto it = t.events.find(HandleValue(handle));
  return it == t.events.end() ? nullptr : &it->second;
}

}  // namespace

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Table& t = Events();
  std::lock_guard lock(t.mutex);
  std::uintptr_t key = t.next;
  t.next += 4;
  t.events[key] = Event{manualReset != FALSE, initialState != FALSE};
  return HandleFrom<HANDLE>(key);
}

// notify_all comes after the lock is released, so woken waiters need not block on it straight
// away.
BOOL SetEvent(HANDLE event) {
  Table& t = Events();
  {
    std::lock_guard lock(t.mutex);
    Event* e = Find(t, event);
    if (!e) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    e->set = true;
  }
  t.changed.notify_all();
  return TRUE;
}

// No wakeup is needed, since an unset event can release no waiter.
BOOL ResetEvent(HANDLE event) {
  Table& t = Events();
  std::lock_guard lock(t.mutex);
  Event* e = Find(t, event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->set = false;
  return TRUE;
}

// Handles are scanned in index order. When several are set, the lowest index wins and only that
// event is reset. A bad handle fails the wait only if no earlier handle is set.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles || waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Table& t = Events();
  std::unique_lock lock(t.mutex);
  // Computed once, so spurious wakeups do not stretch the wait. With 0 ms, one scan and the
  // timeout rescan are all that happen.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      Event* e = Find(t, handles[i]);
      if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      if (e->set) {
        if (!e->manualReset) e->set = false;
        return WAIT_OBJECT_0 + i;
      }
    }
    if (milliseconds == INFINITE) {
      t.changed.wait(lock);
    } else if (t.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One more look: an event set just at the deadline still counts.
      for (DWORD i = 0; i < count; ++i) {
        Event* e = Find(t, handles[i]);
        if (e && e->set) {
          if (!e->manualReset) e->set = false;
          return WAIT_OBJECT_0 + i;
        }
      }
      return WAIT_TIMEOUT;
    }
  }
}

// The one-handle form of the group wait.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// Erasing the key makes a second close of the same handle fail too.
BOOL CloseHandle(HANDLE handle) {
  Table& t = Events();
  {
    std::lock_guard lock(t.mutex);
    if (t.events.erase(HandleValue(handle)) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  t.changed.notify_all();  // waiters for it find it gone
  return TRUE;
}

}  // namespace platform::win
