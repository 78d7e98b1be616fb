/*
 * Maps account and global settings to registry values on the local-machine root, driven by one
 * table of field rows. Loading walks kAccountFields and uses the member-pointer type in each row
 * to read a value as single-byte text, UTF-16 text or a DWORD, capping text to the row's buffer.
 * Saving walks the same table into a list of changes that starts by creating the account key and
 * ends with the global values, and hands the whole list to one Apply. Account names become key
 * names through the caller's code page, so an account must be loaded with the code page it was
 * saved with.
 */
#include "msift/accounts/accounts.h"

#include <variant>

#include "platform/text/text.h"

namespace msift::accounts {

namespace reg = platform::registry;
using reg::Root;

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out: not every compiler we build with deduces an aggregate's arguments yet.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// One registry value of an account: its name, the member it fills and, for text, the size of
// the buffer it is read into (bytes). Loading and saving both walk this table, so a value is
// named in one place only; a missing value reads as the member's default.
struct AccountField {
  // Registry value name inside the account's key.
  std::u16string_view name;
  // The alternative held picks the reader and the writer: std::string for single-byte REG_SZ text,
  // std::u16string for UTF-16 REG_SZ and std::uint32_t for REG_DWORD.
  std::variant<std::string AccountSettings::*, std::u16string AccountSettings::*, std::uint32_t AccountSettings::*>
      member;
  // Capacity in bytes, including the terminating NUL. Wide text keeps buffer / 2 - 1 code units,
  // so 256 gives 127. DWORD rows leave it at 0 and never read it.
  std::size_t buffer = 0;
};

using S = AccountSettings;
// Every row becomes one value in a saved account key, so adding a row adds a value to every key
// written from then on. The round-trip test counts exactly 24.
const AccountField kAccountFields[] = {
    {u"User", &S::user, kTextBuffer},
    {u"Password", &S::password, kTextBuffer},
    {u"Server", &S::server, kTextBuffer},
    {u"Message Store", &S::messageStore, kStoreNameBytes},
    {u"Port", &S::port, kPortBuffer},
    {u"Timeout", &S::timeout},
    {u"Display Messages", &S::displayMessages},
    {u"Days", &S::days},
    {u"Minutes", &S::minutes},
    {u"Cyclic Check", &S::cyclicCheck},
    {u"Number Of Lines", &S::numberOfLines},
    {u"Get Full Message", &S::getFullMessage},
    {u"APOP authentication", &S::apop},
    {u"Only Display New Messages", &S::onlyNew},
    {u"SSL", &S::ssl},
    {u"SMTP User", &S::smtpUser, kTextBuffer},
    {u"SMTP Password", &S::smtpPassword, kTextBuffer},
    {u"SMTP Server", &S::smtpServer, kTextBuffer},
    {u"Outbox Message Store", &S::outboxMessageStore, kStoreNameBytes},
    {u"SMTP Port", &S::smtpPort, kPortBuffer},
    {u"SMTP Timeout", &S::smtpTimeout},
    {u"SMTP SSL", &S::smtpSsl},
    {u"Perform SMTP Authentication", &S::smtpAuthentication},
    {u"SMTP Authentication Settings", &S::smtpAuthenticationSettings},
};

// The account key is the root key, a backslash and the account name widened through codePage; for
// example "work" gives the root key followed by \work.
std::u16string AccountKey(std::string_view account, unsigned codePage) {
  return std::u16string(kRootKey) + u"\\" + platform::text::AnsiToWide(account, codePage);
}

// Single-byte text as a buffer of `buffer` bytes receives it: up to the first NUL, and at most
// one byte less than the buffer.
std::string ReadAnsi(reg::Hive& hive, const std::u16string& key, std::u16string_view name, std::size_t buffer) {
  auto value = hive.QueryValue(Root::LocalMachine, key, name);
  // A missing value, or one of another type, reads as empty text.
  if (!value || (value->type != reg::REG_SZ && value->type != reg::REG_EXPAND_SZ)) return {};
  std::string text;
  for (auto byte : value->data) {
    // Stops before adding a byte that would leave no room for the NUL. With buffer 8, "123456789"
    // yields "1234567": at size 7 the test 7 + 1 >= 8 breaks.
    if (byte == 0 || text.size() + 1 >= buffer) break;
    text += static_cast<char>(byte);
  }
  return text;
}

std::u16string ReadWide(reg::Hive& hive, const std::u16string& key, std::u16string_view name, std::size_t bytes) {
  auto value = hive.QueryValue(Root::LocalMachine, key, name);
  if (!value || (value->type != reg::REG_SZ && value->type != reg::REG_EXPAND_SZ)) return {};
  std::u16string text = reg::DataAsWideString(value->data);
  // Caps the text at bytes / 2 - 1 code units, leaving one unit for the NUL. A 256-byte buffer
  // keeps at most 127 characters, the same cap SaveSettings writes with.
  if (text.size() + 1 > bytes / 2) text.resize(bytes / 2 - 1);
  return text;
}

std::uint32_t ReadDword(reg::Hive& hive, const std::u16string& key, std::u16string_view name, std::uint32_t fallback) {
  // Both a missing value and one DataAsDword cannot turn into a number yield fallback.
  auto value = hive.QueryValue(Root::LocalMachine, key, name);
  if (!value) return fallback;
  return reg::DataAsDword(*value).value_or(fallback);
}

// Keeps at most buffer - 1 bytes, the limit ReadAnsi reads with, so a saved value reads back
// unchanged; 128 keeps 127. Every text row and caller passes a nonzero buffer.
std::string Cut(const std::string& text, std::size_t buffer) { return text.substr(0, buffer - 1); }

// Builds one SetValue change under the local-machine root, for a change list that is later passed
// to Hive::Apply.
reg::Change Set(const std::u16string& key, reg::Value value) {
  reg::Change change;
  change.kind = reg::Change::Kind::SetValue;
  change.root = Root::LocalMachine;
  change.key = key;
  change.value = std::move(value);
  return change;
}

void AddGlobals(std::vector<reg::Change>& changes, const GlobalSettings& g) {
  std::u16string root(kRootKey);
  // An empty lastAccount writes nothing and leaves any stored LastAccount as it is. The other five
  // values are always written.
  if (!g.lastAccount.empty()) changes.push_back(Set(root, reg::AnsiString(u"LastAccount", Cut(g.lastAccount, kTextBuffer))));
  changes.push_back(Set(root, reg::Dword(u"Collapse headers", g.collapseHeaders)));
  changes.push_back(Set(root, reg::Dword(u"Auto mark as read", g.autoMarkAsRead)));
  changes.push_back(Set(root, reg::Dword(u"Collapse headers to fixed size", g.collapseToFixedSize)));
  changes.push_back(Set(root, reg::Dword(u"Column Width", g.columnWidth)));
  changes.push_back(Set(root, reg::Dword(u"Autoconnection", g.autoconnection)));
}

}  // namespace

// If Subkeys gives nothing, for example when the root key is absent, the result is nullopt rather
// than an empty list. Each key name is narrowed through codePage.
std::optional<std::vector<std::string>> AccountNames(reg::Hive& hive, unsigned codePage) {
  auto keys = hive.Subkeys(Root::LocalMachine, kRootKey);
  if (!keys) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& key : *keys) names.push_back(platform::text::WideToAnsi(key, codePage));
  return names;
}

AccountSettings LoadAccountSettings(reg::Hive& hive, std::string_view account, unsigned codePage) {
  std::u16string key = AccountKey(account, codePage);
  // Default-constructed, so each DWORD read below falls back to the member's initializer (Timeout
  // to 60, Minutes to 15). Text members fall back to empty.
  AccountSettings s;
  for (const auto& field : kAccountFields) {
    // The member-pointer type in the row chooses the lambda. ReadDword gets the member's current
    // default value as its fallback.
    std::visit(Overloaded{
                   [&](std::string AccountSettings::*m) { s.*m = ReadAnsi(hive, key, field.name, field.buffer); },
                   [&](std::u16string AccountSettings::*m) { s.*m = ReadWide(hive, key, field.name, field.buffer); },
                   [&](std::uint32_t AccountSettings::*m) { s.*m = ReadDword(hive, key, field.name, s.*m); },
               },
               field.member);
  }
  return s;
}

std::optional<std::string> LoadLastAccount(reg::Hive& hive) {
  std::u16string root(kRootKey);
  // Existence is checked first, so a missing value gives nullopt while a value of another type
  // still gives an empty string.
  if (!hive.QueryValue(Root::LocalMachine, root, u"LastAccount")) return std::nullopt;
  return ReadAnsi(hive, root, u"LastAccount", kTextBuffer);
}

GlobalSettings LoadGlobalSettings(reg::Hive& hive) {
  std::u16string root(kRootKey);
  GlobalSettings g;
  // A missing LastAccount becomes empty text. The DWORD fallbacks below match GlobalSettings'
  // member initializers: 0, 0, 0, 100 and 1.
  g.lastAccount = LoadLastAccount(hive).value_or("");
  g.collapseHeaders = ReadDword(hive, root, u"Collapse headers", 0);
  g.autoMarkAsRead = ReadDword(hive, root, u"Auto mark as read", 0);
  g.collapseToFixedSize = ReadDword(hive, root, u"Collapse headers to fixed size", 0);
  g.columnWidth = ReadDword(hive, root, u"Column Width", 100);
  g.autoconnection = ReadDword(hive, root, u"Autoconnection", 1);
  return g;
}

void SaveSettings(reg::Hive& hive, std::string_view account, const AccountSettings& s, const GlobalSettings& g,
                  unsigned codePage) {
  using reg::AnsiString;
  using reg::Dword;
  using reg::WideString;
  std::u16string key = AccountKey(account, codePage);
  std::vector<reg::Change> changes;
  // Creating the key is the first change in the list, ahead of every value written into that key.
  reg::Change create;
  create.kind = reg::Change::Kind::CreateKey;
  create.key = key;
  changes.push_back(create);
  for (const auto& field : kAccountFields) {
    std::visit(Overloaded{
                   [&](std::string AccountSettings::*m) {
                     // Cut to buffer - 1 bytes, the same cap ReadAnsi applies, so the saved text
                     // reads back unchanged.
                     changes.push_back(Set(key, AnsiString(std::u16string(field.name), Cut(s.*m, field.buffer))));
                   },
                   [&](std::u16string AccountSettings::*m) {
                     // Wide text is cut to buffer / 2 - 1 code units, mirroring ReadWide; that is
                     // 127 for the 256-byte store names.
                     changes.push_back(Set(key, WideString(std::u16string(field.name), (s.*m).substr(0, field.buffer / 2 - 1))));
                   },
                   [&](std::uint32_t AccountSettings::*m) { changes.push_back(Set(key, Dword(std::u16string(field.name), s.*m))); },
               },
               field.member);
  }
  // The global values follow the account's values in the same list, so one Apply writes both.
  AddGlobals(changes, g);
  hive.Apply(changes);
}

void SaveGlobalSettings(reg::Hive& hive, const GlobalSettings& g) {
  std::vector<reg::Change> changes;
  AddGlobals(changes, g);
  hive.Apply(changes);
}

void SaveLastAccount(reg::Hive& hive, std::string_view account) {
  // Writes immediately with SetValue instead of through a change list. The name is cut to 127
  // bytes like every other single-byte value.
  hive.SetValue(Root::LocalMachine, kRootKey, reg::AnsiString(u"LastAccount", Cut(std::string(account), kTextBuffer)));
}

void DeleteAccount(reg::Hive& hive, std::string_view account, unsigned codePage) {
  hive.DeleteKey(Root::LocalMachine, AccountKey(account, codePage));
  // LastAccount is removed whichever account it named.
  hive.DeleteValue(Root::LocalMachine, kRootKey, u"LastAccount");
}

// Everything not reset below, including the SMTP settings and both message stores, is copied from
// current.
AccountSettings NewAccountFrom(const AccountSettings& current) {
  AccountSettings s = current;
  s.server.clear();
  s.user.clear();
  s.password.clear();
  s.port = "110";
  s.timeout = 60;
  return s;
}

std::u16string SeenUidFilePath(std::string_view account, unsigned codePage) {
  // find gives npos when there is no '@', and substr then keeps the whole name; "a@b@c" keeps "a".
  std::string_view local = account.substr(0, account.find('@'));
  std::u16string name = platform::text::AnsiToWide(local, codePage);
  for (auto& c : name) {
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  return std::u16string(kProgramFolder) + u"\\" + name + u".uid";
}

namespace {
// Picks the value name in the account key for the SMTP or the POP3 fingerprint.
std::u16string_view CertificateValue(bool smtp) {
  return smtp ? u"SMTP Certificate SHA-256" : u"POP3 Certificate SHA-256";
}
}  // namespace

std::string LoadAcceptedCertificate(reg::Hive& hive, std::string_view account, bool smtp, unsigned codePage) {
  // An absent value, or one that is not text, reads as empty; at most 127 bytes are read.
  return ReadAnsi(hive, AccountKey(account, codePage), CertificateValue(smtp), kTextBuffer);
}

void SaveAcceptedCertificate(reg::Hive& hive, std::string_view account, bool smtp, const std::string& sha256,
                             unsigned codePage) {
  // Set on its own with SetValue rather than through a change list, cut to 127 bytes.
  hive.SetValue(Root::LocalMachine, AccountKey(account, codePage),
                reg::AnsiString(std::u16string(CertificateValue(smtp)), Cut(sha256, kTextBuffer)));
}

}  // namespace msift::accounts
