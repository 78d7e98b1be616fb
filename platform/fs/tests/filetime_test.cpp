/*
 * Tests the conversions between FILETIME ticks (100 ns units counted from 1601-01-01), broken-down
 * SystemTime, packed DOS date and time words, local time and host timespec values. Most cases
 * convert in both directions and compare, so an error in either direction fails the test. The
 * edges of each range and each kind of invalid field are expected to give ERROR_INVALID_PARAMETER.
 * The local-time test sets TZ through ScopedTimeZone, so its results do not depend on the host's
 * zone.
 */
#include "platform/fs/filetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace platform::fs;

namespace {

// Takes its arguments in the field order of SystemTime, with dayOfWeek third, ahead of day.
SystemTime Make(int year, int month, int dayOfWeek, int day, int hour, int minute, int second, int ms) {
  auto u = [](int v) { return static_cast<std::uint16_t>(v); };
  return SystemTime{u(year), u(month), u(dayOfWeek), u(day), u(hour), u(minute), u(second), u(ms)};
}

TEST(FileTime, ConvertsToBrokenDownTimeAndBack) {
  // dayOfWeek counts from Sunday as 0, so 1601-01-01 is 1 and 2107-12-31 is 6, and the first
  // comparison checks it too. The 7,890,000 extra ticks in the third case are 789 ms.
  const std::pair<FileTime, SystemTime> cases[] = {
      {0, Make(1601, 1, 1, 1, 0, 0, 0, 0)},  // a Monday
      {kUnixEpochFileTime, Make(1970, 1, 4, 1, 0, 0, 0, 0)},  // a Thursday
      {125963055300000000 + 7'890'000, Make(2000, 2, 2, 29, 13, 45, 30, 789)},
      {159992927980000000, Make(2107, 12, 6, 31, 23, 59, 58, 0)},
  };
  for (const auto& [ft, st] : cases) {
    SCOPED_TRACE(ft);
    EXPECT_EQ(*FileTimeToSystemTime(ft), st);
    EXPECT_EQ(*SystemTimeToFileTime(st), ft);
  }
  // The largest FILETIME the system accepts, and one past it.
  const SystemTime last = *FileTimeToSystemTime(0x7FFF'FFFF'FFFF'FFFF);
  EXPECT_EQ(std::to_string(last.year) + "-" + std::to_string(last.month) + "-" + std::to_string(last.day) + " " +
                std::to_string(last.hour) + ":" + std::to_string(last.minute) + ":" + std::to_string(last.second) + "." +
                std::to_string(last.milliseconds),
            "30828-9-14 2:48:5.477");
  EXPECT_EQ(FileTimeToSystemTime(0x8000'0000'0000'0000).error(), ERROR_INVALID_PARAMETER);
  // Sub-millisecond ticks are dropped on the way to broken-down time.
  EXPECT_EQ(FileTimeToSystemTime(kUnixEpochFileTime + 9'999)->milliseconds, 0);
}

TEST(FileTime, RefusesBrokenDownTimesOutOfRange) {
  // Each entry breaks one rule: month 0 or 13, day 0, February 29 in 2001 or in 1900 (a century
  // year not divisible by 400), April 31, hour 24, minute 60, second 60, 1000 ms, a year before
  // 1601, and year 30828.
  const SystemTime bad[] = {
      Make(2001, 0, 0, 1, 0, 0, 0, 0),    Make(2001, 13, 0, 1, 0, 0, 0, 0),  Make(2001, 1, 0, 0, 0, 0, 0, 0),
      Make(2001, 2, 0, 29, 0, 0, 0, 0),   Make(1900, 2, 0, 29, 0, 0, 0, 0),  Make(2001, 4, 0, 31, 0, 0, 0, 0),
      Make(2001, 1, 0, 1, 24, 0, 0, 0),   Make(2001, 1, 0, 1, 0, 60, 0, 0),  Make(2001, 1, 0, 1, 0, 0, 60, 0),
      Make(2001, 1, 0, 1, 0, 0, 0, 1000), Make(1600, 12, 0, 31, 0, 0, 0, 0), Make(30828, 1, 0, 1, 0, 0, 0, 0),
  };
  for (const auto& st : bad) {
    SCOPED_TRACE(std::to_string(st.year) + "-" + std::to_string(st.month) + "-" + std::to_string(st.day));
    EXPECT_EQ(SystemTimeToFileTime(st).error(), ERROR_INVALID_PARAMETER);
  }
  // All of these cases pass dayOfWeek 0, and this valid date still converts, so the conversion to
  // ticks does not check the weekday.
  EXPECT_TRUE(SystemTimeToFileTime(Make(2000, 2, 0, 29, 0, 0, 0, 0)));  // 2000 is a leap year
  EXPECT_TRUE(SystemTimeToFileTime(Make(30827, 12, 0, 31, 23, 59, 59, 999)));
}

// One known tick count with the DOS date word and time word it must convert to.
struct DosCase {
  FileTime ft;
  std::uint16_t date, time;
};

TEST(FileTime, DosDateTimesRoundTripAtTheEdgesOfTheirRange) {
  // A DOS date word packs year−1980 in bits 9–15, the month in bits 5–8 and the day in bits 0–4.
  // The time word packs the hour in bits 11–15, the minute in bits 5–10 and seconds/2 in bits 0–4.
  // So 0x0021 is month 1 (0x20) and day 1. In the last case, 59 s is stored as 59/2 = 29 = 0x1D,
  // which reads back as second 58.
  const DosCase cases[] = {
      {119600064000000000, 0x0021, 0x0000},  // 1980-01-01 00:00:00, the first DOS time
      {159992927980000000, 0xFF9F, 0xBF7D},  // 2107-12-31 23:59:58, the last
      {125963055300000000, 0x285D, 0x6DAF},  // 2000-02-29 13:45:30
      {119600064000000000 + 59 * kTicksPerSecond, 0x0021, 0x001D},  // second 58 of the first minute
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ft);
    EXPECT_EQ(*FileTimeToDosDateTime(c.ft), (DosDateTime{c.date, c.time}));
    // The words hold only even seconds, so converting back gives ft rounded down to a multiple of
    // two seconds. For the 59 s case that is the 58 s tick count.
    EXPECT_EQ(*DosDateTimeToFileTime(c.date, c.time), c.ft - c.ft % (2 * kTicksPerSecond));
  }
  // Two-second resolution: an odd second and any fraction are cut off.
  EXPECT_EQ(*FileTimeToDosDateTime(159992927990000000 + 9'999'999), (DosDateTime{0xFF9F, 0xBF7D}));
}

TEST(FileTime, DosDateTimesOutOfRangeAreErrors) {
  // The DOS range runs from 1980 through 2107, so 0 (the year 1601) is outside it, and so is the
  // value with the top bit set.
  const FileTime outside[] = {0, 119600063990000000 /* 1979-12-31 23:59:59 */,
                              159992928000000000 /* 2108-01-01 */, 0x8000'0000'0000'0000};
  for (FileTime ft : outside) {
    SCOPED_TRACE(ft);
    EXPECT_EQ(FileTimeToDosDateTime(ft).error(), ERROR_INVALID_PARAMETER);
  }
  const DosDateTime bad[] = {
      {0x0001, 0},       // month 0
      {0x01A1, 0},       // month 13
      {0x0020, 0},       // day 0
      {0x285E, 0},       // 2000-02-30
      {0x025D, 0},       // 1981-02-29, not a leap year
      {0x0021, 0xC000},  // hour 24
      {0x0021, 0x0780},  // minute 60
      {0x0021, 0x001E},  // second 60
  };
  for (const auto& dos : bad) {
    SCOPED_TRACE(std::to_string(dos.date) + " " + std::to_string(dos.time));
    EXPECT_EQ(DosDateTimeToFileTime(dos.date, dos.time).error(), ERROR_INVALID_PARAMETER);
  }
  // 1980 is a leap year: 0x005D is month 2 (0x40) and day 29 (0x1D).
  EXPECT_TRUE(DosDateTimeToFileTime(0x005D, 0));  // 1980-02-29 exists
}

// Runs a test in a time zone with summer time and restores the process's zone afterwards.
class ScopedTimeZone {
 public:
  // Remembers the previous TZ only when it was set, so the destructor can restore "unset" rather
  // than an empty value. tzset makes the C library read TZ again.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(FileTime, LocalTimeUsesTheOffsetInForceAtThatInstant) {
  // A POSIX TZ string: one hour east of UTC in winter, with summer time from the last Sunday of
  // March to the last Sunday of October.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  constexpr FileTime kHour = 3600 * kTicksPerSecond;
  const FileTime winterNoon = 132551856000000000;  // 2021-01-15 12:00 UTC
  const FileTime summerNoon = 132708240000000000;  // 2021-07-15 12:00 UTC
  // Noon UTC in January gives 13:00 local and noon UTC in July gives 14:00. This shows the offset
  // is chosen by the instant converted, not by today's date.
  const std::pair<FileTime, FileTime> cases[] = {
      {winterNoon, winterNoon + kHour},
      {summerNoon, summerNoon + 2 * kHour},
      {summerNoon + 1'234'567, summerNoon + 2 * kHour + 1'234'567},  // fractions kept
  };
  for (const auto& [utc, local] : cases) {
    SCOPED_TRACE(utc);
    EXPECT_EQ(*FileTimeToLocalFileTime(utc), local);
    EXPECT_EQ(*LocalFileTimeToFileTime(local), utc);
  }
  EXPECT_EQ(FileTimeToLocalFileTime(0x8000'0000'0000'0000).error(), ERROR_INVALID_PARAMETER);
}

TEST(FileTime, HostTimestampsConvertBothWays) {
  const std::timespec epoch{0, 0};
  EXPECT_EQ(FileTimeFromTimespec(epoch), kUnixEpochFileTime);
  // 123,456,700 ns is a whole number of 100 ns ticks, so it survives the round trip exactly.
  const std::timespec precise{1'600'000'000, 123'456'700};
  EXPECT_EQ(FileTimeToTimespec(FileTimeFromTimespec(precise)).tv_sec, precise.tv_sec);
  EXPECT_EQ(FileTimeToTimespec(FileTimeFromTimespec(precise)).tv_nsec, precise.tv_nsec);
  // The Unix epoch is 11,644,473,600 s after 1601, so this is one second before tick 0. It clamps
  // to 0 instead of wrapping around.
  const std::timespec before1601{-11'644'473'601, 0};
  EXPECT_EQ(FileTimeFromTimespec(before1601), 0u);
  const FileTime now = CurrentFileTime();
  EXPECT_GT(now, 132551856000000000u);  // later than 2021
}

}  // namespace
