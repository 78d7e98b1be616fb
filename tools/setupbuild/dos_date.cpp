// DOS date-times of archive members as the description writes them.
#include <cstdio>
#include <string>

#include "platform/fs/filetime.h"
#include "tools/setupbuild/description.h"

namespace setupbuild {

std::optional<std::string> FormatDosDate(std::uint32_t dosDate) {
  unsigned date = dosDate >> 16, time = dosDate & 0xFFFF;
  unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 58) return std::nullopt;
  if (!platform::fs::DosDateTimeToFileTime(static_cast<std::uint16_t>(date), static_cast<std::uint16_t>(time))) {
    return std::nullopt;  // a day the month does not have
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
  return std::string(text);
}

std::optional<std::uint32_t> ParseDosDate(std::string_view text) {
  unsigned year, month, day, hour, minute, second;
  char tail;
  std::string copy(text);
  if (std::sscanf(copy.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second, &tail) != 6) {
    return std::nullopt;
  }
  if (year < 1980 || year > 2107 || second % 2 != 0) return std::nullopt;
  std::uint32_t date = ((year - 1980) << 9) | (month << 5) | day;
  std::uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
  if (month > 15 || day > 31 || hour > 31 || minute > 63 || !FormatDosDate((date << 16) | time)) return std::nullopt;
  return (date << 16) | time;
}

}  // namespace setupbuild
