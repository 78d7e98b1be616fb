// The walk through a retrieved message: body text and attachments.
//
// Header names are matched exactly as written (case-sensitively) and a value is taken one
// character behind the colon. Every search stays inside the block it belongs to: the
// message's header block, a part's header block, or the message itself.
#include <string.h>

#include <algorithm>

#include "msift/message/charset.h"
#include "msift/message/mime.h"
#include "platform/text/text.h"

namespace msift::message {

namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kBlankLine = "\r\n\r\n";

enum class TransferEncoding { None, Base64, QuotedPrintable };

// The value of the header `name` (given with its colon) in `block`: the text from one
// character behind the colon to the end of the block. Nothing when the name is missing.
std::optional<std::string_view> HeaderValue(std::string_view block, std::string_view name) {
  std::size_t pos = block.find(name);
  if (pos == npos) return std::nullopt;
  std::size_t start = pos + name.size() + 1;
  return start <= block.size() ? block.substr(start) : std::string_view();
}

bool ValueBegins(std::string_view block, std::string_view name, std::string_view prefix) {
  auto value = HeaderValue(block, name);
  return value && value->starts_with(prefix);
}

TransferEncoding TransferEncodingIn(std::string_view block) {
  auto value = HeaderValue(block, "Content-Transfer-Encoding:");
  if (!value) value = HeaderValue(block, "Content-transfer-encoding:");
  if (!value) return TransferEncoding::None;
  if (value->starts_with("base64")) return TransferEncoding::Base64;
  if (value->starts_with("quoted-printable")) return TransferEncoding::QuotedPrintable;
  return TransferEncoding::None;
}

// The value of the parameter behind `key` ("charset=", "boundary=") in `block`: one opening
// double quote is skipped; a quoted value ends at the closing quote, an unquoted one at
// white space or ';'; either ends at the end of its line. Empty when the key is missing.
std::string_view ParameterValue(std::string_view block, std::string_view key) {
  std::size_t pos = block.find(key);
  if (pos == npos) return {};
  pos += key.size();
  bool quoted = pos < block.size() && block[pos] == '"';
  if (quoted) ++pos;
  std::size_t end = block.find_first_of(quoted ? std::string_view("\"\r\n") : std::string_view("\" \t;\r\n"), pos);
  if (end == npos) end = block.size();
  return block.substr(pos, end - pos);
}

std::string Decoded(std::string_view data, TransferEncoding encoding) {
  switch (encoding) {
    case TransferEncoding::Base64: return DecodeBase64(data);
    case TransferEncoding::QuotedPrintable: {
      std::string text(data);
      DecodeQuotedPrintable(text);
      return text;
    }
    case TransferEncoding::None: break;
  }
  return std::string(data);
}

std::u16string DecodedText(std::string_view data, TransferEncoding encoding, std::string_view charset,
                           unsigned ansiCodePage) {
  if (encoding == TransferEncoding::None) return CharsetTextToWide(data, charset, ansiCodePage);
  return CharsetTextToWide(Decoded(data, encoding), charset, ansiCodePage);
}

// The file name of a part from the first "ame=" of its headers ("name=" or "filename="),
// decoded when it is made of encoded words; "body.html" when the part names no file.
std::u16string AttachmentName(std::string_view headers, unsigned ansiCodePage) {
  std::size_t pos = headers.find("ame=");
  if (pos == npos) return u"body.html";
  pos += 4;
  std::size_t lineEnd = headers.find_first_of("\r\n", pos);
  if (lineEnd == npos) lineEnd = headers.size();
  std::string name;
  if (pos < headers.size() && headers[pos] == '"') {
    ++pos;
    // A quoted name may be folded onto further lines (those starting with a space or tab); it
    // runs to its closing quote, or to the end of its last line when the quote is missing.
    for (std::size_t i = pos; i < headers.size() && headers[i] != '"'; ++i) {
      char c = headers[i];
      if (c == '\r' || c == '\n') {
        std::size_t next = headers.find_first_not_of("\r\n", i);
        if (next == npos || (headers[next] != ' ' && headers[next] != '\t')) break;
        i = next - 1;
        continue;
      }
      name += c;
    }
  } else {
    // An unquoted name ends where a parameter would: at white space or ';'.
    std::size_t end = headers.find_first_of(" \t;", pos);
    name = headers.substr(pos, std::min(end, lineEnd) - pos);
  }
  std::string decoded = DecodeHeaderText(name + "\r\n", false, ansiCodePage);
  return platform::text::AnsiToWide(decoded.empty() ? name : decoded, ansiCodePage);
}

void HandPart(std::string_view headers, std::string_view data, const BodySink& body,
              const AttachmentSink& attachment, unsigned ansiCodePage) {
  bool isAttachment = ValueBegins(headers, "Content-Disposition:", "attachment");
  bool isPlainText = ValueBegins(headers, "Content-Type:", "text/plain");
  TransferEncoding encoding = TransferEncodingIn(headers);
  if (isAttachment || !isPlainText) {
    std::u16string name = AttachmentName(headers, ansiCodePage);
    if (encoding == TransferEncoding::None) {
      attachment(name, data);
    } else {
      attachment(name, Decoded(data, encoding));
    }
    return;
  }
  if (data.empty()) return;
  body(DecodedText(data, encoding, ParameterValue(headers, "charset="), ansiCodePage));
}

}  // namespace

void WalkMessage(std::string_view message, bool fullMessage, const BodySink& body,
                 const AttachmentSink& attachment, unsigned ansiCodePage) {
  std::size_t headerEnd = message.find(kBlankLine);
  std::string_view headers = message.substr(0, headerEnd);
  std::size_t typePos = headers.find("Content-Type:");
  std::string_view typeHeader = typePos == npos ? std::string_view() : headers.substr(typePos);

  if (!ValueBegins(typeHeader, "Content-Type:", "multipart")) {
    // One part: everything behind the header block is the body.
    if (headerEnd == npos) return;
    body(DecodedText(message.substr(headerEnd + kBlankLine.size()), TransferEncodingIn(headers),
                     ParameterValue(typeHeader, "charset="), ansiCodePage));
    return;
  }

  std::string_view boundary = ParameterValue(typeHeader, "boundary=");
  if (boundary.empty() || headerEnd == npos) return;

  // The boundary comes from the message, so its search must not slow down with its length:
  // the C library's memmem stays linear for long needles (and is fast for short ones).
  auto findBoundary = [&](std::size_t from) -> std::size_t {
    const void* found = memmem(message.data() + from, message.size() - from, boundary.data(), boundary.size());
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - message.data()) : npos;
  };

  std::size_t pos = findBoundary(headerEnd + kBlankLine.size());
  while (pos != npos) {
    // The closing delimiter ends the parts; what follows it (an epilogue, a list footer) is
    // not a part.
    if (message.substr(pos + boundary.size()).starts_with("--")) return;
    // The part's headers follow the boundary line; its data ends before the CR LF and the
    // two hyphens that precede the next boundary.
    std::size_t lineEnd = message.find("\r\n", pos + boundary.size());
    if (lineEnd == npos) return;
    std::size_t headersStart = lineEnd + 2;
    std::size_t headersEnd = message.find(kBlankLine, headersStart);
    if (headersEnd == npos) return;
    std::size_t dataStart = headersEnd + kBlankLine.size();
    std::size_t next = findBoundary(dataStart);
    std::size_t dataEnd;
    if (next != npos) {
      dataEnd = next >= dataStart + 4 ? next - 4 : dataStart;
    } else if (fullMessage) {
      return;
    } else {
      // A message fetched with TOP and cut: the last part runs to the end of the text (the
      // channel has already taken the reply's terminator off).
      if (dataStart >= message.size()) return;
      dataEnd = message.size();
    }
    HandPart(message.substr(headersStart, headersEnd - headersStart), message.substr(dataStart, dataEnd - dataStart),
             body, attachment, ansiCodePage);
    pos = next;
  }
}

}  // namespace msift::message
