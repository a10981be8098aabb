#include "base/time.h"

#include <chrono>
#include <limits>

namespace base {
namespace {

constexpr int64_t kMicrosecondsPerMillisecond = 1000;
constexpr int64_t kMicrosecondsPerSecond = 1000 * kMicrosecondsPerMillisecond;
constexpr int64_t kMicrosecondsPerMinute = 60 * kMicrosecondsPerSecond;
constexpr int64_t kMicrosecondsPerHour = 60 * kMicrosecondsPerMinute;
constexpr int64_t kMicrosecondsPerDay = 24 * kMicrosecondsPerHour;

int64_t SaturatedMul(int64_t a, int64_t b) {
  int64_t result;
  if (!__builtin_mul_overflow(a, b, &result)) return result;
  return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                            : std::numeric_limits<int64_t>::max();
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil); exact for every int year.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                  // [0, 399]
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;          // [0, 146096]
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil.
void CivilFromDays(int64_t z, int64_t* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2);
}

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 1601-01-01 counted from 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// Floor division and the matching non-negative remainder.
int64_t FloorDiv(int64_t a, int64_t b, int64_t* remainder) {
  int64_t q = a / b;
  int64_t r = a % b;
  if (r < 0) {
    r += b;
    --q;
  }
  *remainder = r;
  return q;
}

}  // namespace

int64_t SaturatedAdd(int64_t a, int64_t b) {
  int64_t result;
  if (!__builtin_add_overflow(a, b, &result)) return result;
  return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t SaturatedSub(int64_t a, int64_t b) {
  int64_t result;
  if (!__builtin_sub_overflow(a, b, &result)) return result;
  return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

TimeDelta TimeDelta::FromMilliseconds(int64_t ms) {
  return TimeDelta(SaturatedMul(ms, kMicrosecondsPerMillisecond));
}

TimeDelta TimeDelta::FromSeconds(int64_t s) {
  return TimeDelta(SaturatedMul(s, kMicrosecondsPerSecond));
}

TimeDelta TimeDelta::operator+(TimeDelta other) const {
  return TimeDelta(SaturatedAdd(us_, other.us_));
}

TimeDelta TimeDelta::operator-(TimeDelta other) const {
  return TimeDelta(SaturatedSub(us_, other.us_));
}

Time Time::FromUnixMicroseconds(int64_t us) {
  return Time(SaturatedAdd(us, kUnixEpochOffsetUs));
}

int64_t Time::ToUnixMicroseconds() const { return SaturatedSub(us_, kUnixEpochOffsetUs); }

Time Time::FromFileTime(uint64_t ticks) {
  // UINT64_MAX / 10 is below INT64_MAX, so the quotient always fits.
  return Time(static_cast<int64_t>(ticks / 10));
}

uint64_t Time::ToFileTime() const {
  if (us_ < 0) return 0;
  const uint64_t us = static_cast<uint64_t>(us_);
  if (us > std::numeric_limits<uint64_t>::max() / 10) return std::numeric_limits<uint64_t>::max();
  return us * 10;
}

Time Time::Now() {
  const auto since_unix_epoch = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return FromUnixMicroseconds(since_unix_epoch.count());
}

bool Time::FromUTCExploded(const Exploded& e, Time* out) {
  if (e.month < 1 || e.month > 12 || e.day_of_month < 1 ||
      e.day_of_month > DaysInMonth(e.year, e.month) || e.hour < 0 || e.hour > 23 ||
      e.minute < 0 || e.minute > 59 || e.second < 0 || e.second > 59 || e.millisecond < 0 ||
      e.millisecond > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(e.year, e.month, e.day_of_month) + kDays1601To1970;
  const int64_t time_of_day = e.hour * kMicrosecondsPerHour + e.minute * kMicrosecondsPerMinute +
                              e.second * kMicrosecondsPerSecond +
                              e.millisecond * kMicrosecondsPerMillisecond;
  // For a day before 1601 its start may lie below the range while the time
  // itself does not; counting from the end of the day keeps every
  // intermediate value in range whenever the result is.
  int64_t days_part = days, day_offset = time_of_day;
  if (days < 0) {
    days_part = days + 1;
    day_offset = time_of_day - kMicrosecondsPerDay;
  }
  int64_t us;
  if (__builtin_mul_overflow(days_part, kMicrosecondsPerDay, &us) ||
      __builtin_add_overflow(us, day_offset, &us)) {
    return false;
  }
  *out = Time(us);
  return true;
}

Time::Exploded Time::UTCExplode() const {
  int64_t time_of_day;
  const int64_t days_since_1601 = FloorDiv(us_, kMicrosecondsPerDay, &time_of_day);
  const int64_t days_since_1970 = days_since_1601 - kDays1601To1970;

  Exploded e;
  int64_t year;
  CivilFromDays(days_since_1970, &year, &e.month, &e.day_of_month);
  e.year = static_cast<int>(year);  // |year| < 300000 for any int64 time
  int64_t weekday;
  FloorDiv(days_since_1970 + 4, 7, &weekday);  // 1970-01-01 was a Thursday
  e.day_of_week = static_cast<int>(weekday);
  e.hour = static_cast<int>(time_of_day / kMicrosecondsPerHour);
  e.minute = static_cast<int>(time_of_day / kMicrosecondsPerMinute % 60);
  e.second = static_cast<int>(time_of_day / kMicrosecondsPerSecond % 60);
  e.millisecond = static_cast<int>(time_of_day / kMicrosecondsPerMillisecond % 1000);
  return e;
}

Time Time::operator+(TimeDelta d) const { return Time(SaturatedAdd(us_, d.InMicroseconds())); }

Time Time::operator-(TimeDelta d) const { return Time(SaturatedSub(us_, d.InMicroseconds())); }

TimeDelta Time::operator-(Time other) const {
  return TimeDelta::FromMicroseconds(SaturatedSub(us_, other.us_));
}

}  // namespace base
