// Top-level windows of another program of the suite: found by class and title, brought to the
// front, closed and told to quit through the window directory.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <string>
#include <thread>

#include "platform/testing/testing.h"
#include "platform/win/tests/win_testing.h"
#include "platform/win/win.h"

using namespace platform::win;

namespace {

// Waits (20 seconds at most) for a line in the peer's report.
bool WaitForLine(const std::filesystem::path& report, const std::string& line) {
  for (int i = 0; i < 1000; ++i) {
    std::string text;
    try {
      text = platform::testing::ReadFileBytes(report);
    } catch (const std::exception&) {
      text.clear();
    }
    if (text.find(line + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

HWND WaitForWindow(const char16_t* title) {
  for (int i = 0; i < 1000; ++i) {
    if (HWND h = FindWindowW(u"PeerClass", title)) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

TEST(WindowDirectoryAcrossProcesses, AnotherProgramsWindowsAreFoundActivatedClosedAndQuit) {
  auto report = platform::testing::NewTempDir("peer") / "report.txt";
  QProcess peer;
  peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  peer.start(QStringLiteral(CESUITE_WIN_PEER), {QStringLiteral("Peer"), QString::fromStdString(report.string())});
  ASSERT_TRUE(peer.waitForStarted());
  ASSERT_TRUE(WaitForLine(report, "ready"));
  HWND one = WaitForWindow(u"Peer one");
  ASSERT_NE(one, nullptr);
  HWND two = FindWindowW(u"PeerClass", u"Peer two");
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  EXPECT_TRUE(IsWindow(one));
  EXPECT_EQ(FindWindowW(u"peerclass", u"Peer one"), one);  // class names ignore case, the same handle again

  // The shell's convention: the lowest bit set also activates owned windows.
  EXPECT_TRUE(SetForegroundWindow(HandleFrom<HWND>(HandleValue(one) | 1)));
  EXPECT_TRUE(WaitForLine(report, "activated Peer one"));

  EXPECT_FALSE(PostMessageW(one, WM_SETTEXT, 0, 12345));  // a pointer from another process: refused
  EXPECT_EQ(SendMessageW(one, WM_CLOSE, 0, 0), 0);          // only posting reaches other processes
  EXPECT_TRUE(PostMessageW(one, WM_CLOSE, 0, 0));
  EXPECT_TRUE(WaitForLine(report, "close Peer one"));
  EXPECT_TRUE(PostMessageW(two, WM_QUIT, 5, 0));
  ASSERT_TRUE(peer.waitForFinished(20000));
  EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(peer.exitCode(), 5);
  EXPECT_TRUE(WaitForLine(report, "quit 5"));
  EXPECT_FALSE(IsWindow(two));
  EXPECT_EQ(FindWindowW(u"PeerClass", nullptr), nullptr);
  EXPECT_FALSE(PostMessageW(two, WM_CLOSE, 0, 0));
}

}  // namespace
