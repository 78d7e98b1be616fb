#pragma once
// Reading POP3 answers and the seen-ids file: pure functions over text, so the session's
// decisions are tested and fuzzed without a server. Every reader stays inside the text it is
// given; a field that is not there reads as empty or 0.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace msift::pop3 {

// Removes the stuffing dot of every line that the server began with '.' (RFC 1939), in place.
// Apply to a multi-line answer after its terminator was cut off.
void UnstuffDots(std::string& reply);

// The lines of an answer, split at each "\n" (a "\r" before it stays with the line). Line 0
// is the status line.
std::vector<std::string_view> SplitLines(std::string_view reply);

// STAT: the message count, the decimal number that follows "+OK " up to the next space.
// Nothing when the answer does not have that form.
std::optional<std::uint32_t> StatCount(std::string_view reply);

// A LIST line ("1 1234"): the decimal number after its first space; 0 when there is none.
std::uint32_t ListSize(std::string_view line);
// A UIDL line ("1 abc"): the text after its first space up to "\r" or "\n"; empty when there
// is no space.
std::string UidOf(std::string_view line);

// A header of a TOP answer, found as "\n" + name (e.g. "From:"): the rest of its first line
// after the name and one space, without the line end. Nothing when the header is missing.
std::optional<std::string_view> HeaderFirstLine(std::string_view top, std::string_view name);
// The same header's text from behind the name and space to the end of the answer, for the
// decoder that follows folded lines.
std::optional<std::string_view> HeaderFromValue(std::string_view top, std::string_view name);

// The days a message is old by its Date text: the first English month abbreviation found
// ("Jan" to "Dec", tried in this order) places day, year, hour and minute around it; the time
// is taken as local time. 0 when no month is found, a field lies outside the text, or the
// time is in the future.
std::int64_t MessageAgeDays(std::string_view dateText, std::time_t now);

// CAPA (RFC 2449): whether the capability list names PIPELINING (any case, alone on its line
// or followed by arguments). `reply` is the answer after its terminator was cut off.
bool ListsPipelining(std::string_view capaReply);

// APOP: the timestamp of a greeting, from its first '<' to the first '>' after it (both kept);
// empty when there is none.
std::string ApopTimestamp(std::string_view greeting);
// "APOP user digest\r\n" with the MD5 of timestamp + password as 32 lower-case hex digits.
std::string ApopCommand(std::string_view user, std::string_view password, std::string_view greeting);
// MD5 (RFC 1321) as lower-case hex.
std::string Md5Hex(std::string_view bytes);

// The seen-ids file matched against the listing: which messages are seen, how many, and the
// file's new text (the lines that name a message still on the server, in their old order).
// A final piece without "\n" is not a line.
struct SeenMatch {
  std::vector<bool> seen;  // per message of the listing
  std::uint32_t seenCount = 0;
  std::string fileText;
};
SeenMatch MatchSeenIds(std::string_view fileText, const std::vector<std::string>& uids);

// The seen-ids file after the person edited the Read marks: the id of a displayed message no
// longer marked read is removed, the id of one newly marked read is appended.
struct DisplayedMark {
  std::string uid;
  bool read = false;
};
std::string UpdateSeenIds(std::string_view fileText, const std::vector<DisplayedMark>& displayed);

}  // namespace msift::pop3
