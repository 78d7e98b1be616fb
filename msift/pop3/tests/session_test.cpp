// The POP3 session against a server of our own, for what a real server will not do: errors,
// silence, dropped connections, odd answers; and for the filters, whose effect shows in the
// commands the server receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include "msift/pop3/session.h"
#include "msift/pop3/tests/support.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"

namespace {

using namespace msift::pop3;
using msift::pop3::testing::FakeView;
using msift::pop3::testing::InboxOf;
using msift::pop3::testing::Message;
using msift::pop3::testing::Pop3Script;
using platform::net::testing::ScriptServer;
using platform::net::testing::ServerConnection;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
namespace progress = msift::transport::progress;

// Passed as the code page to every Session and to the seen-id file functions.
constexpr unsigned kUtf8 = 65001;

// An RFC 2822 date `days` days and one hour before now, in local time.
std::string DaysAgo(int days) {
  // The hour taken off besides the whole days puts DaysAgo(0) one hour in the past rather than at
  // this very moment.
  std::time_t when = std::time(nullptr) - days * 86400 - 3600;
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  // The format writes local clock fields with a fixed +0000 label; the result fits easily in the
  // 64-byte buffer.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &local);
  return text;
}

// rfind(verb, 0) == 0 is a prefix test, so "TOP" matches "TOP 1 0". Matching commands keep the
// order in which the server received them.
std::vector<std::string> Starting(const std::vector<std::string>& commands, const std::string& verb) {
  std::vector<std::string> out;
  for (const auto& c : commands)
    if (c.rfind(verb, 0) == 0) out.push_back(c);
  return out;
}

// The fixture reuses `shared` and `view` for every case of a looping test, which is why those
// loops call view.Clear() and build a new Session each time.
class SessionTest : public ::testing::Test {
 protected:
  // Reports a live connection to the session; NoAccountAndNoConnection changes this setting to
  // make the connection attempt fail.
  void SetUp() override { platform::machine::Machine::Device().SetSetting("connmgr", "connected"); }

  // Points the account at the script server's local port, with a 5-second timeout and the
  // "ActiveSync" store that InboxOf reads back.
  RunSettings Settings(const ScriptServer& server) {
    RunSettings s;
    s.accountName = "test@example.com";
    s.account.server = "127.0.0.1";
    s.account.port = server.PortText();
    s.account.user = "bob";
    s.account.password = "secret";
    s.account.timeout = 5;
    s.account.messageStore = u"ActiveSync";
    return s;
  }

  // Holds abortRequested, which tests set from progress callbacks to abort a run midway.
  msift::transport::SharedState shared;
  FakeView view;
};

// Listing expectations: the encoded From and Subject come out as UTF-8, a missing Date stays
// empty, and the size is the one LIST reported. The command order ends with one "TOP n 0" per
// message. keepAlive is the 20000 that KeepAlivePeriod gives for this 5-second timeout, and the
// session stays open after listing.
TEST_F(SessionTest, ListsDecodedHeadersAndKeepsTheConnection) {
  Pop3Script script;
  script.messages = {
      Message("=?utf-8?Q?J=C3=B6rg?= <j@example.com>", "=?ISO-8859-1?Q?Gr=FC=DFe?=", "Mon, 1 Jan 2024 10:00:00 +0000", {"hi"}),
      Message("plain@example.com", "plain subject", "", {"x"}),
  };
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings(server));
  ASSERT_TRUE(session.IsOpen());
  ASSERT_EQ(view.listed.size(), 2u);
  EXPECT_EQ(view.listed[0].from, "J\xc3\xb6rg <j@example.com>");
  EXPECT_EQ(view.listed[0].subject, "Gr\xc3\xbc\xc3\x9f" "e");
  EXPECT_EQ(view.listed[0].date, "Mon, 1 Jan 2024 10:00:00 +0000");
  EXPECT_EQ(view.listed[0].to, "you@example.com");
  EXPECT_EQ(view.listed[0].uid, "uid-1");
  EXPECT_EQ(view.listed[0].number, 1);
  EXPECT_EQ(view.listed[1].from, "plain@example.com");
  EXPECT_FALSE(view.listed[1].date);
  EXPECT_EQ(view.listed[1].size, script.messages[1].size());
  EXPECT_EQ(view.keepAlive, 20000u);
  EXPECT_THAT(view.Log(), ElementsAre("Connected to 127.0.0.1", "authenticated (plain)", "2 messages in the mailbox, 2 new"));
  // open "header" with the range, next item twice, bytes, final, close
  auto events = view.ProgressEvents();
  ASSERT_FALSE(events.empty());
  // The opening event carries 2, the number of messages to list.
  EXPECT_EQ(events.front(), std::make_pair(2u, progress::kOpen));
  EXPECT_EQ(events.back(), std::make_pair(0u, progress::kClose));
  EXPECT_THAT(events, Contains(std::make_pair(0u, progress::kAddBytes | progress::kNextItem)));
  EXPECT_THAT(events, Contains(std::make_pair(0u, progress::kFinal)));
  EXPECT_THAT(server.Commands(), ElementsAre("USER bob", "PASS secret", "CAPA", "STAT", "LIST", "UIDL", "TOP 1 0", "TOP 2 0"));
  // Disconnect closes the session, and the view sees exactly one close.
  session.Disconnect();
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(view.closes, 1);
}

// The intercept answers RETR 2 with a partial message and closes. Message 1 is stored and its DELE
// sent; message 2 is neither stored nor deleted. With no QUIT the server never enters its update
// state, so POP3 leaves every message on it.
TEST_F(SessionTest, ADroppedRetrLeavesEverythingOnTheServerAndNothingStored) {
  Pop3Script script;
  script.messages = {Message("a@b", "one", "", {"1"}), Message("a@b", "two", "", {"2"})};
  script.intercept = [](const std::string& command, ServerConnection& c) {
    if (command != "RETR 2") return false;
    c.Send("+OK\r\nFrom: a@b\r\nSubject: two\r\n\r\nhalf of it");
    c.Close();
    return true;
  };
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings(server));
  ASSERT_EQ(session.Displayed().size(), 2u);
  // Every listed entry is marked for both receiving and removal.
  for (auto& entry : session.Displayed()) entry.receive = entry.remove = 1;
  session.PerformRun(session.Settings().account);
  // The first message was stored and its DELE sent, but without QUIT the server forgets it.
  EXPECT_THAT(Starting(server.Commands(), "RETR"), ElementsAre("RETR 1", "RETR 2"));
  EXPECT_THAT(Starting(server.Commands(), "DELE"), ElementsAre("DELE 1"));
  EXPECT_THAT(server.Commands(), Not(Contains("QUIT")));
  auto stored = InboxOf(u"ActiveSync");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].subject, u"one");
  EXPECT_THAT(view.Log(), Contains("ERROR: Server closed the connection!"));
  // The log says what really happened: one message stored, none deleted.
  EXPECT_THAT(view.Log(), Contains("1 messages has been received"));
  EXPECT_THAT(view.Log(), Contains("No message has been deleted on the server"));
  EXPECT_THAT(view.Log(), Not(Contains("1 messages has been deleted")));
  EXPECT_FALSE(session.IsOpen());
}

// A store name that matches nothing makes storing fail after the first RETR. Perform then stops
// without another RETR, any DELE, or QUIT.
TEST_F(SessionTest, AFailedStoreStopsBeforeAnyDeletion) {
  Pop3Script script;
  script.messages = {Message("a@b", "one", "", {"1"}), Message("a@b", "two", "", {"2"})};
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  RunSettings settings = Settings(server);
  // Not a store InboxOf or the session can find by this display name.
  settings.account.messageStore = u"No such store";
  session.GetMailRun(settings);
  for (auto& entry : session.Displayed()) entry.receive = entry.remove = 1;
  session.PerformRun(session.Settings().account);
  EXPECT_THAT(Starting(server.Commands(), "RETR"), ElementsAre("RETR 1"));
  EXPECT_THAT(Starting(server.Commands(), "DELE"), ElementsAre());
  EXPECT_THAT(server.Commands(), Not(Contains("QUIT")));
}

// Entry 1 is received and removed, entry 3 only removed, and entry 2 left alone. Only message 1 is
// retrieved, both DELEs go out, and QUIT ends the run. The deleted count of 2 includes the
// remove-only entry.
TEST_F(SessionTest, PerformStoresUnstuffedMessagesThenDeletesAndQuits) {
  Pop3Script script;
  script.messages = {Message("a@b", "dots", "", {".hidden line", "..two dots", "end"}),
                     Message("c@d", "keep", "", {"x"}), Message("e@f", "gone", "", {"y"})};
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings(server));
  auto& shown = session.Displayed();
  ASSERT_EQ(shown.size(), 3u);
  shown[0].receive = shown[0].remove = 1;
  shown[2].remove = 1;
  // Drops the listing's log and progress, so the expectations below see only what Perform
  // produced.
  view.Clear();
  session.PerformRun(session.Settings().account);
  EXPECT_THAT(server.Commands(), IsSupersetOf({"RETR 1", "DELE 1", "DELE 3", "QUIT"}));
  EXPECT_THAT(Starting(server.Commands(), "RETR"), ElementsAre("RETR 1"));
  auto stored = InboxOf(u"ActiveSync");
  ASSERT_EQ(stored.size(), 1u);
  // The script stuffs ".hidden line" to "..hidden line" on the wire, so finding the original text
  // proves the session removed the stuffing before storing.
  EXPECT_NE(stored[0].body.find(u".hidden line\r\n..two dots\r\nend"), std::u16string::npos);
  EXPECT_THAT(view.Log(), ElementsAre("1 messages has been received", "2 messages has been deleted", "disconnected."));
  auto events = view.ProgressEvents();
  // Perform opens its progress with 1, the number of messages to receive, not the 3 listed.
  EXPECT_EQ(events.front(), std::make_pair(1u, progress::kOpen | progress::kMessageKind | progress::kNextItem));
  EXPECT_THAT(events, Contains(std::make_pair(0u, progress::kFinal | progress::kMessageKind)));
}

TEST_F(SessionTest, StoredMessagesAreOnDiskBeforeTheServerIsToldToDeleteThem) {
  Pop3Script script;
  script.messages = {Message("a@b", "durable", "", {"kept"})};
  // At QUIT the server deletes: by then the stored copy must be in the database file itself,
  // not only in its write-ahead log, which a power cut may take with it.
  auto storeFile = platform::mapi::StoreFile(platform::machine::Machine::Device().Root());
  auto copy = storeFile.parent_path() / "at-quit.db";
  script.intercept = [&](const std::string& command, ServerConnection&) {
    if (command == "QUIT") std::filesystem::copy_file(storeFile, copy, std::filesystem::copy_options::overwrite_existing);
    return false;
  };
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings(server));
  ASSERT_EQ(session.Displayed().size(), 1u);
  session.Displayed()[0].receive = session.Displayed()[0].remove = 1;
  session.PerformRun(session.Settings().account);
  EXPECT_THAT(server.Commands(), Contains("QUIT"));
  auto stored = InboxOf(u"ActiveSync", copy);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].subject, u"durable");
}

// Perform follows the AccountSettings passed to it, not those captured at listing time. The
// listing used headers-only with one line, but the settings handed over ask for the full message,
// so RETR is sent instead of "TOP 1 1" and all three lines are stored.
TEST_F(SessionTest, PerformUsesTheSettingsAsTheyAreWhenItStarts) {
  Pop3Script script;
  script.messages = {Message("a@b", "long", "", {"line 1", "line 2", "line 3"})};
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  RunSettings settings = Settings(server);
  settings.account.getFullMessage = 0;
  settings.account.numberOfLines = 1;
  session.GetMailRun(settings);
  session.Displayed()[0].receive = session.Displayed()[0].remove = 1;
  // "Get Full Message" switched on between the listing and Perform.
  msift::accounts::AccountSettings now = settings.account;
  now.getFullMessage = 1;
  session.PerformRun(now);
  EXPECT_THAT(Starting(server.Commands(), "RETR"), ElementsAre("RETR 1"));
  EXPECT_THAT(server.Commands(), Not(Contains("TOP 1 1")));
  auto stored = InboxOf(u"ActiveSync");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].body.find(u"line 3"), std::u16string::npos);
}

// With getFullMessage off, receiving uses "TOP 1 2", and the stored body holds the first two body
// lines but not the third.
TEST_F(SessionTest, HeadersOnlyFetchesTheChosenNumberOfLines) {
  Pop3Script script;
  script.messages = {Message("a@b", "long", "", {"line 1", "line 2", "line 3"})};
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  RunSettings settings = Settings(server);
  settings.account.getFullMessage = 0;
  settings.account.numberOfLines = 2;
  session.GetMailRun(settings);
  // Only receive is set, so this entry is fetched but not marked for removal.
  session.Displayed()[0].receive = 1;
  session.PerformRun(session.Settings().account);
  EXPECT_THAT(server.Commands(), Contains("TOP 1 2"));
  auto stored = InboxOf(u"ActiveSync");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NE(stored[0].body.find(u"line 2"), std::u16string::npos);
  EXPECT_EQ(stored[0].body.find(u"line 3"), std::u16string::npos);
}

// Each refused command is tried both with and without pipelining. The expected log stops right
// after the error, the session ends closed, and QUIT is never sent. "+OK 3" lacks the size STAT
// needs, so it is logged as an unsupported format rather than as an error reply.
TEST_F(SessionTest, ErrorRepliesEndTheRunWithoutQuit) {
  struct Case {
    std::string failing;  // the command the server refuses
    std::string reply;
    std::vector<std::string> log;
  } cases[] = {
      {"PASS", "-ERR [AUTH] Authentication failed.", {"Connected to 127.0.0.1", "ERROR: Server send error data!", "-ERR [AUTH] Authentication failed."}},
      {"STAT", "+OK 3", {"Connected to 127.0.0.1", "authenticated (plain)", "ERROR: Server send unsupported format! Last command STAT", "last command STAT"}},
      // in the middle of the TOP commands, which a pipelining server gets in one batch
      {"TOP 3", "-ERR no such message", {"Connected to 127.0.0.1", "authenticated (plain)", "ERROR: Server send error data!", "-ERR no such message"}},
  };
  for (const auto& c : cases)
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining ? "pipelining" : "one at a time");
    Pop3Script script;
    if (pipelining) script.capabilities = std::vector<std::string>{"TOP", "UIDL", "PIPELINING"};
    for (int i = 0; i < 5; ++i) script.messages.push_back(Message("a@b", "s", "", {"b"}));
    // Answers any command starting with the case's prefix; "TOP 3" matches "TOP 3 0", the only TOP
    // for message 3 here.
    script.intercept = [&](const std::string& command, ServerConnection& conn) {
      if (command.rfind(c.failing, 0) != 0) return false;
      conn.Send(c.reply + "\r\n");
      return true;
    };
    ScriptServer server(script);
    // Clears the previous iteration's log, because `view` outlives each iteration.
    view.Clear();
    Session session(shared, view, kUtf8);
    session.GetMailRun(Settings(server));
    EXPECT_EQ(view.Log(), c.log) << c.failing;
    EXPECT_FALSE(session.IsOpen());
    EXPECT_THAT(server.Commands(), Not(Contains("QUIT")));
  }
}

// The server answers the first three TOP (or RETR) commands only once the third came in: a
// client that sends them in a batch gets all answers, one that waits for each reply gets none.
struct CapaCase {
  // Shown by SCOPED_TRACE so a failure names its case.
  const char* name;
  // An empty optional makes the script answer CAPA with -ERR, the same as an unknown command.
  std::optional<std::vector<std::string>> capabilities;
  // Whether the session is expected to send the commands in a batch.
  bool pipelined;
};
const CapaCase kCapaCases[] = {
    {"listed", std::vector<std::string>{"TOP", "UIDL", "PIPELINING", "USER"}, true},
    {"not listed", std::vector<std::string>{"TOP", "UIDL", "USER"}, false},
    {"no CAPA", std::nullopt, false},
};

// With the first three TOP replies held back, only a client that sends TOP 2 and TOP 3 without
// waiting gets any answer. When pipelining is listed, the run lists all five messages in order and
// Disconnect ends with QUIT. Otherwise only "TOP 1 0" goes out, the wait times out, and the
// session closes.
TEST_F(SessionTest, TopCommandsGoOutInBatchesOnlyWhenTheServerListsPipelining) {
  for (const auto& c : kCapaCases) {
    SCOPED_TRACE(c.name);
    Pop3Script script;
    script.capabilities = c.capabilities;
    for (int i = 1; i <= 5; ++i) script.messages.push_back(Message("a@b", "s" + std::to_string(i), "", {"b"}));
    script.heldVerb = "TOP";
    script.held = 3;
    ScriptServer server(script);
    view.Clear();
    Session session(shared, view, kUtf8);
    RunSettings settings = Settings(server);
    // One second keeps the expected timeout in the non-pipelined cases short.
    settings.account.timeout = 1;
    // GetMailRun's result is expected to match whether the listing got through.
    EXPECT_EQ(session.GetMailRun(settings), c.pipelined);
    if (c.pipelined) {
      EXPECT_TRUE(session.Pipelining());
      ASSERT_EQ(view.listed.size(), 5u);
      for (int i = 0; i < 5; ++i) EXPECT_EQ(view.listed[i].subject, "s" + std::to_string(i + 1));
      EXPECT_THAT(Starting(server.Commands(), "TOP"), ElementsAre("TOP 1 0", "TOP 2 0", "TOP 3 0", "TOP 4 0", "TOP 5 0"));
      session.Disconnect();
      EXPECT_EQ(server.Commands().back(), "QUIT");
    } else {
      EXPECT_THAT(Starting(server.Commands(), "TOP"), ElementsAre("TOP 1 0"));
      EXPECT_THAT(view.Log(), Contains("ERROR: Server hasn't responded"));
      EXPECT_FALSE(session.IsOpen());
    }
  }
}

// TOP is not held here, so the listing succeeds in all three cases and only RETR decides the
// outcome. In a batch, all five messages are stored in order, DELE 1 to DELE 5 follow, and QUIT
// ends the run. One at a time, RETR 1 times out, nothing is stored, and QUIT is not sent.
TEST_F(SessionTest, RetrCommandsGoOutInBatchesOnlyWhenTheServerListsPipelining) {
  for (const auto& c : kCapaCases) {
    SCOPED_TRACE(c.name);
    Pop3Script script;
    script.capabilities = c.capabilities;
    for (int i = 1; i <= 5; ++i) script.messages.push_back(Message("a@b", "r" + std::to_string(i), "", {"b"}));
    script.heldVerb = "RETR";
    script.held = 3;
    ScriptServer server(script);
    view.Clear();
    Session session(shared, view, kUtf8);
    RunSettings settings = Settings(server);
    settings.account.timeout = 1;
    ASSERT_TRUE(session.GetMailRun(settings));
    for (auto& entry : session.Displayed()) entry.receive = entry.remove = 1;
    // The store persists across cases and tests, so the stored count is compared with its size
    // before Perform.
    auto before = InboxOf(u"ActiveSync").size();
    auto result = session.PerformRun(session.Settings().account);
    auto stored = InboxOf(u"ActiveSync");
    if (c.pipelined) {
      EXPECT_TRUE(result.completed);
      EXPECT_EQ(result.received, 5);
      ASSERT_EQ(stored.size(), before + 5);
      // u'1' + i yields the digits '1' to '5', matching the subjects r1 to r5.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(stored[before + i].subject, u"r" + std::u16string(1, u'1' + i));
      EXPECT_THAT(Starting(server.Commands(), "RETR"), ElementsAre("RETR 1", "RETR 2", "RETR 3", "RETR 4", "RETR 5"));
      EXPECT_THAT(Starting(server.Commands(), "DELE"), ElementsAre("DELE 1", "DELE 2", "DELE 3", "DELE 4", "DELE 5"));
      EXPECT_EQ(server.Commands().back(), "QUIT");
      EXPECT_THAT(view.Log(), Contains("5 messages has been deleted"));
    } else {
      EXPECT_FALSE(result.completed);
      EXPECT_EQ(stored.size(), before);
      EXPECT_THAT(Starting(server.Commands(), "RETR"), ElementsAre("RETR 1"));
      EXPECT_THAT(server.Commands(), Not(Contains("QUIT")));
    }
  }
}

// A reply that fails in the middle of a batch ends Perform as that command's failure would when
// sent alone: what was stored stays stored, DELE went out only for those, and without QUIT the
// server deletes nothing; replies still owed are never taken for another command's.
TEST_F(SessionTest, AFailureInTheMiddleOfABatchLosesAndDuplicatesNothing) {
  // Each case is a different way to fail the third of six batched retrievals.
  struct Case {
    const char* name;
    std::function<void(ServerConnection&)> answerRetr3;
    const char* logged;
  } cases[] = {
      {"refused", [](ServerConnection& conn) { conn.Send("-ERR message is gone\r\n"); }, "-ERR message is gone"},
      {"cut off",
       [](ServerConnection& conn) {
         conn.Send("+OK\r\nFrom: a@b\r\nSubject: m3\r\n\r\nhalf of");
         conn.Close();
       },
       "ERROR: Server closed the connection!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pop3Script script;
    script.capabilities = std::vector<std::string>{"PIPELINING"};
    for (int i = 1; i <= 6; ++i) script.messages.push_back(Message("a@b", "m" + std::to_string(i), "", {"b"}));
    // Before answering, the intercept reads lines until DELE 2 has arrived, so m1 and m2 must be
    // handled first. The lines it reads there never reach the script's reply code, so they get no
    // answers. The expected result: two received, m1 and m2 stored, DELE sent for only those two,
    // no QUIT, and a log saying nothing was deleted on the server.
    script.intercept = [&](const std::string& command, ServerConnection& conn) {
      if (command != "RETR 3") return false;
      // Answered once the client has dealt with the replies before it (and sent its DELEs).
      while (auto line = conn.ReadLine())
        if (*line == "DELE 2") break;
      c.answerRetr3(conn);
      return true;
    };
    ScriptServer server(script);
    view.Clear();
    Session session(shared, view, kUtf8);
    ASSERT_TRUE(session.GetMailRun(Settings(server)));
    ASSERT_TRUE(session.Pipelining());
    for (auto& entry : session.Displayed()) entry.receive = entry.remove = 1;
    auto before = InboxOf(u"ActiveSync").size();
    auto result = session.PerformRun(session.Settings().account);
    EXPECT_FALSE(result.completed);
    EXPECT_EQ(result.received, 2);
    auto stored = InboxOf(u"ActiveSync");
    ASSERT_EQ(stored.size(), before + 2);
    EXPECT_EQ(stored[before].subject, u"m1");
    EXPECT_EQ(stored[before + 1].subject, u"m2");
    EXPECT_THAT(Starting(server.Commands(), "DELE"), ElementsAre("DELE 1", "DELE 2"));
    EXPECT_THAT(server.Commands(), Not(Contains("QUIT")));
    EXPECT_THAT(view.Log(), Contains(c.logged));
    EXPECT_THAT(view.Log(), Contains("No message has been deleted on the server"));
    EXPECT_FALSE(session.IsOpen());
  }
}

// An abort while replies are still owed: the message in hand is finished (stored, then its
// DELE), the replies to commands sent ahead are read and dropped, and QUIT gets its own answer.
TEST_F(SessionTest, AbortInTheMiddleOfABatchFinishesTheMessageInHandAndQuits) {
  // The abort is requested while m2 is being received. m2 is still stored and its DELE sent, the
  // run counts as completed with 2 received, and QUIT is the last command, so the server commits
  // both deletions.
  Pop3Script script;
  script.capabilities = std::vector<std::string>{"PIPELINING"};
  for (int i = 1; i <= 6; ++i) script.messages.push_back(Message("a@b", "m" + std::to_string(i), "", {"b"}));
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  ASSERT_TRUE(session.GetMailRun(Settings(server)));
  for (auto& entry : session.Displayed()) entry.receive = entry.remove = 1;
  int items = 0;
  view.onProgress = [&](std::uint32_t, std::uint32_t event) {
    // Masking with kActionMask separates the action from flags such as kNextItem that share the
    // event value; the second such event marks m2.
    if ((event & progress::kNextItem) && (event & progress::kActionMask) == progress::kAddBytes && ++items == 2)
      shared.abortRequested = true;  // while the second message is received
  };
  auto before = InboxOf(u"ActiveSync").size();
  auto result = session.PerformRun(session.Settings().account);
  EXPECT_TRUE(result.completed);
  EXPECT_EQ(result.received, 2);
  auto stored = InboxOf(u"ActiveSync");
  ASSERT_EQ(stored.size(), before + 2);
  EXPECT_EQ(stored[before + 1].subject, u"m2");
  EXPECT_THAT(Starting(server.Commands(), "DELE"), ElementsAre("DELE 1", "DELE 2"));
  EXPECT_EQ(server.Commands().back(), "QUIT");
  EXPECT_THAT(view.Log(), Contains("2 messages has been deleted"));
}

// Bytes behind the yes to STLS came in the clear: they must not become the first reply read
// over TLS.
TEST_F(SessionTest, TextSentInTheClearBehindTheStlsYesIsRefused) {
  Pop3Script script;
  // The yes to STLS and a forged second reply arrive in one write. The expected outcome is a
  // failed secure connection, no USER ever sent, and a closed session.
  script.intercept = [](const std::string& command, ServerConnection& conn) {
    if (command != "STLS") return false;
    conn.Send("+OK begin TLS\r\n+OK injected\r\n");
    return true;
  };
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  RunSettings settings = Settings(server);
  // On the regular port the session must ask for TLS with STLS, which makes the intercept fire.
  settings.account.ssl = static_cast<std::uint32_t>(msift::transport::SecureMode::RegularPort);
  EXPECT_FALSE(session.GetMailRun(settings));
  EXPECT_THAT(view.Log(), Contains("ERROR: Secure connection failed!"));
  EXPECT_THAT(server.Commands(), Not(Contains("USER bob")));
  EXPECT_FALSE(session.IsOpen());
}

// The server greets and then never answers. With a 1-second timeout, the log holds only the
// connection line and the timeout error.
TEST_F(SessionTest, SilenceAfterTheGreetingTimesOut) {
  ScriptServer server([](ServerConnection& c) {
    c.Send("+OK hello\r\n");
    c.WaitForClose();
  });
  Session session(shared, view, kUtf8);
  RunSettings settings = Settings(server);
  settings.account.timeout = 1;
  session.GetMailRun(settings);
  EXPECT_THAT(view.Log(), ElementsAre("Connected to 127.0.0.1", "ERROR: Server hasn't responded"));
  EXPECT_FALSE(session.IsOpen());
}

TEST_F(SessionTest, AbortDuringTheListingQuitsPolitely) {
  Pop3Script script;
  script.messages = {Message("a@b", "1", "", {"b"}), Message("a@b", "2", "", {"b"})};
  ScriptServer server(script);
  // The check tests event == kOpen exactly, so only the listing's opening event, which carries no
  // other flags, triggers the abort.
  view.onProgress = [&](std::uint32_t, std::uint32_t event) {
    if (event == progress::kOpen) shared.abortRequested = true;
  };
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings(server));
  EXPECT_THAT(Starting(server.Commands(), "TOP"), ElementsAre());
  EXPECT_THAT(server.Commands(), Contains("QUIT"));
  EXPECT_THAT(view.Log(), Contains("disconnected."));
  // The test expects no TOP, a QUIT, and "disconnected." in the log.
  EXPECT_FALSE(shared.abortRequested);  // cleared when the channel closed
}

// A fresh ScriptServer serves the same script in each case. With days 1 the five-day-old message
// drops out; with 7 it stays. The undated message and the one whose date is in another language
// are kept in both. Days 0 lists nothing at all, and the log reports the count with the day limit.
TEST_F(SessionTest, DaysFilter) {
  Pop3Script script;
  script.messages = {Message("a@b", "today", DaysAgo(0), {"b"}), Message("a@b", "old", DaysAgo(5), {"b"}),
                     Message("a@b", "undated", "", {"b"}), Message("a@b", "foreign", "10 Januar 2020", {"b"})};
  struct Case {
    std::uint32_t days;
    std::vector<std::string> subjects;
  } cases[] = {{1, {"today", "undated", "foreign"}}, {7, {"today", "old", "undated", "foreign"}}, {0, {}}};
  for (const auto& c : cases) {
    ScriptServer server(script);
    view.Clear();
    Session session(shared, view, kUtf8);
    RunSettings settings = Settings(server);
    settings.account.displayMessages = 1;
    settings.account.days = c.days;
    session.GetMailRun(settings);
    std::vector<std::string> subjects;
    for (const auto& e : view.listed) subjects.push_back(e.subject.value_or(""));
    EXPECT_EQ(subjects, c.subjects) << c.days;
    EXPECT_THAT(view.Log(), Contains(std::to_string(c.subjects.size()) + " messages from the last " + std::to_string(c.days) + " days"));
    session.Disconnect();
  }
}

TEST_F(SessionTest, OnlyNewMessagesSkipsSeenOnesWithoutTop) {
  Pop3Script script;
  script.messages = {Message("a@b", "1", "", {"b"}), Message("a@b", "2", "", {"b"}), Message("a@b", "3", "", {"b"})};
  // Written under the same account name as Settings uses, before the session reads it; "vanished"
  // is a UID the server does not have.
  ASSERT_TRUE(WriteSeenIdFile("test@example.com", "uid-2\nvanished\n", kUtf8));
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  RunSettings settings = Settings(server);
  // With onlyNew set, a UID already in the file is skipped without a TOP. The listed entries keep
  // their server numbers, so the second is number 3, and the file is rewritten without ids the
  // server no longer lists.
  settings.account.onlyNew = 1;
  session.GetMailRun(settings);
  EXPECT_THAT(Starting(server.Commands(), "TOP"), ElementsAre("TOP 1 0", "TOP 3 0"));
  ASSERT_EQ(view.listed.size(), 2u);
  EXPECT_EQ(view.listed[1].number, 3);
  EXPECT_THAT(view.Log(), Contains("3 messages in the mailbox, 2 new"));
  EXPECT_EQ(ReadSeenIdFile("test@example.com", kUtf8), "uid-2\n");  // the vanished id is gone
  // Marking read and unread in the list reaches the file at Perform.
  session.Displayed()[0].read = 1;
  session.PerformRun(session.Settings().account);
  EXPECT_EQ(ReadSeenIdFile("test@example.com", kUtf8), "uid-2\nuid-1\n");
}

// STAT reports no messages, so the session quits right after the count. The view is filled once,
// and the session ends closed.
TEST_F(SessionTest, AnEmptyMailboxQuitsAtOnce) {
  Pop3Script script;
  ScriptServer server(script);
  Session session(shared, view, kUtf8);
  session.GetMailRun(Settings(server));
  EXPECT_THAT(view.Log(), ElementsAre("Connected to 127.0.0.1", "authenticated (plain)", "0 messages in the mailbox, 0 new",
                                      "disconnected."));
  EXPECT_EQ(view.fills, 1);
  EXPECT_FALSE(session.IsOpen());
  EXPECT_THAT(server.Commands(), Contains("QUIT"));
}

TEST_F(SessionTest, NoAccountAndNoConnection) {
  RunSettings none;
  // With no account name, this first run only logs that an account must be created.
  none.autoconnection = false;
  Session session(shared, view, kUtf8);
  session.GetMailRun(none);
  // Makes the connection manager report failure, so the second run, which has an account, cannot
  // connect.
  platform::machine::Machine::Device().SetSetting("connmgr", "waiting,failed");
  RunSettings some;
  some.accountName = "x";
  session.GetMailRun(some);
  EXPECT_THAT(view.Log(), ElementsAre("ERROR: Create account!", "Could not establish Internet connection!"));
}

// The first tick's NOOP gets +OK and the session stays open. At the second the server closes
// without replying, so the session closes and sets keepAlive to 0.
TEST_F(SessionTest, KeepAliveSendsNoopAndClosesAGoneConnection) {
  Pop3Script script;
  script.messages = {Message("a@b", "1", "", {"b"})};
  int noops = 0;
  script.intercept = [&](const std::string& command, ServerConnection& c) {
    if (command != "NOOP") return false;
    if (++noops == 2) {
      c.Close();
      return true;
    }
    c.Send("+OK\r\n");
    return true;
  };
  ScriptServer server(script);
  RunSettings settings = Settings(server);
  settings.account.timeout = 60;
  Session session(shared, view, kUtf8);
  session.GetMailRun(settings);
  // A 60-second timeout gives 45000, following KeepAlivePeriod.
  EXPECT_EQ(view.keepAlive, 45000u);
  session.KeepAliveTick();
  EXPECT_TRUE(session.IsOpen());
  session.KeepAliveTick();
  EXPECT_FALSE(session.IsOpen());
  EXPECT_EQ(view.keepAlive, 0u);
}

// The expected values are 20000 for timeouts up to 30 seconds and (timeout - 15) * 1000 above
// that, e.g. 31 gives 16000 and 300 gives 285000.
TEST(KeepAlive, Periods) {
  EXPECT_EQ(KeepAlivePeriod(0), 20000u);
  EXPECT_EQ(KeepAlivePeriod(30), 20000u);
  EXPECT_EQ(KeepAlivePeriod(31), 16000u);
  EXPECT_EQ(KeepAlivePeriod(300), 285000u);
}

}  // namespace
