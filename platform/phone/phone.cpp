/*
 * Keeps a text log of calls that were placed and, when a device setting asks for it, hands the
 * number to the desktop's tel: handler. PhoneMakeCall checks its argument, builds a CallRecord,
 * appends one formatted line to calls.log under the device root and then may open a tel: URL.
 * FormatCallRecord and ParseCallLog share one line format: five tab-separated fields, with the
 * four text fields escaped so tabs and newlines cannot split them, and the flags in lowercase hex.
 * Parsing what was formatted gives the same records back.
 */
#include "platform/phone/phone.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/machine/machine.h"
#include "platform/programs/programs.h"
#include "platform/text/hex.h"
#include "platform/text/text.h"

namespace platform::phone {

namespace {

// Result codes for a bad argument and a failed write; 0 means success.
constexpr LONG kInvalidParameter = 87;
constexpr LONG kWriteFault = 29;

std::string Escape(std::u16string_view field) {
  std::string out;
  // Works on the UTF-8 bytes, so only backslash, tab, CR and LF are changed; Unescape reverses
  // exactly these four.
  for (char c : text::WideToUtf8(field)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// Rejects a lone trailing backslash and any other escape letter, so each accepted field has only
// one spelling. Example: a backslash followed by t gives a tab, while a backslash followed by x
// fails.
bool Unescape(std::string_view field, std::u16string& out) {
  std::string bytes;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      bytes += field[i];
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case '\\': bytes += '\\'; break;
      case 't': bytes += '\t'; break;
      case 'r': bytes += '\r'; break;
      case 'n': bytes += '\n'; break;
      default: return false;
    }
  }
  out = text::Utf8ToWide(bytes);
  return true;
}

std::string NowUtc() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  // Gives UTC to the second in ISO 8601 with a Z suffix; gmtime_r avoids the shared buffer that
  // gmtime uses.
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

// One write with O_APPEND: concurrent callers never interleave inside a line.
LONG Append(const std::filesystem::path& file, const std::string& line) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // O_CREAT makes the first call create the log. A permission error returns 5, and any other open
  // failure returns the write-fault code.
  if (fd < 0) return errno == EACCES ? 5 : kWriteFault;
  ssize_t written = ::write(fd, line.data(), line.size());
  bool ok = written == static_cast<ssize_t>(line.size());
  // A short write and a failed close both count as a write fault.
  ok = ::close(fd) == 0 && ok;
  return ok ? 0 : kWriteFault;
}

}  // namespace

std::filesystem::path CallLogPath(const std::filesystem::path& deviceRoot) { return deviceRoot / "calls.log"; }

std::string FormatCallRecord(const CallRecord& record) {
  char flags[16];
  // %x writes lowercase hex with no leading zeros, which is the form ParseCallLog accepts.
  // Example: flags 255 is written as "ff".
  std::snprintf(flags, sizeof flags, "%x", record.flags);
  // The time goes through the same wide-string escaping as the other text fields, so it is escaped
  // the same way.
  return Escape(text::Utf8ToWide(record.time)) + '\t' + Escape(record.number) + '\t' + Escape(record.calledParty) +
         '\t' + Escape(record.appName) + '\t' + flags + '\n';
}

std::optional<std::vector<CallRecord>> ParseCallLog(std::string_view text, std::string& error) {
  std::vector<CallRecord> records;
  std::size_t lineNumber = 0;
  // Every line, including the last, must end in '\n'. Empty input gives an empty list, and line
  // numbers in errors count from 1.
  while (!text.empty()) {
    ++lineNumber;
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      error = "line " + std::to_string(lineNumber) + ": the line has no end";
      return std::nullopt;
    }
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    std::vector<std::string_view> fields;
    // Splits at every tab, so a line with four tabs gives five fields; an empty line gives one
    // field and fails the count.
    for (;;) {
      std::size_t tab = line.find('\t');
      fields.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    auto fail = [&](const char* why) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return std::nullopt;
    };
    if (fields.size() != 5) return fail("a call has five fields");
    CallRecord record;
    std::u16string time;
    if (!Unescape(fields[0], time) || !Unescape(fields[1], record.number) || !Unescape(fields[2], record.calledParty) ||
        !Unescape(fields[3], record.appName)) {
      return fail("a backslash starts no known escape");
    }
    record.time = text::WideToUtf8(time);
    std::string_view hex = fields[4];
    // At most 8 digits keeps the value within 32 bits, so the sum below cannot overflow; uppercase
    // digits are rejected. Example: "ff" gives 0*16+15 = 15, then 15*16+15 = 255.
    if (hex.empty() || hex.size() > 8) return fail("the flags are not a 32-bit hexadecimal number");
    for (char c : hex) {
      int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (digit < 0) return fail("the flags are not a 32-bit hexadecimal number");
      record.flags = record.flags * 16 + static_cast<DWORD>(digit);
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::string TelUrl(std::u16string_view number) {
  std::string out = "tel:";
  // Keeps digits, ASCII letters and + - . ( ) * as they are and percent-encodes every other UTF-8
  // byte as two hex digits. Example: a space becomes %20.
  for (unsigned char c : text::WideToUtf8(number)) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
                 c == '.' || c == '(' || c == ')' || c == '*';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += text::HexNumber(c, 2, true);
    }
  }
  return out;
}

LONG PhoneMakeCall(const PHONEMAKECALLINFO* info) {
  // cbSize must match exactly, and an empty destination is rejected just like a missing one.
  if (!info || info->cbSize != kPhoneMakeCallInfoSize || !info->pszDestAddress || !*info->pszDestAddress) {
    return kInvalidParameter;
  }
  CallRecord record;
  record.time = NowUtc();
  record.number = info->pszDestAddress;
  if (info->pszCalledParty) record.calledParty = info->pszCalledParty;
  if (info->pszAppName) record.appName = info->pszAppName;
  record.flags = info->dwFlags;
  machine::Machine& device = machine::Machine::Device();
  // The call is logged before the handler runs, so a handler failure still leaves the record,
  // while a failed log write returns before the handler is tried.
  if (LONG error = Append(CallLogPath(device.Root()), FormatCallRecord(record))) return error;
  if (device.Setting("phone-desktop-handler") == "1") {
    auto handed = shell::OpenWithHandler(device.Files(), text::Utf8ToWide(TelUrl(record.number)));
    // The handler's error value is passed back as the result code.
    if (!handed) return static_cast<LONG>(handed.error());
  }
  return 0;
}

}  // namespace platform::phone
