/*
 * Tests the accounts registry layer against the test device's registry. The tests cover a full
 * save-and-load round trip with exact value types and bytes, defaults for missing values, text cut
 * to its buffer, account listing and deletion, new-account defaults and seen-id file paths. Checks
 * go through the public load and save functions, and raw Hive queries are used where the stored
 * form matters.
 */
#include <gtest/gtest.h>

#include "msift/accounts/accounts.h"
#include "platform/machine/machine.h"

namespace {

using namespace msift::accounts;
namespace reg = platform::registry;
constexpr unsigned kUtf8 = 65001;
constexpr unsigned k1252 = 1252;

// Every test reads and writes the one device registry of the test machine.
reg::Hive& Registry() { return platform::machine::Machine::Device().Registry(); }

// Every member differs from its default, so a field that load or save skips shows up as a
// mismatch.
AccountSettings Sample() {
  AccountSettings s;
  s.user = "bob";
  s.password = "p\xe4ss";  // single-byte text in the device's code page
  s.server = "pop.example.com";
  s.messageStore = u"ActiveSync";
  s.port = "995";
  s.timeout = 120;
  s.displayMessages = 1;
  s.days = 7;
  s.minutes = 30;
  s.cyclicCheck = 1;
  s.numberOfLines = 20;
  s.getFullMessage = 0;
  s.apop = 1;
  s.onlyNew = 1;
  s.ssl = 2;
  s.smtpUser = "bob-smtp";
  s.smtpPassword = "s";
  s.smtpServer = "smtp.example.com";
  // Wide text with a non-ASCII character is stored as UTF-16, so it does not depend on the code
  // page.
  s.outboxMessageStore = u"SMS \u00e9";
  s.smtpPort = "465";
  s.smtpTimeout = 90;
  s.smtpSsl = 1;
  s.smtpAuthentication = 1;
  s.smtpAuthenticationSettings = 1;
  return s;
}

TEST(Accounts, NoRootKeyMeansNoAccounts) { EXPECT_FALSE(AccountNames(Registry(), kUtf8)); }

TEST(Accounts, ValuesReadBackIdenticallyWithTheirExactTypes) {
  GlobalSettings g{"work", 1, 1, 1, 150, 0};
  // Saved and loaded with the same code page, which AccountKey uses to name the key.
  SaveSettings(Registry(), "work", Sample(), g, k1252);
  EXPECT_EQ(LoadAccountSettings(Registry(), "work", k1252), Sample());
  EXPECT_EQ(LoadGlobalSettings(Registry()), g);

  std::u16string key = std::u16string(kRootKey) + u"\\work";
  auto password = Registry().QueryValue(reg::Root::LocalMachine, key, u"Password");
  ASSERT_TRUE(password);
  EXPECT_EQ(password->type, reg::REG_SZ);
  EXPECT_EQ(password->data, (std::vector<std::uint8_t>{'p', 0xe4, 's', 's', 0}));  // bytes and one NUL
  auto store = Registry().QueryValue(reg::Root::LocalMachine, key, u"Message Store");
  EXPECT_EQ(store->type, reg::REG_SZ);
  EXPECT_EQ(store->data.size(), (10 + 1) * 2u);  // UTF-16 with its NUL
  auto timeout = Registry().QueryValue(reg::Root::LocalMachine, key, u"Timeout");
  EXPECT_EQ(timeout->type, reg::REG_DWORD);
  auto last = Registry().QueryValue(reg::Root::LocalMachine, kRootKey, u"LastAccount");
  EXPECT_EQ(last->data, (std::vector<std::uint8_t>{'w', 'o', 'r', 'k', 0}));
  // One value per row of the field table, and nothing else.
  EXPECT_EQ(Registry().Values(reg::Root::LocalMachine, key)->size(), 24u);
}

TEST(Accounts, MissingValuesTakeTheirDefaults) {
  Registry().CreateKey(reg::Root::LocalMachine, std::u16string(kRootKey) + u"\\empty");
  AccountSettings defaults = LoadAccountSettings(Registry(), "empty", kUtf8);
  EXPECT_EQ(defaults, AccountSettings{});
  EXPECT_EQ(defaults.timeout, 60u);
  EXPECT_EQ(defaults.minutes, 15u);
  EXPECT_EQ(defaults.getFullMessage, 1u);
  // Port is text, so its default is empty rather than "110".
  EXPECT_EQ(defaults.port, "");
  GlobalSettings globals = LoadGlobalSettings(Registry());
  EXPECT_EQ(globals.columnWidth, 100u);
  EXPECT_EQ(globals.autoconnection, 1u);
  EXPECT_FALSE(LoadLastAccount(Registry()));
}

TEST(Accounts, TextLongerThanItsBufferIsCut) {
  AccountSettings s;
  s.server = std::string(300, 's');
  // Nine characters written into the 8-byte port buffer come back as seven.
  s.port = "123456789";
  SaveSettings(Registry(), "long", s, GlobalSettings{}, kUtf8);
  auto back = LoadAccountSettings(Registry(), "long", kUtf8);
  EXPECT_EQ(back.server, std::string(127, 's'));
  EXPECT_EQ(back.port, "1234567");
  // Text stored by someone else with more than the buffer holds is read cut, too.
  Registry().SetValue(reg::Root::LocalMachine, std::u16string(kRootKey) + u"\\long",
                      reg::AnsiString(u"User", std::string(200, 'u')));
  EXPECT_EQ(LoadAccountSettings(Registry(), "long", kUtf8).user, std::string(127, 'u'));
}

TEST(Accounts, NamesComeInRegistryOrderAndDeletingDropsLastAccount) {
  for (const char* name : {"b-account", "A-account", "c@example.com"})
    SaveSettings(Registry(), name, AccountSettings{}, GlobalSettings{name}, kUtf8);
  // Listed sorted by name, not in the order the accounts were saved.
  EXPECT_EQ(*AccountNames(Registry(), kUtf8), (std::vector<std::string>{"A-account", "b-account", "c@example.com"}));
  EXPECT_EQ(LoadLastAccount(Registry()), "c@example.com");
  DeleteAccount(Registry(), "b-account", kUtf8);
  EXPECT_EQ(*AccountNames(Registry(), kUtf8), (std::vector<std::string>{"A-account", "c@example.com"}));
  EXPECT_FALSE(LoadLastAccount(Registry()));
}

TEST(Accounts, ANewAccountStartsFromTheCurrentValues) {
  AccountSettings n = NewAccountFrom(Sample());
  EXPECT_EQ(n.server, "");
  EXPECT_EQ(n.user, "");
  EXPECT_EQ(n.password, "");
  EXPECT_EQ(n.port, "110");
  EXPECT_EQ(n.timeout, 60u);
  EXPECT_EQ(n.smtpServer, "smtp.example.com");
  // Fields that NewAccountFrom does not reset keep Sample's values.
  EXPECT_EQ(n.minutes, 30u);
}

TEST(Accounts, SeenUidFileNames) {
  struct Case {
    const char* account;
    const char16_t* path;
  } cases[] = {
      {"work", u"\\Program Files\\Mailsift\\work.uid"},
      {"bob@example.com", u"\\Program Files\\Mailsift\\bob.uid"},
      {"a@b@c", u"\\Program Files\\Mailsift\\a.uid"},
      {"..\\up/x:y", u"\\Program Files\\Mailsift\\.._up_x_y.uid"},
  };
  for (const auto& c : cases) EXPECT_EQ(SeenUidFilePath(c.account, kUtf8), c.path) << c.account;
}

}  // namespace
