/*
 * Reads and writes registry text in the .reg format. ParseRegFile first runs DecodeLines, which
 * turns UTF-16LE or UTF-8 bytes into lines. Parser then walks those lines once, keeping the
 * current [key] in key_ and turning each key or value line into a Change in file order. HexList
 * may consume continuation lines by advancing the shared index_, so the line numbers in errors
 * follow it. ExportRegFile writes the header, then WriteKey recurses from the key's stored
 * spelling, and WriteValue picks a quoted-string, dword: or hex form for each value. ImportRegFile
 * parses the whole file before handing the changes to Hive::Apply, so a malformed line leaves the
 * hive unchanged.
 */
#include "platform/registry/regfile.h"

#include "platform/text/hex.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace platform::registry {

namespace {

// Compared exactly and case-sensitively against the trimmed first line, and written at the start
// of every export.
constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
// Every written line ends in CRLF; reading accepts LF or CRLF because DecodeLines splits on LF and
// then drops one trailing CR.
constexpr std::u16string_view kLineEnd = u"\r\n";
// A hex list is broken after the comma that takes its line past this column.
constexpr std::size_t kWrapColumn = 76;

// Wraps a name in double quotes for an error message, without escaping anything inside it.
std::string Quote(std::u16string_view text) { return "\"" + text::WideToUtf8(text) + "\""; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Only spaces and tabs are trimmed; other whitespace stays part of the text.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// 1 to maxDigits hex digits and nothing else.
std::optional<std::uint32_t> ParseHex(std::u16string_view digits, std::size_t maxDigits) {
  // Empty input and more than maxDigits digits are refused before converting, so with maxDigits at
  // most 8 the shifts stay within 32 bits; "0000002A" gives 42.
  if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
  std::uint32_t number = 0;
  for (char16_t c : digits) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    number = number << 4 | static_cast<std::uint32_t>(d);
  }
  return number;
}

bool StartsWithIgnoreCase(std::u16string_view s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && text::EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

// The file's text, split into lines without their line ends.
std::vector<std::u16string> DecodeLines(std::string_view bytes) {
  std::u16string text;
  // A UTF-16LE byte-order mark selects UTF-16LE decoding of the bytes after it; anything else
  // without a big-endian mark is read as UTF-8.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    if (bytes.size() % 2 != 0) throw RegFileError(0, "the UTF-16 text ends in the middle of a character");
    text = platform::text::FromUtf16Le(bytes.substr(2));
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    throw RegFileError(0, "big-endian UTF-16 is not supported; save the file as UTF-16LE or UTF-8");
  } else {
    // A UTF-8 byte-order mark is dropped so that it cannot become part of the header line.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Checked line by line so that a fault names its line.
    std::size_t number = 1;
    // Using <= also visits the text after the last LF, so empty input yields one empty line and a
    // trailing LF yields a final empty line.
    for (std::size_t start = 0; start <= bytes.size(); ++number) {
      std::size_t end = bytes.find('\n', start);
      if (end == std::string_view::npos) end = bytes.size();
      std::string_view line = bytes.substr(start, end - start);
      std::u16string wide = text::Utf8ToWide(line);
      // A line whose text changes on the round trip to UTF-16 and back held bytes that are not
      // valid UTF-8.
      if (text::WideToUtf8(wide) != line) throw RegFileError(number, "the line is not valid UTF-8");
      text += wide;
      // Only LFs that were in the input are put back, so the second split below sees the same line
      // breaks.
      if (end < bytes.size()) text.push_back(u'\n');
      start = end + 1;
    }
  }
  std::vector<std::u16string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    // Drops the CR of a CRLF line end; a lone CR elsewhere in a line stays part of that line.
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    // The reported number is the 1-based position of the line being added, the same numbering the
    // parser uses.
    if (line.find(u'\0') != std::u16string::npos) throw RegFileError(lines.size() + 1, "the line holds a NUL character");
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Single use: Parse moves changes_ out. index_ is both the loop position and the line that Fail
// reports, so any helper that reads further lines must advance index_ itself.
class Parser {
 public:
  explicit Parser(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}

  std::vector<Change> Parse() {
    if (lines_.empty() || Trim(lines_[0]) != kHeader) Fail("expected \"" + text::WideToUtf8(kHeader) + "\" as the first line");
    for (index_ = 1; index_ < lines_.size(); ++index_) {
      std::u16string_view line = Trim(lines_[index_]);
      // Lines starting with a semicolon are comments, and blank lines are skipped.
      if (line.empty() || line.front() == u';') continue;
      if (line.front() == u'[') {
        KeyLine(line);
      } else if (line.front() == u'"' || line.front() == u'@') {
        ValueLine(line);
      } else {
        Fail("expected a [key] line or a \"name\"=value line");
      }
    }
    return std::move(changes_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) { throw RegFileError(index_ + 1, what); }

  void KeyLine(std::u16string_view line) {
    // The line starts with [, so it is not empty and back() is valid.
    if (line.back() != u']') Fail("a key line must end with ]");
    // Strips both brackets; for [] the inner text is empty and then fails as an unknown root.
    std::u16string_view inner = line.substr(1, line.size() - 2);
    bool remove = !inner.empty() && inner.front() == u'-';
    if (remove) inner.remove_prefix(1);
    std::size_t slash = inner.find(u'\\');
    // With no backslash the whole text is the root name and the path is empty, as in [HKEY_USERS],
    // which names the root key itself.
    std::u16string_view rootName = inner.substr(0, slash);
    std::u16string_view path = slash == std::u16string_view::npos ? std::u16string_view() : inner.substr(slash + 1);
    auto root = ParseRootName(rootName);
    if (!root) Fail("unknown root key " + Quote(rootName));
    // A path that is empty or made only of backslashes names the root itself.
    if (remove && path.find_first_not_of(u'\\') == std::u16string_view::npos) Fail("a root key cannot be deleted");
    // Every later value line belongs to this key until the next key line.
    key_ = Key{*root, std::u16string(path), remove};
    // The key change is recorded on its own, so a [key] line with no values still creates the key.
    changes_.push_back(Change{remove ? Change::Kind::DeleteKey : Change::Kind::CreateKey, *root, key_->path, {}});
  }

  void ValueLine(std::u16string_view line) {
    Value value;
    std::size_t pos = 0;
    if (line.front() == u'"') {
      value.name = QuotedString(line, pos);
    } else {
      pos = 1;  // @, the default value
    }
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // For "n" "x", the first character after the name and the blanks is a quote, not =, so the
    // line fails here.
    if (pos == line.size() || line[pos] != u'=') Fail("expected = after the value name");
    std::u16string_view data = Trim(line.substr(pos + 1));
    // These key checks come after the name is read, so a malformed name is reported first.
    if (!key_) Fail("a value before the first [key] line");
    if (key_->remove) Fail("a value under a key that is being deleted");

    // A lone - deletes the value; value keeps type REG_NONE and empty data, because a DeleteValue
    // change uses only the name.
    if (data == u"-") {
      changes_.push_back(Change{Change::Kind::DeleteValue, key_->root, key_->path, std::move(value)});
      return;
    }
    if (!data.empty() && data.front() == u'"') {
      std::size_t end = 0;
      std::u16string text = QuotedString(data, end);
      // end counts from the start of data, which was trimmed, so only non-blank text after the
      // closing quote is an error.
      if (end != data.size()) Fail("unexpected text after the closing quote");
      value = WideString(std::move(value.name), text);
    } else if (StartsWithIgnoreCase(data, u"dword:")) {
      // Skips the six characters of "dword:", whose case StartsWithIgnoreCase ignored.
      auto number = ParseHex(data.substr(6), 8);
      if (!number) Fail("dword: needs 1 to 8 hex digits");
      value = Dword(std::move(value.name), *number);
    } else if (StartsWithIgnoreCase(data, u"hex:")) {
      value.type = REG_BINARY;
      value.data = HexList(data.substr(4));
    } else if (StartsWithIgnoreCase(data, u"hex(")) {
      std::size_t close = data.find(u"):");
      // The type is the hex between "hex(" and "):", so HEX(FFFF0001):01 gives type 0xFFFF0001;
      // without "):" there is no type and the line fails.
      auto type = close == std::u16string_view::npos ? std::nullopt : ParseHex(data.substr(4, close - 4), 8);
      if (!type) Fail("hex(N): needs a type number of 1 to 8 hex digits");
      value.type = *type;
      // Reached only when close was found, because a missing type has already failed.
      value.data = HexList(data.substr(close + 2));
    } else {
      Fail("unknown value data; expected \"text\", dword:, hex:, hex(N): or -");
    }
    // The string and dword branches replaced value as a whole, moving the parsed name into it.
    changes_.push_back(Change{Change::Kind::SetValue, key_->root, key_->path, std::move(value)});
  }

  // The string in quotes that starts at pos; pos ends after the closing quote.
  std::u16string QuotedString(std::u16string_view line, std::size_t& pos) {
    std::u16string out;
    for (++pos; pos < line.size(); ++pos) {
      char16_t c = line[pos];
      if (c == u'"') {
        // pos is left just past the closing quote so that the caller can check what follows it.
        ++pos;
        return out;
      }
      if (c == u'\\') {
        if (++pos == line.size()) break;
        if (line[pos] != u'\\' && line[pos] != u'"') Fail("unknown escape \\" + text::WideToUtf8(line.substr(pos, 1)));
      }
      out.push_back(line[pos]);
    }
    Fail("a string without its closing quote");
  }

  // Comma-separated hex bytes, continued on the next line after a trailing backslash. A
  // fault is reported on the line it is on.
  std::vector<std::uint8_t> HexList(std::u16string_view first) {
    std::vector<std::uint8_t> bytes;
    std::u16string_view segment = Trim(first);
    std::u16string token;
    bool any = false;  // a comma or a digit was seen
    for (;;) {
      // A backslash at the end of the trimmed segment means the list continues; it is removed
      // before the bytes are read.
      bool continued = !segment.empty() && segment.back() == u'\\';
      if (continued) segment.remove_suffix(1);
      for (char16_t c : segment) {
        if (c == u',') {
          // Each comma closes one byte, so 00,ff,7 gives 00, ff and 07, while a doubled comma
          // fails as an empty byte.
          AddByte(bytes, token);
          any = true;
        } else if (!IsBlank(c)) {
          token.push_back(c);
          any = true;
        }
      }
      if (!continued) break;
      if (index_ + 1 == lines_.size() || Trim(lines_[index_ + 1]).empty()) {
        Fail("a trailing backslash with no continuation line after it");
      }
      // Advancing index_ makes later faults name the continuation line and makes Parse resume
      // after it.
      segment = Trim(lines_[++index_]);
    }
    // any tells "hex:" (no bytes) apart from "hex:01,", whose empty last byte fails; the last byte
    // has no comma after it, so it is added here.
    if (any) AddByte(bytes, token);
    return bytes;
  }

  // A byte has at most two hex digits, so "123" fails; token is cleared for the next byte.
  void AddByte(std::vector<std::uint8_t>& bytes, std::u16string& token) {
    if (token.empty()) Fail("a hex list with an empty byte");
    auto byte = ParseHex(token, 2);
    if (!byte) Fail(Quote(token) + " is not a hex byte");
    bytes.push_back(static_cast<std::uint8_t>(*byte));
    token.clear();
  }

  // remove marks a [-key] line, and value lines under such a key are refused.
  struct Key {
    Root root;
    std::u16string path;
    bool remove;
  };

  std::vector<std::u16string> lines_;
  // Index into lines_ of the line being parsed; both Parse and HexList advance it.
  std::size_t index_ = 0;
  // Empty until the first key line, so a value before it can be refused.
  std::optional<Key> key_;
  std::vector<Change> changes_;
};

// --- Writing ---

std::u16string Escaped(std::u16string_view text) {
  // Puts a backslash before each backslash and quote, the only two escapes QuotedString reads
  // back, so C:\path is written as C:\\path.
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out.push_back(u'\\');
    out.push_back(c);
  }
  return out;
}

// The one-line forms cannot hold a line break, so names or text containing CR or LF must take
// another route.
bool HasLineBreak(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

// A REG_SZ that is exactly UTF-16LE text with one terminating NUL can be written as "text".
std::optional<std::u16string> PlainString(const Value& value) {
  const auto& d = value.data;
  // An even size ending in two zero bytes: at least the UTF-16 NUL.
  if (value.type != REG_SZ || d.size() < 2 || d.size() % 2 != 0) return std::nullopt;
  if (d[d.size() - 2] != 0 || d[d.size() - 1] != 0) return std::nullopt;
  std::u16string text = DataAsWideString(d);
  // DataAsWideString stops at the first NUL, so the size check fails when a NUL comes before the
  // end; text d needs exactly 64 00 00 00, and empty text needs only 00 00.
  if (text.size() * 2 + 2 != d.size() || HasLineBreak(text)) return std::nullopt;
  return text;
}

std::u16string HexNumber(std::uint32_t number, int minDigits) {
  return text::AsciiToWide(text::HexNumber(number, minDigits));
}

void WriteValue(const Value& value, std::u16string& out) {
  // An empty name is the default value and is written as @.
  std::u16string line = value.name.empty() ? u"@=" : u"\"" + Escaped(value.name) + u"\"=";
  if (auto text = PlainString(value)) {
    out += line + u"\"" + Escaped(*text) + u"\"" + std::u16string(kLineEnd);
    return;
  }
  // Only REG_DWORD data of exactly 4 bytes qualifies; a shorter REG_DWORD falls through to hex(4).
  if (auto number = DataAsDword(value)) {
    out += line + u"dword:" + HexNumber(*number, 8) + std::u16string(kLineEnd);
    return;
  }
  // REG_BINARY uses hex:, and any other type uses hex(N): with N unpadded, so REG_QWORD is written
  // as hex(b).
  line += value.type == REG_BINARY ? u"hex:" : u"hex(" + HexNumber(value.type, 1) + u"):";
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    line += HexNumber(value.data[i], 2);
    // No comma follows the last byte, and empty data leaves just hex:.
    if (i + 1 == value.data.size()) break;
    line += u',';
    // Checked after each comma. With "Data"=hex: (11 characters) the first line breaks after 22
    // bytes, at 77 characters. Each continuation line starts with two spaces and breaks after 25
    // bytes.
    if (line.size() > kWrapColumn) {
      out += line + u"\\" + std::u16string(kLineEnd);
      line = u"  ";
    }
  }
  out += line + std::u16string(kLineEnd);
}

void WriteKey(Hive& hive, Root root, const std::u16string& path, std::u16string& out) {
  // The root alone is written without a trailing backslash.
  const std::u16string fullName = RootName(root) + (path.empty() ? u"" : u"\\" + path);
  if (HasLineBreak(path)) throw RegFileError(0, "the key " + text::WideToUtf8(fullName) + " has a line break in its name, which a .reg file cannot hold");
  out += u"[" + fullName + u"]" + std::u16string(kLineEnd);
  // A missing key gives an empty list here rather than a failure.
  for (const Value& value : hive.Values(root, path).value_or(std::vector<Value>())) {
    if (HasLineBreak(value.name)) {
      throw RegFileError(0, "a value of " + text::WideToUtf8(fullName) + " has a line break in its name, which a .reg file cannot hold");
    }
    WriteValue(value, out);
  }
  // A blank line ends each key's block, including the last one.
  out += kLineEnd;
  for (const auto& subkey : hive.Subkeys(root, path).value_or(std::vector<std::u16string>())) {
    // Subkey names are joined onto the stored path, so every child keeps its stored spelling; the
    // recursion is depth first.
    WriteKey(hive, root, path.empty() ? subkey : path + u"\\" + subkey, out);
  }
}

}  // namespace

RegFileError::RegFileError(std::size_t line, const std::string& what)
    : std::runtime_error(line > 0 ? "line " + std::to_string(line) + ": " + what : what), line_(line) {}

// Decoding finishes before parsing starts, so an encoding fault on a late line is reported ahead
// of a grammar fault on an earlier line.
std::vector<Change> ParseRegFile(std::string_view bytes) { return Parser(DecodeLines(bytes)).Parse(); }

std::optional<std::string> ExportRegFile(Hive& hive, Root root, std::u16string_view key) {
  // The stored spelling, not the caller's, appears in the output, so asking for SOFTWARE\test
  // exports Software\Test.
  auto spelling = hive.KeySpelling(root, key);
  if (!spelling) return std::nullopt;
  // U+FEFF becomes the FF FE mark once encoded as UTF-16LE; one blank line follows the header.
  std::u16string text = u"\uFEFF" + std::u16string(kHeader) + std::u16string(kLineEnd) + std::u16string(kLineEnd);
  WriteKey(hive, root, *spelling, text);
  return platform::text::ToUtf16Le(text);
}

// Nothing reaches the hive unless the whole file parses.
void ImportRegFile(Hive& hive, std::string_view bytes) { hive.Apply(ParseRegFile(bytes)); }

}  // namespace platform::registry
