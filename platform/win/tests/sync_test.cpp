// Events between threads: auto and manual reset, the first set event of a group, time-outs,
// and handles that are closed or made up.
#include <gtest/gtest.h>

#include <thread>

#include "platform/win/sync.h"
#include "platform/win/window.h"

namespace {

using namespace platform::win;

// Both events start set. The first zero-timeout wait consumes the auto-reset one, while the manual
// one stays set until ResetEvent, after which a 10 ms wait times out.
TEST(Events, AutoResetLetsOneWaitThroughAndManualResetStaysSet) {
  HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(autoReset));
  EXPECT_TRUE(CloseHandle(manual));
}

TEST(Events, AWaitForAGroupGivesTheFirstSetEventAndWakesForAnotherThread) {
  HANDLE events[3] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr),
                      CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  SetEvent(events[2]);
  SetEvent(events[1]);
  // A wait for any of the group reports the lowest signalled index, not the event set first, so 1
  // comes before 2. Each wait consumes its auto-reset event, so the next gives 2 and the third
  // times out.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  std::thread setter([&] { SetEvent(events[0]); });
  // Blocks until the other thread sets event 0.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  for (HANDLE e : events) CloseHandle(e);
}

TEST(Events, BadHandlesCountsAndNamesAreRefused) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(e);
  EXPECT_FALSE(SetEvent(e));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_FALSE(SetEvent(HandleFrom<HANDLE>(0x12345)));
  HANDLE ok = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Both a zero count and a wait for all fail, and the error code is checked only after the
  // second.
  EXPECT_EQ(WaitForMultipleObjects(0, &ok, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, &ok, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Named events are not offered, so creation returns null.
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"named"), nullptr);
  // A thread waiting for an event that is closed is let go.
  std::thread closer([&] {
    // The delay lets the main thread block in its wait before the handle is closed. The wait then
    // ends with WAIT_FAILED instead of hanging.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CloseHandle(ok);
  });
  EXPECT_EQ(WaitForSingleObject(ok, INFINITE), WAIT_FAILED);
  closer.join();
}

}  // namespace
