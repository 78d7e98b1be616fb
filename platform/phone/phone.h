#pragma once
// The device's phone as its programs reach it: PhoneMakeCall and its record.
//
// Nothing is dialled here. A call is a device-machine service: every call is appended to the
// device's call log (<device>/calls.log, read by `cemachine --device calls` and by tests),
// and handed to the desktop's "tel:" handler only when the device machine's setting
// "phone-desktop-handler" is "1".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/types.h"

namespace platform::phone {

using win::DWORD;
using win::LONG;
using win::LPCWSTR;

// The record as the device lays it out (cbSize 24).
struct PHONEMAKECALLINFO {
  DWORD cbSize = 0;
  DWORD dwFlags = 0;
  LPCWSTR pszDestAddress = nullptr;
  LPCWSTR pszAppName = nullptr;
  LPCWSTR pszCalledParty = nullptr;
  LPCWSTR pszComment = nullptr;
};
inline constexpr DWORD kPhoneMakeCallInfoSize = 24;
inline constexpr DWORD PMCF_DEFAULT = 0x00000001;
inline constexpr DWORD PMCF_PROMPTBEFORECALLING = 0x00000002;

// Places a call: 0 when it was logged (and handed on, when the device asks for that);
// ERROR_INVALID_PARAMETER for a record of another size or without a number; the file
// system's error when the log cannot be written.
LONG PhoneMakeCall(const PHONEMAKECALLINFO* info);

// One call of the log.
struct CallRecord {
  std::string time;  // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::u16string number;
  std::u16string calledParty;
  std::u16string appName;
  DWORD flags = 0;
  bool operator==(const CallRecord&) const = default;
};

// The device machine's call log file.
std::filesystem::path CallLogPath(const std::filesystem::path& deviceRoot);

// One line of the log (with its "\n"): time, number, called party, application and flags
// (hexadecimal), separated by tabs, UTF-8. Backslash, tab, CR and LF inside a field are
// written as \\, \t, \r and \n, so a number can never split a line or a field.
std::string FormatCallRecord(const CallRecord& record);

// Reads a whole log. A malformed line gives nothing, with "line N: why" in `error`.
std::optional<std::vector<CallRecord>> ParseCallLog(std::string_view text, std::string& error);

// The "tel:" URL of a number: characters other than digits, letters and "+-.()*" are
// percent-encoded (UTF-8), so "#" and spaces reach the handler as part of the number.
std::string TelUrl(std::u16string_view number);

}  // namespace platform::phone
