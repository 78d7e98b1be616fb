// WINDOW EXISTS and CLOSE WINDOW through the desktop's window directory, with a second
// directory in this process standing for another program's windows.
#include "setup/engine/desktop_windows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "platform/testing/testing.h"

namespace setup::engine {
namespace {

TEST(DesktopWindows, FindsAndClosesListedWindows) {
  int argc = 1;
  char name[] = "script_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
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
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);  // the other side answers here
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
