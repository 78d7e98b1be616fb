/*
 * Table-driven checks of the POP3 text helpers. They cover removing stuffed dots from multi-line
 * replies, reading counts, sizes and UIDs out of STAT, LIST and UIDL lines, and pulling header
 * values from a TOP answer. They also cover turning a Date header into an age in whole days,
 * finding PIPELINING among the CAPA lines, building the APOP command, and keeping the seen-id file
 * in step with the server's UIDs and the user's read marks. Each helper gets literal reply text
 * and its result is compared with a fixed expectation; the table cases stream their input into the
 * failure message.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "msift/pop3/protocol.h"

namespace {

using namespace msift::pop3;

// UnstuffDots drops one dot at the start of the text and after each "\r\n"; a dot inside a line
// stays. The lone "." of a terminator line loses its dot too, leaving an empty line, and text that
// ends right after the dot still works.
TEST(Pop3Protocol, DotsAreUnstuffed) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"+OK\r\nline\r\n..dot line\r\n...two\r\n", "+OK\r\nline\r\n.dot line\r\n..two\r\n"},
      {"+OK\r\n..", "+OK\r\n."},
      {"+OK\r\na.b\r\n.\r\n", "+OK\r\na.b\r\n\r\n"},
      {".leading", "leading"},
      {"", ""},
  };
  // UnstuffDots edits its argument in place, so each case's input is copied before the call.
  for (auto c : cases) {
    std::string text = c.in;
    UnstuffDots(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// A count is accepted only when the status is followed by both a count and a size. A missing size,
// a sign, letters, or an 11-digit number beyond the uint32 range all give nullopt rather than a
// wrapped or partial value.
TEST(Pop3Protocol, StatCounts) {
  struct Case {
    std::string_view reply;
    std::optional<std::uint32_t> count;
  } cases[] = {
      {"+OK 2 320", 2u},     {"+OK 0 0", 0u},         {"+OK 2", std::nullopt},
      {"+OK", std::nullopt}, {"+OK -5 0", std::nullopt}, {"+OK abc 1", std::nullopt},
      {"+OK 99999999999 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(StatCount(c.reply), c.count) << c.reply;
}

// SplitLines cuts at "\n" only, so each line keeps its "\r", as lines[0] shows. ListSize gives 0
// for a missing or non-numeric size. UidOf takes everything after the first space up to a trailing
// "\r", inner spaces included, and "" when there is no space.
TEST(Pop3Protocol, ListAndUidlLines) {
  auto lines = SplitLines("+OK 2 messages\r\n1 86\r\n2 1234");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "+OK 2 messages\r");
  EXPECT_EQ(ListSize(lines[1]), 86u);
  EXPECT_EQ(ListSize(lines[2]), 1234u);
  EXPECT_EQ(ListSize("3"), 0u);
  EXPECT_EQ(ListSize("3 x"), 0u);
  EXPECT_EQ(UidOf("1 000000016b1d5358\r"), "000000016b1d5358");
  EXPECT_EQ(UidOf("2 abc"), "abc");
  EXPECT_EQ(UidOf("2 a b\r"), "a b");
  EXPECT_EQ(UidOf("nospace"), "");
}

// HeaderFirstLine returns the value up to the end of its own line, so the folded Subject yields
// only "first". HeaderFromValue returns the text from the value onward, continuation lines
// included. An absent header gives an empty optional.
TEST(Pop3Protocol, HeadersOfATopAnswer) {
  std::string_view top =
      "+OK\r\nFrom: =?utf-8?Q?J=C3=B6rg?= <j@x>\r\nTo: a@b\r\nSubject: first\r\n second\r\n"
      "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nX-Subject: no\r\n";
  EXPECT_EQ(HeaderFirstLine(top, "From:"), "=?utf-8?Q?J=C3=B6rg?= <j@x>");
  EXPECT_EQ(HeaderFirstLine(top, "To:"), "a@b");
  EXPECT_EQ(HeaderFirstLine(top, "Subject:"), "first");
  EXPECT_EQ(HeaderFirstLine(top, "Date:"), "Mon, 1 Jan 2024 10:00:00 +0000");
  EXPECT_EQ(HeaderFromValue(top, "Subject:")->substr(0, 14), "first\r\n second");
  EXPECT_FALSE(HeaderFirstLine(top, "Cc:"));
  EXPECT_EQ(HeaderFirstLine("+OK\r\nDate: cut", "Date:"), "cut");  // no line end: nothing lost
  EXPECT_EQ(HeaderFirstLine("+OK\r\nTo:", "To:"), "");
}

// The expected ages count whole days back from now. A date one minute short of nine days back
// gives 8, a date ahead of now gives 0, and text where no day, month and year can be found also
// gives 0.
TEST(Pop3Protocol, MessageAges) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 10;
  t.tm_hour = 12;
  // -1 lets mktime decide whether daylight saving applies, so `now` is the intended local clock
  // time.
  t.tm_isdst = -1;
  std::time_t now = std::mktime(&t);  // 10 Jan 2024 12:00 local time
  struct Case {
    std::string_view date;
    std::int64_t days;
  } cases[] = {
      {"Wed, 10 Jan 2024 11:59:00 +0000", 0},
      {"Tue, 9 Jan 2024 12:00:00 +0000", 1},  // one-digit day after a space
      {"5 Jan 2024 10:00 +0000", 5},          // no weekday, one-digit day at the start
      {"10 Jan 2024 10:00 +0000", 0},
      {"Mon, 01 Jan 2024 12:01:00 +0000", 8},
      {"Sun, 10 Dec 2023 12:00:00 +0000", 31},
      {"Thu, 11 Jan 2024 10:00:00 +0000", 0},  // the future
      {"Mittwoch, 10 Januar", 0},               // a field would lie outside the text
      {"no month at all", 0},
      {"Jan", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageAgeDays(c.date, now), c.days) << c.date;
}

// Only lines after the status line are searched, and case is ignored. The capability must be the
// whole first word of its line: an argument after it is fine, but a longer name, a prefix or a
// leading space is not.
TEST(Pop3Protocol, PipeliningInTheCapabilities) {
  struct Case {
    std::string_view reply;
    bool pipelining;
  } cases[] = {
      {"+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\nUSER", true},
      {"+OK\r\npipelining", true},
      {"+OK\r\nPIPELINING extra", true},
      {"+OK\r\nTOP\r\nUIDL", false},
      {"+OK PIPELINING", false},       // the status line lists nothing
      {"+OK\r\nPIPELININGS", false},   // another name
      {"+OK\r\nX-PIPELINING", false},
      {"+OK\r\n PIPELINING", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ListsPipelining(c.reply), c.pipelining) << c.reply;
}

// ApopTimestamp needs a '<' with a later '>'. "a>b <c" has no '>' after its '<', so it yields
// nothing, while "a>b <c> d" yields "<c>".
TEST(Pop3Protocol, Apop) {
  // RFC 1939's example.
  std::string greeting = "+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>";
  EXPECT_EQ(ApopTimestamp(greeting), "<1896.697170952@dbc.mtview.ca.us>");
  EXPECT_EQ(ApopCommand("mrose", "tanstaaf", greeting), "APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n");
  EXPECT_EQ(ApopTimestamp("+OK hello"), "");
  EXPECT_EQ(ApopTimestamp("+OK a>b <c"), "");
  EXPECT_EQ(ApopTimestamp("+OK a>b <c> d"), "<c>");
  // Without a timestamp the digest is the password's alone.
  EXPECT_EQ(ApopCommand("u", "secret", "+OK hi"), "APOP u " + Md5Hex("secret") + "\r\n");
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// Each server UID found in the file is marked seen. Lines the server no longer lists ("gone", and
// the unterminated "partial") are dropped from the rewritten text, and a duplicate of a present id
// ("b") is kept twice. Matching is case-sensitive.
TEST(Pop3Protocol, SeenIdsKeepOnlyIdsStillOnTheServer) {
  auto match = MatchSeenIds("gone\nb\na\nb\npartial", {"a", "b", "c"});
  EXPECT_EQ(match.seen, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(match.seenCount, 2u);
  EXPECT_EQ(match.fileText, "b\na\nb\n");
  EXPECT_EQ(MatchSeenIds("", {"a"}).seenCount, 0u);
  EXPECT_EQ(MatchSeenIds("A\n", {"a"}).seenCount, 0u);  // ids compare exactly
}

// A false mark removes its id ("b"), and a true mark adds a missing id once ("d" appears twice but
// is written once). An id present but not shown ("a") stays, an unseen id not in the file ("e")
// stays out, and an empty uid is ignored.
TEST(Pop3Protocol, SeenIdsFollowTheReadMarks) {
  std::string file = "a\nb\nc\n";
  std::vector<DisplayedMark> shown{{"b", false}, {"c", true}, {"d", true}, {"e", false}, {"", true}, {"d", true}};
  EXPECT_EQ(UpdateSeenIds(file, shown), "a\nc\nd\n");
}

// Every even-numbered uid of 10000 is written to the file; only the count and the last two flags
// are asserted, not the time taken.
TEST(Pop3Protocol, TenThousandSeenIdsMatchQuickly) {
  std::vector<std::string> uids;
  std::string file;
  for (int i = 0; i < 10000; ++i) {
    uids.push_back("uid-" + std::to_string(i));
    if (i % 2 == 0) file += uids.back() + "\n";
  }
  auto match = MatchSeenIds(file, uids);
  EXPECT_EQ(match.seenCount, 5000u);
  EXPECT_TRUE(match.seen[9998]);
  EXPECT_FALSE(match.seen[9999]);
}

}  // namespace
