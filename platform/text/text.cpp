/*
 * Converts between byte text in Windows code pages or named charsets and UTF-16 by passing it
 * through iconv with UTF-16LE as the wide side, writing a replacement for anything that does not
 * convert instead of stopping. Code page numbers are first mapped to iconv charset names, and
 * unmapped numbers fall back to UTF-8. All-ASCII input skips iconv and is copied unit by unit.
 * Wide text travels to and from iconv as little-endian byte strings built by BytesToU16 and
 * U16ToBytes. Letter case is mapped one UTF-16 unit at a time, ASCII directly and the rest through
 * a C.UTF-8 locale.
 */
#include "platform/text/text.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <mutex>
#include <unordered_map>
#include <wctype.h>

namespace platform::text {

namespace {

// The wide side of every conversion; BytesToU16 and U16ToBytes assume this byte order.
constexpr const char* kUtf16 = "UTF-16LE";

// iconv descriptors are not thread-safe; each conversion opens its own. Opening is cheap
// next to the conversions the programs make (whole messages, not single characters).
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not null, so ok() compares with that value and the
  // destructor closes only a descriptor that opened.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts `in` with `cd`. `unitSize` is the size of one input unit (1 for byte charsets,
// 2 for UTF-16): an input unit that does not convert is skipped and `replacement` written.
std::string Convert(const Iconv& cd, std::string_view in, std::size_t unitSize, std::string_view replacement) {
  std::string out;
  // Four output bytes per input byte plus slack; E2BIG grows the buffer further, so this size only
  // saves reallocations.
  out.resize(in.size() * 4 + 16);
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  std::size_t used = 0;
  while (true) {
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    // With all input consumed, passing null input asks iconv to flush, so empty input goes
    // straight to the flush.
    std::size_t rc = iconv(cd.get(), inLeft ? &inPtr : nullptr, inLeft ? &inLeft : nullptr, &outPtr, &outLeft);
    // Recomputed from outPtr after every call, because iconv advances it even when it stops
    // partway.
    used = static_cast<std::size_t>(outPtr - out.data());
    if (rc != static_cast<std::size_t>(-1)) {
      if (inLeft == 0) {
        // Flush any shift state.
        outPtr = out.data() + used;
        outLeft = out.size() - used;
        iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
        used = static_cast<std::size_t>(outPtr - out.data());
        break;
      }
      continue;
    }
    // Out of output space: grow and call again; inPtr and inLeft already point past what
    // converted.
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ (a unit that does not convert) or EINVAL (a sequence cut at the end).
    if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
    std::memcpy(out.data() + used, replacement.data(), replacement.size());
    used += replacement.size();
    // One unit is skipped: a byte for byte charsets, two bytes for UTF-16 input; min keeps a
    // trailing piece shorter than a unit from being overrun.
    std::size_t skip = std::min(unitSize, inLeft);
    inPtr += skip;
    inLeft -= skip;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);  // reset state after a bad unit
    if (inLeft == 0) break;
  }
  out.resize(used);
  return out;
}

std::u16string BytesToU16(const std::string& bytes) {
  // Half the byte count, so an odd final byte is dropped; each unit is built low byte first.
  std::u16string s(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return s;
}

std::string U16ToBytes(std::u16string_view s) {
  std::string bytes(s.size() * 2, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) {
    bytes[2 * i] = static_cast<char>(s[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(s[i] >> 8);
  }
  return bytes;
}

// The UTF-16LE bytes of U+FFFD, which ToWide writes for each input byte that does not convert.
const std::string kReplacementUtf16 = U16ToBytes(std::u16string(1, kReplacementChar));

std::optional<std::u16string> ToWide(std::string_view bytes, const std::string& charset) {
  Iconv cd(kUtf16, charset.c_str());
  if (!cd.ok()) return std::nullopt;
  // With unitSize 1, each bad input byte becomes one U+FFFD and the rest of the string still
  // converts.
  return BytesToU16(Convert(cd, bytes, 1, kReplacementUtf16));
}

std::optional<std::string> FromWide(std::u16string_view text, const std::string& charset) {
  Iconv cd(charset.c_str(), kUtf16);
  if (!cd.ok()) return std::nullopt;
  // A character the target cannot hold becomes '?' in the target charset.
  std::string question = charset == "UTF-16LE" ? std::string("?\0", 2) : std::string("?");
  return Convert(cd, U16ToBytes(text), 2, question);
}

locale_t UnicodeLocale() {
  // Created on the first call and kept for the rest of the process; every case mapping outside
  // ASCII uses it.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // Without a Unicode locale only ASCII letters change case (handled before this is used).
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

}  // namespace

// Maps a Windows code page number to an iconv charset name, for example 1252 to "CP1252"; a number
// not listed gives no value.
std::optional<std::string> CodePageCharset(unsigned codePage) {
  switch (codePage) {
    case kCodePageUtf8: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28595: return "ISO-8859-5";
    case 28597: return "ISO-8859-7";
    case 28605: return "ISO-8859-15";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 874: return "CP874";
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861:
    case 862: case 863: case 865: case 866: case 869:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257: case 1258:
      return "CP" + std::to_string(codePage);
    default: return std::nullopt;
  }
}

// True exactly when CodePageCharset has a name for the number; AnsiToWide and WideToAnsi still
// accept the other numbers, through the UTF-8 fallback.
bool IsKnownCodePage(unsigned codePage) { return CodePageCharset(codePage).has_value(); }

// Every code page we map keeps ASCII as it is, except UTF-16 itself. Plain ASCII text (names
// of files, keys and protocol words, most of what passes here) skips iconv altogether.
bool AsciiPassesUnchanged(unsigned codePage) { return codePage != 1200; }

// ASCII-only bytes are widened one by one, so "plain" never opens a descriptor; otherwise the code
// page's charset is used, or UTF-8 when it has none.
std::u16string AnsiToWide(std::string_view bytes, unsigned codePage) {
  if (AsciiPassesUnchanged(codePage) &&
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::u16string(bytes.begin(), bytes.end());
  }
  // ToWide gives no value only when iconv cannot open the charset.
  return *ToWide(bytes, CodePageCharset(codePage).value_or("UTF-8"));
}

std::string WideToAnsi(std::u16string_view text, unsigned codePage) {
  // Each unit below 0x80 narrows to the byte of the same value.
  if (AsciiPassesUnchanged(codePage) && std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    return std::string(text.begin(), text.end());
  }
  return *FromWide(text, CodePageCharset(codePage).value_or("UTF-8"));
}

std::u16string Utf8ToWide(std::string_view bytes) { return AnsiToWide(bytes, kCodePageUtf8); }
std::string WideToUtf8(std::u16string_view text) { return WideToAnsi(text, kCodePageUtf8); }

std::optional<std::u16string> CharsetToWide(std::string_view bytes, std::string_view charset) {
  // An empty charset name is turned down before iconv sees it.
  if (charset.empty()) return std::nullopt;
  return ToWide(bytes, std::string(charset));
}

std::optional<std::string> WideToCharset(std::u16string_view text, std::string_view charset) {
  if (charset.empty()) return std::nullopt;
  return FromWide(text, std::string(charset));
}

char16_t ToLower(char16_t c) {
  // ASCII is shifted by 32 directly, so its result does not depend on the locale; surrogate halves
  // are not characters on their own and are returned as they are.
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wint_t lower = towlower_l(static_cast<wint_t>(c), UnicodeLocale());
  // A mapping outside the basic plane does not fit in one unit, so the character is kept.
  return lower <= 0xFFFF ? static_cast<char16_t>(lower) : c;
}

char16_t ToUpper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  wint_t upper = towupper_l(static_cast<wint_t>(c), UnicodeLocale());
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}

std::u16string ToLower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = ToLower(c);
  return out;
}

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = ToUpper(c);
  return out;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  // Lengths must match and units are lowered in pairs, so a case mapping that changes the length
  // is never considered.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

std::u16string AsciiToWide(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  // Each byte becomes the unit of the same value, so 0x80–0xFF become U+0080–U+00FF without
  // decoding.
  for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace platform::text
