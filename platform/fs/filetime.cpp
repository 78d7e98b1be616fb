/*
 * Converts between FileTime tick counts (100-nanosecond units from 1601-01-01), POSIX timespecs,
 * broken-down SystemTime records, local time and packed DOS date and time words. Calendar work
 * goes through two helpers that count days from 1970-01-01 in the proleptic Gregorian calendar,
 * and the 1601 epoch is reached by adding or subtracting the day or second offset between the two
 * epochs. Local-time conversions rely on the C library's zone rules through localtime_r and
 * mktime. Tick counts above the largest signed 64-bit value are refused or clamped. The DOS
 * conversions go through the SystemTime ones, so they share their range checks.
 */
#include "platform/fs/filetime.h"

#include <limits>

namespace platform::fs {

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr std::int64_t kDaysFrom1601To1970 = 134'774;
constexpr FileTime kTicksPerMillisecond = 10'000;
// 86,400 seconds times kTicksPerSecond ticks per second.
constexpr FileTime kTicksPerDay = 86'400 * kTicksPerSecond;
// The largest signed 64-bit value; any larger FileTime is treated as out of range.
constexpr FileTime kMaxFileTime = 0x7FFF'FFFF'FFFF'FFFF;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, which ValidDate checks before this is called; 2000 is a leap year
  // (divisible by 400), 1900 is not.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the year's end.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year counted from March 1: March 1 gives 0, and January 1 gives (153*10+2)/5 = 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 days separate 0000-03-01 and 1970-01-01: 1970-01-01 gives era 4, doe 135080, and
  // 4*146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool ValidDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

}  // namespace

FileTime CurrentFileTime() {
  std::timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromTimespec(ts);
}

FileTime FileTimeFromTimespec(const std::timespec& ts) {
  const std::int64_t seconds = static_cast<std::int64_t>(ts.tv_sec) + kSecondsFrom1601To1970;
  // Seconds before 1601 clamp to 0, and seconds past the largest tick count clamp to kMaxFileTime
  // instead of wrapping.
  if (seconds < 0) return 0;
  if (static_cast<std::uint64_t>(seconds) > kMaxFileTime / kTicksPerSecond) return kMaxFileTime;
  // Nanoseconds are truncated to whole ticks: 1,550 ns gives 15.
  return static_cast<FileTime>(seconds) * kTicksPerSecond + static_cast<FileTime>(ts.tv_nsec) / 100;
}

std::timespec FileTimeToTimespec(FileTime ft) {
  std::timespec ts{};
  // A FileTime of 0 gives tv_sec -11,644,473,600.
  ts.tv_sec = static_cast<std::time_t>(static_cast<std::int64_t>(ft / kTicksPerSecond) - kSecondsFrom1601To1970);
  ts.tv_nsec = static_cast<long>(ft % kTicksPerSecond) * 100;
  return ts;
}

Result<SystemTime> FileTimeToSystemTime(FileTime ft) {
  if (ft > kMaxFileTime) return Error{ERROR_INVALID_PARAMETER};
  // 134,774 whole days gives CivilFromDays(0), which is 1970-01-01, and dayOfWeek (134774+1)%7 =
  // 4, a Thursday.
  const std::int64_t days = static_cast<std::int64_t>(ft / kTicksPerDay);
  FileTime rest = ft % kTicksPerDay;
  std::int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days - kDaysFrom1601To1970, year, month, day);
  SystemTime st;
  st.year = static_cast<std::uint16_t>(year);
  st.month = static_cast<std::uint16_t>(month);
  st.day = static_cast<std::uint16_t>(day);
  // Day 0 gives 1, so the count runs with 0 for Sunday.
  st.dayOfWeek = static_cast<std::uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
  st.hour = static_cast<std::uint16_t>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st.minute = static_cast<std::uint16_t>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  st.second = static_cast<std::uint16_t>(rest / kTicksPerSecond);
  st.milliseconds = static_cast<std::uint16_t>(rest % kTicksPerSecond / kTicksPerMillisecond);
  return st;
}

Result<FileTime> SystemTimeToFileTime(const SystemTime& st) {
  // Every field is checked before any arithmetic, so the results below cannot go negative.
  if (st.year < 1601 || st.year > 30827 || !ValidDate(st.year, st.month, st.day) || st.hour > 23 ||
      st.minute > 59 || st.second > 59 || st.milliseconds > 999) {
    return Error{ERROR_INVALID_PARAMETER};
  }
  const std::int64_t days = DaysFromCivil(st.year, st.month, st.day) + kDaysFrom1601To1970;
  const std::int64_t seconds = days * 86'400 + st.hour * 3600 + st.minute * 60 + st.second;
  return static_cast<FileTime>(seconds) * kTicksPerSecond + st.milliseconds * kTicksPerMillisecond;
}

Result<FileTime> FileTimeToLocalFileTime(FileTime utc) {
  if (utc > kMaxFileTime) return Error{ERROR_INVALID_PARAMETER};
  // Only whole seconds are used to look up the zone offset.
  const std::time_t t = static_cast<std::time_t>(static_cast<std::int64_t>(utc / kTicksPerSecond) - kSecondsFrom1601To1970);
  std::tm local{};
  if (!localtime_r(&t, &local)) return Error{ERROR_INVALID_PARAMETER};
  // tm_gmtoff is in seconds east of UTC; +3600 adds 36,000,000,000 ticks.
  const std::int64_t local64 = static_cast<std::int64_t>(utc) + static_cast<std::int64_t>(local.tm_gmtoff) * static_cast<std::int64_t>(kTicksPerSecond);
  if (local64 < 0 || static_cast<FileTime>(local64) > kMaxFileTime) return Error{ERROR_INVALID_PARAMETER};
  return static_cast<FileTime>(local64);
}

Result<FileTime> LocalFileTimeToFileTime(FileTime local) {
  auto st = FileTimeToSystemTime(local);
  if (!st) return Error{st.error()};
  std::tm tm{};
  tm.tm_year = st->year - 1900;
  tm.tm_mon = st->month - 1;
  tm.tm_mday = st->day;
  tm.tm_hour = st->hour;
  tm.tm_min = st->minute;
  tm.tm_sec = st->second;
  tm.tm_isdst = -1;  // let the zone's rules say whether summer time applies
  // -1 is also a valid mktime result (one second before 1970), so it counts as a failure only when
  // errno was set.
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return Error{ERROR_INVALID_PARAMETER};
  const std::int64_t seconds = static_cast<std::int64_t>(t) + kSecondsFrom1601To1970;
  if (seconds < 0 || static_cast<FileTime>(seconds) > kMaxFileTime / kTicksPerSecond) return Error{ERROR_INVALID_PARAMETER};
  // The tm record holds only whole seconds, so the input's sub-second ticks are added back
  // unchanged.
  return static_cast<FileTime>(seconds) * kTicksPerSecond + local % kTicksPerSecond;
}

Result<DosDateTime> FileTimeToDosDateTime(FileTime ft) {
  auto st = FileTimeToSystemTime(ft);
  // Only 1980 to 2107 fit, because the DOS date keeps the year as a 7-bit offset from 1980.
  if (!st || st->year < 1980 || st->year > 2107) return Error{ERROR_INVALID_PARAMETER};
  DosDateTime dos;
  // 7 bits of year offset, 4 of month and 5 of day: 1980-01-01 packs to 0<<9 | 1<<5 | 1 = 33.
  dos.date = static_cast<std::uint16_t>((st->year - 1980) << 9 | st->month << 5 | st->day);
  // Seconds are stored halved, so an odd second loses one: 23:59:59 packs its seconds as 29.
  dos.time = static_cast<std::uint16_t>(st->hour << 11 | st->minute << 5 | st->second / 2);
  return dos;
}

Result<FileTime> DosDateTimeToFileTime(std::uint16_t date, std::uint16_t time) {
  SystemTime st;
  st.year = static_cast<std::uint16_t>(1980 + (date >> 9));
  st.month = (date >> 5) & 0x0F;
  st.day = date & 0x1F;
  st.hour = time >> 11;
  st.minute = (time >> 5) & 0x3F;
  // Doubling can give up to 62 seconds for a field of 31, which SystemTimeToFileTime refuses.
  st.second = static_cast<std::uint16_t>((time & 0x1F) * 2);
  return SystemTimeToFileTime(st);  // rejects month 0 or 13+, day 0 or past the month, hour 24+, ...
}

}  // namespace platform::fs
