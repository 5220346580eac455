// Date texts against fixed "now" moments in several time zones, calendar fields and arithmetic.
#include <gtest/gtest.h>

#include "frame/DateHelpers.h"
#include "platform/foundation/Clock.h"

namespace datehelperstest {

using foundation::Clock;

// Seconds since 1970 of a local wall time in the current zone.
double local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  // The fields are read in the zone set on Clock at the moment of the call, so a test has to set
  // its zone before it calls this.
  Clock::Fields f;
  f.year = y;
  f.month = mo;
  f.day = d;
  f.hour = h;
  f.minute = mi;
  f.second = s;
  return static_cast<double>(Clock::msFromLocalFields(f)) / 1000.0;
}

// Zone, time source and calendar are shared by the whole process. Each test starts in Shanghai
// time, and TearDown undoes all three so that a fixed time or foreign zone can't leak into other
// tests.
class DateHelpersTest : public testing::Test {
 protected:
  void SetUp() override { Clock::setTimeZone(std::string("Asia/Shanghai")); }
  void TearDown() override {
    Clock::setNowSource(nullptr);
    Clock::setTimeZone(std::nullopt);
    DateExtension::setCalendar({});
  }
  // Clock counts whole milliseconds, so the seconds are multiplied before the fraction is cut off.
  static void setNow(double seconds) { Clock::setFixedNow(static_cast<std::int64_t>(seconds * 1000)); }
};

// Both moments are wall times in the row's zone, not instants, so the same figures mean different
// instants in different zones.
struct TextCase {
  const char* name;
  const char* zone;
  int now[5];     // y mo d h mi
  int moment[5];  // y mo d h mi
  std::string (*op)(double);
  const char* expected;
};

// Notices first ask for the calendar day: 23:59 seen at 00:01 is yesterday, though only two
// minutes have passed. Within the day they count whole units of elapsed time, rounded down: 90
// minutes is one hour, and 12 hours 58 minutes is still 12. From 13 hours on the text is just
// today.
TEST_F(DateHelpersTest, RelativeTextsOnATableOfMomentsAndZones) {
  using namespace KLTTimeDisplay;
  // For displayDate a change of year comes before nearness: 31 December seen on 1 January gets its
  // full date, not yesterday. Weeks run from Monday to Sunday, so on Sunday 8 March the Monday
  // before, 2 March, is still this week, while Thursday 5 March seen on Wednesday the 11th is last
  // week. Two weeks back, only month and day are shown.
  const TextCase cases[] = {
      // 2026-03-04 is a Wednesday; 2026-03-01 a Sunday; 2026-04-01 a Wednesday.
      {"same day", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 3, 4, 8, 30}, displayDate, "今天"},
      {"same day, notice", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 3, 4, 8, 30}, displayNoticeTime, "1小时前"},
      {"same day, time", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 3, 4, 8, 30}, displayTimeOrDate, "上午 08:30"},
      {"two minutes over midnight", "Asia/Shanghai", {2026, 3, 4, 0, 1}, {2026, 3, 3, 23, 59}, displayNoticeTime, "昨天"},
      {"Sunday with the Monday before", "Asia/Shanghai", {2026, 3, 8, 12, 0}, {2026, 3, 2, 9, 0}, displayDate, "本周周一"},
      {"last year", "Asia/Shanghai", {2026, 1, 1, 9, 0}, {2025, 12, 31, 20, 0}, displayDate, "2025年12月31日"},
      // Notices count the time passed, not the distance of the hour and minute fields.
      {"hour fields one apart", "Asia/Shanghai", {2026, 3, 4, 11, 1}, {2026, 3, 4, 10, 59}, displayNoticeTime, "2分钟前"},
      {"minute fields apart the other way", "Asia/Shanghai", {2026, 3, 4, 11, 5}, {2026, 3, 4, 9, 55}, displayNoticeTime, "1小时前"},
      {"just under thirteen hours", "Asia/Shanghai", {2026, 3, 4, 22, 58}, {2026, 3, 4, 10, 0}, displayNoticeTime, "12小时前"},
      {"a moment still to come", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 3, 4, 10, 5}, displayNoticeTime, "刚刚"},
      {"yesterday across a month", "Asia/Shanghai", {2026, 4, 1, 9, 0}, {2026, 3, 31, 20, 0}, displayDate, "昨天"},
      {"yesterday across a month, notice", "Asia/Shanghai", {2026, 4, 1, 9, 0}, {2026, 3, 31, 20, 0}, displayNoticeTime, "昨天"},
      {"two days across a month", "Asia/Shanghai", {2026, 4, 1, 9, 0}, {2026, 3, 30, 8, 0}, displayDate, "前天"},
      {"last week", "Asia/Shanghai", {2026, 3, 11, 9, 0}, {2026, 3, 5, 9, 0}, displayDate, "上周周四"},
      {"two weeks", "Asia/Shanghai", {2026, 3, 18, 9, 0}, {2026, 3, 4, 9, 0}, displayDate, "03月04日"},
      {"minutes", "Asia/Shanghai", {2026, 3, 4, 10, 30}, {2026, 3, 4, 10, 5}, displayNoticeTime, "25分钟前"},
      {"same minute", "Asia/Shanghai", {2026, 3, 4, 10, 30}, {2026, 3, 4, 10, 30}, displayNoticeTime, "刚刚"},
      {"thirteen hours", "Asia/Shanghai", {2026, 3, 4, 22, 0}, {2026, 3, 4, 9, 0}, displayNoticeTime, "今天"},
      {"tomorrow", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 3, 5, 10, 0}, displayDate, "昨天"},
      {"not today: the date", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 3, 2, 10, 0}, displayTimeOrDate, "前天"},
      {"absolute, this year", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 1, 9, 10, 0}, displayAbsoluteDate, "01月09日"},
      {"absolute, other year", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2025, 1, 9, 10, 0}, displayAbsoluteDate, "2025年01月09日"},
      {"year and month", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 3, 9, 10, 0}, displayYearMonth, "2026年03月"},
      {"month", "Asia/Shanghai", {2026, 3, 4, 10, 0}, {2026, 3, 9, 10, 0}, displayMonth, "3月"},
      {"early morning", "America/New_York", {2026, 3, 4, 10, 0}, {2026, 3, 1, 5, 59}, displayTime, "凌晨 05:59"},
      {"morning", "America/New_York", {2026, 3, 4, 10, 0}, {2026, 3, 1, 6, 0}, displayTime, "上午 06:00"},
      {"afternoon", "Europe/Berlin", {2026, 3, 4, 10, 0}, {2026, 3, 1, 12, 0}, displayTime, "下午 12:00"},
      {"evening", "Europe/Berlin", {2026, 3, 4, 10, 0}, {2026, 3, 1, 18, 0}, displayTime, "晚上 18:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The zone has to be in place before the next two lines, because local() turns wall times into
    // instants by it.
    Clock::setTimeZone(std::string(c.zone));
    setNow(local(c.now[0], c.now[1], c.now[2], c.now[3], c.now[4]));
    EXPECT_EQ(c.op(local(c.moment[0], c.moment[1], c.moment[2], c.moment[3], c.moment[4])), c.expected);
  }
}

// The word in front of the time follows the local hour, changing at 6, 12 and 18. One instant can
// therefore be early morning in one zone and late morning in another, even on different days.
TEST_F(DateHelpersTest, TheSameInstantReadsByTheLocalZone) {
  const double instant = 1772555400;  // 2026-03-03T16:30:00Z
  setNow(instant);
  Clock::setTimeZone(std::string("Asia/Shanghai"));
  EXPECT_EQ(KLTTimeDisplay::displayTime(instant), "凌晨 00:30");
  EXPECT_EQ(DateExtension::utcDateTime(instant), "2026-03-04T00:30:00+0800");
  // Only the zone changes while the instant stays. Shanghai is 8 hours ahead of 16:30 UTC, which
  // gives 00:30 on the 4th. New York, still on winter time on 3 March, is 5 hours behind, which
  // gives 11:30 on the 3rd.
  Clock::setTimeZone(std::string("America/New_York"));
  EXPECT_EQ(KLTTimeDisplay::displayTime(instant), "上午 11:30");
  EXPECT_EQ(DateExtension::utcDateTime(instant), "2026-03-03T11:30:00-0500");
}

TEST_F(DateHelpersTest, CalendarFieldsIncludingWeeksAtTheYearsEnd) {
  // Weekdays count from Sunday as 1, so Wednesday is 4. The ordinal is 1 because the 4th is the
  // month's first Wednesday.
  const auto c = DateExtension::dateComponents(local(2026, 3, 4, 10, 20, 30));
  EXPECT_EQ(c.era, 1);
  EXPECT_EQ(c.year, 2026);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.day, 4);
  EXPECT_EQ(c.hour, 10);
  EXPECT_EQ(c.minute, 20);
  EXPECT_EQ(c.second, 30);
  EXPECT_EQ(c.weekday, 4);
  EXPECT_EQ(c.weekdayOrdinal, 1);
  EXPECT_EQ(c.quarter, 1);
  EXPECT_EQ(c.weekOfMonth, 1);
  EXPECT_EQ(c.weekOfYear, 10);
  EXPECT_EQ(c.yearForWeekOfYear, 2026);
  EXPECT_EQ(DateExtension::dateComponentForCalendarUnit(local(2026, 3, 4), kWeekOfYear), 10);
  // 31 December 2025, a Wednesday, lies in the first week of 2026.
  EXPECT_EQ(DateExtension::weekOfYear(local(2025, 12, 31)), 1);
  // The week of Wednesday 31 December 2025 also holds 1 January, so the year that its week number
  // belongs to is 2026 although the date's own year is 2025.
  EXPECT_EQ(DateExtension::yearForWeekOfYear(local(2025, 12, 31)), 2026);
  // Each unit is a single bit, so adding the values equals combining the flags. 256 is not among
  // them.
  EXPECT_EQ(DateExtension::calendarUnits(), 2u + 4 + 8 + 16 + 32 + 64 + 128 + 512 + 1024 + 2048 + 4096 + 8192 + 16384);
  // Quoted text in the pattern is copied literally. Single letters add no leading zero, so 15:05
  // reads 3:05 and March reads 3.
  EXPECT_EQ(DateExtension::localDateTimeWithFormatString(local(2026, 3, 4, 15, 5), "EEEE h:mm a 'at' yy/M/d"),
            "星期三 3:05 下午 at 26/3/4");
}

// Comparing these doubles exactly is fine, as they hold whole seconds.
TEST_F(DateHelpersTest, MovingDatesAndMeasuringLapses) {
  using namespace DateExtension;
  EXPECT_EQ(get(local(2026, 1, 31, 9), months(1)), local(2026, 2, 28, 9));  // kept within the month
  EXPECT_EQ(get(local(2026, 3, 4, 9), days(3).and_(hours(2))), local(2026, 3, 7, 11));
  // before() turns the sign of the step, so three days from the 4th lead back to the 1st.
  EXPECT_EQ(get(local(2026, 3, 4, 9), days(3).before()), local(2026, 3, 1, 9));
  // yearMonth drops day and time: the result is midnight on the first of the month.
  EXPECT_EQ(yearMonth(local(2026, 3, 4, 9, 30)), local(2026, 3, 1));

  // The lapse runs from the last argument to the first, largest unit first. One month after 31
  // January is 28 February, the last day there is, four days more reach 4 March, and 10 hours
  // remain. The year wasn't asked for, so it keeps the undefined marker instead of 0.
  const auto lapse = lapseFromDate(local(2026, 3, 4, 10), kMonth | kDay | kHour, local(2026, 1, 31));
  EXPECT_EQ(lapse.month, 1);
  EXPECT_EQ(lapse.day, 4);
  EXPECT_EQ(lapse.hour, 10);
  EXPECT_EQ(lapse.year, DateComponents::kUndefined);
  const auto back = lapseToDate(local(2026, 3, 4), kDay, local(2026, 3, 1));
  // lapseToDate measures the other way round, from the first date to the last, so an earlier
  // target gives a negative count.
  EXPECT_EQ(back.day, -3);
}

// An unset field holds the marker kUndefined instead of 0, so no arithmetic may change the marker
// or produce it by accident.
TEST_F(DateHelpersTest, ComponentArithmeticKeepsUndefinedFields) {
  DateComponents c = DateExtension::days(3);
  c.invertValueForCalendarUnit(kDay);
  EXPECT_EQ(c.day, -3);
  c.invertValueForCalendarUnit(kHour);  // unset stays unset
  EXPECT_EQ(c.hour, DateComponents::kUndefined);
  // Inverting this value would yield the marker itself and make a set field look unset, so it is
  // left as it was.
  c.hour = -DateComponents::kUndefined;
  c.invertValueForCalendarUnit(kHour);
  EXPECT_EQ(c.hour, -DateComponents::kUndefined);

  DateComponents a = DateExtension::days(2), b = DateExtension::days(5);
  b.month = 1;
  // and_ changes a itself. Fields set on both sides are added, 2 + 5 = 7; a field set on one side
  // only is taken over, and one set on neither stays undefined.
  a.and_(b);
  EXPECT_EQ(a.day, 7);
  EXPECT_EQ(a.month, 1);
  EXPECT_EQ(a.year, DateComponents::kUndefined);
  DateComponents big = DateExtension::days(DateComponents::kUndefined - 1);
  big.addComponents(DateExtension::days(1), kDay);  // the sum would be the marker: unchanged
  EXPECT_EQ(big.day, DateComponents::kUndefined - 1);
  EXPECT_EQ(DateExtension::hours(4).valueForKey("hour"), 4);
}

TEST_F(DateHelpersTest, DistanceInWordsOverConfiguredRanges) {
  // Each range gives its first and last count, the unit, a text before, a text after, and whether
  // the number is shown. The first range shows only its text.
  DistanceOfTimeFormatter f;
  f.addRange(0, 0, DistanceOfTimeFormatter::Minute, "刚刚", "", false);
  f.addRange(1, 59, DistanceOfTimeFormatter::Minute, "", "分钟前", true);
  f.addRange(1, 23, DistanceOfTimeFormatter::Hour, "", "小时前", true);
  // Ranges are kept in minutes whatever their unit: 1 hour becomes 60 and 23 hours become 1380.
  EXPECT_EQ(f.ranges()[2].key, "{60, 1380}");
  const double now = local(2026, 3, 4, 12);
  setNow(now);
  // The elapsed minutes choose the range, and the count is then given in that range's unit. 20
  // seconds count as 0 minutes and 90 minutes fall between 60 and 1380. Unlike the notice texts
  // above, hours are rounded here, so 1.5 becomes 2.
  EXPECT_EQ(f.distanceOfTimeInWords(now - 20), "刚刚");
  EXPECT_EQ(f.distanceOfTimeInWords(now + 3600), "刚刚");  // the future counts 0 minutes
  EXPECT_EQ(f.distanceOfTimeInWords(now - 30 * 60), "30分钟前");
  EXPECT_EQ(f.distanceOfTimeInWords(now - 90 * 60), "2小时前");  // 1.5 hours rounds away from zero
  // Three days are 4320 minutes, beyond the last range, so there is no text at all and a caller
  // needs its own fallback.
  EXPECT_FALSE(f.distanceOfTimeInWords(now - 3 * 86400));
  // A number that stands for no unit counts as 0 minutes.
  EXPECT_EQ(DistanceOfTimeFormatter::minutesInUnit(9), 0);
}

}  // namespace datehelperstest
