#pragma once
// Composing an Internet message for sending: the envelope addresses, the header block, the
// plain-text body and the attachments as MIME parts, ready for the DATA command (lines ended
// by CR LF, dot-stuffed). Pure functions over ANSI text, so they are tested without a server.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msift::smtp {

// Recipient types of the recipient table (PR_RECIPIENT_TYPE).
inline constexpr std::uint32_t kTo = 1;
inline constexpr std::uint32_t kCc = 2;
inline constexpr std::uint32_t kBcc = 3;

struct OutgoingRecipient {
  std::string address;  // ANSI
  std::uint32_t type = kTo;
};

struct OutgoingAttachment {
  std::string fileName;  // ANSI
  std::string data;
};

// One Outbox message, its text already converted to the ANSI code page.
struct OutgoingMessage {
  std::time_t modified = 0;  // the Date header (local time with its zone)
  std::string sender;        // the sender address text, "Name <a@b>" or "a@b"
  std::optional<std::string> subject;
  std::string body;
  std::vector<OutgoingRecipient> recipients;
  std::vector<OutgoingAttachment> attachments;
};

struct ComposeOptions {
  std::string charset = "us-ascii";  // the label of the ANSI code page the text is in
  std::string hostName = "localhost";  // the domain of a Message-ID whose sender has no '@'
  std::function<std::uint32_t()> random;  // Message-ID and boundary numbers
};

struct ComposedMessage {
  std::string mailFrom;             // "<a@b>"
  std::vector<std::string> rcptTo;  // one per recipient, in table order
  // Everything sent after DATA up to the end-of-data line: CR LF line ends, dot-stuffed, ending
  // with CR LF (the "." line is not part of it).
  std::string data;
};

// The envelope form of an address text: from its '<' to the end when it has one, else the text
// in angle brackets.
std::string EnvelopeAddress(std::string_view text);

// "Sun, 5 Jan 2024 10:00:00 +0100": the time in local time with its zone.
std::string DateHeaderValue(std::time_t when);

// The charset label of text in an ANSI code page ("utf-8" for 65001); for a code page without
// a label of its own, the label the device language gives.
std::string CharsetForCodePage(unsigned codePage, std::uint16_t languageId);

// Text with every line ended by CR LF (a bare LF or CR becomes CR LF).
std::string ToCrLf(std::string_view text);
// A '.' added in front of every line that starts with one (RFC 5321 transparency). `text` has
// CR LF line ends.
std::string DotStuff(std::string_view text);
// Base64 in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(std::string_view bytes);
// Header text as it may stand in a header: unchanged when it is printable ASCII, else encoded
// words ("=?charset?B?...?=") of at most 75 characters, folded onto continuation lines.
std::string HeaderText(std::string_view text, std::string_view charset);

ComposedMessage Compose(const OutgoingMessage& message, const ComposeOptions& options);

}  // namespace msift::smtp
