#pragma once
// File times as the system counts them: FILETIME, the number of 100-nanosecond intervals
// since 1601-01-01 00:00 UTC, and its conversions to broken-down time and to the DOS
// date-time that archives store (local time, 2-second resolution, years 1980 to 2107).
#include <cstdint>
#include <ctime>

#include "platform/fs/result.h"

namespace platform::fs {

using FileTime = std::uint64_t;

inline constexpr FileTime kTicksPerSecond = 10'000'000;
// FILETIME of 1970-01-01 00:00 UTC.
inline constexpr FileTime kUnixEpochFileTime = 116'444'736'000'000'000;

// Broken-down time in the field order of the system's SYSTEMTIME. dayOfWeek: 0 = Sunday.
struct SystemTime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;  // 1..12
  std::uint16_t dayOfWeek = 0;
  std::uint16_t day = 0;  // 1..31
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
  bool operator==(const SystemTime&) const = default;
};

// The two 16-bit words of a DOS date-time. date: day in bits 0-4, month in 5-8, years since
// 1980 in 9-15; time: seconds / 2 in bits 0-4, minute in 5-10, hour in 11-15.
struct DosDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  bool operator==(const DosDateTime&) const = default;
};

// The current time.
FileTime CurrentFileTime();

// Host time stamps and FILETIME. Host times before 1601 become 0.
FileTime FileTimeFromTimespec(const std::timespec& ts);
std::timespec FileTimeToTimespec(FileTime ft);

// FILETIME and broken-down time, both UTC. A FILETIME above 0x7FFFFFFFFFFFFFFF, or a
// broken-down time with a field out of range (years 1601..30827), is ERROR_INVALID_PARAMETER.
// dayOfWeek is filled in on the way out and ignored on the way in.
Result<SystemTime> FileTimeToSystemTime(FileTime ft);
Result<FileTime> SystemTimeToFileTime(const SystemTime& st);

// UTC and local time of the host's time zone. The zone's offset in force at the instant
// converted is used (summer time included), so a winter date stays right in summer.
Result<FileTime> FileTimeToLocalFileTime(FileTime utc);
Result<FileTime> LocalFileTimeToFileTime(FileTime local);

// FILETIME and DOS date-time, with no change of time zone (DOS date-times are usually local
// time: convert with the two functions above). Seconds are truncated to even; a time outside
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58, or a DOS value with a field out of range, is
// ERROR_INVALID_PARAMETER.
Result<DosDateTime> FileTimeToDosDateTime(FileTime ft);
Result<FileTime> DosDateTimeToFileTime(std::uint16_t date, std::uint16_t time);

}  // namespace platform::fs
