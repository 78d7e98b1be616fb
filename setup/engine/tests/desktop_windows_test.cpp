// WINDOW EXISTS and CLOSE WINDOW through the desktop's window directory, with a second
// directory in this process standing for another program's windows.
#include "setup/engine/desktop_windows.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>

#include "platform/testing/testing.h"

namespace setup::engine {
namespace {

TEST(DesktopWindows, FindsAndClosesListedWindows) {
  const auto folder = platform::testing::NewTempDir("windows");
  platform::shell::WindowDirectory other(folder, 4242);
  std::vector<platform::shell::Request> received;
  ASSERT_TRUE(other.Serve({[&](const platform::shell::Request& r) {
    received.push_back(r);
    return true;
  }}));
  other.Publish({{0x100, u"DemoMain", u"Demo 2.0"}, {0x200, u"Helper", u""}});

  DesktopWindows windows(folder);
  std::atomic<bool> done{false};
  std::vector<bool> exists;
  bool closed = false, quit = false, none = true;
  std::thread script([&] {
    exists = {windows.Exists(u"demomain", u""), windows.Exists(u"DemoMain", u"Demo 2.0"),
              windows.Exists(u"DemoMain", u"demo 2.0"), windows.Exists(u"", u"Demo 2.0"), windows.Exists(u"Other", u"")};
    closed = windows.Close(u"DemoMain", u"", false);
    quit = windows.Close(u"Helper", u"", true);
    none = windows.Close(u"Other", u"", false);
    done = true;
  });
  // The other side answers here, as a program's event loop does when its socket is readable.
  while (!done) {
    pollfd ready{other.ServingSocket(), POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0) other.AnswerWaiting();
  }
  script.join();
  EXPECT_EQ(exists, (std::vector<bool>{true, true, false, true, false}));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(quit);
  EXPECT_FALSE(none);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].handle, 0x100u);
  EXPECT_EQ(received[0].message, 0x10u);  // WM_CLOSE
  EXPECT_EQ(received[1].handle, 0x200u);
  EXPECT_EQ(received[1].message, 0x12u);  // WM_QUIT
}

}  // namespace
}  // namespace setup::engine
