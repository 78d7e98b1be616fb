// The account dialogs: values in and out, the rules between their controls, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <cstdlib>

#include "msift/shell/dialogs.h"
#include "msift/accounts/stores.h"
#include "msift/shell/tests/screenshots.h"
#include "platform/ui/ui.h"

namespace {

using namespace msift::shell;
using namespace msift::accounts;

// Every test builds widgets, so a QApplication has to exist first.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ui::EnsureApplication(); }
};

// These are the baseline settings. The SMS store and the 30 minutes are values that later tests
// expect to come back unchanged.
AccountSettings Sample() {
  AccountSettings s;
  s.server = "pop.example.com";
  s.user = "bob";
  s.password = "secret";
  s.port = "110";
  s.messageStore = u"SMS";
  s.minutes = 30;
  return s;
}

TEST_F(DialogsTest, AccountPropertiesGiveBackBothPages) {
  CAccountPropertiesDlg dialog(Sample(), {u"ActiveSync", u"SMS"});
  EXPECT_EQ(dialog.storeCombo->currentText(), "SMS");
  EXPECT_EQ(dialog.passwordEdit->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(dialog.linesSpin->isEnabled());  // full messages: no line count
  EXPECT_FALSE(dialog.minutesSpin->isEnabled());
  SaveScreenshot(dialog, "account_properties");

  dialog.serverEdit->setText("mail.example.org");
  dialog.apopCheck->setChecked(true);
  dialog.connectionCombo->setCurrentIndex(2);
  // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the test
  // emits it itself to run the port rewrite.
  emit dialog.connectionCombo->activated(2);  // a choice rewrites the port
  EXPECT_EQ(dialog.portEdit->text(), "995");
  dialog.timeoutSpin->setValue(120);
  dialog.ShowMoreProperties();
  EXPECT_EQ(dialog.windowTitle(), "More properties");
  dialog.fetchCombo->setCurrentIndex(0);
  EXPECT_TRUE(dialog.linesSpin->isEnabled());
  dialog.linesSpin->setValue(25);
  dialog.cyclicCheck->setChecked(true);
  EXPECT_TRUE(dialog.minutesSpin->isEnabled());
  dialog.daysCheck->setChecked(true);
  dialog.daysSpin->setValue(3);
  dialog.onlyNewCheck->setChecked(true);
  SaveScreenshot(dialog, "account_more_properties");
  // Values is read after going back to the first page, which shows that the second page's entries
  // are kept whichever page is showing.
  dialog.ShowFirstPage();

  AccountSettings v = dialog.Values();
  EXPECT_EQ(v.server, "mail.example.org");
  EXPECT_EQ(v.apop, 1u);
  EXPECT_EQ(v.ssl, 1u);  // entry 2 is the dedicated port, mode 1
  EXPECT_EQ(v.port, "995");
  EXPECT_EQ(v.timeout, 120u);
  EXPECT_EQ(v.getFullMessage, 0u);
  EXPECT_EQ(v.numberOfLines, 25u);
  EXPECT_EQ(v.cyclicCheck, 1u);
  // This is still the sample's 30: the minutes box was enabled but never edited.
  EXPECT_EQ(v.minutes, 30u);
  EXPECT_EQ(v.displayMessages, 1u);
  EXPECT_EQ(v.days, 3u);
  EXPECT_EQ(v.onlyNew, 1u);
  EXPECT_EQ(v.messageStore, u"SMS");
}

TEST_F(DialogsTest, SpinsKeepTheirRanges) {
  AccountSettings s = Sample();
  s.timeout = 1000;
  // The store list is empty, so the combo has nothing to select, and the configured store comes
  // back from Values as it was.
  CAccountPropertiesDlg dialog(s, {});
  // A stored 1000 is shown clamped to the box's maximum of 300, which it steps through in tens.
  EXPECT_EQ(dialog.timeoutSpin->value(), 300);
  EXPECT_EQ(dialog.timeoutSpin->singleStep(), 10);
  dialog.linesSpin->setValue(12345);
  EXPECT_EQ(dialog.linesSpin->value(), 9999);
  EXPECT_EQ(dialog.minutesSpin->minimum(), 1);
  EXPECT_EQ(dialog.Values().messageStore, u"SMS");  // no store listed: the setting stays
}

TEST_F(DialogsTest, StoredNumbersTheBoxesCannotShowStayUnlessChanged) {
  AccountSettings s = Sample();
  s.days = 0;
  s.minutes = 0;
  s.timeout = 1000;
  s.numberOfLines = 20000;
  // Each box shows a value inside its range, yet Values returns the stored number for every box
  // that was not edited. Opening and closing the dialog therefore changes no setting.
  CAccountPropertiesDlg dialog(s, {});
  EXPECT_EQ(dialog.daysSpin->value(), 1);  // shown within the range
  AccountSettings v = dialog.Values();
  EXPECT_EQ(v.days, 0u);
  EXPECT_EQ(v.minutes, 0u);
  EXPECT_EQ(v.timeout, 1000u);
  EXPECT_EQ(v.numberOfLines, 20000u);
  dialog.daysSpin->setValue(4);  // what the person types is taken
  EXPECT_EQ(dialog.Values().days, 4u);

  GlobalSettings g;
  g.columnWidth = 5;
  // The preferences dialog keeps an unedited out-of-range width in the same way, unlike the edited
  // 5 further down, which is clamped to 20.
  EXPECT_EQ(CPreferencesDlg(g).Values().columnWidth, 5u);
}

TEST_F(DialogsTest, StorePreselection) {
  struct Case {
    std::vector<std::u16string> names;
    std::u16string configured;
    int index;
  } cases[] = {
      {{u"ActiveSync", u"SMS", u"Work"}, u"Work", 2},
      {{u"SMS", u"ActiveSync", u"Work"}, u"Gone", 1},
      {{u"SMS", u"Work"}, u"Gone", 1},
      {{}, u"x", -1},
  };
  // A listed store gives its own index. An unlisted one gives 1 in both cases shown, whichever
  // name stands there, and an empty list gives -1.
  for (const auto& c : cases) EXPECT_EQ(PreselectedStore(c.names, c.configured), c.index);
}

TEST_F(DialogsTest, TheDeviceStoresAreListed) {
  auto names = StoreDisplayNames();
  // The emulated device lists exactly these two stores, in this order.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"ActiveSync", u"SMS"}));
}

TEST_F(DialogsTest, SendPropertiesCredentialsFollowTheAuthenticationChoice) {
  AccountSettings s = Sample();
  s.smtpServer = "smtp.example.com";
  s.smtpAuthentication = 1;
  s.smtpAuthenticationSettings = 1;
  s.smtpUser = "sender";
  s.smtpPassword = "pw";
  s.outboxMessageStore = u"ActiveSync";
  CSendPropertiesDlg dialog(s, {u"ActiveSync", u"SMS"});
  EXPECT_TRUE(dialog.userEdit->isEnabled());
  EXPECT_EQ(dialog.userEdit->text(), "sender");
  SaveScreenshot(dialog, "send_properties");
  dialog.connectionCombo->setCurrentIndex(2);
  emit dialog.connectionCombo->activated(2);
  EXPECT_EQ(dialog.portEdit->text(), "465");
  // Choosing the retrieval settings disables the user box and empties it, so Values returns an
  // empty user and password. The connection entry chosen before still sets the port and the mode.
  dialog.authenticationCombo->setCurrentIndex(0);  // "Use settings of mail retrieval"
  EXPECT_FALSE(dialog.userEdit->isEnabled());
  EXPECT_EQ(dialog.userEdit->text(), "");
  AccountSettings v = dialog.Values();
  EXPECT_EQ(v.smtpAuthenticationSettings, 0u);
  EXPECT_EQ(v.smtpUser, "");
  EXPECT_EQ(v.smtpPassword, "");
  EXPECT_EQ(v.smtpSsl, 1u);
  EXPECT_EQ(v.smtpPort, "465");
  EXPECT_EQ(v.server, "pop.example.com");  // the receive side is untouched
}

TEST_F(DialogsTest, PreferencesMapTheirChecks) {
  GlobalSettings g;
  CPreferencesDlg dialog(g);
  EXPECT_FALSE(dialog.widthSpin->isEnabled());
  EXPECT_EQ(dialog.widthSpin->value(), 100);
  SaveScreenshot(dialog, "preferences");
  // The width box is enabled only while the fixed-width box is checked.
  dialog.fixedWidthCheck->setChecked(true);
  EXPECT_TRUE(dialog.widthSpin->isEnabled());
  dialog.widthSpin->setValue(5);  // below the range: kept at its least
  // This check is inverted: ticking it stores autoconnection as 0.
  dialog.noAutoconnectCheck->setChecked(true);
  dialog.collapseCheck->setChecked(true);
  GlobalSettings v = dialog.Values();
  EXPECT_EQ(v.collapseToFixedSize, 1u);
  EXPECT_EQ(v.columnWidth, 20u);
  EXPECT_EQ(v.autoconnection, 0u);
  EXPECT_EQ(v.collapseHeaders, 1u);
  EXPECT_EQ(v.autoMarkAsRead, 0u);
}

TEST_F(DialogsTest, NewAccountNeedsAName) {
  CNewAccountDlg dialog;
  // OK stays disabled while the name is empty, so an account can't be made without one.
  EXPECT_FALSE(dialog.okButton->isEnabled());
  dialog.nameEdit->setText("work");
  EXPECT_TRUE(dialog.okButton->isEnabled());
  EXPECT_EQ(dialog.Name(), "work");
  EXPECT_EQ(dialog.nameEdit->maxLength(), 127);
  SaveScreenshot(dialog, "new_account");
}

TEST_F(DialogsTest, UnattendedDialogsAreCancelled) {
  // With no hook, RunModal rejects the dialog at once and writes its title to stderr, so the test
  // never waits in a modal loop.
  SetDialogHook(nullptr);
  CAboutDlg dialog;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunModal(dialog), QDialog::Rejected);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "dialog: About Mailsift\n");
}

}  // namespace
