// Transfer codings (base64, quoted-printable) and the KOI8-R to Windows-1251 table.
#include <array>
#include <cstdint>

#include "msift/message/mime.h"

namespace msift::message {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kSkip = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> MakeBase64Values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kSkip;
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  values['='] = kPad;
  return values;
}
constexpr auto kBase64Values = MakeBase64Values();

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Position in the Cyrillic alphabet (а = 0 ... я = 31) of the KOI8-R letters 0xC0 to 0xDF
// (small letters; 0xE0 to 0xFF are the capitals in the same order).
constexpr std::uint8_t kKoi8rLetterIndex[32] = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,
                                                10, 11, 12, 13, 14, 15, 31, 16, 17, 18, 19,
                                                6,  2,  28, 27, 7,  24, 29, 25, 23, 26};

}  // namespace

std::string DecodeBase64(std::string_view encoded) {
  std::string out(encoded.size() / 4 * 3 + 3, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  auto* const begin = o;
  const auto* p = reinterpret_cast<const unsigned char*>(encoded.data());
  const auto* const end = p + encoded.size();

  // A group of four characters of the alphabet or '='. `valid` counts the alphabet
  // characters before the group's first '='; a group gives one byte less than that.
  std::uint32_t bits = 0;
  int taken = 0;
  int valid = 0;
  bool padded = false;
  auto flush = [&] {
    if (valid == 4) {
      *o++ = static_cast<unsigned char>(bits >> 16);
      *o++ = static_cast<unsigned char>(bits >> 8);
      *o++ = static_cast<unsigned char>(bits);
    } else if (valid == 3) {
      *o++ = static_cast<unsigned char>(bits >> 10);
      *o++ = static_cast<unsigned char>(bits >> 2);
    } else if (valid == 2) {
      *o++ = static_cast<unsigned char>(bits >> 4);
    }
    bits = 0;
    taken = valid = 0;
    padded = false;
  };

  while (p < end) {
    // Fast path: four alphabet characters in a row at the start of a group.
    if (taken == 0 && end - p >= 4) {
      std::uint32_t a = kBase64Values[p[0]], b = kBase64Values[p[1]], c = kBase64Values[p[2]],
                    d = kBase64Values[p[3]];
      if ((a | b | c | d) < 64) {
        std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
        o += 3;
        p += 4;
        continue;
      }
    }
    std::uint8_t v = kBase64Values[*p++];
    if (v == kSkip) continue;
    if (v == kPad) {
      padded = true;
    } else if (!padded) {
      bits = bits << 6 | v;
      ++valid;
    }
    if (++taken == 4) flush();
  }
  // The end of the input ends the last group like '=' does.
  if (taken > 0) flush();
  out.resize(static_cast<std::size_t>(o - begin));
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16 | p[i + 1] << 8 | p[i + 2];
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  if (n - i == 1) {
    std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16;
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16 | p[i + 1] << 8;
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::size_t DecodeQuotedPrintable(std::string& text) {
  const std::size_t n = text.size();
  std::size_t r = 0;
  std::size_t w = 0;
  while (r < n) {
    char c = text[r];
    if (c == '=' && r + 1 < n) {
      if (text[r + 1] == '\r') {
        // Soft line break: the '=', the CR and the LF behind it.
        r = std::min(r + 3, n);
        continue;
      }
      int high = r + 2 < n ? HexValue(text[r + 1]) : -1;
      int low = r + 2 < n ? HexValue(text[r + 2]) : -1;
      if (high >= 0 && low >= 0) {
        text[w++] = static_cast<char>(high << 4 | low);
        r += 3;
        continue;
      }
    }
    // Anything else, a '=' without two hexadecimal digits included, stands for itself.
    text[w++] = c;
    ++r;
  }
  text.resize(w);
  return w;
}

void Koi8rToWindows1251(std::span<char> bytes) {
  for (char& ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0xC0) {
      bool capital = c >= 0xE0;
      unsigned letter = kKoi8rLetterIndex[c & 0x1F];
      ch = static_cast<char>((capital ? 0xC0 : 0xE0) + letter);
    } else if (c == 0xA3) {
      ch = static_cast<char>(0xB8);
    }
  }
}

}  // namespace msift::message
