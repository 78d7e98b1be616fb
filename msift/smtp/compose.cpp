/*
 * Builds the SMTP envelope and DATA text for one outgoing message. Compose puts the sender and
 * recipient text on single lines and derives the MAIL FROM and RCPT TO addresses from them. It
 * writes the header lines, then the body, then any attachments as multipart/mixed parts, and
 * finally dot-stuffs the whole text. The helpers turn line breaks into CR LF, encode non-ASCII
 * header text as base64 encoded-words within the line limit, and wrap base64 data at 76
 * characters. The random numbers for the Message-ID and the boundary come from options.random, or
 * are 0 when it is not set.
 */
#include "msift/smtp/compose.h"

#include <algorithm>
#include <cstdio>

#include "msift/message/mime.h"

namespace msift::smtp {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The number is written in uppercase hex without leading zeros, so a 32-bit value takes at most 8
// digits.
std::string Hex(std::uint32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(n));
  return text;
}

// Only recipients of the given type are taken, joined with "; ".
std::string JoinAddresses(const std::vector<OutgoingRecipient>& recipients, std::uint32_t type) {
  std::string list;
  for (const auto& r : recipients) {
    if (r.type != type) continue;
    if (!list.empty()) list += "; ";
    list += r.address;
  }
  return list;
}

bool IsPrintableAscii(std::string_view text) {
  // Only bytes 0x20 to 0x7E count. A tab, a control byte or any byte of 0x80 and above makes the
  // text need encoding.
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Where a piece of at most `limit` bytes of `text` from `start` may end without cutting a
// UTF-8 sequence (single-byte charsets can be cut anywhere).
std::size_t PieceEnd(std::string_view text, std::size_t start, std::size_t limit, bool utf8) {
  // The cut moves back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx). For
  // example, with limit 45, if byte 45 continues a two-byte character that starts at byte 44, the
  // piece ends at 44.
  std::size_t end = std::min(text.size(), start + limit);
  if (utf8 && end < text.size()) {
    std::size_t back = end;
    while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    // Reaching start means no lead byte was found, so the cut at the limit is kept.
    if (back > start) end = back;
  }
  return end;
}

// Text that goes into a header or a command stays on its line: CR and LF become spaces, so
// an address or subject from the store cannot add headers or SMTP commands.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// A file name inside a quoted parameter: no line breaks, no quote or backslash of its own.
std::string QuotedName(std::string_view name) {
  std::string out = OneLine(name);
  for (auto& c : out)
    if (c == '"' || c == '\\') c = '_';
  return out;
}

}  // namespace

std::string EnvelopeAddress(std::string_view text) {
  auto open = text.find('<');
  if (open != std::string_view::npos) return std::string(text.substr(open));
  return "<" + std::string(text) + ">";
}

std::string DateHeaderValue(std::time_t when) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  // localtime_r and tm_gmtoff are POSIX and BSD/glibc extensions, not standard C.
  localtime_r(&when, &local);
  // For example, tm_gmtoff 3600 gives 60 minutes and "+0100"; -19800 gives -330 and "-0530".
  long offset = local.tm_gmtoff / 60;  // minutes east of UTC
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char text[64];
  // The % 7 and % 12 keep both table indexes in range.
  std::snprintf(text, sizeof text, "%s, %d %s %d %.2d:%.2d:%.2d %c%.2ld%.2ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, sign, offset / 60, offset % 60);
  return text;
}

std::string CharsetForCodePage(unsigned codePage, std::uint16_t languageId) {
  switch (codePage) {
    case 65001: return "utf-8";
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
      return "Windows-" + std::to_string(codePage);
    case 874: return "Windows-874";
    case 932: return "shift_jis";
    case 936: return "gb2312";
    case 949: return "euc-kr";
    case 950: return "big5";
    case 20127: return "us-ascii";
    case 20866: return "koi8-r";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    // An unlisted code page takes the charset named for the language.
    default: return std::string(message::OutgoingCharsetName(languageId));
  }
}

std::string ToCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // CR LF counts as one break, and a lone CR or LF each becomes CR LF: "a\rb\n\r\nc" gives
    // "a\r\nb\r\n\r\nc".
    if (c == '\r') {
      out += kCrLf;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string DotStuff(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool lineStart = true;
  for (char c : text) {
    // A line starting with '.' gets one more dot, so the server cannot read it as the end of the
    // data. The receiver removes the extra dot.
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string Base64Lines(std::string_view bytes) {
  std::string encoded = message::EncodeBase64(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  // Each line takes up to 76 characters and ends with CR LF. append stops at the end, so the last
  // line may be shorter.
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    out.append(encoded, i, 76);
    out += kCrLf;
  }
  return out;
}

std::string HeaderText(std::string_view text, std::string_view charset) {
  if (IsPrintableAscii(text)) return std::string(text);
  // "=?" charset "?B?" text "?=" stays within 75 characters: 45 bytes give 60 of base64.
  bool utf8 = charset == "utf-8";
  // The framing takes 7 characters, and every 3 bytes become 4 base64 characters. For "utf-8":
  // (75-7-5)/4*3 = 45. For "Windows-1252": (75-7-12)/4*3 = 42 bytes, which become 56 characters,
  // and 56+7+12 = 75.
  std::size_t limit = std::min<std::size_t>(45, (75 - 7 - charset.size()) / 4 * 3);
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = PieceEnd(text, start, limit, utf8);
    // Each piece after the first goes on a continuation line, folded with CR LF and a space.
    if (!out.empty()) out += "\r\n ";
    out += "=?" + std::string(charset) + "?B?" + message::EncodeBase64(text.substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

ComposedMessage Compose(const OutgoingMessage& message, const ComposeOptions& options) {
  auto random = [&] { return options.random ? options.random() : 0u; };
  ComposedMessage out;
  // The one-line sender is used for From, Reply-To and MAIL FROM.
  const std::string sender = OneLine(message.sender);
  out.mailFrom = EnvelopeAddress(sender);

  std::string head;
  auto line = [&](std::string_view text) {
    head += text;
    head += kCrLf;
  };
  line("Date: " + DateHeaderValue(message.modified));
  line("From: " + sender);
  line("X-Mailer: Harrowby Mailsift");
  line("Reply-To: " + sender);
  line("X-Priority: 3 (Normal)");
  // The domain of the Message-ID is the sender's; a sender without one gets ours.
  std::string id;
  // Four numbers, with a '.' before the third: random values 1, 2, 3, 4 give "12.34". Without
  // options.random this is "00.00".
  for (int i = 0; i < 4; ++i) id += (i == 2 ? "." : "") + std::to_string(random());
  auto at = out.mailFrom.find('@');
  std::string domain = at != std::string::npos ? out.mailFrom.substr(at) : "@" + options.hostName + ">";
  if (!domain.ends_with('>')) domain += '>';
  line("Message-ID: <" + id + domain);

  // The recipients are copied, so cleaning their addresses does not change the caller's message.
  std::vector<OutgoingRecipient> recipients = message.recipients;
  for (auto& r : recipients) {
    r.address = OneLine(r.address);
    out.rcptTo.push_back(EnvelopeAddress(r.address));
  }
  // Blind copies get the message through the envelope only: a BCC line would show them to
  // every recipient.
  if (auto to = JoinAddresses(recipients, kTo); !to.empty()) line("To: " + to);
  if (auto cc = JoinAddresses(recipients, kCc); !cc.empty()) line("CC: " + cc);
  // Without a subject, no Subject line is written.
  if (message.subject) line("Subject: " + HeaderText(OneLine(*message.subject), options.charset));
  line("MIME-Version: 1.0");

  std::string boundary;
  if (!message.attachments.empty()) {
    boundary = "----------";
    // The boundary is ten dashes followed by four random hex numbers.
    for (int i = 0; i < 4; ++i) boundary += Hex(random());
    line("Content-Type: multipart/mixed;\r\n        boundary=\"" + boundary + "\"");
    // The empty line ends the message headers. The first part's delimiter follows, and then the
    // text part's own headers.
    line("");
    line("--" + boundary);
  }
  line("Content-Type: text/plain; charset=" + options.charset);
  line("Content-Transfer-Encoding: 8bit");
  line("");

  std::string data = std::move(head);
  data += ToCrLf(message.body);
  for (const auto& attachment : message.attachments) {
    const std::string name = QuotedName(attachment.fileName);
    std::string type(message::MimeTypeForFile(name).value_or("application/octet-stream"));
    bool text = type.starts_with("text");
    // The CR LF before each delimiter puts it on a line of its own after the previous part's
    // content.
    data += "\r\n--" + boundary + "\r\n";
    data += "Content-Type: " + type + "; name=\"" + name + "\"\r\n";
    data += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    data += text ? "Content-Transfer-Encoding: 8bit\r\n\r\n" : "Content-Transfer-Encoding: base64\r\n\r\n";
    if (text) {
      data += ToCrLf(attachment.data);
    } else {
      std::string lines = Base64Lines(attachment.data);
      if (!lines.empty()) lines.resize(lines.size() - kCrLf.size());  // the delimiter's CR LF ends it
      data += lines;
    }
  }
  // The closing delimiter appears only when there are attachments.
  if (!boundary.empty()) data += "\r\n--" + boundary + "--";
  // The end-of-data line must start a line of its own.
  if (!data.ends_with(kCrLf)) data += kCrLf;
  // Stuffing the whole text covers the headers, the body and the attachment lines alike.
  out.data = DotStuff(data);
  return out;
}

}  // namespace msift::smtp
