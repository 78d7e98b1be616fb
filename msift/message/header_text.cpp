// Decoding of encoded words in header values.
#include "msift/message/charset.h"
#include "msift/message/mime.h"

namespace msift::message {

namespace {

constexpr auto npos = std::string_view::npos;

bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Q encoding: "=XX" is a byte, '_' a space, anything else itself.
std::string DecodeQWord(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '=' && i + 2 < encoded.size() && HexDigit(encoded[i + 1]) >= 0 && HexDigit(encoded[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(encoded[i + 1]) << 4 | HexDigit(encoded[i + 2]));
      i += 2;
    } else if (c == '_') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Finds the encoding markers ("?Q?" and "?B?", upper case only) of one line. Each search
// resumes where the last one stopped, so a long line is scanned once, however many words
// it holds.
class MarkerFinder {
 public:
  explicit MarkerFinder(std::string_view line) : line_(line) {}

  // The marker nearest behind `from` (never before an earlier answer's `from`).
  std::size_t Next(std::size_t from) {
    if (q_ != npos && (q_ == kUnsearched || q_ < from)) q_ = line_.find("?Q?", from);
    if (b_ != npos && (b_ == kUnsearched || b_ < from)) b_ = line_.find("?B?", from);
    return std::min(q_, b_);
  }

 private:
  static constexpr std::size_t kUnsearched = npos - 1;
  std::string_view line_;
  std::size_t q_ = kUnsearched;
  std::size_t b_ = kUnsearched;
};

}  // namespace

std::string DecodeHeaderText(std::string_view text, bool keepTrailing, unsigned ansiCodePage) {
  std::string out;
  // Bytes of consecutive words in one charset are converted together, so a character split
  // across two words still comes out whole.
  std::string run;
  std::string runCharset;
  auto convertRun = [&] {
    if (!run.empty()) out += CharsetTextToAnsi(run, runCharset, ansiCodePage);
    run.clear();
  };
  std::string_view trailing;

  std::size_t lineStart = 0;
  while (true) {
    std::size_t lineEnd = text.find("\r\n", lineStart);
    if (lineEnd == npos) break;
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    MarkerFinder markers(line);
    std::size_t p = 0;
    while (true) {
      std::size_t start = line.find("=?", p);
      if (start == npos) break;
      std::size_t marker = markers.Next(start + 2);
      if (marker == npos) break;
      std::size_t wordEnd = line.find("?=", marker + 3);
      if (wordEnd == npos) break;
      std::string_view charset = line.substr(start + 2, marker - start - 2);
      std::string_view encoded = line.substr(marker + 3, wordEnd - marker - 3);
      std::string decoded = line[marker + 1] == 'B' ? DecodeBase64(encoded) : DecodeQWord(encoded);
      if (NormalizedCharsetName(charset) != NormalizedCharsetName(runCharset)) {
        convertRun();
        runCharset = charset;
      }
      run += decoded;
      p = wordEnd + 2;
      trailing = line.substr(p);
    }
    // A folded header continues on lines that do not start with a letter or digit.
    lineStart = lineEnd + 2;
    if (lineStart >= text.size() || IsAsciiLetterOrDigit(text[lineStart]) ||
        text.substr(lineStart).starts_with("\r\n")) {
      break;
    }
  }
  convertRun();
  if (keepTrailing && !out.empty()) out += trailing;
  return out;
}

}  // namespace msift::message
