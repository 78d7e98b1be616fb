#include <gtest/gtest.h>

#include "msift/transport/replies.h"

namespace {

using namespace msift::transport;

TEST(Pop3Replies, FirstReplyOfTheBytes) {
  struct Case {
    std::string_view data, terminator;
    bool complete;
    std::string_view text;  // the reply without its terminator
    std::string_view rest;  // what belongs to the next reply
  } cases[] = {
      {"+OK ready\r\n", kLineEnd, true, "+OK ready", ""},
      {"+OK rea", kLineEnd, false, "", ""},
      {"+OK 2 messages\r\n1 10\r\n2 20\r\n.\r\n", kMultiLineEnd, true, "+OK 2 messages\r\n1 10\r\n2 20", ""},
      {"+OK 2 messages\r\n1 10\r\n", kMultiLineEnd, false, "", ""},
      {"+OK\r\n.\r\n", kMultiLineEnd, true, "+OK", ""},
      // a stuffed dot line is text, not the end
      {"+OK\r\n..\r\nx\r\n.\r\n", kMultiLineEnd, true, "+OK\r\n..\r\nx", ""},
      // an error status is one line even where a multi-line answer was asked for
      {"-ERR no such message\r\n", kMultiLineEnd, true, "-ERR no such message", ""},
      {"-ERR no such", kMultiLineEnd, false, "", ""},
      // replies to commands sent in a batch follow each other in the same bytes
      {"+OK\r\nA\r\n.\r\n+OK\r\nB\r\n.\r\n", kMultiLineEnd, true, "+OK\r\nA", "+OK\r\nB\r\n.\r\n"},
      {"-ERR gone\r\n+OK\r\nB\r\n.\r\n", kMultiLineEnd, true, "-ERR gone", "+OK\r\nB\r\n.\r\n"},
      {"+OK deleted\r\n+OK\r\nB\r\n", kLineEnd, true, "+OK deleted", "+OK\r\nB\r\n"},
      {"+OK\r\nA\r\n.\r\n+OK\r\nB", kMultiLineEnd, true, "+OK\r\nA", "+OK\r\nB"},
      {"\r\n", kLineEnd, true, "", ""},
      {"", kLineEnd, false, "", ""},
  };
  for (const auto& c : cases) {
    auto bounds = FirstPop3Reply(c.data, c.terminator);
    ASSERT_EQ(bounds.has_value(), c.complete) << c.data;
    if (!bounds) continue;
    EXPECT_EQ(c.data.substr(0, bounds->text), c.text) << c.data;
    EXPECT_EQ(c.data.substr(bounds->end), c.rest) << c.data;
  }
}

TEST(Pop3Replies, OkCheck) {
  struct Case {
    std::string_view reply;
    bool ok;
  } cases[] = {
      {"+OK", true},
      {"+OK Dovecot ready.", true},
      {"\r\n+OK late", true},      // stray bytes before the status are tolerated
      {"-ERR bad+ password", false},  // a '+' later that is not "+OK"
      {"-ERR no +OK here", false},    // an error never counts as "+OK"
      {"-ERR", false},
      {"no plus at all", false},
      {"+NO", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOkReply(c.reply), c.ok) << c.reply;
}

TEST(SmtpReplies, CodeOfTheLastCompleteLine) {
  struct Case {
    std::string_view data;
    int code;
  } cases[] = {
      {"220 mail ready\r\n", 220},
      {"220 mail ready", 0},
      {"220-first line\r\n", 0},  // the greeting goes on
      {"220-first line\r\n220 second\r\n", 220},
      {"250-a\r\n250-b\r\n250 c\r\n", 250},
      {"250-a\r\n250-b\r\n", 0},
      {"354\tgo ahead\r\n", 354},
      {"22\r\n", 0},
      {"abc def\r\n", 0},
      {"\r\n", 0},
      {"-\r\n\r\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SmtpReplyCode(c.data), c.code) << c.data;
}

}  // namespace
