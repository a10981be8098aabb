// Base time: a 64-bit count of microseconds since 1601-01-01 00:00 UTC, the
// epoch of the system's file times. Arithmetic saturates at the int64 limits
// instead of wrapping, so a bogus time from outside never turns into a huge
// negative duration.
#pragma once

#include <compare>
#include <cstdint>

namespace base {

class TimeDelta {
 public:
  constexpr TimeDelta() = default;
  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  static TimeDelta FromMilliseconds(int64_t ms);
  static TimeDelta FromSeconds(int64_t s);
  static constexpr TimeDelta Max() { return TimeDelta(INT64_MAX); }
  static constexpr TimeDelta Min() { return TimeDelta(INT64_MIN); }

  constexpr int64_t InMicroseconds() const { return us_; }
  // Whole units, truncated toward zero (-1.5 s is -1 s).
  constexpr int64_t InMilliseconds() const { return us_ / 1000; }
  constexpr int64_t InSeconds() const { return us_ / 1000000; }

  TimeDelta operator+(TimeDelta other) const;
  TimeDelta operator-(TimeDelta other) const;
  constexpr auto operator<=>(const TimeDelta&) const = default;

 private:
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

class Time {
 public:
  // Microseconds between 1601-01-01 and 1970-01-01.
  static constexpr int64_t kUnixEpochOffsetUs = 11644473600LL * 1000000LL;

  struct Exploded {
    int year = 0;         // e.g. 2026
    int month = 0;        // 1..12
    int day_of_week = 0;  // 0 = Sunday
    int day_of_month = 0; // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
  };

  constexpr Time() = default;
  static constexpr Time FromInternalValue(int64_t us_since_1601) { return Time(us_since_1601); }
  static Time FromUnixMicroseconds(int64_t us);
  // 100-ns units since 1601 (a FILETIME value) -> Time, truncating.
  static Time FromFileTime(uint64_t ticks);
  static Time Now();
  // Converts a UTC calendar time (proleptic Gregorian calendar); false when a
  // field is out of range (second 60 included) or the time does not fit.
  // day_of_week is not read.
  static bool FromUTCExploded(const Exploded& exploded, Time* out);

  constexpr int64_t ToInternalValue() const { return us_; }
  int64_t ToUnixMicroseconds() const;
  uint64_t ToFileTime() const;  // 100-ns units, 0 for times before 1601
  constexpr bool is_null() const { return us_ == 0; }
  // Proleptic Gregorian calendar; sub-millisecond digits are dropped.
  Exploded UTCExplode() const;

  Time operator+(TimeDelta d) const;
  Time operator-(TimeDelta d) const;
  TimeDelta operator-(Time other) const;
  constexpr auto operator<=>(const Time&) const = default;

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// Saturating int64 arithmetic used by the time types.
int64_t SaturatedAdd(int64_t a, int64_t b);
int64_t SaturatedSub(int64_t a, int64_t b);

}  // namespace base
