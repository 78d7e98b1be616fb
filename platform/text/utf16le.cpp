/*
 * Converts between UTF-16 code units and their little-endian byte form. Both appenders write each
 * unit low byte first, ToUtf16Le builds on the string appender, and the byte-view reader forwards
 * to the span reader.
 */
#include "platform/text/utf16le.h"

namespace platform::text {

void AppendUtf16Le(std::string& out, std::u16string_view text) {
  out.reserve(out.size() + text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
}

void AppendUtf16Le(std::vector<std::uint8_t>& out, std::u16string_view text) {
  out.reserve(out.size() + text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

std::string ToUtf16Le(std::u16string_view text) {
  std::string out;
  AppendUtf16Le(out, text);
  return out;
}

std::u16string FromUtf16Le(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // The test i + 1 < size stops before a lone last byte, so five bytes give two code units.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return text;
}

std::u16string FromUtf16Le(std::string_view bytes) {
  return FromUtf16Le(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace platform::text
