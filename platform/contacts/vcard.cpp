/*
 * Reads vCard text into VCardEntry records in two stages. ReadVCards splits the text into physical
 * lines, pairs each BEGIN:VCARD with its END:VCARD while passing over a card embedded after an
 * empty AGENT, and hands the body's line indices to ParseCard. ParseCard finds the version first,
 * joins physical lines into logical ones, splits each with ParseProperty and decodes only the
 * properties it keeps, through DecodeValue and TextComponents. An error stops only its own card,
 * becoming that entry's "line N: reason", and the scan goes on. A Property's value views its
 * LogicalLine's text, so it lives only as long as that line.
 */
#include "platform/contacts/vcard.h"

#include <cstdint>

#include "platform/text/text.h"

namespace platform::contacts {

namespace {

// A physical line: its text is [start, end); the next line starts at next.
struct Line {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

// Lines end with CR LF, LF or a lone CR.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t stop = text.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) {
      // The last line without an ending has end and next at text.size(); a text that ends in a
      // line ending gets no empty last line, since the loop then stops.
      lines.push_back({pos, text.size(), text.size()});
      break;
    }
    std::size_t next = stop + 1;
    if (text[stop] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({pos, stop, next});
    pos = next;
  }
  return lines;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string TrimWide(std::u16string_view s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::u16string(s);
}

bool LineIs(std::string_view line, std::string_view upperWord) { return Upper(TrimBlanks(line)) == upperWord; }

// The first ':' that is not inside a double-quoted parameter value.
std::size_t FindValueColon(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A quote toggles the state and cannot be escaped, so the colon in TYPE="a:b" is passed over,
    // and after an odd number of quotes no later colon counts.
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

// Splits at a separator that is not inside double quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '"') quoted = !quoted;
    else if (s[i] == separator && !quoted) {
      parts.push_back(s.substr(from, i - from));
      from = i + 1;
    }
  }
  parts.push_back(s.substr(from));
  return parts;
}

std::string_view Unquote(std::string_view s) {
  s = TrimBlanks(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// One property line: name (without its group), parameters and the raw value.
struct Property {
  std::string name;  // upper case
  std::vector<std::string> types;  // upper case, from TYPE=... and 2.1's bare parameters
  std::string encoding;  // upper case, empty when none
  std::string charset;   // as written, empty when none
  std::string_view value;
};

bool ParseProperty(std::string_view line, Property& out, std::string& error) {
  std::size_t colon = FindValueColon(line);
  if (colon == std::string_view::npos) {
    error = "the property has no ':'";
    return false;
  }
  std::vector<std::string_view> parts = SplitOutsideQuotes(line.substr(0, colon), ';');
  std::string_view name = TrimBlanks(parts[0]);
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  if (name.empty()) {
    error = "a property without a name";
    return false;
  }
  out.name = Upper(name);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view param = TrimBlanks(parts[i]);
    if (param.empty()) continue;
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) {
      // 2.1 writes bare parameters: "TEL;HOME;VOICE", "N;QUOTED-PRINTABLE".
      std::string word = Upper(param);
      // A bare encoding word sets the encoding; any other bare word is a type, so TEL;HOME;FAX
      // gives HOME and FAX.
      if (word == "QUOTED-PRINTABLE" || word == "BASE64" || word == "8BIT" || word == "7BIT") out.encoding = word;
      else out.types.push_back(word);
      continue;
    }
    std::string key = Upper(TrimBlanks(param.substr(0, eq)));
    std::string_view value = param.substr(eq + 1);
    if (key == "TYPE") {
      for (std::string_view t : SplitOutsideQuotes(value, ',')) {
        // Split twice: the outer split keeps a quoted list like "cell,voice" whole, Unquote strips
        // its quotes and the inner split yields CELL and VOICE. Types are upper-cased so HasType
        // can compare exactly.
        for (std::string_view u : SplitOutsideQuotes(Unquote(t), ',')) out.types.push_back(Upper(TrimBlanks(u)));
      }
    } else if (key == "ENCODING") {
      out.encoding = Upper(Unquote(value));
    } else if (key == "CHARSET") {
      out.charset = std::string(Unquote(value));
    }
  }
  // Everything after the first unquoted colon, untrimmed; it may hold more colons, as in
  // "tel:+1-555-0100".
  out.value = line.substr(colon + 1);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool DecodeQuotedPrintable(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '=') {
      out.push_back(in[i]);
      continue;
    }
    // ParseCard has already joined the line that followed this soft break, so decoding just ends.
    if (i + 1 == in.size()) break;  // a soft break at the very end
    // In "a=4" the '=' sits at index 1 of 3 bytes, so only one digit follows and the value fails.
    if (i + 2 >= in.size()) return false;  // "=X" at the end
    int hi = HexValue(in[i + 1]);
    int lo = HexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

bool DecodeBase64(std::string_view in, std::string& out) {
  out.clear();
  // Each character adds 6 bits; four make 24 bits, written out as three bytes, highest first.
  std::uint32_t bits = 0;
  int count = 0;
  bool padding = false;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') {
      padding = true;
      continue;
    } else if (IsBlank(c)) {
      continue;
    } else {
      return false;
    }
    if (padding) return false;  // data after the padding
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  // One leftover character holds 6 bits, too few for a byte. Two hold 12 bits, whose top 8 are the
  // byte; three hold 18 bits, giving two bytes. "SmFuZSBEb2U=" has 11 data characters: two full
  // groups give 6 bytes and the last 3 give 2.
  if (count == 1) return false;
  if (count == 2) out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  if (count == 3) {
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  }
  return true;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Continuation bytes must lie inside the string: a lone 0xEB announces two and has none, so it
    // fails.
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 gives 0, below 0x80), values above 0x10FFFF and surrogates. C3
    // AB gives (0x03 << 6) | 0x2B = 0xEB, which passes.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// The value of a property as UTF-16, decoded from its encoding and charset.
bool DecodeValue(const Property& p, bool version21, unsigned fallbackCodePage, std::u16string& out,
                 std::string& error) {
  std::string bytes;
  // No encoding, 8BIT and 7BIT take the bytes as they are; Q and B are the short names of
  // quoted-printable and base64.
  if (p.encoding.empty() || p.encoding == "8BIT" || p.encoding == "7BIT") {
    bytes = std::string(p.value);
  } else if (p.encoding == "QUOTED-PRINTABLE" || p.encoding == "Q") {
    if (!DecodeQuotedPrintable(p.value, bytes)) {
      error = "the quoted-printable value of " + p.name + " does not decode";
      return false;
    }
  } else if (p.encoding == "BASE64" || p.encoding == "B") {
    if (!DecodeBase64(p.value, bytes)) {
      error = "the base64 value of " + p.name + " does not decode";
      return false;
    }
  } else {
    error = "the encoding '" + p.encoding + "' of " + p.name + " is not known";
    return false;
  }
  // A CHARSET decides the conversion in any version; without one, only a 2.1 value that is not
  // valid UTF-8 goes through the fallback code page, and all others are read as UTF-8.
  if (!p.charset.empty()) {
    auto wide = text::CharsetToWide(bytes, p.charset);
    if (!wide) {
      error = "the charset '" + p.charset + "' of " + p.name + " is not known";
      return false;
    }
    out = std::move(*wide);
  } else if (version21 && !IsValidUtf8(bytes)) {
    out = text::AnsiToWide(bytes, fallbackCodePage);
  } else {
    out = text::Utf8ToWide(bytes);
  }
  return true;
}

// Splits a text value at ';' that is not escaped (when it is a structured value), then undoes
// the escapes of each part.
std::vector<std::u16string> TextComponents(std::u16string_view value, bool structured = true) {
  std::vector<std::u16string> parts(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    char16_t c = value[i];
    // An escape consumes the next character, so an escaped ';' never splits; a backslash as the
    // last character has nothing to escape and stays as text.
    if (c == u'\\' && i + 1 < value.size()) {
      char16_t e = value[++i];
      if (e == u'n' || e == u'N') parts.back().push_back(u'\n');
      else if (e == u',' || e == u';' || e == u'\\' || e == u':') parts.back().push_back(e);
      else {
        parts.back().push_back(u'\\');
        parts.back().push_back(e);
      }
    } else if (c == u';' && structured) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

bool HasType(const Property& p, std::string_view type) {
  for (const std::string& t : p.types) {
    if (t == type) return true;
  }
  return false;
}

std::u16string PhoneNumber(std::u16string value) {
  value = TrimWide(value);
  // Drops a "tel:" prefix in any case after trimming, so "tel:+1-555-0100" gives "+1-555-0100".
  if (value.size() >= 4 && text::EqualsIgnoreCase(std::u16string_view(value).substr(0, 4), u"tel:")) {
    value.erase(0, 4);
  }
  return value;
}

// A logical line (folded lines joined) and the physical line it starts on.
struct LogicalLine {
  std::string text;
  std::size_t lineNumber = 0;
  bool quotedPrintable = false;
  bool base64 = false;
};

bool StartsWithUpper(std::string_view s, std::string_view upperPrefix) {
  if (s.size() < upperPrefix.size()) return false;
  for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
    if (AsciiUpper(s[i]) != upperPrefix[i]) return false;
  }
  return true;
}

LogicalLine StartLogical(std::string_view line, std::size_t number) {
  LogicalLine l;
  l.text = std::string(line);
  l.lineNumber = number;
  std::size_t colon = FindValueColon(line);
  // Searches the text before the value colon, or the whole line without one, so a bare
  // "QUOTED-PRINTABLE" and "ENCODING=QUOTED-PRINTABLE" both count, as do BASE64 and the short
  // "ENCODING=B".
  std::string head = Upper(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
  l.quotedPrintable = head.find("QUOTED-PRINTABLE") != std::string::npos;
  l.base64 = head.find("BASE64") != std::string::npos || head.find("ENCODING=B") != std::string::npos;
  return l;
}

// Reads one card from its body lines (those between BEGIN and END).
bool ParseCard(std::string_view text, const std::vector<Line>& lines, const std::vector<std::size_t>& body,
               unsigned fallbackCodePage, VCard& card, std::string& error) {
  auto lineText = [&](std::size_t index) {
    return text.substr(lines[index].start, lines[index].end - lines[index].start);
  };
  // The version decides how folded lines join, so it is found first.
  std::string version;
  for (std::size_t index : body) {
    std::string_view l = lineText(index);
    if (StartsWithUpper(l, "VERSION:")) {
      version = std::string(TrimBlanks(l.substr(8)));
      if (version != "2.1" && version != "3.0" && version != "4.0") {
        error = "line " + std::to_string(index + 1) + ": vCard version '" + version + "' is not supported";
        return false;
      }
      break;
    }
  }
  // A card without VERSION is read as 3.0: folds drop one blank and values without CHARSET are
  // UTF-8.
  card.version = version.empty() ? "3.0" : version;
  const bool v21 = card.version == "2.1";

  std::vector<LogicalLine> logical;
  bool base64Run = false;  // 2.1: a base64 value goes on over lines without ':' until a blank line
  for (std::size_t index : body) {
    std::string_view l = lineText(index);
    if (!logical.empty()) {
      LogicalLine& last = logical.back();
      // A quoted-printable line ending in '=' takes the next physical line whole before any other
      // check, even an empty or blank-led one; the '=' is removed first.
      if (last.quotedPrintable && !last.text.empty() && last.text.back() == '=') {
        last.text.pop_back();
        last.text.append(l);
        continue;
      }
      if (!l.empty() && IsBlank(l.front())) {
        // A space or tab continues the last line: 2.1 keeps that blank, 3.0 and 4.0 drop exactly
        // one, so "Sm" and " ith" give "Smith".
        last.text.append(v21 ? l : l.substr(1));
        continue;
      }
      if (base64Run && !l.empty() && l.find(':') == std::string_view::npos) {
        last.text.append(TrimBlanks(l));
        continue;
      }
    }
    // An empty line reaches here too, since the run check needs a non-empty line; blank lines
    // never become properties.
    base64Run = false;
    if (TrimBlanks(l).empty()) continue;
    logical.push_back(StartLogical(l, index + 1));
    base64Run = v21 && logical.back().base64;
  }

  std::u16string otherPhone;
  bool haveFn = false, haveN = false, haveOrg = false, haveEmail = false;
  for (const LogicalLine& l : logical) {
    Property p;
    std::string why;
    if (!ParseProperty(l.text, p, why)) {
      error = "line " + std::to_string(l.lineNumber) + ": " + why;
      return false;
    }
    // Only the first FN, N and ORG count, EMAIL counts until one is non-empty, and every TEL is
    // looked at. Other properties are never decoded, so a bad encoding or charset in them cannot
    // fail the card.
    const bool wanted = (p.name == "FN" && !haveFn) || (p.name == "N" && !haveN) || (p.name == "ORG" && !haveOrg) ||
                        p.name == "TEL" || (p.name == "EMAIL" && !haveEmail);
    if (!wanted) continue;
    std::u16string value;
    if (!DecodeValue(p, v21, fallbackCodePage, value, why)) {
      error = "line " + std::to_string(l.lineNumber) + ": " + why;
      return false;
    }
    if (p.name == "FN") {
      card.formattedName = TrimWide(TextComponents(value, false).front());
      haveFn = true;
    } else if (p.name == "N") {
      std::vector<std::u16string> parts = TextComponents(value);
      card.familyName = TrimWide(parts[0]);
      if (parts.size() > 1) card.givenName = TrimWide(parts[1]);
      haveN = true;
    } else if (p.name == "ORG") {
      card.organization = TrimWide(TextComponents(value).front());
      haveOrg = true;
    } else if (p.name == "EMAIL") {
      card.email = TrimWide(TextComponents(value, false).front());
      // An empty address is stored but does not count, so a later EMAIL replaces it.
      haveEmail = !card.email.empty();
    } else if (p.name == "TEL") {
      if (HasType(p, "FAX") || HasType(p, "PAGER")) continue;
      std::u16string number = PhoneNumber(value);
      if (number.empty()) continue;
      // One TEL can fill several kinds, as TYPE=home,work fills both; each kind keeps the first
      // number it gets.
      bool home = HasType(p, "HOME"), cell = HasType(p, "CELL"), work = HasType(p, "WORK");
      if (home && card.homePhone.empty()) card.homePhone = number;
      if (cell && card.mobilePhone.empty()) card.mobilePhone = number;
      if (work && card.businessPhone.empty()) card.businessPhone = number;
      // A TEL with none of the three types, such as TYPE=VOICE, is kept as the other number.
      if (!home && !cell && !work && otherPhone.empty()) otherPhone = number;
    }
  }
  // The other number fills only the mobile slot, and only when no CELL number came.
  if (card.mobilePhone.empty()) card.mobilePhone = otherPhone;
  return true;
}

// True for an AGENT, with any group or parameters, whose value is blank; ReadVCards then takes a
// following BEGIN:VCARD as an embedded card.
bool IsAgentWithoutValue(std::string_view line) {
  std::size_t colon = FindValueColon(line);
  if (colon == std::string_view::npos || !TrimBlanks(line.substr(colon + 1)).empty()) return false;
  std::string_view name = SplitOutsideQuotes(line.substr(0, colon), ';')[0];
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  return Upper(TrimBlanks(name)) == "AGENT";
}

}  // namespace

std::u16string VCard::FileAs() const {
  if (!familyName.empty() && !givenName.empty()) return familyName + u", " + givenName;
  if (!familyName.empty()) return familyName;
  if (!givenName.empty()) return givenName;
  if (!formattedName.empty()) return formattedName;
  return organization;
}

std::vector<VCardEntry> ReadVCards(std::string_view text, unsigned fallbackCodePage) {
  std::vector<VCardEntry> entries;
  const std::vector<Line> lines = SplitLines(text);
  auto lineText = [&](std::size_t index) {
    return text.substr(lines[index].start, lines[index].end - lines[index].start);
  };
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!LineIs(lineText(i), "BEGIN:VCARD")) {
      ++i;
      continue;
    }
    VCardEntry entry;
    entry.line = i + 1;
    entry.begin = lines[i].start;
    std::vector<std::size_t> body;
    std::size_t depth = 0;  // 2.1 may embed an agent's card right after "AGENT:"
    bool closed = false;
    std::size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      std::string_view l = lineText(j);
      if (LineIs(l, "BEGIN:VCARD")) {
        // At the outer level a BEGIN opens an embedded card only when the body line just before it
        // is an AGENT with a blank value.
        if (!body.empty() && depth == 0 && IsAgentWithoutValue(lineText(body.back()))) {
          depth = 1;
          continue;
        }
        if (depth > 0) {
          ++depth;
          continue;
        }
        // Any other BEGIN leaves this card unclosed, and the scan resumes at that BEGIN.
        entry.error = "line " + std::to_string(j + 1) + ": BEGIN:VCARD before the END:VCARD of the card of line " +
                      std::to_string(entry.line);
        break;
      }
      if (LineIs(l, "END:VCARD")) {
        if (depth > 0) {
          --depth;
          continue;
        }
        closed = true;
        break;
      }
      // Lines of embedded cards never reach body, so their fields cannot overwrite the owner's.
      if (depth == 0) body.push_back(j);
    }
    if (closed) {
      entry.end = lines[j].next;
      VCard card;
      if (ParseCard(text, lines, body, fallbackCodePage, card, entry.error)) entry.card = std::move(card);
      i = j + 1;
    } else {
      if (entry.error.empty()) {
        entry.error = "line " + std::to_string(entry.line) + ": the card has no END:VCARD";
      }
      // The span stops at the start of the cutting BEGIN, or at the text's end when the card ran
      // off it.
      entry.end = j < lines.size() ? lines[j].start : text.size();
      i = j;  // a BEGIN that cut the card short starts the next one
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace platform::contacts
