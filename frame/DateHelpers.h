#pragma once
// Calendar fields, date arithmetic and the Chinese date and time texts of cards, lists and notices. A moment is
// seconds since 1970 (a double); calendar fields come from one shared Gregorian calendar in the local time zone
// of foundation::Clock. Patterns follow the Unicode date-pattern letters; texts are Chinese (the app's locale).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Calendar unit values, as the platform calendar numbers them.
enum CalendarUnit : std::uint64_t {
  kEra = 2,
  kYear = 4,
  kMonth = 8,
  kDay = 16,
  kHour = 32,
  kMinute = 64,
  kSecond = 128,
  kWeekday = 512,
  kWeekdayOrdinal = 1024,
  kQuarter = 2048,
  kWeekOfMonth = 4096,
  kWeekOfYear = 8192,
  kYearForWeekOfYear = 16384,
};

// A set of calendar fields; a field that is not set holds kUndefined.
struct DateComponents {
  static constexpr std::int64_t kUndefined = std::numeric_limits<std::int64_t>::max();
  // The 13 units in their order.
  static const std::vector<std::pair<CalendarUnit, const char*>>& units();

  std::int64_t valueForUnit(std::uint64_t unit) const;
  void setValueForUnit(std::uint64_t unit, std::int64_t value);
  // By key: "era", "year", "month", "day", "hour", "minute", "second", "weekday", "weekdayOrdinal", "quarter",
  // "weekOfMonth", "weekOfYear", "yearForWeekOfYear".
  std::int64_t valueForKey(const std::string& key) const;
  void setValueForKey(const std::string& key, std::int64_t value);

  // Negates the field unless it is undefined or equals the negated marker.
  void invertValueForCalendarUnit(std::uint64_t unit);
  // Both defined: their sum (unless it equals the marker); only the other's: the other's; else unchanged.
  void addComponents(const DateComponents& other, std::uint64_t unit);
  // All 13 fields inverted (a span forward becomes a span back).
  DateComponents& before();
  // The other's 13 fields added.
  DateComponents& and_(const DateComponents& other);

  friend bool operator==(const DateComponents&, const DateComponents&) = default;

  std::int64_t era = kUndefined, year = kUndefined, month = kUndefined, day = kUndefined, hour = kUndefined,
               minute = kUndefined, second = kUndefined, weekday = kUndefined, weekdayOrdinal = kUndefined,
               quarter = kUndefined, weekOfMonth = kUndefined, weekOfYear = kUndefined,
               yearForWeekOfYear = kUndefined;

 private:
  std::int64_t* field(std::uint64_t unit);
};

// The shared calendar and the date operations over it.
namespace DateExtension {

struct Calendar {
  int firstWeekday = 1;  // 1 = Sunday
  int minimumDaysInFirstWeek = 1;
};
Calendar calendar();
// Replaces the shared calendar's week rules (tests, other regions).
void setCalendar(const Calendar& calendar);
// All 13 unit values or-ed.
std::uint64_t calendarUnits();

DateComponents dateComponents(double date);
std::int64_t dateComponentForCalendarUnit(double date, std::uint64_t unit);
std::int64_t era(double date);
std::int64_t year(double date);
std::int64_t month(double date);
std::int64_t day(double date);
std::int64_t hour(double date);
std::int64_t minute(double date);
std::int64_t second(double date);
std::int64_t weekday(double date);
std::int64_t weekdayOrdinal(double date);
std::int64_t quarter(double date);
std::int64_t weekOfMonth(double date);
std::int64_t weekOfYear(double date);
std::int64_t yearForWeekOfYear(double date);

// The date moved by the components: years, quarters and months on the calendar (the day kept within the month),
// then weeks and days on the local calendar, then hours, minutes and seconds as elapsed time.
double get(double date, const DateComponents& components);
// The components (of the units asked for) from `other` to `date` / from `date` to `other`.
DateComponents lapseFromDate(double date, std::uint64_t units, double other);
DateComponents lapseToDate(double date, std::uint64_t units, double other);

// The date written with a pattern in the local time zone.
std::string localDateTimeWithFormatString(double date, const std::string& pattern);
// "yyyy-MM-dd'T'HH:mm:ssZ" in local time with its offset.
std::string utcDateTime(double date);

// Counts as components of one unit.
DateComponents dateComponentsForCalendarUnit(std::int64_t count, std::uint64_t unit);
DateComponents eras(std::int64_t n);
DateComponents years(std::int64_t n);
DateComponents months(std::int64_t n);
DateComponents days(std::int64_t n);
DateComponents hours(std::int64_t n);
DateComponents minutes(std::int64_t n);
DateComponents seconds(std::int64_t n);
DateComponents weekdays(std::int64_t n);
DateComponents weekdaysOrdinal(std::int64_t n);
DateComponents quarters(std::int64_t n);
DateComponents weeksOfMonth(std::int64_t n);
DateComponents weeksOfYear(std::int64_t n);
DateComponents yearsForWeekOfYear(std::int64_t n);
// The first moment, in local time, of the month of `date`.
double yearMonth(double date);

}  // namespace DateExtension

// Relative and absolute date and time texts of a moment (seconds since 1970).
namespace KLTTimeDisplay {

// "yyyy年MM月dd日" in another year; "MM月dd日" two or more weeks apart; "上周E" one week apart; in the same week
// "本周E", "前天", "昨天" or "今天" by the distance in calendar days (a Sunday counts with the week before it).
std::string displayDate(double seconds);
// "凌晨 HH:mm" (0–5 h), "上午 HH:mm" (6–11), "下午 HH:mm" (12–17), "晚上 HH:mm" (18–23).
std::string displayTime(double seconds);
std::string displayTimeOrDate(double seconds);
// "MM月dd日" in the current year, else "yyyy年MM月dd日".
std::string displayAbsoluteDate(double seconds);
// displayDate, but on the same day by the time passed: "今天" (13 hours or more), "N小时前" (whole hours), "N分钟前"
// (whole minutes) or "刚刚" (under a minute, or a moment still to come).
std::string displayNoticeTime(double seconds);
std::string displayYearMonth(double seconds);  // "yyyy年MM月"
std::string displayMonth(double seconds);      // "M月"

}  // namespace KLTTimeDisplay

// Elapsed time in words over configured ranges of minutes.
class DistanceOfTimeFormatter {
 public:
  enum Unit { Minute = 0, Hour = 1, Day = 2, Week = 3, Month = 4, Year = 5 };
  // Minutes in a unit (0 for an unknown index).
  static std::int64_t minutesInUnit(std::int64_t unit);

  // Adds the range [from, to] in units of `unit`, written "%@%d%@" (or "%@%@" without the number). A range with
  // the same bounds replaces the earlier one.
  void addRange(std::uint64_t from, std::uint64_t to, std::int64_t unit, const std::string& prefix,
                const std::string& suffix, bool displayNumber);
  // The text of the last added range that holds the elapsed minutes (moments in the future count 0), filled with
  // the elapsed count of that range's unit; none when no range holds it.
  std::optional<std::string> distanceOfTimeInWords(double seconds) const;

  struct Range {
    std::string key;  // "{from, to}" in minutes
    std::uint64_t from = 0, to = 0;
    std::int64_t unit = 0;
    std::string format;
  };
  const std::vector<Range>& ranges() const { return ranges_; }

 private:
  std::vector<Range> ranges_;
};
