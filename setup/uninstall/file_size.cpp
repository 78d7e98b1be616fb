/*
 * Turns a byte count into prompt text: plain bytes below 1024, otherwise KB, MB or GB with at most
 * two decimals, trailing zero dropped.
 */
#include "setup/uninstall/file_size.h"

#include <cmath>
#include <cstdio>

namespace setup::uninstall {

std::u16string FormatFileSize(std::uint64_t size, char16_t decimalSeparator) {
  auto ascii = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
  if (size < 1024) return ascii(std::to_string(size)) + u" bytes";
  static const char16_t* const kUnits[] = {u" KB", u" MB", u" GB"};
  // Hundredths, rounded once, so that no unit shows a value that rounds up to 1024.00.
  long double value = static_cast<long double>(size) / 1024.0L;
  int unit = 0;
  // The unit is picked before rounding, so 1048575 bytes (1023.999 KB) stay in KB and round to
  // 102400 hundredths, "1024 KB"; past GB the value just grows.
  while (value >= 1024.0L && unit < 2) {
    value /= 1024.0L;
    ++unit;
  }
  const auto hundredths = static_cast<std::uint64_t>(std::llround(value * 100.0L));
  std::u16string out = ascii(std::to_string(hundredths / 100));
  const unsigned decimals = static_cast<unsigned>(hundredths % 100);
  if (decimals != 0) {
    out += decimalSeparator;
    out += static_cast<char16_t>(u'0' + decimals / 10);
    // 1049 bytes give 102 hundredths, decimals 2, so "1.02"; 1536 give decimals 50, so "1.5".
    if (decimals % 10 != 0) out += static_cast<char16_t>(u'0' + decimals % 10);
  }
  return out + kUnits[unit];
}

}  // namespace setup::uninstall
