/*
 * Checks Request against an HttpTestServer on loopback. Answer maps each target to a reply, and
 * together they cover progress reports, redirects, bodies without a length, refused URLs and
 * ports, the size limit, a refusing sink, POST bytes kept as they are, and aborts from a report or
 * from another thread.
 */
#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/http/testing/http_server.h"

using platform::http::Outcome;
using platform::http::Request;
using Server = platform::http::testing::HttpTestServer;

namespace {

// Each byte comes from its index, so a lost, doubled or moved byte changes the comparison. For
// example, index 1 gives 7.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// /data is 300000 bytes with a length, /unsized has none, /moved redirects to /data, /stall holds
// back all but 1000 bytes, /post answers with the size of the body it got, and any other target is
// a 404 page.
Server::Reply Answer(const Server::Request& request) {
  Server::Reply reply;
  if (request.target == "/data") {
    reply.body = Pattern(300000);
  } else if (request.target == "/unsized") {
    reply.body = "no length announced";
    reply.announceLength = false;
  } else if (request.target == "/moved") {
    reply.status = 302;
    reply.headers = {{"Location", "/data"}};
  } else if (request.target == "/stall") {
    reply.body = Pattern(100000);
    reply.stallAfter = 1000;
  } else if (request.target == "/post") {
    reply.body = "got " + std::to_string(request.body.size());
  } else {
    reply.status = 404;
    reply.body = "<html>not here</html>";
  }
  return reply;
}

TEST(Http, GetsABodyWithProgress) {
  Server server(Answer);
  Request request;
  std::string body;
  std::uint64_t lastReceived = 0, lastTotal = 0;
  int reports = 0;
  // Content-Length is announced, so the last report must show 300000 of 300000.
  Outcome outcome = request.Get(server.Url("/data"), &body, [&](std::uint64_t received, std::uint64_t total) {
    EXPECT_GE(received, lastReceived);  // never goes back
    lastReceived = received;
    lastTotal = total;
    ++reports;
  });
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(body, Pattern(300000));
  EXPECT_GT(reports, 0);
  EXPECT_EQ(lastReceived, 300000u);
  EXPECT_EQ(lastTotal, 300000u);
  EXPECT_FALSE(request.Running());
}

TEST(Http, FollowsRedirectsAndReadsBodiesWithoutLength) {
  Server server(Answer);
  Request request;
  std::string body;
  // The 302 points to /data, so following it brings the full 300000 bytes.
  ASSERT_TRUE(request.Get(server.Url("/moved"), &body).ok);
  EXPECT_EQ(body.size(), 300000u);
  // Starts at 1 so the check below proves that a report of 0 really arrived.
  std::uint64_t total = 1;
  ASSERT_TRUE(request.Get(server.Url("/unsized"), &body, [&](std::uint64_t, std::uint64_t t) { total = t; }).ok);
  EXPECT_EQ(body, "no length announced");
  EXPECT_EQ(total, 0u);  // no total announced
}

TEST(Http, FailuresAreReportedNotTakenAsContent) {
  Server server(Answer);
  Request request;
  // Starts non-empty to show that a failed Get leaves an empty body.
  std::string body = "old";
  Outcome missing = request.Get(server.Url("/absent"), &body);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(body, "");  // the error page is not the content

  const char* refused[] = {"file:///etc/passwd", "ftp://127.0.0.1/x", "not a url"};
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    Outcome outcome = request.Get(url, &body);
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.error, "");
  }
  // A port with nothing behind it.
  int port = server.Port();
  { Server gone(Answer); port = gone.Port(); }
  // The second server was destroyed at the end of its block, so nothing listens on its port any
  // more.
  EXPECT_FALSE(request.Get("http://127.0.0.1:" + std::to_string(port) + "/", &body).ok);

  // A body over the limit, and a sink that cannot take the data.
  Outcome tooLong = request.Get(server.Url("/data"), &body, {}, 1000);
  EXPECT_FALSE(tooLong.ok);
  EXPECT_EQ(body, "");
  Outcome refusedSink = request.Get(server.Url("/data"), [](std::string_view) { return false; });
  EXPECT_FALSE(refusedSink.ok);
  EXPECT_EQ(refusedSink.error, "the received data could not be stored");
}

TEST(Http, PostsTheDataAsItIs) {
  Server server(Answer);
  Request request;
  // The explicit length keeps the CR LF, and the appended NUL would end a C string. In all 16 + 1
  // + 3 = 20 bytes go out, hence "got 20".
  const std::string data = std::string("name=a b&x=%41\r\n", 16) + std::string(1, '\0') + "end";
  std::string answer;
  Outcome outcome = request.Post(server.Url("/post"), data, &answer);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(answer, "got 20");
  auto received = server.Requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].body, data);
  // libcurl sends this content type by default for POSTFIELDS data.
  EXPECT_EQ(received[0].headers["content-type"], "application/x-www-form-urlencoded");
  EXPECT_TRUE(request.Post(server.Url("/post"), "").ok);
}

TEST(Http, AbortsFromAProgressReportOrAnotherThread) {
  Server server(Answer);
  Request request;
  std::string body;
  // From inside a report, as a script run from the report's event handling does.
  Outcome inside = request.Get(server.Url("/stall"), &body, [&](std::uint64_t received, std::uint64_t) {
    if (received > 0) request.Abort();
  });
  EXPECT_FALSE(inside.ok);
  EXPECT_TRUE(inside.aborted);

  // From another thread, once data arrived.
  std::promise<void> started;
  auto startedFuture = started.get_future();
  bool signalled = false;
  std::thread aborter([&] {
    startedFuture.wait();
    request.Abort();
  });
  Outcome outside = request.Get(server.Url("/stall"), &body, [&](std::uint64_t received, std::uint64_t) {
    if (received > 0 && !signalled) {
      signalled = true;
      started.set_value();
    }
  });
  aborter.join();
  EXPECT_FALSE(outside.ok);
  EXPECT_TRUE(outside.aborted);

  // An abort with nothing running does not spoil the next transfer.
  request.Abort();
  EXPECT_TRUE(request.Get(server.Url("/unsized"), &body).ok);
}

}  // namespace
