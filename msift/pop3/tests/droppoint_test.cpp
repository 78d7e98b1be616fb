// Every drop point of a POP3 run: Get Mail and Perform of 20 messages against a real Dovecot,
// through a proxy that cuts the connection at each reply boundary and three points inside
// each reply, then a clean Get Mail and Perform. Afterwards every message must be in the
// device store or on the server as its marks ask, exactly once, and the seen-ids file must
// name exactly the ids still on the server that were seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "msift/pop3/session.h"
#include "msift/pop3/testing/dovecot.h"
#include "msift/pop3/tests/support.h"
#include "platform/machine/machine.h"
#include "platform/net/testing/cut_proxy.h"
#include "platform/text/text.h"

namespace {

using namespace msift::pop3;
using msift::pop3::testing::Dovecot;
using msift::pop3::testing::FakeView;
using msift::pop3::testing::InboxOf;
using platform::net::testing::CutProxy;

constexpr unsigned kUtf8 = 65001;
constexpr int kMessages = 20;

// What the person asks of message k: nothing, receive, delete, or both.
bool Receive(int k) { return k % 4 == 1 || k % 4 == 3; }
bool Remove(int k) { return k % 4 == 2 || k % 4 == 3; }

std::string Subject(int run, int k) { return "run " + std::to_string(run) + " message " + std::to_string(k); }

// The message number k of a subject of this run, or -1.
int MessageOf(const std::string& subject, int run) {
  std::string prefix = "run " + std::to_string(run) + " message ";
  if (!subject.starts_with(prefix)) return -1;
  return std::stoi(subject.substr(prefix.size()));
}

// Where each reply starts in what the server sent, commands taken in the order the client
// sent them (batches included): the multi-line answers end with ".", the others with their
// first line.
std::vector<std::size_t> Pop3ReplyStarts(const CutProxy::Transcript& t) {
  std::vector<std::string> commands;
  for (const auto& turn : t.turns) {
    std::istringstream in(turn.client);
    for (std::string line; std::getline(in, line);) commands.push_back(line);
  }
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  for (std::size_t c = 0; c <= commands.size() && at < t.server.size(); ++c) {
    starts.push_back(at);
    std::string verb = c == 0 ? "" : commands[c - 1].substr(0, 4);
    bool multi = (verb == "LIST" && commands[c - 1].size() <= 6) || (verb == "UIDL" && commands[c - 1].size() <= 6) ||
                 verb == "TOP " || verb == "RETR" || verb == "CAPA";
    std::size_t lineEnd = t.server.find("\r\n", at);
    if (lineEnd == std::string::npos) break;
    if (multi && t.server.compare(at, 3, "+OK") == 0) {
      std::size_t end = t.server.find("\r\n.\r\n", lineEnd);
      if (end == std::string::npos) break;
      at = end + 5;
    } else {
      at = lineEnd + 2;
    }
  }
  return starts;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

class Pop3DropPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Dovecot::Available()) GTEST_SKIP() << Dovecot::kBinary << " is missing: install dovecot-pop3d (scripts/install-deps)";
    platform::machine::Machine::Device().SetSetting("connmgr", "connected");
    server = std::make_unique<Dovecot>();
    proxy = std::make_unique<CutProxy>(server->PlainPort());
  }

  RunSettings Settings(int run, const std::string& port) {
    RunSettings s;
    s.accountName = "run" + std::to_string(run) + "@example.com";
    s.account.server = "127.0.0.1";
    s.account.port = port;
    s.account.user = Dovecot::kUser;
    s.account.password = Dovecot::kPassword;
    s.account.timeout = 10;
    s.account.messageStore = u"ActiveSync";
    s.account.getFullMessage = 1;
    s.account.onlyNew = 0;
    s.account.displayMessages = 0;
    return s;
  }

  // A fresh mailbox of 20 messages for a run.
  void Fill(int run) {
    server->Empty();
    for (int k = 0; k < kMessages; ++k)
      server->AddMessage("From: a@example.com\nTo: bob@example.com\nSubject: " + Subject(run, k) + "\n\nbody of " +
                         Subject(run, k) + "\n");
  }

  // Get Mail, then Perform with the marks of the run (a message the listing shows as read
  // is in the store already and is not asked for again). False when Get Mail listed nothing.
  bool GetMailAndPerform(int run, const std::string& port, Session::PerformResult* result = nullptr) {
    Session session(shared, view, kUtf8);
    if (!session.GetMailRun(Settings(run, port)) || !session.IsOpen()) return false;
    for (auto& entry : session.Displayed()) {
      int k = MessageOf(entry.subject.value_or(""), run);
      if (k < 0) continue;
      entry.receive = Receive(k) && !entry.read ? 1 : 0;
      entry.remove = Remove(k) ? 1 : 0;
    }
    auto r = session.PerformRun(session.Settings().account);
    if (result) *result = r;
    return true;
  }

  msift::transport::SharedState shared;
  FakeView view;
  std::unique_ptr<Dovecot> server;
  std::unique_ptr<CutProxy> proxy;
};

TEST_F(Pop3DropPoints, NoMessageIsLostOrStoredTwiceWhereverTheConnectionDrops) {
  // A whole run through the proxy shows where the replies are.
  Fill(0);
  proxy->CutNextAfter(std::nullopt);
  Session::PerformResult whole;
  ASSERT_TRUE(GetMailAndPerform(0, proxy->PortText(), &whole)) << server->Log();
  ASSERT_TRUE(whole.completed);
  CutProxy::Transcript transcript = proxy->Last();
  auto starts = Pop3ReplyStarts(transcript);
  // Greeting, CAPA, USER, PASS, STAT, LIST, UIDL, a TOP per message, a RETR per message to
  // receive, a DELE per message to delete, QUIT.
  ASSERT_EQ(starts.size(), std::size_t(7 + kMessages + kMessages / 2 + kMessages / 2 + 1));
  auto points = CutProxy::DropPoints(starts, transcript.serverBytes);

  int lost = 0, duplicated = 0, seenWrong = 0, runs = 0;
  std::vector<std::string> faults;
  for (std::size_t p = 0; p < points.size(); ++p) {
    int run = static_cast<int>(p) + 1;
    Fill(run);
    proxy->CutNextAfter(points[p]);
    GetMailAndPerform(run, proxy->PortText());
    if (!proxy->Last().cut) faults.push_back("point " + std::to_string(points[p]) + " was not cut");
    Session::PerformResult clean;
    GetMailAndPerform(run, server->PlainPortText(), &clean);
    ++runs;

    // The server keeps exactly the messages not marked for deletion.
    std::vector<int> onServer(kMessages, 0);
    for (const auto& text : server->Messages()) {
      auto at = text.find("Subject: ");
      int k = MessageOf(text.substr(at + 9, text.find('\n', at) - at - 9), run);
      if (k >= 0) ++onServer[k];
    }
    for (int k = 0; k < kMessages; ++k) {
      int expected = Remove(k) ? 0 : 1;
      if (onServer[k] < expected) ++lost, faults.push_back("point " + std::to_string(points[p]) + ": " + Subject(run, k) + " gone from the server");
      if (onServer[k] > expected) faults.push_back("point " + std::to_string(points[p]) + ": " + Subject(run, k) + " left on the server");
    }

    // The seen-ids file names the messages received and kept on the server, once each.
    std::string seenFile = ReadSeenIdFile(Settings(run, "").accountName, kUtf8);
    std::vector<std::string> expectedSeen;
    {
      Session look(shared, view, kUtf8);
      RunSettings s = Settings(run, server->PlainPortText());
      ASSERT_TRUE(look.GetMailRun(s));
      for (const auto& entry : look.Displayed()) {
        int k = MessageOf(entry.subject.value_or(""), run);
        if (k >= 0 && Receive(k)) expectedSeen.push_back(entry.uid.value_or(""));
      }
      look.Disconnect();
    }
    std::sort(expectedSeen.begin(), expectedSeen.end());
    if (Lines(seenFile) != expectedSeen) {
      ++seenWrong;
      faults.push_back("point " + std::to_string(points[p]) + ": the seen-ids file is \"" + seenFile + "\"");
    }
  }

  // The store holds every message marked for receiving once, of every run.
  std::map<int, std::vector<int>> stored;
  for (const auto& m : InboxOf(u"ActiveSync")) {
    std::string subject = platform::text::WideToUtf8(m.subject);
    if (!subject.starts_with("run ")) continue;
    int run = std::stoi(subject.substr(4));
    auto& counts = stored[run];
    counts.resize(kMessages);
    int k = MessageOf(subject, run);
    if (k >= 0) ++counts[k];
  }
  for (int run = 1; run <= runs; ++run) {
    auto counts = stored[run];
    counts.resize(kMessages);
    for (int k = 0; k < kMessages; ++k) {
      int expected = Receive(k) ? 1 : 0;
      if (counts[k] < expected) ++lost, faults.push_back(Subject(run, k) + " missing from the store");
      if (counts[k] > expected) duplicated += counts[k] - expected, faults.push_back(Subject(run, k) + " stored " + std::to_string(counts[k]) + " times");
    }
  }

  std::cout << "POP3 drop points tried: " << points.size() << ", messages lost: " << lost
            << ", duplicated: " << duplicated << ", seen-ids files wrong: " << seenWrong << "\n";
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
  for (std::size_t i = faults.size() > 5 ? faults.size() - 5 : 0; i < faults.size(); ++i) ADD_FAILURE() << faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(duplicated, 0);
  EXPECT_EQ(seenWrong, 0);
}

}  // namespace
