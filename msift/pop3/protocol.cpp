/*
 * Reads and builds the text of a POP3 conversation: dot unstuffing and line splitting of replies,
 * the STAT count, LIST sizes and UIDL ids, header values in TOP output, a message's age from its
 * Date line, PIPELINING in a CAPA reply, and the APOP command with its MD5 digest from OpenSSL. A
 * seen-ids file holds one id per '\n'-ended line. It is filtered against the ids now on the server
 * and rewritten from read marks. The functions work only on the text they are given and keep no
 * state between calls.
 */
#include "msift/pop3/protocol.h"

#include <openssl/evp.h>
#include <unordered_map>
#include <span>
#include <unordered_set>

#include "platform/text/hex.h"
#include "platform/text/text.h"

namespace msift::pop3 {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal number at the start of `text` (digits only, at most 32 bits); nothing without
// a digit.
std::optional<std::uint32_t> LeadingNumber(std::string_view text) {
  // Accumulates in 64 bits and gives up as soon as the value passes 0xffffffff: "4294967295" gives
  // that value, "4294967296" nothing. Reading stops at the first non-digit, so "12ab" gives 12.
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (value > 0xffffffffULL) return std::nullopt;
  }
  if (i == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Two characters as a number the way a C conversion reads them: leading spaces, then digits.
int TwoDigits(std::string_view text, std::size_t at) {
  // Reads text[at] and text[at + 1] without bounds checks, so the caller keeps at + 2 within text.
  // " 5" and "5x" give 5, "x5" gives 0.
  int value = 0;
  std::size_t i = at, end = at + 2;
  while (i < end && text[i] == ' ') ++i;
  for (; i < end && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  return value;
}

int FourDigits(std::string_view text, std::size_t at) {
  int value = 0;
  // Reads up to four characters from at, unchecked, stopping at the first non-digit: "2024" gives
  // 2024, "94 0" gives 94.
  for (std::size_t i = at; i < at + 4 && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Only text ended by '\n' makes a line; a last line without it is dropped, and a '\r' stays part
// of its line.
std::vector<std::string_view> FileLines(std::string_view fileText) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = fileText.find('\n', start)) != std::string_view::npos; start = end + 1)
    lines.push_back(fileText.substr(start, end - start));
  return lines;
}

}  // namespace

void UnstuffDots(std::string& reply) {
  std::size_t out = 0;
  bool lineStart = true;
  // Writes back into the same string behind the read position, so the result is never longer.
  // Every dot that starts a line is dropped, not only a doubled one: "..x\r\n.\r\n" becomes
  // ".x\r\n\r\n".
  for (std::size_t in = 0; in < reply.size(); ++in) {
    char c = reply[in];
    if (lineStart && c == '.') {
      lineStart = false;
      continue;  // the stuffing dot
    }
    reply[out++] = c;
    lineStart = c == '\n';
  }
  reply.resize(out);
}

std::vector<std::string_view> SplitLines(std::string_view reply) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Always gives at least one line and keeps '\r': "a\r\nb\n" gives "a\r", "b" and an empty last
  // line.
  for (;;) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(reply.substr(start));
      return lines;
    }
    lines.push_back(reply.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<std::uint32_t> StatCount(std::string_view reply) {
  // The first four characters ("+OK " in a good reply) are skipped unread. The count runs to the
  // next space and must be all digits: "+OK 3 1200" gives 3, while "+OK 3x 1200" and "+OK 3" give
  // nothing.
  if (reply.size() <= 4) return std::nullopt;
  std::string_view rest = reply.substr(4);
  auto space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view number = rest.substr(0, space);
  auto count = LeadingNumber(number);
  if (!count || number.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return count;
}

std::uint32_t ListSize(std::string_view line) {
  // The size follows the first space: "2 4096\r" gives 4096; with no space or no digits there it
  // is 0.
  auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  return LeadingNumber(line.substr(space + 1)).value_or(0);
}

std::string UidOf(std::string_view line) {
  // Everything after the first space up to CR or LF, inner spaces kept: "1 XYZ\r" gives "XYZ"; a
  // line without a space gives an empty id.
  auto space = line.find(' ');
  if (space == std::string_view::npos) return {};
  std::string_view rest = line.substr(space + 1);
  return std::string(rest.substr(0, rest.find_first_of("\r\n")));
}

std::optional<std::string_view> HeaderFromValue(std::string_view top, std::string_view name) {
  // The leading '\n' lets the name match only at the start of a line after the first one, and only
  // with the same case.
  std::string needle = "\n" + std::string(name);
  auto at = top.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t value = at + needle.size() + 1;  // the name and one space
  // A name at the very end gives an empty value; otherwise the value runs to the end of the text,
  // not just its line.
  if (value > top.size()) return std::string_view();
  return top.substr(value);
}

std::optional<std::string_view> HeaderFirstLine(std::string_view top, std::string_view name) {
  auto value = HeaderFromValue(top, name);
  if (!value) return std::nullopt;
  std::string_view line = value->substr(0, value->find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::int64_t MessageAgeDays(std::string_view dateText, std::time_t now) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Months are tried in calendar order, and the first name found anywhere in the text is used.
  for (int month = 0; month < 12; ++month) {
    auto p = dateText.find(kMonths[month]);
    if (p == std::string_view::npos) continue;
    // Day before the name, year, hour and minute at fixed places behind it.
    if (p < 2 || p + 14 > dateText.size()) return 0;
    // The day is the one or two digits right before the space in front of the name, so a date
    // without weekday ("5 Jan 2024") is read as well as one with it.
    std::size_t dayStart = p - 1;
    while (dayStart > 0 && p - 1 - dayStart < 2 && IsDigit(dateText[dayStart - 1])) --dayStart;
    // For "Mon, 5 Feb 2024 10:30" p is at "Feb": dayStart steps back onto '5', year is read at p +
    // 4, hour at p + 9 and minute at p + 12. The minute's last digit sits at p + 13, inside the p
    // + 14 bound checked above.
    std::tm t{};
    t.tm_mday = TwoDigits(dateText, dayStart);
    t.tm_mon = month;
    t.tm_year = FourDigits(dateText, p + 4) - 1900;
    t.tm_hour = TwoDigits(dateText, p + 9);
    t.tm_min = TwoDigits(dateText, p + 12);
    t.tm_sec = 0;
    // Seconds are ignored and the fields are taken as local time; with tm_isdst at -1, mktime
    // decides daylight saving itself.
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    if (when == static_cast<std::time_t>(-1) || when > now) return 0;
    // Whole days, rounded down: 36 hours gives 1. A time mktime rejects, a future time, or a text
    // without a month name gives 0.
    return static_cast<std::int64_t>((now - when) / 86400);
  }
  return 0;
}

bool ListsPipelining(std::string_view capaReply) {
  auto lines = SplitLines(capaReply);
  // Starts at 1 to skip the status line. Only each line's first word is compared, with a to z
  // upper-cased, so "pipelining" counts too.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view name = line.substr(0, line.find(' '));
    constexpr std::string_view kName = "PIPELINING";
    if (name.size() != kName.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k)
      same = (name[k] >= 'a' && name[k] <= 'z' ? char(name[k] - 32) : name[k]) == kName[k];
    if (same) return true;
  }
  return false;
}

std::string ApopTimestamp(std::string_view greeting) {
  // Skips four characters ("+OK ") and takes the first '<' through the next '>', brackets
  // included. Without them the timestamp is empty and the digest covers the password alone.
  std::string_view text = greeting.size() > 4 ? greeting.substr(4) : std::string_view();
  auto open = text.find('<');
  if (open == std::string_view::npos) return {};
  auto close = text.find('>', open);
  if (close == std::string_view::npos) return {};
  return std::string(text.substr(open, close - open + 1));
}

std::string Md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // length receives the digest size, 16 bytes for MD5, and only that many bytes are turned into
  // hex.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return platform::text::HexBytes(std::span<const std::uint8_t>(digest, length));
}

std::string ApopCommand(std::string_view user, std::string_view password, std::string_view greeting) {
  return "APOP " + std::string(user) + " " + Md5Hex(ApopTimestamp(greeting) + std::string(password)) + "\r\n";
}

SeenMatch MatchSeenIds(std::string_view fileText, const std::vector<std::string>& uids) {
  SeenMatch match;
  match.seen.assign(uids.size(), false);
  // The first message with each id; a hash lookup per line keeps big mailboxes cheap.
  std::unordered_map<std::string_view, std::size_t> byUid;
  byUid.reserve(uids.size());
  // emplace keeps the first index for an id, so when two messages share an id only the first can
  // be marked seen.
  for (std::size_t i = 0; i < uids.size(); ++i) byUid.emplace(uids[i], i);
  for (std::string_view line : FileLines(fileText)) {
    auto found = byUid.find(line);
    if (found == byUid.end()) continue;  // no longer on the server: dropped
    if (!match.seen[found->second]) {
      match.seen[found->second] = true;
      ++match.seenCount;  // a message counts once, however often the file names it
    }
    // Matching lines are kept in file order, repeats included, so the kept text is never longer
    // than the file.
    match.fileText.append(line);
    match.fileText += '\n';
  }
  return match;
}

std::string UpdateSeenIds(std::string_view fileText, const std::vector<DisplayedMark>& displayed) {
  auto lines = FileLines(fileText);
  // A displayed message that is in the file but now unread loses every copy of its line. One that
  // is read but not in the file is appended once, in displayed order. Empty ids are skipped, and
  // other lines stay as they are: file "a\nb\n" with marks {a unread, c read} gives "b\nc\n".
  std::unordered_set<std::string_view> inFile(lines.begin(), lines.end());
  std::unordered_set<std::string_view> unmarked;
  std::vector<std::string_view> appended;
  std::unordered_set<std::string_view> appendedSet;
  for (const auto& d : displayed) {
    if (d.uid.empty()) continue;
    bool present = inFile.count(d.uid) > 0;
    if (present && !d.read) unmarked.insert(d.uid);
    if (!present && d.read && appendedSet.insert(d.uid).second) appended.push_back(d.uid);
  }
  std::string out;
  for (std::string_view line : lines) {
    if (unmarked.count(line)) continue;
    out.append(line);
    out += '\n';
  }
  for (std::string_view uid : appended) {
    out.append(uid);
    out += '\n';
  }
  return out;
}

}  // namespace msift::pop3
