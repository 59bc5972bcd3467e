/*
 * Tests the date-time helpers: the 100 ns tick, the minimum value, UtcNow against the system
 * clock, formatting to whole seconds, parsing of one fixed text form, a random format-then-parse
 * round trip, and the strict cutoff of IsOlderThan. Table-driven suites pair a case name with an
 * input and an expected result, and the lambda after each table turns that name into the gtest
 * case suffix. MakeDateTime builds every expected instant from calendar fields, so expectations
 * never depend on ParseDateTime.
 */
#include "domain/date_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

namespace quenmarta {
namespace {

using namespace std::chrono;

// Builds an instant from calendar fields plus sub-second ticks without going through text, so
// parse and format expectations are stated independently of the code under test.
DateTime MakeDateTime(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0,
                      std::int64_t ticks = 0) {
  // Each field is added as its own duration, so (2024, 3, 5, 7, 8, 9, 1'234'567) is midnight of
  // 2024-03-05 plus 25,689 s plus 1,234,567 ticks (0.1234567 s).
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + Ticks{ticks};
}

TEST(DateTimeTest, TicksAreHundredNanoseconds) {
  // One tick is 100 ns, so 10 s is 10,000,000,000 ns / 100 = 100,000,000 ticks, as the next line
  // checks.
  EXPECT_EQ(duration_cast<nanoseconds>(Ticks{1}).count(), 100);
  EXPECT_EQ(Ticks{seconds{10}}.count(), 100'000'000);
}

TEST(DateTimeTest, MinDateTimeIsTheFirstDayOfYearOne) {
  // Formatting and parsing the minimum both ways shows that it lies exactly on midnight of year
  // one, with no fractional ticks.
  EXPECT_EQ(FormatDateTime(kMinDateTime), "0001-01-01 00:00:00");
  EXPECT_EQ(ParseDateTime("0001-01-01 00:00:00"), kMinDateTime);
}

TEST(DateTimeTest, UtcNowFollowsTheSystemClock) {
  // Reading the system clock on both sides brackets UtcNow, and casting to Ticks puts all three
  // values at the same precision before they are compared.
  const auto before = time_point_cast<Ticks>(system_clock::now());
  const DateTime now = UtcNow();
  const auto after = time_point_cast<Ticks>(system_clock::now());
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

struct FormatCase {
  std::string name;
  DateTime time;
  std::string expected;
};

class FormatDateTimeTest : public testing::TestWithParam<FormatCase> {};

INSTANTIATE_TEST_SUITE_P(
    Times, FormatDateTimeTest,
    testing::Values(
        FormatCase{"Epoch", MakeDateTime(1970, 1, 1), "1970-01-01 00:00:00"},
        FormatCase{"Padded", MakeDateTime(2024, 3, 5, 7, 8, 9), "2024-03-05 07:08:09"},
        FormatCase{"FractionDropped", MakeDateTime(2024, 3, 5, 7, 8, 9, 9'999'999),
                   "2024-03-05 07:08:09"},
        FormatCase{"EndOfDay", MakeDateTime(2023, 12, 31, 23, 59, 59), "2023-12-31 23:59:59"},
        FormatCase{"LeapDay", MakeDateTime(2000, 2, 29, 12), "2000-02-29 12:00:00"},
        FormatCase{"BeforeEpoch", MakeDateTime(1969, 12, 31, 23, 59, 59, 1), "1969-12-31 23:59:59"},
        FormatCase{"LastSecond", MakeDateTime(9999, 12, 31, 23, 59, 59, 9'999'999),
                   "9999-12-31 23:59:59"}),
    [](const auto& test_case) { return test_case.param.name; });

// The expected text never shows a fraction. BeforeEpoch lies -9,999,999 ticks from the epoch, and
// its expected 1969-12-31 23:59:59 shows that the fraction is floored, because truncating toward
// zero would give 1970-01-01 00:00:00.
TEST_P(FormatDateTimeTest, WritesWholeSeconds) {
  EXPECT_EQ(FormatDateTime(GetParam().time), GetParam().expected);
}

// An expected value of nullopt means that the text must be rejected.
struct ParseCase {
  std::string name;
  std::string text;
  std::optional<DateTime> expected;
};

class ParseDateTimeTest : public testing::TestWithParam<ParseCase> {};

// The accepted form is a four-digit year with two-digit month and day, then optionally one space
// or T and hh:mm:ss. An optional fraction may follow; it is scaled to ticks (".5" gives 5,000,000)
// and digits past the seventh are dropped. Surrounding whitespace is allowed, while out-of-range
// fields, seconds of 60, zones, trailing text, signs and an embedded NUL are rejected.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDateTimeTest,
    testing::Values(
        ParseCase{"Full", "2024-03-05 07:08:09", MakeDateTime(2024, 3, 5, 7, 8, 9)},
        ParseCase{"DateOnly", "2024-03-05", MakeDateTime(2024, 3, 5)},
        ParseCase{"IsoSeparator", "2024-03-05T07:08:09", MakeDateTime(2024, 3, 5, 7, 8, 9)},
        ParseCase{"Fraction", "2024-03-05 07:08:09.1234567",
                  MakeDateTime(2024, 3, 5, 7, 8, 9, 1'234'567)},
        ParseCase{"ShortFraction", "2024-03-05 07:08:09.5",
                  MakeDateTime(2024, 3, 5, 7, 8, 9, 5'000'000)},
        ParseCase{"LongFractionCut", "2024-03-05 07:08:09.123456789",
                  MakeDateTime(2024, 3, 5, 7, 8, 9, 1'234'567)},
        ParseCase{"WhiteSpaceAround", " \t2024-03-05 07:08:09\r\n",
                  MakeDateTime(2024, 3, 5, 7, 8, 9)},
        ParseCase{"LeapDay", "2024-02-29 00:00:00", MakeDateTime(2024, 2, 29)},
        ParseCase{"Largest", "9999-12-31 23:59:59", MakeDateTime(9999, 12, 31, 23, 59, 59)},
        ParseCase{"Empty", "", std::nullopt}, ParseCase{"YearZero", "0000-01-01", std::nullopt},
        ParseCase{"NotLeapYear", "2023-02-29", std::nullopt},
        ParseCase{"Day31InApril", "2024-04-31", std::nullopt},
        ParseCase{"MonthZero", "2024-00-10", std::nullopt},
        ParseCase{"Month13", "2024-13-10", std::nullopt},
        ParseCase{"Hour24", "2024-01-01 24:00:00", std::nullopt},
        ParseCase{"Minute60", "2024-01-01 10:60:00", std::nullopt},
        ParseCase{"LeapSecond", "2024-01-01 10:00:60", std::nullopt},
        ParseCase{"NoSeconds", "2024-01-01 10:00", std::nullopt},
        ParseCase{"OneDigitMonth", "2024-1-01", std::nullopt},
        ParseCase{"SlashDate", "2024/01/01", std::nullopt},
        ParseCase{"LocaleDate", "05.03.2024 07:08:09", std::nullopt},
        ParseCase{"TrailingText", "2024-01-01 10:00:00 UTC", std::nullopt},
        ParseCase{"ZoneDesignator", "2024-01-01T10:00:00Z", std::nullopt},
        ParseCase{"EmptyFraction", "2024-01-01 10:00:00.", std::nullopt},
        ParseCase{"TwoSpaces", "2024-01-01  10:00:00", std::nullopt},
        ParseCase{"SignedYear", "-2024-01-01", std::nullopt},
        ParseCase{"Binary", std::string("2024-01-01\0", 11), std::nullopt}),
    [](const auto& test_case) { return test_case.param.name; });

// Two nullopts compare equal, and a value matches only the identical instant.
TEST_P(ParseDateTimeTest, ReadsTheInvariantForm) {
  EXPECT_EQ(ParseDateTime(GetParam().text), GetParam().expected);
}

TEST(DateTimeTest, FormatAndParseRoundTripToTheSecond) {
  // The fixed seed draws the same instants on every run, so a failure can be reproduced.
  std::mt19937_64 random(17);
  // Any instant from year 1 to year 9999.
  const auto first = kMinDateTime.time_since_epoch().count();
  // The upper bound is the last tick of 9999-12-31, and uniform_int_distribution includes both
  // ends.
  const auto last = MakeDateTime(9999, 12, 31, 23, 59, 59, 9'999'999).time_since_epoch().count();
  std::uniform_int_distribution<std::int64_t> ticks(first, last);
  for (int i = 0; i < 2000; ++i) {
    const DateTime time{Ticks{ticks(random)}};
    const std::string text = FormatDateTime(time);
    // Formatting drops the fraction, so the parse should give the time floored to whole seconds.
    // Floor rather than truncation matters for pre-1970 draws with negative tick counts. The
    // streamed text names the failing value, and ASSERT stops at the first mismatch.
    ASSERT_EQ(ParseDateTime(text), floor<seconds>(time)) << text;
  }
}

struct OlderThanCase {
  std::string name;
  Ticks age;  // how long before `now` the time lies
  // The threshold passed to IsOlderThan.
  Ticks span;
  bool expected;
};

class IsOlderThanTest : public testing::TestWithParam<OlderThanCase> {};

// The comparison is strict: an age equal to the span is not older, but one tick more is. A
// negative age puts the time in the future, and with a zero span any past tick counts as older.
INSTANTIATE_TEST_SUITE_P(
    Ages, IsOlderThanTest,
    testing::Values(OlderThanCase{"ExactlyTheSpan", seconds{10}, seconds{10}, false},
                    OlderThanCase{"OneTickMore", seconds{10} + Ticks{1}, seconds{10}, true},
                    OlderThanCase{"OneTickLess", seconds{10} - Ticks{1}, seconds{10}, false},
                    OlderThanCase{"Recent", seconds{2}, seconds{10}, false},
                    OlderThanCase{"Old", seconds{11}, seconds{10}, true},
                    OlderThanCase{"InTheFuture", -seconds{5}, seconds{10}, false},
                    OlderThanCase{"ZeroSpanNow", Ticks{0}, Ticks{0}, false},
                    OlderThanCase{"ZeroSpanPast", Ticks{1}, Ticks{0}, true}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(IsOlderThanTest, ComparesWithNowMinusTheSpan) {
  const auto& param = GetParam();
  // A fixed now keeps these cases independent of the real clock.
  const DateTime now = MakeDateTime(2024, 6, 1, 12);
  // For OneTickMore the time is now - 10 s - 1 tick, which lies before the cutoff now - 10 s, so
  // the result is true.
  EXPECT_EQ(DateTimeExtensions::IsOlderThan(now - param.age, param.span, now), param.expected);
}

TEST(DateTimeTest, IsOlderThanUsesTheCurrentTimeByDefault) {
  // The one-second margins on either side of the 10 s span absorb any clock movement between
  // UtcNow calls.
  EXPECT_TRUE(DateTimeExtensions::IsOlderThan(UtcNow() - seconds{11}, seconds{10}));
  EXPECT_FALSE(DateTimeExtensions::IsOlderThan(UtcNow() - seconds{2}, seconds{10}));
  // The earliest representable instant lies before any cutoff taken from the present.
  EXPECT_TRUE(DateTimeExtensions::IsOlderThan(kMinDateTime, seconds{10}));
}

}  // namespace
}  // namespace quenmarta
