// The mailbox window: accounts, the header list and its marks, the log, the progress window,
// help; driven offscreen, with screenshots of the main window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>

#include "msift/pop3/tests/support.h"
#include "msift/shell/dialogs.h"
#include "msift/shell/mainframe.h"
#include "msift/smtp/testing/smtp_server.h"
#include "msift/shell/tests/screenshots.h"
#include "platform/machine/machine.h"
#include "platform/net/testing/test_server.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "tools/tmail/outbox.h"
#include <QLabel>
#include <QRegularExpression>

namespace {

using namespace msift::shell;
using namespace msift::accounts;
using msift::pop3::testing::InboxOf;
using msift::pop3::testing::Message;
using msift::pop3::testing::Pop3Script;
using platform::net::testing::ScriptServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace progress = msift::transport::progress;

// Every dialog the view opens goes through the hook installed in SetUp. The hook records the
// dialog's title in `titles` and lets the test's `answer` fill the dialog and choose its result.
// With no answer set, every dialog is rejected.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need a QApplication, so one must exist before any view or frame is built.
    platform::ui::EnsureApplication();
    // With "connmgr" set to "connected", a mail run can get its connection. One test sets it to
    // "failed" to make a run end before connecting.
    platform::machine::Machine::Device().SetSetting("connmgr", "connected");
    // The hook captures `this`, so it must not outlive the fixture.
    SetDialogHook([this](QDialog& dialog) {
      titles.push_back(dialog.windowTitle().toStdString());
      return answer ? answer(dialog) : QDialog::Rejected;
    });
  }
  // Removing the hook keeps later dialogs from calling into a destroyed fixture.
  void TearDown() override { SetDialogHook(nullptr); }

  // Makes an account through the view's own commands.
  void CreateAccount(CMailBoxView& view, const std::string& name, const std::string& server = "127.0.0.1",
                     const std::string& port = "110") {
    // One answer serves both dialogs of the creation. The new-account dialog gets the name, the
    // properties dialog gets the server, port, login and a 10-second timeout, and both are
    // accepted.
    answer = [&](QDialog& dialog) {
      if (auto* n = qobject_cast<CNewAccountDlg*>(&dialog)) n->nameEdit->setText(QString::fromStdString(name));
      if (auto* p = qobject_cast<CAccountPropertiesDlg*>(&dialog)) {
        p->serverEdit->setText(QString::fromStdString(server));
        p->portEdit->setText(QString::fromStdString(port));
        p->userEdit->setText("bob");
        p->passwordEdit->setText("secret");
        p->timeoutSpin->setValue(10);
      }
      return int(QDialog::Accepted);
    };
    view.OnNewAccount();
    // The answer holds references to this call's arguments, so it is cleared before they go away.
    // Later dialogs fall back to rejection.
    answer = nullptr;
  }

  std::vector<std::string> LogTexts(CMailBoxView& view) {
    std::vector<std::string> out;
    for (int i = 0; i < view.LogCombo()->count(); ++i) out.push_back(view.LogCombo()->itemText(i).mid(10).toStdString());
    return out;
  }

  // Titles are kept in the order the dialogs were shown.
  std::vector<std::string> titles;
  std::function<int(QDialog&)> answer;
};

// Three messages, the second with its From and Subject as MIME encoded-words, so the list has to
// show them decoded. Each call builds a new script, so a test can call it again to read a message
// size.
Pop3Script Mailbox() {
  Pop3Script script;
  script.messages = {
      Message("Anna Berg <anna@example.com>", "Minutes of Tuesday's meeting", "Tue, 9 Jan 2024 09:15:00 +0100", {"Hello"}),
      Message("=?utf-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.de>", "=?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=",
              "Wed, 10 Jan 2024 17:02:11 +0100", {"Hallo"}),
      Message("newsletter@shop.example", "Your weekly offers", "Thu, 11 Jan 2024 06:00:00 +0000", {"Offers"}),
  };
  return script;
}

// With no stored account, Initialize opens the account creation at once. The hook rejects it, so
// no account exists and the property actions stay disabled. The widths 45, 60 and 54 are the
// uncollapsed check columns.
TEST_F(ViewTest, AFirstStartOpensTheAccountCreation) {
  CMainFrame frame;
  frame.View()->Initialize();
  EXPECT_THAT(titles, ElementsAre("Create New User Account"));
  EXPECT_FALSE(frame.View()->HasAccount());
  EXPECT_FALSE(frame.receivePropertiesAction->isEnabled());
  EXPECT_FALSE(frame.sendPropertiesAction->isEnabled());
  EXPECT_EQ(frame.View()->List()->ColumnWidth(kColRead), 45);
  EXPECT_EQ(frame.View()->List()->ColumnWidth(kColReceive), 60);
  EXPECT_EQ(frame.View()->List()->ColumnWidth(kColDelete), 54);
  // Passing false keeps the frame's own size instead of shrinking it to its contents.
  SaveScreenshot(frame, "main_window_empty", false);
}

TEST_F(ViewTest, CreatingAccountsAndRefusingADuplicateName) {
  CMainFrame frame;
  CMailBoxView& view = *frame.View();
  CreateAccount(view, "work");
  CreateAccount(view, "home");
  // The account created last becomes current, and it is stored as the last account.
  EXPECT_EQ(view.CurrentAccount(), "home");
  EXPECT_EQ(view.AccountCombo()->count(), 2);
  EXPECT_EQ(view.AccountCombo()->currentText(), "home");
  EXPECT_EQ(view.Account().server, "127.0.0.1");
  EXPECT_EQ(view.Account().messageStore, u"ActiveSync");  // preselected store
  EXPECT_TRUE(frame.receivePropertiesAction->isEnabled());
  EXPECT_EQ(LoadLastAccount(platform::machine::Machine::Device().Registry()), "home");

  // The same name again (in another case): the box, and on OK the name is asked again.
  int asked = 0;
  // The name dialog is accepted twice with "WORK", which differs from "work" only in case. Each
  // time the view shows the error box and asks again. The third time asked exceeds 2, the dialog
  // is rejected, and the creation ends.
  answer = [&](QDialog& dialog) {
    auto* n = qobject_cast<CNewAccountDlg*>(&dialog);
    if (!n || ++asked > 2) return int(QDialog::Rejected);
    n->nameEdit->setText("WORK");
    return int(QDialog::Accepted);
  };
  ::testing::internal::CaptureStderr();
  view.OnNewAccount();
  // The message box's text goes to stderr in this run, so it is captured here.
  std::string err = ::testing::internal::GetCapturedStderr();
  // 3 = two accepted duplicate names plus the final rejected prompt.
  EXPECT_EQ(asked, 3);
  EXPECT_THAT(err, HasSubstr("messagebox: Account error\tWORK already exist. Enter different name."));
  // Still two accounts: the duplicate check ignores case.
  EXPECT_EQ(view.AccountCombo()->count(), 2);
}

TEST_F(ViewTest, DeletingTheLastAccountLeavesNothingToGetMailFrom) {
  CMainFrame frame;
  CMailBoxView& view = *frame.View();
  CreateAccount(view, "only");
  view.OnDeleteAccount();  // unattended: Yes
  EXPECT_FALSE(view.HasAccount());
  EXPECT_EQ(view.AccountCombo()->count(), 0);
  EXPECT_FALSE(frame.receivePropertiesAction->isEnabled());
  // Get Mail runs on a worker, so the log is read only after WaitForWorker.
  view.OnGetMail();
  view.WaitForWorker();
  EXPECT_THAT(LogTexts(view), ElementsAre("ERROR: Create account!"));
  // The stored list of account names is empty as well.
  EXPECT_FALSE(AccountNames(platform::machine::Machine::Device().Registry(), 65001)->size());
}

TEST_F(ViewTest, TheLogKeepsFiftyLinesAndShowsTheNewest) {
  CMailBoxView view;
  for (int i = 1; i <= 51; ++i) view.AppendLog(u"line " + platform::text::AsciiToWide(std::to_string(i)));
  EXPECT_EQ(view.LogCombo()->count(), 50);
  EXPECT_TRUE(view.LogCombo()->itemText(0).endsWith(": line 2"));
  EXPECT_TRUE(view.LogCombo()->currentText().endsWith(": line 51"));
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: line 51$").match(view.LogCombo()->currentText()).hasMatch());
}

TEST_F(ViewTest, ProgressWindow) {
  CMailBoxView view;
  // A count of 0 opens no window.
  view.Progress(0, progress::kOpen);  // nothing to show
  EXPECT_EQ(view.ProgressDialog(), nullptr);
  view.Progress(3, progress::kOpen);
  ASSERT_NE(view.ProgressDialog(), nullptr);
  EXPECT_EQ(view.ProgressDialog()->itemLine->text(), "Retreiving header 0/3");
  // kNextItem moves the item to 1, and kAddBytes with 2048 shows 2048/1024 = 2.0 kB.
  view.Progress(0, progress::kAddBytes | progress::kNextItem);
  view.Progress(2048, progress::kAddBytes);
  EXPECT_EQ(view.ProgressDialog()->itemLine->text(), "Retreiving header 1/3");
  EXPECT_EQ(view.ProgressDialog()->amountLine->text(), "Total received - 2.0 kB");
  // kFinal moves the item count and the bar to the total, 3.
  view.Progress(0, progress::kFinal);
  EXPECT_EQ(view.ProgressDialog()->itemLine->text(), "Retreiving header 3/3");
  EXPECT_EQ(view.ProgressDialog()->bar->value(), 3);
  view.Progress(0, progress::kClose);
  EXPECT_EQ(view.ProgressDialog(), nullptr);
  // Flags combine in one call. kMessageKind switches the wording to messages, and the count still
  // starts at 0.
  view.Progress(2, progress::kOpen | progress::kMessageKind | progress::kNextItem);
  EXPECT_EQ(view.ProgressDialog()->itemLine->text(), "Retreiving message 0/2");
}

TEST_F(ViewTest, ListingMarkingAndPerforming) {
  ScriptServer server(Mailbox());
  CMainFrame frame;
  CMailBoxView& view = *frame.View();
  // The hook rejects the creation dialog that Initialize opens.
  view.Initialize();  // no account yet: the creation is cancelled
  CreateAccount(view, "work", "127.0.0.1", server.PortText());
  // With this flag on, marking a message for receive also marks it as read.
  view.Globals().autoMarkAsRead = 1;

  // A header click on an empty list leaves the header unchecked.
  emit view.List()->HeaderClicked(kColDelete);
  // On an empty list the header stays unchecked.
  EXPECT_EQ(view.List()->HeaderImage(kColDelete), kHeaderUnchecked);

  // The action stays checked while the worker runs. The first Get Mail only lists headers and
  // leaves the connection open, with the keep-alive timer running.
  frame.getMailAction->trigger();
  EXPECT_TRUE(frame.getMailAction->isChecked());
  view.WaitForWorker();
  EXPECT_FALSE(frame.getMailAction->isChecked());
  ASSERT_TRUE(view.Connected());
  CXListCtrl& list = *view.List();
  ASSERT_EQ(list.rowCount(), 3);
  // Row 1 holds the second message, and its number shows as "2".
  EXPECT_EQ(list.ItemText(1, kColNumber), "2");
  EXPECT_EQ(list.ItemText(1, kColFrom), QString::fromUtf8("J\xc3\xb6rg M\xc3\xbcller <joerg@example.de>"));
  EXPECT_EQ(list.ItemText(1, kColSubject), QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln"));
  EXPECT_EQ(list.ItemText(0, kColTime), "Tue, 9 Jan 2024 09:15:00 +0100");
  // The size column shows the script message's size.
  EXPECT_EQ(list.ItemText(0, kColSize), QString::number(Mailbox().messages[0].size()));
  EXPECT_TRUE(view.KeepAliveTimer()->isActive());
  EXPECT_EQ(view.ProgressDialog(), nullptr);

  // Marking for receive with "Auto mark as read" marks read too, cells and headers.
  view.OnMarkAll(kColReceive, true);
  EXPECT_EQ(view.ReceiveCount(), 3);
  EXPECT_EQ(list.HeaderImage(kColReceive), kHeaderChecked);
  EXPECT_EQ(list.HeaderImage(kColRead), kHeaderChecked);
  for (int row = 0; row < 3; ++row) {
    EXPECT_TRUE(list.GetCheck(row, kColRead));
    EXPECT_EQ(view.Entries()[row].read, 1);
  }
  // A click on one cell, and a header click on Delete.
  list.item(2, kColReceive)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(view.Entries()[2].receive, 0);
  EXPECT_EQ(view.Entries()[2].read, 0);
  EXPECT_EQ(view.ReceiveCount(), 2);
  // Row 0 is marked for deletion, which later sends DELE 1.
  list.item(0, kColDelete)->setCheckState(Qt::Checked);
  EXPECT_EQ(view.Entries()[0].remove, 1);
  SaveScreenshot(frame, "main_window_listing", false);

  // Changing the account while connected is refused.
  CreateAccount(view, "other");  // allowed: creation is not a change of the connected account
  ::testing::internal::CaptureStderr();
  int before = view.AccountCombo()->currentIndex();
  // Picking the other account while connected shows the refusal box and puts the combo back on its
  // index.
  view.OnAccountSelected(before == 0 ? 1 : 0);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("messagebox: Mailsift\tServer is connected.\\nDisconnect to change account!"));
  EXPECT_EQ(view.AccountCombo()->currentIndex(), before);

  // Get Mail while connected performs.
  frame.getMailAction->trigger();
  view.WaitForWorker();
  EXPECT_FALSE(view.Connected());
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(list.HeaderImage(kColReceive), kHeaderUnchecked);
  // The received messages land in the preselected store.
  auto stored = InboxOf(u"ActiveSync");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].subject, u"Minutes of Tuesday's meeting");
  EXPECT_THAT(LogTexts(view), Contains("2 messages has been received"));
  EXPECT_THAT(LogTexts(view), Contains("1 messages has been deleted"));
  EXPECT_THAT(server.Commands(), Contains("DELE 1"));
}

// Disconnect sends QUIT, empties the list and stops the keep-alive timer.
TEST_F(ViewTest, DisconnectQuitsAndEmptiesTheList) {
  ScriptServer server(Mailbox());
  CMainFrame frame;
  CMailBoxView& view = *frame.View();
  CreateAccount(view, "work", "127.0.0.1", server.PortText());
  view.OnGetMail();
  view.WaitForWorker();
  ASSERT_EQ(view.List()->rowCount(), 3);
  frame.disconnectAction->trigger();
  EXPECT_FALSE(view.Connected());
  EXPECT_EQ(view.List()->rowCount(), 0);
  EXPECT_THAT(server.Commands(), Contains("QUIT"));
  EXPECT_FALSE(view.KeepAliveTimer()->isActive());
}

TEST_F(ViewTest, PreferencesResizeTheColumns) {
  CMailBoxView view;
  view.Initialize();
  // The cast is not checked, because the preferences dialog is the only dialog this command opens.
  answer = [](QDialog& dialog) {
    auto* p = qobject_cast<CPreferencesDlg*>(&dialog);
    p->collapseCheck->setChecked(true);
    return int(QDialog::Accepted);
  };
  view.OnPreferences();
  // With collapsed headers the widths become 25, 25 and 26, down from 45, 60 and 54.
  EXPECT_EQ(view.List()->ColumnWidth(kColRead), 25);
  EXPECT_EQ(view.List()->ColumnWidth(kColReceive), 25);
  EXPECT_EQ(view.List()->ColumnWidth(kColDelete), 26);
  // Without an account only the global values are written.
  auto& hive = platform::machine::Machine::Device().Registry();
  EXPECT_EQ(LoadGlobalSettings(hive).collapseHeaders, 1u);
  EXPECT_EQ(AccountNames(hive, 65001)->size(), 0u);
  EXPECT_FALSE(hive.QueryValue(platform::registry::Root::LocalMachine, kRootKey, u"Server"));
}

// The account is written straight to the registry. LoadAccounts starts the timer at 2 × 60000 =
// 120000 ms.
TEST_F(ViewTest, CyclicCheckFollowsTheAccount) {
  AccountSettings cyclic;
  cyclic.cyclicCheck = 1;
  cyclic.minutes = 2;
  SaveSettings(platform::machine::Machine::Device().Registry(), "cyclic", cyclic, GlobalSettings{}, 65001);
  CMailBoxView view;
  ASSERT_TRUE(view.LoadAccounts());
  EXPECT_TRUE(view.CyclicTimer()->isActive());
  EXPECT_EQ(view.CyclicTimer()->interval(), 120000);
  answer = [](QDialog& dialog) {
    qobject_cast<CAccountPropertiesDlg*>(&dialog)->cyclicCheck->setChecked(false);
    return int(QDialog::Accepted);
  };
  // Unchecking the cyclic check in the account's properties stops the timer at once.
  view.OnReceiveProperties();
  EXPECT_FALSE(view.CyclicTimer()->isActive());
}

TEST_F(ViewTest, CyclicCheckOutlivesFailedRunsAndFollowsANewPeriodAtOnce) {
  AccountSettings cyclic;
  cyclic.cyclicCheck = 1;
  cyclic.minutes = 2;
  cyclic.server = "127.0.0.1";
  // Port 1 cannot be used even if a connection were had.
  cyclic.port = "1";
  SaveSettings(platform::machine::Machine::Device().Registry(), "cyclic", cyclic, GlobalSettings{}, 65001);
  CMailBoxView view;
  ASSERT_TRUE(view.LoadAccounts());
  // The check comes due while no connection can be had: the run ends before any channel.
  platform::machine::Machine::Device().SetSetting("connmgr", "failed");
  // The timer is stopped first, so its being active afterwards shows the failed run restarted it.
  view.CyclicTimer()->stop();
  view.OnGetMail();
  view.WaitForWorker();
  EXPECT_THAT(LogTexts(view), Contains("Could not establish Internet connection!"));
  EXPECT_TRUE(view.CyclicTimer()->isActive());

  answer = [](QDialog& dialog) {
    qobject_cast<CAccountPropertiesDlg*>(&dialog)->minutesSpin->setValue(5);
    return int(QDialog::Accepted);
  };
  // The new period applies on OK, with no run needed: 5 × 60000 = 300000 ms.
  view.OnReceiveProperties();
  EXPECT_TRUE(view.CyclicTimer()->isActive());
  EXPECT_EQ(view.CyclicTimer()->interval(), 300000);
}

TEST_F(ViewTest, SendMailSendsTheOutboxOnAWorkerAndShowsTheButtonPressed) {
  // The test is skipped when the local SMTP test server cannot run.
  if (!msift::smtp::testing::SmtpServer::Available()) GTEST_SKIP() << "aiosmtpd for /usr/bin/python3 is missing";
  msift::smtp::testing::SmtpServer server;
  AccountSettings account;
  account.messageStore = u"ActiveSync";
  account.user = msift::smtp::testing::SmtpServer::kUser;
  account.password = msift::smtp::testing::SmtpServer::kPassword;
  account.smtpServer = "127.0.0.1";
  account.smtpPort = server.PortText();
  account.smtpSsl = 2;
  account.smtpTimeout = 10;
  account.smtpAuthentication = 1;
  SaveSettings(platform::machine::Machine::Device().Registry(), "mail", account, GlobalSettings{}, 65001);
  tmail::Draft draft;
  draft.service = u"ActiveSync";
  draft.to = u"ann@example.org";
  draft.subject = u"from the view";
  draft.body = u"text";
  draft.from = u"bob@example.org";
  std::string error;
  // The draft is queued in the outbox of the same store the account names.
  ASSERT_TRUE(tmail::QueueInOutbox(draft, error)) << error;

  CMainFrame frame;
  CMailBoxView& view = *frame.View();
  ASSERT_TRUE(view.LoadAccounts());
  std::vector<bool> pressed;
  // The signal carries true when sending starts and false when it ends, which is what keeps the
  // button pressed meanwhile.
  QObject::connect(&view, &CMailBoxView::SmtpRunningChanged, [&](bool running) { pressed.push_back(running); });
  frame.sendMailAction->trigger();
  view.WaitForWorker();
  EXPECT_EQ(pressed, (std::vector<bool>{true, false}));
  EXPECT_FALSE(frame.sendMailAction->isChecked());
  EXPECT_THAT(LogTexts(view), Contains("SEND - disconnected - 1 messages sent"));
  ASSERT_EQ(server.Messages().size(), 1u);
  // The subject is plain ASCII, so it is sent unencoded.
  EXPECT_THAT(server.Messages()[0], HasSubstr("Subject: from the view\r\n"));
}

TEST_F(ViewTest, ContentsOpensTheHelpFileInTheViewer) {
  CMailBoxView view;
  QString program;
  QStringList arguments;
  // The starter replaces the real process start. It records what would be run and reports success.
  view.SetProgramStarter([&](const QString& p, const QStringList& a) {
    program = p;
    arguments = a;
    return true;
  });
  view.OnContents();
  EXPECT_TRUE(program.endsWith("/peghelp"));
  ASSERT_EQ(arguments.size(), 1);
  EXPECT_TRUE(arguments[0].endsWith(".htp"));
  EXPECT_EQ(arguments[0], CMailBoxView::HelpFilePath());
}

// Export, About and Preferences each open one dialog, all rejected by the hook, so three titles
// are recorded.
TEST_F(ViewTest, MenuCommandsOpenTheirDialogs) {
  CMainFrame frame;
  frame.exportAction->trigger();
  for (QAction* action : frame.findChildren<QAction*>())
    if (action->text() == "About" || action->text() == "Preferences") action->trigger();
  EXPECT_EQ(titles.size(), 3u);
  EXPECT_THAT(titles, Contains("About Mailsift"));
  EXPECT_THAT(titles, Contains("Preferences"));
}

TEST_F(ViewTest, AboutShowsTheVersion) {
  CAboutDlg about;
  bool found = false;
  for (auto* label : about.findChildren<QLabel*>()) found = found || label->text() == "Mailsift Version 3.04";
  EXPECT_TRUE(found);
  // The default fitToContents shrinks the dialog to its contents before the grab.
  SaveScreenshot(about, "about");
}

}  // namespace
