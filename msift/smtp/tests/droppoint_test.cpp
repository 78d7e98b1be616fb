// Every drop point of a send run: 10 Outbox messages sent to a real SMTP server through a
// proxy that cuts the connection at each reply boundary and three points inside each reply,
// then a clean send run. Afterwards every message must be in the server's mailbox or still in
// the Outbox. A message may arrive twice only when the cut fell after its final "." and
// before the server's answer to it reached us: the protocol cannot tell that case apart.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>

#include "msift/smtp/sender.h"
#include "msift/smtp/testing/smtp_server.h"
#include "msift/transport/tests/fake_reporter.h"
#include "platform/machine/machine.h"
#include "platform/net/testing/cut_proxy.h"
#include "tools/tmail/outbox.h"

namespace {

using msift::smtp::testing::SmtpServer;
using msift::smtp::testing::SmtpServerOptions;
using msift::transport::testing::FakeReporter;
using platform::net::testing::CutProxy;

constexpr int kMessages = 10;

std::string Subject(int run, int k) { return "run " + std::to_string(run) + " message " + std::to_string(k); }

// (run, message) of a subject "run R message K", or (-1, -1).
std::pair<int, int> Parse(const std::string& subject) {
  int run = -1, k = -1;
  if (std::sscanf(subject.c_str(), "run %d message %d", &run, &k) != 2) return {-1, -1};
  return {run, k};
}

class SmtpDropPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SmtpServer::Available()) GTEST_SKIP() << "aiosmtpd for /usr/bin/python3 is missing";
    platform::machine::Machine::Device().SetSetting("connmgr", "connected");
    SmtpServerOptions options;
    options.requireAuth = false;
    server = std::make_unique<SmtpServer>(options);
    proxy = std::make_unique<CutProxy>(server->Port());
  }

  msift::smtp::SendSettings Settings(const std::string& port) {
    msift::smtp::SendSettings s;
    s.accountName = "bob";
    s.account.messageStore = u"ActiveSync";
    s.account.smtpServer = "127.0.0.1";
    s.account.smtpPort = port;
    s.account.smtpSsl = 0;
    s.account.smtpTimeout = 10;
    s.account.smtpAuthentication = 0;
    s.account.user = SmtpServer::kUser;
    return s;
  }

  void Queue(int run) {
    for (int k = 0; k < kMessages; ++k) {
      tmail::Draft draft;
      draft.service = u"ActiveSync";
      draft.to = u"ann@example.org";
      std::string subject = Subject(run, k);
      draft.subject = std::u16string(subject.begin(), subject.end());
      draft.body = u"body";
      draft.from = u"Bob <bob@example.org>";
      std::string error;
      ASSERT_TRUE(tmail::QueueInOutbox(draft, error)) << error;
    }
  }

  // The subjects in the Outbox: (run, message) pairs.
  std::vector<std::pair<int, int>> Outbox() {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(tmail::ListFolder(u"ActiveSync\\Outbox", out, error)) << error;
    std::vector<std::pair<int, int>> found;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) {
      auto at = line.find("run ");
      if (at != std::string::npos) found.push_back(Parse(line.substr(at)));
    }
    return found;
  }

  msift::transport::SharedState shared;
  FakeReporter reporter;
  std::unique_ptr<SmtpServer> server;
  std::unique_ptr<CutProxy> proxy;
};

TEST_F(SmtpDropPoints, NoMessageIsLostWhereverTheConnectionDrops) {
  // A whole run through the proxy shows where the replies are.
  Queue(0);
  {
    msift::smtp::Sender sender(shared, reporter, 65001);
    auto whole = sender.SendRun(Settings(proxy->PortText()));
    ASSERT_TRUE(whole.ok) << server->Log();
    ASSERT_EQ(whole.sent, kMessages);
  }
  CutProxy::Transcript transcript = proxy->Last();
  auto points = CutProxy::DropPoints(CutProxy::ReplyStarts(transcript), transcript.serverBytes);
  ASSERT_GT(points.size(), std::size_t(4 * 4 * kMessages));

  std::vector<std::string> faults;
  std::vector<bool> afterFinalDot(points.size() + 1, false);
  int runs = 0;
  for (std::size_t p = 0; p < points.size(); ++p) {
    int run = static_cast<int>(p) + 1;
    afterFinalDot[run] = CutProxy::Answered(transcript, points[p]).ends_with("\r\n.\r\n");
    Queue(run);
    proxy->CutNextAfter(points[p]);
    {
      msift::smtp::Sender sender(shared, reporter, 65001);
      sender.SendRun(Settings(proxy->PortText()));
    }
    if (!proxy->Last().cut) faults.push_back("point " + std::to_string(points[p]) + " was not cut");
    {
      msift::smtp::Sender sender(shared, reporter, 65001);
      auto clean = sender.SendRun(Settings(server->PortText()));
      if (!clean.ok) faults.push_back("point " + std::to_string(points[p]) + ": the clean run failed");
    }
    ++runs;
  }

  // Each message of each run: delivered how often, or still waiting.
  std::map<std::pair<int, int>, int> delivered, waiting;
  for (const auto& text : server->Messages()) {
    auto at = text.find("Subject: ");
    if (at == std::string::npos) continue;
    ++delivered[Parse(text.substr(at + 9, text.find('\r', at) - at - 9))];
  }
  for (const auto& key : Outbox()) ++waiting[key];

  int lost = 0, unavoidable = 0, avoidable = 0;
  for (int run = 1; run <= runs; ++run) {
    for (int k = 0; k < kMessages; ++k) {
      int times = delivered[{run, k}];
      if (times == 0 && waiting[{run, k}] == 0) ++lost, faults.push_back(Subject(run, k) + " lost");
      if (times > 1) {
        if (afterFinalDot[run] && times == 2) {
          ++unavoidable;
        } else {
          avoidable += times - 1;
          faults.push_back(Subject(run, k) + " delivered " + std::to_string(times) + " times");
        }
      }
    }
  }
  std::cout << "SMTP drop points tried: " << points.size() << ", messages lost: " << lost
            << ", duplicated: " << unavoidable + avoidable << " (cut after the final \".\" before its reply: "
            << unavoidable << ")\n";
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(avoidable, 0);
}

}  // namespace
