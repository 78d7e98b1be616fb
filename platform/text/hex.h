#pragma once
// Hex digits for bytes and numbers.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

// Two hex digits per byte, lower case unless asked, with `separator` between bytes when it
// is not NUL ("ab:01:ff").
std::string HexBytes(std::span<const std::uint8_t> bytes, bool upperCase = false, char separator = '\0');
std::string HexBytes(std::string_view bytes, bool upperCase = false, char separator = '\0');

// A number in hex, padded with zeros to at least `minDigits` digits.
std::string HexNumber(std::uint64_t number, int minDigits = 1, bool upperCase = false);

}  // namespace platform::text
