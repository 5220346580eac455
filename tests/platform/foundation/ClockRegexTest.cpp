/*
 * Checks the conversion between millisecond instants and local calendar fields in named time
 * zones, and the regular expression helpers for matching, groups and replacement. The clock's zone
 * and its source of the present time are process-wide: a test sets the zone first, converts, and
 * the fixture clears both afterwards. The regex tests share no state and compare results with
 * literal values.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Regex.h"

namespace foundation {
namespace clockregextest {

// TearDown() runs even when an assertion has ended the test early, so a zone or a fixed time
// cannot leak into the next test. An empty source brings the running clock back.
class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Clock::setTimeZone(std::nullopt);
    Clock::setNowSource({});
  }
};

// 2024-03-05T16:30:15.250Z, a Tuesday in UTC and already Wednesday 00:30 in Shanghai (UTC+8).
constexpr std::int64_t kInstant = 1709656215250;

TEST_F(ClockTest, SameInstantInTwoZones) {
  Clock::setTimeZone("UTC");
  auto utc = Clock::localFields(kInstant);
  // std::tie compares all the fields in one go, so a failure prints the whole date and not a
  // single number.
  EXPECT_EQ(std::tie(utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second, utc.millisecond),
            std::make_tuple(2024, 3, 5, 16, 30, 15, 250));
  // Weekdays count from Sunday as 1, so Tuesday is 3 and Wednesday 4.
  EXPECT_EQ(utc.weekday, 3);  // Tuesday
  EXPECT_EQ(utc.utcOffsetSeconds, 0);

  Clock::setTimeZone("Asia/Shanghai");
  EXPECT_EQ(Clock::timeZoneName(), "Asia/Shanghai");
  auto sh = Clock::localFields(kInstant);
  // 16:30 plus eight hours is 24:30, hence 00:30 on the 6th.
  EXPECT_EQ(std::tie(sh.year, sh.month, sh.day, sh.hour, sh.minute, sh.second),
            std::make_tuple(2024, 3, 6, 0, 30, 15));  // across midnight: the next day
  EXPECT_EQ(sh.weekday, 4);
  EXPECT_EQ(sh.utcOffsetSeconds, 8 * 3600);
  // The way back must be exact to the millisecond, so the 250 ms not compared above are covered
  // here.
  EXPECT_EQ(Clock::msFromLocalFields(sh), kInstant);
  EXPECT_EQ(Clock::utcOffsetSeconds(kInstant), 8 * 3600);
}

TEST_F(ClockTest, FieldsBothWaysAcrossYearsAndDaylightSaving) {
  Clock::setTimeZone("Asia/Shanghai");
  // New Year's Eve 23:59 local is 15:59 UTC; one minute later is a new year.
  Clock::Fields f;
  // Second and millisecond keep their defaults, which have to be zero for the exact instant
  // expected below.
  f.year = 2023, f.month = 12, f.day = 31, f.hour = 23, f.minute = 59;
  std::int64_t eve = Clock::msFromLocalFields(f);
  EXPECT_EQ(eve, 1704038340000);
  auto next = Clock::localFields(eve + 60000);
  EXPECT_EQ(std::tie(next.year, next.month, next.day, next.hour, next.minute), std::make_tuple(2024, 1, 1, 0, 0));
  EXPECT_EQ(next.weekday, 2);  // Monday
  // Out-of-range fields carry over.
  f.minute = 60;
  // 23:60 on 31 December is 00:00 on 1 January.
  EXPECT_EQ(Clock::msFromLocalFields(f), eve + 60000);
  Clock::Fields leap;
  // February 2024 has 29 days, so the 30th becomes 1 March; month 13 below becomes January 2025 in
  // the same way.
  leap.year = 2024, leap.month = 2, leap.day = 30;
  auto l = Clock::localFields(Clock::msFromLocalFields(leap));
  EXPECT_EQ(std::tie(l.month, l.day), std::make_tuple(3, 1));
  leap.month = 13, leap.day = 1;
  EXPECT_EQ(Clock::localFields(Clock::msFromLocalFields(leap)).year, 2025);

  // Before 1970 and at the epoch.
  Clock::setTimeZone("UTC");
  auto epoch = Clock::localFields(0);
  EXPECT_EQ(std::tie(epoch.year, epoch.month, epoch.day, epoch.weekday), std::make_tuple(1970, 1, 1, 5));
  // One millisecond before the epoch must round down to the previous day, with 999 ms; division
  // that truncates towards zero would leave it on 1 January with a negative rest.
  auto before = Clock::localFields(-1);
  EXPECT_EQ(std::tie(before.year, before.month, before.day, before.hour, before.millisecond),
            std::make_tuple(1969, 12, 31, 23, 999));
  EXPECT_EQ(before.weekday, 4);

  // New York: summer and winter offsets, and a wall time skipped by the spring shift.
  Clock::setTimeZone("America/New_York");
  EXPECT_EQ(Clock::localFields(1720000000000).utcOffsetSeconds, -4 * 3600);  // July
  EXPECT_EQ(Clock::localFields(1704067200000).utcOffsetSeconds, -5 * 3600);  // January
  Clock::Fields gap;
  // Clocks jump from 2:00 to 3:00 that night. Read with the winter offset of -5 hours, 2:30 is
  // 07:30 UTC, which the summer offset of -4 shows as 3:30.
  gap.year = 2024, gap.month = 3, gap.day = 10, gap.hour = 2, gap.minute = 30;  // does not exist locally
  auto after = Clock::localFields(Clock::msFromLocalFields(gap));
  EXPECT_EQ(std::tie(after.hour, after.minute), std::make_tuple(3, 30));
}

TEST_F(ClockTest, UnknownZoneFallsBackToUtcAndNowIsReplaceable) {
  EXPECT_TRUE(Clock::isKnownTimeZone("Asia/Shanghai"));
  EXPECT_FALSE(Clock::isKnownTimeZone("Mars/Olympus"));
  // An unknown name is accepted without an error and then acts as UTC; isKnownTimeZone() is the
  // way to find out beforehand.
  Clock::setTimeZone("Mars/Olympus");
  EXPECT_EQ(Clock::localFields(kInstant).utcOffsetSeconds, 0);
  Clock::setTimeZone(std::nullopt);
  EXPECT_FALSE(Clock::timeZoneName().empty());

  Clock::setFixedNow(kInstant);
  EXPECT_EQ(Clock::nowMs(), kInstant);
  EXPECT_DOUBLE_EQ(Clock::nowSeconds(), kInstant / 1000.0);
  Clock::setNowSource({});
  // Strictly greater, because a fixed time still in force would give an equal value.
  EXPECT_GT(Clock::nowMs(), kInstant);
}

// ---- Regex -------------------------------------------------------------------------------------------------------

TEST(Regex, WholeMatchesFromTheAppsValidations) {
  // The plus after {6,12} makes the count possessive; it does not repeat the group. Were it a
  // repeat, the 13 letters of the third case would match as 6 + 7. The phone pattern wants 2 + 1 +
  // 8 = 11 digits, so ten fail.
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"^[A-Za-z0-9]{6,12}+$", "abc123", true},
      {"^[A-Za-z0-9]{6,12}+$", "abc 123", false},
      {"^[A-Za-z0-9]{6,12}+$", "abcdefghijklm", false},
      {"[A-Z0-9a-z._%+-]{1,}+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}", "a.b@school.cn", true},
      {"[A-Z0-9a-z._%+-]{1,}+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}", "x a.b@school.cn", false},  // whole text only
      {"^[A-Za-z0-9一-龥 ]+$", "三年级 2班", true},
      {"^[A-Za-z0-9一-龥 ]+$", "三年级_2班", false},
      {"^17[0-9]\\d{8}$", "17012345678", true},
      {"^17[0-9]\\d{8}$", "1701234567", false},
  };
  for (const auto& c : cases) EXPECT_EQ(regexMatchesWhole(c.pattern, c.text), c.matches) << c.pattern << " " << c.text;
}

TEST(Regex, GroupsReplaceAndErrors) {
  auto re = Regex::make("(\\d+)(x)?年");
  ASSERT_TRUE(re);
  auto m = re->firstMatch("😀 2024年 和 2025年");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text(), "2024年");
  EXPECT_EQ(m->group(1), "2024");
  EXPECT_EQ(m->groups[2], std::nullopt);  // the optional group took no part
  // group() turns a group that took no part into an empty string; only groups tells that apart
  // from a group that matched nothing.
  EXPECT_EQ(m->group(2), "");
  // The emoji's two units and the space put the match at 3; four digits and 年 make its length 5.
  EXPECT_EQ(m->groups[0]->location, 3u);  // UTF-16 units: the emoji counts two
  EXPECT_EQ(m->groups[0]->length, 5u);
  EXPECT_EQ(re->allMatches("😀 2024年 和 2025年").size(), 2u);
  EXPECT_EQ(re->firstMatch("none"), std::nullopt);
  EXPECT_TRUE(re->contains("第3年"));

  EXPECT_EQ(regexReplaceAll("a1b22c333", "\\d+", "#"), "a#b#c#");
  EXPECT_EQ(regexReplaceAll("张三 李四", "(\\S+) (\\S+)", "$2, $1"), "李四, 张三");
  // The flag makes the dot literal; as a metacharacter it would replace all three characters. It
  // leaves the template alone, where the backslash still makes the dollar sign plain text.
  EXPECT_EQ(regexReplaceAll("a.b", ".", "\\$", Regex::IgnoreMetacharacters), "a$b");
  EXPECT_TRUE(regexMatchesWhole("ABC", "abc", Regex::CaseInsensitive));
  // Unescaped, the plus, the parentheses and the brackets would act as operators, and the pattern
  // would not match its own text.
  EXPECT_TRUE(Regex::make(Regex::escapedPattern("a+b(c)[d]"))->matchesWhole("a+b(c)[d]"));

  Error error;
  EXPECT_EQ(Regex::make("(unclosed", Regex::None, &error), std::nullopt);
  EXPECT_EQ(error.domain, Regex::kErrorDomain);
  // The helpers have no way to report a broken pattern: matching answers false, even for the
  // identical text, and replacing returns the input unchanged.
  EXPECT_FALSE(regexMatchesWhole("(", "("));
  EXPECT_EQ(regexReplaceAll("keep", "(", "x"), "keep");
}

}  // namespace clockregextest
}  // namespace foundation
