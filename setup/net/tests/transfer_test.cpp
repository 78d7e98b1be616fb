/*
 * Tests ScriptTransfer against an in-process HTTP test server, whose Answer function picks each
 * reply by request target. The fixture builds the transfer over the desktop machine's file system.
 * Tests read back files under that machine's root to check what Download wrote, and read
 * LastOutcome for errors and aborts.
 */
#include "setup/net/transfer.h"

#include <gtest/gtest.h>

#include "platform/http/testing/http_server.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"

using Server = platform::http::testing::HttpTestServer;

namespace setup::net {
namespace {

Server::Reply Answer(const Server::Request& request) {
  Server::Reply reply;
  // The server sees the escaped target, so a request for "/my file.bin" only matches here after
  // EscapeBlanks.
  if (request.target == "/my%20file.bin") {
    reply.body = std::string(200000, 'x');
  } else if (request.target == "/stall") {
    reply.body = std::string(200000, 'y');
    // This is the body the abort test uses; its progress callback aborts once any byte has
    // arrived.
    reply.stallAfter = 5000;
  } else if (request.target == "/text") {
    reply.body = "line one\r\nline two";
  } else if (request.target == "/form") {
    reply.body = "thanks";
  } else {
    // Every other target fails, which drives the failure cases of all three transfer kinds.
    reply.status = 404;
    reply.body = "missing";
  }
  return reply;
}

class TransferTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: desktop_ comes before transfer_, so desktop_.Files()
  // is ready here.
  TransferTest() : desktop_(platform::machine::Machine::Desktop()), transfer_(desktop_.Files()) {}
  std::string Read(const char* relative) {
    return platform::testing::ReadFileBytes(desktop_.FilesRoot() / relative);
  }
  bool Exists(const char16_t* path) { return desktop_.Files().FileExists(path); }

  platform::machine::Machine& desktop_;
  Server server_{Answer};
  ScriptTransfer transfer_;
};

TEST(EscapeBlanks, ReplacesEveryBlank) {
  EXPECT_EQ(EscapeBlanks("http://h/a b  c"), "http://h/a%20b%20%20c");
  EXPECT_EQ(EscapeBlanks(""), "");
}

TEST_F(TransferTest, DownloadsIntoADesktopFileWithProgress) {
  std::uint64_t last = 0, total = 0;
  ASSERT_TRUE(transfer_.Download(server_.Url("/my file.bin"), u"C:\\users\\user\\Temp\\got.bin",
                                 [&](std::uint64_t r, std::uint64_t t) { last = r, total = t; }))
      << transfer_.LastOutcome().error;
  EXPECT_EQ(Read("users/user/Temp/got.bin"), std::string(200000, 'x'));
  // The last progress report covers the whole 200000-byte body.
  EXPECT_EQ(last, 200000u);
  EXPECT_EQ(total, 200000u);
  EXPECT_EQ(server_.Requests().back().target, "/my%20file.bin");
}

TEST_F(TransferTest, AFailedDownloadLeavesNoFile) {
  EXPECT_FALSE(transfer_.Download(server_.Url("/absent"), u"C:\\users\\user\\Temp\\absent.bin"));
  EXPECT_FALSE(Exists(u"C:\\users\\user\\Temp\\absent.bin"));
  // A folder that does not exist.
  EXPECT_FALSE(transfer_.Download(server_.Url("/my file.bin"), u"C:\\No Such Folder\\x.bin"));
  // The file cannot be opened, so Download fails before any request with its own error text.
  EXPECT_NE(transfer_.LastOutcome().error, "");
  // Aborted during its progress report.
  EXPECT_FALSE(transfer_.Download(server_.Url("/stall"), u"C:\\users\\user\\Temp\\stall.bin",
                                  [&](std::uint64_t r, std::uint64_t) {
                                    // Aborts from inside the progress report while the transfer is
                                    // still running.
                                    if (r > 0) transfer_.Abort();
                                  }));
  EXPECT_TRUE(transfer_.LastOutcome().aborted);
  EXPECT_FALSE(Exists(u"C:\\users\\user\\Temp\\stall.bin"));
}

TEST_F(TransferTest, PostsAndGetsText) {
  EXPECT_TRUE(transfer_.Post(server_.Url("/form"), "a=1&b=two words"));
  EXPECT_EQ(server_.Requests().back().body, "a=1&b=two words");
  EXPECT_FALSE(transfer_.Post(server_.Url("/nowhere"), "x"));
  EXPECT_EQ(transfer_.GetText(server_.Url("/text")), "line one\r\nline two");
  // A 404 reply gives no text rather than the "missing" body.
  EXPECT_EQ(transfer_.GetText(server_.Url("/nowhere")), std::nullopt);
}

}  // namespace
}  // namespace setup::net
