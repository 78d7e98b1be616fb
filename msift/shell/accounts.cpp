/*
 * Reads and writes account and global mail settings in a registry hive under LocalMachine: one
 * subkey per account beneath kRootKey, plus shared values on kRootKey itself. Loading goes through
 * ReadAnsi, ReadWide and ReadDword, which give empty text or a fixed default when a value is
 * absent or of the wrong type, and which cut text to the same buffer limits the savers apply. The
 * savers build a list of Change records and pass it to hive.Apply in one call; SaveSettings writes
 * the globals in that same batch. Account names are converted between the given single-byte code
 * page and UTF-16 at the registry boundary.
 */
#include "msift/shell/accounts.h"

#include "platform/text/text.h"

namespace msift::shell {

namespace reg = platform::registry;
using reg::Root;

namespace {

// The account name is converted with `codePage` and appended to kRootKey after a backslash, so
// "work" becomes kRootKey + "\work".
std::u16string AccountKey(std::string_view account, unsigned codePage) {
  return std::u16string(kRootKey) + u"\\" + platform::text::AnsiToWide(account, codePage);
}

// Single-byte text as a buffer of `buffer` bytes receives it: up to the first NUL, and at most
// one byte less than the buffer.
std::string ReadAnsi(reg::Hive& hive, const std::u16string& key, std::u16string_view name, std::size_t buffer) {
  auto value = hive.QueryValue(Root::LocalMachine, key, name);
  // A missing value, or one that is neither REG_SZ nor REG_EXPAND_SZ, reads as empty text.
  if (!value || (value->type != reg::REG_SZ && value->type != reg::REG_EXPAND_SZ)) return {};
  std::string text;
  // The bytes are copied as they are, with no code-page conversion, so the result stays in the
  // registry's single-byte encoding.
  for (auto byte : value->data) {
    // With `buffer` 6 and data "pop.example", the loop stops with "pop.e": at size 5, 5 + 1 >= 6
    // ends it.
    if (byte == 0 || text.size() + 1 >= buffer) break;
    text += static_cast<char>(byte);
  }
  return text;
}

std::u16string ReadWide(reg::Hive& hive, const std::u16string& key, std::u16string_view name, std::size_t bytes) {
  auto value = hive.QueryValue(Root::LocalMachine, key, name);
  // The same type rule as ReadAnsi: anything but REG_SZ or REG_EXPAND_SZ gives empty text.
  if (!value || (value->type != reg::REG_SZ && value->type != reg::REG_EXPAND_SZ)) return {};
  std::u16string text = reg::DataAsWideString(value->data);
  // `bytes` counts UTF-16 bytes including the terminator, so 64 bytes keep at most 31 characters.
  if (text.size() + 1 > bytes / 2) text.resize(bytes / 2 - 1);
  return text;
}

std::uint32_t ReadDword(reg::Hive& hive, const std::u16string& key, std::u16string_view name, std::uint32_t fallback) {
  auto value = hive.QueryValue(Root::LocalMachine, key, name);
  // Both a missing value and data that DataAsDword cannot read as a number give `fallback`.
  if (!value) return fallback;
  return reg::DataAsDword(*value).value_or(fallback);
}

// Keeps at most buffer - 1 characters, matching ReadAnsi's limit so that a saved text reads back
// unchanged.
std::string Cut(const std::string& text, std::size_t buffer) { return text.substr(0, buffer - 1); }

reg::Change Set(const std::u16string& key, reg::Value value) {
  reg::Change change;
  change.kind = reg::Change::Kind::SetValue;
  change.root = Root::LocalMachine;
  change.key = key;
  change.value = std::move(value);
  return change;
}

// LastAccount is written only when non-empty; an empty one leaves any stored LastAccount as it is,
// while the five numbers are always written.
void AddGlobals(std::vector<reg::Change>& changes, const GlobalSettings& g) {
  std::u16string root(kRootKey);
  if (!g.lastAccount.empty()) changes.push_back(Set(root, reg::AnsiString(u"LastAccount", Cut(g.lastAccount, kTextBuffer))));
  changes.push_back(Set(root, reg::Dword(u"Collapse headers", g.collapseHeaders)));
  changes.push_back(Set(root, reg::Dword(u"Auto mark as read", g.autoMarkAsRead)));
  changes.push_back(Set(root, reg::Dword(u"Collapse headers to fixed size", g.collapseToFixedSize)));
  changes.push_back(Set(root, reg::Dword(u"Column Width", g.columnWidth)));
  changes.push_back(Set(root, reg::Dword(u"Autoconnection", g.autoconnection)));
}

}  // namespace

// std::nullopt means the subkeys of kRootKey could not be listed; an existing root with no
// accounts gives an empty vector instead.
std::optional<std::vector<std::string>> AccountNames(reg::Hive& hive, unsigned codePage) {
  auto keys = hive.Subkeys(Root::LocalMachine, kRootKey);
  if (!keys) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& key : *keys) names.push_back(platform::text::WideToAnsi(key, codePage));
  return names;
}

// Each value is read on its own, so a partly filled key still loads: missing numbers take the
// defaults here (Timeout 60, Minutes 15, Get Full Message 1, the rest 0) and missing texts become
// empty.
AccountSettings LoadAccountSettings(reg::Hive& hive, std::string_view account, unsigned codePage) {
  std::u16string key = AccountKey(account, codePage);
  AccountSettings s;
  s.user = ReadAnsi(hive, key, u"User", kTextBuffer);
  s.password = ReadAnsi(hive, key, u"Password", kTextBuffer);
  s.server = ReadAnsi(hive, key, u"Server", kTextBuffer);
  s.messageStore = ReadWide(hive, key, u"Message Store", kStoreNameBytes);
  s.port = ReadAnsi(hive, key, u"Port", kPortBuffer);
  s.timeout = ReadDword(hive, key, u"Timeout", 60);
  s.displayMessages = ReadDword(hive, key, u"Display Messages", 0);
  s.days = ReadDword(hive, key, u"Days", 0);
  s.minutes = ReadDword(hive, key, u"Minutes", 15);
  s.cyclicCheck = ReadDword(hive, key, u"Cyclic Check", 0);
  s.numberOfLines = ReadDword(hive, key, u"Number Of Lines", 0);
  s.getFullMessage = ReadDword(hive, key, u"Get Full Message", 1);
  s.apop = ReadDword(hive, key, u"APOP authentication", 0);
  s.onlyNew = ReadDword(hive, key, u"Only Display New Messages", 0);
  s.ssl = ReadDword(hive, key, u"SSL", 0);
  s.smtpUser = ReadAnsi(hive, key, u"SMTP User", kTextBuffer);
  s.smtpPassword = ReadAnsi(hive, key, u"SMTP Password", kTextBuffer);
  s.smtpServer = ReadAnsi(hive, key, u"SMTP Server", kTextBuffer);
  s.outboxMessageStore = ReadWide(hive, key, u"Outbox Message Store", kStoreNameBytes);
  s.smtpPort = ReadAnsi(hive, key, u"SMTP Port", kPortBuffer);
  s.smtpTimeout = ReadDword(hive, key, u"SMTP Timeout", 60);
  s.smtpSsl = ReadDword(hive, key, u"SMTP SSL", 0);
  s.smtpAuthentication = ReadDword(hive, key, u"Perform SMTP Authentication", 0);
  s.smtpAuthenticationSettings = ReadDword(hive, key, u"SMTP Authentication Settings", 0);
  return s;
}

std::optional<std::string> LoadLastAccount(reg::Hive& hive) {
  std::u16string root(kRootKey);
  // Only a missing value gives std::nullopt; a LastAccount of the wrong type passes this check and
  // ReadAnsi then returns an empty string.
  if (!hive.QueryValue(Root::LocalMachine, root, u"LastAccount")) return std::nullopt;
  return ReadAnsi(hive, root, u"LastAccount", kTextBuffer);
}

GlobalSettings LoadGlobalSettings(reg::Hive& hive) {
  std::u16string root(kRootKey);
  GlobalSettings g;
  // A missing LastAccount becomes "", which AddGlobals then skips when saving.
  g.lastAccount = LoadLastAccount(hive).value_or("");
  g.collapseHeaders = ReadDword(hive, root, u"Collapse headers", 0);
  g.autoMarkAsRead = ReadDword(hive, root, u"Auto mark as read", 0);
  g.collapseToFixedSize = ReadDword(hive, root, u"Collapse headers to fixed size", 0);
  g.columnWidth = ReadDword(hive, root, u"Column Width", 100);
  g.autoconnection = ReadDword(hive, root, u"Autoconnection", 1);
  return g;
}

// The CreateKey change comes first in the batch so the account key exists before its values are
// set; the account values and then the globals follow, all in one Apply. Texts are cut to the
// limits the loaders read back, and store names to kStoreNameBytes / 2 - 1 characters, as in
// ReadWide.
void SaveSettings(reg::Hive& hive, std::string_view account, const AccountSettings& s, const GlobalSettings& g,
                  unsigned codePage) {
  using reg::AnsiString;
  using reg::Dword;
  using reg::WideString;
  std::u16string key = AccountKey(account, codePage);
  std::vector<reg::Change> changes;
  reg::Change create;
  create.kind = reg::Change::Kind::CreateKey;
  create.key = key;
  changes.push_back(create);
  auto add = [&](const std::u16string& k, reg::Value v) { changes.push_back(Set(k, std::move(v))); };
  add(key, AnsiString(u"User", Cut(s.user, kTextBuffer)));
  add(key, AnsiString(u"Password", Cut(s.password, kTextBuffer)));
  add(key, AnsiString(u"Server", Cut(s.server, kTextBuffer)));
  add(key, WideString(u"Message Store", s.messageStore.substr(0, kStoreNameBytes / 2 - 1)));
  add(key, AnsiString(u"Port", Cut(s.port, kPortBuffer)));
  add(key, Dword(u"Timeout", s.timeout));
  add(key, Dword(u"Display Messages", s.displayMessages));
  add(key, Dword(u"Days", s.days));
  add(key, Dword(u"Minutes", s.minutes));
  add(key, Dword(u"Cyclic Check", s.cyclicCheck));
  add(key, Dword(u"Number Of Lines", s.numberOfLines));
  add(key, Dword(u"Get Full Message", s.getFullMessage));
  add(key, Dword(u"APOP authentication", s.apop));
  add(key, Dword(u"Only Display New Messages", s.onlyNew));
  add(key, Dword(u"SSL", s.ssl));
  add(key, AnsiString(u"SMTP User", Cut(s.smtpUser, kTextBuffer)));
  add(key, AnsiString(u"SMTP Password", Cut(s.smtpPassword, kTextBuffer)));
  add(key, AnsiString(u"SMTP Server", Cut(s.smtpServer, kTextBuffer)));
  add(key, WideString(u"Outbox Message Store", s.outboxMessageStore.substr(0, kStoreNameBytes / 2 - 1)));
  add(key, AnsiString(u"SMTP Port", Cut(s.smtpPort, kPortBuffer)));
  add(key, Dword(u"SMTP Timeout", s.smtpTimeout));
  add(key, Dword(u"SMTP SSL", s.smtpSsl));
  add(key, Dword(u"Perform SMTP Authentication", s.smtpAuthentication));
  add(key, Dword(u"SMTP Authentication Settings", s.smtpAuthenticationSettings));
  AddGlobals(changes, g);
  hive.Apply(changes);
}

void SaveGlobalSettings(reg::Hive& hive, const GlobalSettings& g) {
  std::vector<reg::Change> changes;
  AddGlobals(changes, g);
  hive.Apply(changes);
}

void SaveLastAccount(reg::Hive& hive, std::string_view account) {
  // Unlike the other savers, this writes a single value straight through SetValue instead of a
  // Change batch.
  hive.SetValue(Root::LocalMachine, kRootKey, reg::AnsiString(u"LastAccount", Cut(std::string(account), kTextBuffer)));
}

void DeleteAccount(reg::Hive& hive, std::string_view account, unsigned codePage) {
  // LastAccount is removed whichever account it named, not only when it named the deleted one.
  hive.DeleteKey(Root::LocalMachine, AccountKey(account, codePage));
  hive.DeleteValue(Root::LocalMachine, kRootKey, u"LastAccount");
}

// Everything else is copied from `current`, including the SMTP settings, stores and intervals;
// only the login fields, the port (110) and the timeout (60) are reset.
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
  std::string_view local = account.substr(0, account.find('@'));
  std::u16string name = platform::text::AnsiToWide(local, codePage);
  for (auto& c : name) {
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  return std::u16string(kProgramFolder) + u"\\" + name + u".uid";
}

}  // namespace msift::shell
