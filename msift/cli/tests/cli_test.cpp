// msift --send and --get as a script runs them: the program itself, the device machine of the
// test, a real SMTP server and a POP3 server of our own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "msift/accounts/accounts.h"
#include "msift/pop3/tests/support.h"
#include "msift/smtp/testing/smtp_server.h"
#include "platform/machine/machine.h"
#include "platform/net/testing/test_server.h"
#include "platform/testing/run_program.h"
#include "tools/tmail/outbox.h"

namespace {

using msift::pop3::testing::InboxOf;
using msift::pop3::testing::Message;
using msift::pop3::testing::Pop3Script;
using msift::smtp::testing::SmtpServer;
using platform::net::testing::ScriptServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The exit status and everything the run wrote to stderr.
struct Outcome {
  int status;
  std::string err;
};

// The program with its arguments; what it wrote to stderr.
Outcome Msift(const std::vector<std::string>& args) {
  // MSIFT_PATH, the built program, becomes argv[0].
  std::vector<std::string> argv{MSIFT_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::testing::ProgramRun run = platform::testing::RunProgram(argv);
  return Outcome{run.exitCode, run.err};
}

// Keeps the commands that begin with verb; rfind at position 0 tests only the prefix, so "RETR"
// keeps "RETR 1".
std::vector<std::string> Starting(const std::vector<std::string>& commands, const std::string& verb) {
  std::vector<std::string> out;
  for (const auto& c : commands)
    if (c.rfind(verb, 0) == 0) out.push_back(c);
  return out;
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::machine::Machine::Device().SetSetting("connmgr", "connected"); }

  // Saved with empty global settings and the UTF-8 code page 65001, so LastAccount is not written.
  void SaveAccount(const std::string& name, const msift::accounts::AccountSettings& account) {
    msift::accounts::SaveSettings(platform::machine::Machine::Device().Registry(), name, account,
                                  msift::accounts::GlobalSettings{}, 65001);
  }

  // Counts the folder's listing lines that are neither empty nor the header line starting with
  // ENTRYID and a tab. The error text is not checked.
  std::size_t FolderSize(const std::u16string& folder) {
    std::ostringstream out;
    std::string error;
    tmail::ListFolder(u"ActiveSync\\" + folder, out, error);
    std::size_t lines = 0;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines += !line.empty() && !line.starts_with("ENTRYID\t");
    return lines;
  }
};

TEST_F(CommandLineTest, SendDeliversTheOutboxAndSaysSoByItsStatus) {
  // The test is skipped rather than failed when the SMTP test server cannot run.
  if (!SmtpServer::Available()) GTEST_SKIP() << "aiosmtpd for /usr/bin/python3 is missing";
  msift::smtp::testing::SmtpServerOptions options;
  // The server refuses mail to this address; the third run below relies on that.
  options.rejectedRecipients = {"nobody@example.org"};
  SmtpServer server(options);
  msift::accounts::AccountSettings account;
  account.messageStore = u"ActiveSync";
  account.smtpServer = "127.0.0.1";
  account.smtpPort = server.PortText();
  account.smtpSsl = 2;
  account.smtpTimeout = 10;
  account.smtpAuthentication = 1;
  account.smtpAuthenticationSettings = 1;
  account.smtpUser = SmtpServer::kUser;
  account.smtpPassword = SmtpServer::kPassword;
  SaveAccount("mail", account);

  // An empty Outbox still counts as success, with status 0.
  Outcome empty = Msift({"--send", "mail"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_THAT(empty.err, HasSubstr("There are no messages to send"));

  std::string error;
  tmail::Draft draft;
  draft.service = u"ActiveSync";
  draft.to = u"ann@example.org";
  draft.subject = u"scripted";
  draft.body = u"sent by cron";
  ASSERT_TRUE(tmail::QueueInOutbox(draft, error)) << error;
  Outcome sent = Msift({"--send", "mail"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_THAT(sent.err, HasSubstr("SEND - disconnected - 1 messages sent"));
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_THAT(server.Messages()[0], HasSubstr("From: bob@example.org\r\n"));  // no sender: the account's
  // The sent message has left the Outbox and is counted in Sent Items.
  EXPECT_EQ(FolderSize(u"Outbox"), 0u);
  EXPECT_EQ(FolderSize(u"Sent Items"), 1u);

  draft.to = u"nobody@example.org";
  ASSERT_TRUE(tmail::QueueInOutbox(draft, error)) << error;
  Outcome refused = Msift({"--send", "mail"});
  // A refused recipient gives status 1, the server's refusal in the log and Fail's count line, and
  // the message stays queued.
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("Recipient address rejected"));
  EXPECT_THAT(refused.err, HasSubstr("msift: 0 of 1 messages sent"));
  EXPECT_EQ(FolderSize(u"Outbox"), 1u);

  Outcome unknown = Msift({"--send", "other"});
  // An unknown account exits with 2 before any connection is made.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("there is no account \"other\""));
}

TEST_F(CommandLineTest, GetStoresEveryNewMessageOnceAndDeletesNothing) {
  Pop3Script script;
  // Two messages, neither seen before, so the first --get should store both.
  script.messages = {Message("a@b", "first", "", {"1"}), Message("c@d", "second", "", {"2"})};
  ScriptServer server(script);
  msift::accounts::AccountSettings account;
  account.server = "127.0.0.1";
  account.port = server.PortText();
  account.user = "bob";
  account.password = "secret";
  account.timeout = 10;
  account.messageStore = u"ActiveSync";
  SaveAccount("pop", account);

  Outcome first = Msift({"--get", "pop"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.err, HasSubstr("2 messages has been received"));
  // Both messages are fetched in list order and none is deleted, since Get marks nothing for
  // removal.
  EXPECT_THAT(Starting(server.Commands(), "RETR"), ElementsAre("RETR 1", "RETR 2"));
  EXPECT_THAT(Starting(server.Commands(), "DELE"), IsEmpty());
  EXPECT_EQ(InboxOf(u"ActiveSync").size(), 2u);

  // Both are known now: a second run stores nothing.
  Outcome second = Msift({"--get", "pop"});
  // A run that stores nothing still exits with 0.
  EXPECT_EQ(second.status, 0) << second.err;
  // The server's command log spans both runs and shows no further RETR, so the seen-id file kept
  // the second run from fetching again.
  EXPECT_THAT(Starting(server.Commands(), "RETR"), ElementsAre("RETR 1", "RETR 2"));
  EXPECT_EQ(InboxOf(u"ActiveSync").size(), 2u);
}

TEST_F(CommandLineTest, GetFailsClearlyWhenTheServerIsGone) {
  msift::accounts::AccountSettings account;
  account.server = "127.0.0.1";
  // FreePort gives a port with nothing listening on it, so the connection fails.
  account.port = std::to_string(platform::net::testing::FreePort());
  account.timeout = 5;
  SaveAccount("pop", account);
  Outcome run = Msift({"--get", "pop"});
  EXPECT_EQ(run.status, 1);
  // Both the session's own error and the command line's reason reach stderr, with status 1.
  EXPECT_THAT(run.err, HasSubstr("ERROR: Unable to connect!"));
  EXPECT_THAT(run.err, HasSubstr("msift: the mailbox could not be listed"));
}

}  // namespace
