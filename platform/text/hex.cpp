/*
 * Formats bytes as two hex digits each, with an optional separator, and 64-bit numbers as
 * zero-padded hex; the string_view overload reads chars as unsigned bytes and reuses the span
 * version.
 */
#include "platform/text/hex.h"

#include <algorithm>

namespace platform::text {

std::string HexBytes(std::span<const std::uint8_t> bytes, bool upperCase, char separator) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // Two digits and at most one separator per byte: n bytes need 3n-1 characters at most.
  out.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && separator != '\0') out.push_back(separator);
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0xF]);
  }
  return out;
}

std::string HexBytes(std::string_view bytes, bool upperCase, char separator) {
  return HexBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), upperCase, separator);
}

std::string HexNumber(std::uint64_t number, int minDigits, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // Digits come out lowest first and are reversed at the end; the do-while gives 0 one digit.
  do {
    out.push_back(digits[number & 0xF]);
    number >>= 4;
  } while (number != 0);
  while (out.size() < static_cast<std::size_t>(std::max(minDigits, 1))) out.push_back('0');
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace platform::text
