#pragma once
// Mail accounts and preferences in the device registry: one key per account below the root
// key "Software\Harrowby\Mailsift" of HKEY_LOCAL_MACHINE, and the global values in the root
// key itself.
//
// Single-byte text values are REG_SZ holding the ANSI bytes and one NUL; wide ones are
// REG_SZ UTF-16; numbers are REG_DWORD. A missing value reads as its default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace msift::accounts {

inline constexpr std::u16string_view kRootKey = u"Software\\Harrowby\\Mailsift";
inline constexpr std::size_t kAccountNameMax = 127;
// Buffers the values are read into (text up to one byte less, for the NUL).
inline constexpr std::size_t kTextBuffer = 128;
inline constexpr std::size_t kPortBuffer = 8;
inline constexpr std::size_t kStoreNameBytes = 256;

// Everything one account holds.
struct AccountSettings {
  std::string user;      // "User"
  std::string password;  // "Password" (plain text)
  std::string server;    // "Server"
  std::u16string messageStore;  // "Message Store"
  std::string port;             // "Port"
  std::uint32_t timeout = 60;            // "Timeout", seconds
  std::uint32_t displayMessages = 0;     // "Display Messages": days filter on
  std::uint32_t days = 0;                // "Days"
  std::uint32_t minutes = 15;            // "Minutes": cyclic check period
  std::uint32_t cyclicCheck = 0;         // "Cyclic Check"
  std::uint32_t numberOfLines = 0;       // "Number Of Lines"
  std::uint32_t getFullMessage = 1;      // "Get Full Message": RETR (1) or TOP (0)
  std::uint32_t apop = 0;                // "APOP authentication"
  std::uint32_t onlyNew = 0;             // "Only Display New Messages"
  std::uint32_t ssl = 0;                 // "SSL": POP3 secure mode
  std::string smtpUser;                  // "SMTP User"
  std::string smtpPassword;              // "SMTP Password"
  std::string smtpServer;                // "SMTP Server"
  std::u16string outboxMessageStore;     // "Outbox Message Store"
  std::string smtpPort;                  // "SMTP Port"
  std::uint32_t smtpTimeout = 60;        // "SMTP Timeout"
  std::uint32_t smtpSsl = 0;             // "SMTP SSL"
  std::uint32_t smtpAuthentication = 0;  // "Perform SMTP Authentication"
  std::uint32_t smtpAuthenticationSettings = 0;  // "SMTP Authentication Settings": 0 POP3's, 1 own

  bool operator==(const AccountSettings&) const = default;
};

// The preferences kept for all accounts.
struct GlobalSettings {
  std::string lastAccount;                // "LastAccount" (single-byte)
  std::uint32_t collapseHeaders = 0;      // "Collapse headers"
  std::uint32_t autoMarkAsRead = 0;       // "Auto mark as read"
  std::uint32_t collapseToFixedSize = 0;  // "Collapse headers to fixed size"
  std::uint32_t columnWidth = 100;        // "Column Width"
  std::uint32_t autoconnection = 1;       // "Autoconnection"

  bool operator==(const GlobalSettings&) const = default;
};

// The account names (subkeys of the root key) in registry order, as ANSI text; nothing when
// the root key does not exist.
std::optional<std::vector<std::string>> AccountNames(platform::registry::Hive& hive, unsigned codePage);

// Reads one account; missing values take their defaults.
AccountSettings LoadAccountSettings(platform::registry::Hive& hive, std::string_view account, unsigned codePage);
// Reads the global values; missing values take their defaults ("LastAccount" empty).
GlobalSettings LoadGlobalSettings(platform::registry::Hive& hive);
// Whether "LastAccount" exists.
std::optional<std::string> LoadLastAccount(platform::registry::Hive& hive);

// Writes every value of the account (creating its key) and then every global value, as one
// change that other processes see whole. "LastAccount" is written only when not empty.
void SaveSettings(platform::registry::Hive& hive, std::string_view account, const AccountSettings& settings,
                  const GlobalSettings& globals, unsigned codePage);
// Writes only the global values (there is no account to write).
void SaveGlobalSettings(platform::registry::Hive& hive, const GlobalSettings& globals);
void SaveLastAccount(platform::registry::Hive& hive, std::string_view account);

// Deletes the account's key and the global "LastAccount" value.
void DeleteAccount(platform::registry::Hive& hive, std::string_view account, unsigned codePage);

// A new account starts from the current values with server, user and password emptied, port
// "110" and a time-out of 60 seconds.
AccountSettings NewAccountFrom(const AccountSettings& current);

// Where msift keeps its own files on the device: "\Program Files\Mailsift".
inline constexpr std::u16string_view kProgramFolder = u"\\Program Files\\Mailsift";

// The Windows path of an account's seen-ids file: the program folder, the account name cut at
// its first '@', and ".uid". Characters a file name cannot hold become '_'.
std::u16string SeenUidFilePath(std::string_view account, unsigned codePage);

// The SHA-256 fingerprint of the server certificate first accepted for an account's POP3 or
// SMTP server, kept beside the account's settings ("POP3 Certificate SHA-256", "SMTP
// Certificate SHA-256"); "" when none was accepted yet.
std::string LoadAcceptedCertificate(platform::registry::Hive& hive, std::string_view account, bool smtp,
                                    unsigned codePage);
void SaveAcceptedCertificate(platform::registry::Hive& hive, std::string_view account, bool smtp,
                             const std::string& sha256, unsigned codePage);

}  // namespace msift::accounts
