#include "base/time.h"

#include <gtest/gtest.h>

#include <limits>

namespace base {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

Time::Exploded MakeExploded(int y, int mo, int d, int h, int mi, int s, int ms) {
  Time::Exploded e;
  e.year = y;
  e.month = mo;
  e.day_of_month = d;
  e.hour = h;
  e.minute = mi;
  e.second = s;
  e.millisecond = ms;
  return e;
}

void ExpectSameCalendarTime(const Time::Exploded& a, const Time::Exploded& b) {
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.day_of_month, b.day_of_month);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.millisecond, b.millisecond);
}

struct CalendarCase {
  Time::Exploded exploded;
  int day_of_week;
  int64_t us_since_1601;
};

// Reference values computed independently (proleptic Gregorian calendar).
const CalendarCase kCalendar[] = {
    {MakeExploded(1601, 1, 1, 0, 0, 0, 0), 1, 0},
    {MakeExploded(1600, 12, 31, 23, 59, 59, 999), 0, -1000},
    {MakeExploded(1970, 1, 1, 0, 0, 0, 0), 4, 11644473600000000},
    {MakeExploded(1900, 2, 28, 12, 0, 0, 0), 3, 9440539200000000},
    {MakeExploded(1900, 3, 1, 0, 0, 0, 0), 4, 9440582400000000},  // 1900 is no leap year
    {MakeExploded(2000, 2, 29, 23, 59, 59, 999), 2, 12596342399999000},
    {MakeExploded(2024, 2, 29, 6, 30, 15, 250), 4, 13353661815250000},
    {MakeExploded(2100, 3, 1, 0, 0, 0, 0), 1, 15752016000000000},
    {MakeExploded(2026, 12, 12, 13, 24, 20, 0), 6, 13441555460000000},
    {MakeExploded(9999, 12, 31, 23, 59, 59, 999), 5, 265046774399999000},
    {MakeExploded(1, 1, 1, 0, 0, 0, 0), 1, -50491123200000000},
};

TEST(TimeCalendarTest, ExplodeAndImplodeKnownDates) {
  for (const auto& c : kCalendar) {
    SCOPED_TRACE(c.us_since_1601);
    Time t;
    ASSERT_TRUE(Time::FromUTCExploded(c.exploded, &t));
    EXPECT_EQ(t.ToInternalValue(), c.us_since_1601);
    const Time::Exploded e = Time::FromInternalValue(c.us_since_1601).UTCExplode();
    ExpectSameCalendarTime(e, c.exploded);
    EXPECT_EQ(e.day_of_week, c.day_of_week);
  }
}

TEST(TimeCalendarTest, EveryDayFrom1601To9999RoundTrips) {
  // Walks the calendar day by day with the textbook leap-year rule and checks
  // each day against the conversion both ways, and the weekday cycle.
  auto is_leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = 1601, m = 1, d = 1, weekday = 1;
  int64_t day_index = 0;
  while (y <= 9999) {
    const int64_t noon = day_index * 86400000000LL + 12 * 3600000000LL;
    const Time::Exploded e = Time::FromInternalValue(noon).UTCExplode();
    ASSERT_TRUE(e.year == y && e.month == m && e.day_of_month == d && e.hour == 12)
        << y << "-" << m << "-" << d << " exploded as " << e.year << "-" << e.month << "-"
        << e.day_of_month;
    ASSERT_EQ(e.day_of_week, weekday) << y << "-" << m << "-" << d;
    Time back;
    ASSERT_TRUE(Time::FromUTCExploded(e, &back));
    ASSERT_EQ(back.ToInternalValue(), noon);

    const int month_length = m == 2 && is_leap(y) ? 29 : days_in_month[m - 1];
    if (++d > month_length) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    weekday = (weekday + 1) % 7;
    ++day_index;
  }
}

TEST(TimeCalendarTest, ExplodeFloorsTimesBefore1601) {
  const Time::Exploded e = Time::FromInternalValue(-1).UTCExplode();
  ExpectSameCalendarTime(e, MakeExploded(1600, 12, 31, 23, 59, 59, 999));
  EXPECT_EQ(e.day_of_week, 0);
  // Sub-millisecond digits are dropped, not rounded.
  EXPECT_EQ(Time::FromInternalValue(1999).UTCExplode().millisecond, 1);
}

TEST(TimeCalendarTest, OutOfRangeFieldsAreRejected) {
  const Time::Exploded cases[] = {
      MakeExploded(2023, 0, 1, 0, 0, 0, 0),    MakeExploded(2023, 13, 1, 0, 0, 0, 0),
      MakeExploded(2023, 1, 0, 0, 0, 0, 0),    MakeExploded(2023, 1, 32, 0, 0, 0, 0),
      MakeExploded(2023, 2, 29, 0, 0, 0, 0),   MakeExploded(1900, 2, 29, 0, 0, 0, 0),
      MakeExploded(2000, 2, 30, 0, 0, 0, 0),   MakeExploded(2023, 4, 31, 0, 0, 0, 0),
      MakeExploded(2023, 1, 1, 24, 0, 0, 0),   MakeExploded(2023, 1, 1, -1, 0, 0, 0),
      MakeExploded(2023, 1, 1, 0, 60, 0, 0),   MakeExploded(2023, 1, 1, 0, 0, 60, 0),
      MakeExploded(2023, 1, 1, 0, 0, -1, 0),   MakeExploded(2023, 1, 1, 0, 0, 0, 1000),
      MakeExploded(2023, 1, 1, 0, 0, 0, -1),
      // Beyond what 64-bit microseconds can hold.
      MakeExploded(300000, 1, 1, 0, 0, 0, 0),  MakeExploded(-300000, 1, 1, 0, 0, 0, 0),
      MakeExploded(std::numeric_limits<int>::max(), 12, 31, 23, 59, 59, 999),
      MakeExploded(std::numeric_limits<int>::min(), 1, 1, 0, 0, 0, 0),
  };
  for (const auto& e : cases) {
    Time t = Time::FromInternalValue(42);
    EXPECT_FALSE(Time::FromUTCExploded(e, &t))
        << e.year << "-" << e.month << "-" << e.day_of_month << " " << e.hour << ":" << e.minute
        << ":" << e.second << "." << e.millisecond;
    EXPECT_EQ(t.ToInternalValue(), 42);
  }
  Time t;
  EXPECT_TRUE(Time::FromUTCExploded(MakeExploded(2000, 2, 29, 0, 0, 0, 0), &t));
  EXPECT_TRUE(Time::FromUTCExploded(MakeExploded(2024, 2, 29, 0, 0, 0, 0), &t));
}

TEST(TimeCalendarTest, ExtremeTimesExplodeAndImplode) {
  // The largest time, and the smallest one on a millisecond boundary, convert
  // back at millisecond precision.
  const int64_t extremes[] = {kMax, (kMin / 1000 + 1) * 1000, kMin / 2, kMax / 2};
  for (int64_t us : extremes) {
    SCOPED_TRACE(us);
    const Time::Exploded e = Time::FromInternalValue(us).UTCExplode();
    Time back;
    ASSERT_TRUE(Time::FromUTCExploded(e, &back));
    EXPECT_EQ(back.ToInternalValue(), us - ((us % 1000) + 1000) % 1000);
  }
  EXPECT_GT(Time::FromInternalValue(kMax).UTCExplode().year, 290000);
  EXPECT_LT(Time::FromInternalValue(kMin).UTCExplode().year, -280000);
  // The smallest time's millisecond floor lies below the range.
  Time t;
  EXPECT_FALSE(Time::FromUTCExploded(Time::FromInternalValue(kMin).UTCExplode(), &t));
}

TEST(SaturatedArithmeticTest, Table) {
  struct Case {
    int64_t a, b, sum, difference;
  };
  const Case cases[] = {
      {1, 2, 3, -1},
      {kMax, 1, kMax, kMax - 1},
      {kMax, kMax, kMax, 0},
      {kMin, -1, kMin, kMin + 1},
      {kMin, kMin, kMin, 0},
      {kMax, kMin, -1, kMax},
      {kMin, kMax, -1, kMin},
      {-1, kMin, kMin, kMax},  // -1 - kMin is exactly kMax
      {-2, kMin, kMin, kMax - 1},
      {0, kMin, kMin, kMax},
      {kMin, 1, kMin + 1, kMin},
      {kMax, -1, kMax - 1, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    EXPECT_EQ(SaturatedAdd(c.a, c.b), c.sum);
    EXPECT_EQ(SaturatedSub(c.a, c.b), c.difference);
  }
}

TEST(TimeArithmeticTest, SaturatesAtTheLimits) {
  const Time max = Time::FromInternalValue(kMax);
  const Time min = Time::FromInternalValue(kMin);
  EXPECT_EQ(max + TimeDelta::FromMicroseconds(1), max);
  EXPECT_EQ(min - TimeDelta::FromMicroseconds(1), min);
  EXPECT_EQ(min + TimeDelta::Min(), min);
  EXPECT_EQ(max - TimeDelta::Min(), max);
  EXPECT_EQ(max - min, TimeDelta::Max());
  EXPECT_EQ(min - max, TimeDelta::Min());
  EXPECT_EQ(Time() - max, TimeDelta::FromMicroseconds(-kMax));
  EXPECT_EQ(TimeDelta::Max() + TimeDelta::FromSeconds(1), TimeDelta::Max());
  EXPECT_EQ(TimeDelta::Min() - TimeDelta::FromSeconds(1), TimeDelta::Min());
  EXPECT_EQ(TimeDelta::FromSeconds(kMax), TimeDelta::Max());
  EXPECT_EQ(TimeDelta::FromSeconds(kMin), TimeDelta::Min());
  EXPECT_EQ(TimeDelta::FromMilliseconds(kMax / 1000 + 1), TimeDelta::Max());
  EXPECT_EQ(TimeDelta::FromMilliseconds(-(kMax / 1000) - 2), TimeDelta::Min());
  EXPECT_EQ(TimeDelta::FromMilliseconds(kMax / 1000).InMicroseconds(), kMax / 1000 * 1000);
}

TEST(TimeArithmeticTest, OrdinaryValues) {
  const Time t = Time::FromInternalValue(1000000);
  EXPECT_EQ((t + TimeDelta::FromSeconds(2)).ToInternalValue(), 3000000);
  EXPECT_EQ((t - TimeDelta::FromMilliseconds(1)).ToInternalValue(), 999000);
  EXPECT_EQ((t - Time::FromInternalValue(250)).InMicroseconds(), 999750);
  EXPECT_LT(Time::FromInternalValue(1), t);
  EXPECT_GT(TimeDelta::FromSeconds(1), TimeDelta::FromMilliseconds(999));
  EXPECT_TRUE(Time().is_null());
  EXPECT_FALSE(t.is_null());
}

TEST(TimeDeltaTest, WholeUnitsTruncateTowardZero) {
  struct Case {
    int64_t us, ms, s;
  };
  const Case cases[] = {
      {0, 0, 0},
      {999, 0, 0},
      {-999, 0, 0},
      {1999999, 1999, 1},
      {-1500000, -1500, -1},
      {-1999999, -1999, -1},
      {-2000000, -2000, -2},
      {kMax, kMax / 1000, kMax / 1000000},
      {kMin, kMin / 1000, kMin / 1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.us);
    const TimeDelta d = TimeDelta::FromMicroseconds(c.us);
    EXPECT_EQ(d.InMilliseconds(), c.ms);
    EXPECT_EQ(d.InSeconds(), c.s);
  }
}

TEST(TimeConversionTest, FileTime) {
  constexpr uint64_t kUnixEpochFileTime = 116444736000000000ULL;
  EXPECT_EQ(Time::FromFileTime(kUnixEpochFileTime), Time::FromUnixMicroseconds(0));
  EXPECT_EQ(Time::FromUnixMicroseconds(0).ToFileTime(), kUnixEpochFileTime);
  EXPECT_EQ(Time::FromFileTime(0), Time());
  EXPECT_EQ(Time::FromFileTime(19).ToInternalValue(), 1);  // truncates
  EXPECT_EQ(Time::FromFileTime(UINT64_MAX).ToInternalValue(), static_cast<int64_t>(UINT64_MAX / 10));
  EXPECT_EQ(Time::FromInternalValue(-1).ToFileTime(), 0u);
  EXPECT_EQ(Time::FromInternalValue(kMin).ToFileTime(), 0u);
  EXPECT_EQ(Time::FromInternalValue(kMax).ToFileTime(), UINT64_MAX);
  for (uint64_t ticks : {uint64_t{1}, uint64_t{10}, uint64_t{133000000000000007}, UINT64_MAX}) {
    EXPECT_EQ(Time::FromFileTime(ticks).ToFileTime(), ticks - ticks % 10) << ticks;
  }
}

TEST(TimeConversionTest, UnixMicroseconds) {
  EXPECT_EQ(Time::FromUnixMicroseconds(0).ToInternalValue(), Time::kUnixEpochOffsetUs);
  EXPECT_EQ(Time::FromUnixMicroseconds(-Time::kUnixEpochOffsetUs), Time());
  EXPECT_EQ(Time::FromUnixMicroseconds(123).ToUnixMicroseconds(), 123);
  EXPECT_EQ(Time::FromUnixMicroseconds(kMax).ToInternalValue(), kMax);
  EXPECT_EQ(Time::FromInternalValue(kMin).ToUnixMicroseconds(), kMin);
  const Time::Exploded e = Time::FromUnixMicroseconds(0).UTCExplode();
  ExpectSameCalendarTime(e, MakeExploded(1970, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(e.day_of_week, 4);
}

TEST(TimeConversionTest, NowIsAPlausibleUTCTime) {
  const Time::Exploded e = Time::Now().UTCExplode();
  EXPECT_GE(e.year, 2024);
  EXPECT_LT(e.year, 2200);
}

}  // namespace
}  // namespace base
