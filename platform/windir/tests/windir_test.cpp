// The window directory's list and request formats, and two directories of one device
// talking through their sockets.
#include "platform/windir/windir.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>

#include "platform/testing/testing.h"

using namespace platform::shell;

namespace {

TEST(WindowList, RoundTripsAnyTextAndRefusesMalformedLists) {
  std::vector<ListedWindow> windows = {{0x1000, u"WndComponent", u"Brindle"},
                                       {0x1004, u"cls\twith\\odd", u"line\nbreak\r and \u00e9\u20ac"},
                                       {18446744073709551615ull, u"", u""}};
  std::string text = FormatWindowList(windows);
  auto back = ParseWindowList(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, windows);
  const char* bad[] = {
      "",                                         // no header
      "cesuite windows 2\n",                      // another version
      "cesuite windows 1\n12\tonly two\n",        // a field missing
      "cesuite windows 1\nx12\ta\tb\n",           // not a number
      "cesuite windows 1\n99999999999999999999\ta\tb\n",  // too big
      "cesuite windows 1\n1\ta\\q\tb\n",          // an unknown escape
      "cesuite windows 1\n1\ta\tb\\\n",           // an escape cut off
  };
  for (const char* b : bad) EXPECT_FALSE(ParseWindowList(b)) << b;
  EXPECT_TRUE(ParseWindowList("cesuite windows 1\n"));  // no windows
}

TEST(WindowRequests, RoundTripAndRefuseMalformedLines) {
  Request post;
  post.kind = Request::Kind::Post;
  post.handle = 4100;
  post.message = 0x10;
  post.wParam = 7;
  post.lParam = -3;
  auto back = ParseRequest(FormatRequest(post));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->handle, 4100u);
  EXPECT_EQ(back->message, 0x10u);
  EXPECT_EQ(back->lParam, -3);
  EXPECT_EQ(ParseRequest("FOREGROUND 4101")->kind, Request::Kind::Foreground);
  const char* bad[] = {"", "POST 1 2 3", "POST 1 2 3 4 5", "FOREGROUND", "FOREGROUND -1", "POST 1 4294967296 0 0",
                       "EXISTS 1 2", "foreground 1", "POST 1 2 3 x"};
  for (const char* b : bad) EXPECT_FALSE(ParseRequest(b)) << b;
  EXPECT_FALSE(ParseRequest(std::string(300, '1')));
}

TEST(WindowDirectoryTest, OneProcessFindsAndAsksAnother) {
  auto folder = platform::testing::NewTempDir("windows");
  WindowDirectory serving(folder, 1001);
  std::vector<Request> received;
  ASSERT_TRUE(serving.Serve({[&](const Request& r) {
    received.push_back(r);
    return r.handle == 0x1000;
  }}));
  serving.Publish({{0x1000, u"WndComponent", u"Brindle"}});

  WindowDirectory asking(folder, 1002);
  // A list left by a process that is gone: never listed, and removed.
  platform::testing::WriteFileBytes(folder / "1003.windows", FormatWindowList({{8, u"X", u"Ghost"}}));
  platform::testing::WriteFileBytes(folder / "1004.windows", "not a list");

  std::atomic<bool> done{false};
  std::vector<WindowDirectory::Found> found;
  bool yes = false, no = false;
  std::thread client([&] {
    found = asking.OtherWindows();
    Request foreground;
    foreground.kind = Request::Kind::Foreground;
    foreground.handle = 0x1000;
    yes = asking.Ask(1001, foreground);
    foreground.handle = 0x2000;
    no = asking.Ask(1001, foreground);
    done = true;
  });
  // The serving side answers here, as a program's event loop does when the socket is readable.
  ASSERT_GE(serving.ServingSocket(), 0);
  while (!done) {
    pollfd ready{serving.ServingSocket(), POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0) serving.AnswerWaiting();
  }
  client.join();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].processId, 1001);
  EXPECT_EQ(found[0].window.title, u"Brindle");
  EXPECT_TRUE(yes);
  EXPECT_FALSE(no);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].kind, Request::Kind::Foreground);
  EXPECT_FALSE(std::filesystem::exists(folder / "1003.windows"));
  EXPECT_FALSE(asking.Ask(1003, Request{}));  // nobody answers for it
  serving.Publish({});
  EXPECT_FALSE(std::filesystem::exists(folder / "1001.windows"));
}

}  // namespace
