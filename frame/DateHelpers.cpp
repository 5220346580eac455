/*
 * Turns moments in seconds into local calendar fields, moves them by calendar spans, measures
 * spans between them and writes them as Chinese text. Reading goes through allFields, which splits
 * a moment with Clock and derives quarter and week numbers under the shared week rules; formatDate
 * then expands a pattern from that result. The display functions choose a pattern or fixed phrase
 * by comparing a moment's fields with the present ones. DateComponents carries both field values
 * and spans, with a marker for unset fields. The week rules are the one piece of shared mutable
 * state, guarded by a mutex.
 */
#include "frame/DateHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"

namespace {

using foundation::Clock;

// A function-local static is built on first use, so it is ready even when called during the static
// initialisation of another source file.
std::mutex& calendarMutex() {
  static std::mutex m;
  return m;
}
// Returns a bare reference, so callers must hold calendarMutex for as long as they use it.
DateExtension::Calendar& sharedCalendar() {
  static DateExtension::Calendar c;
  return c;
}

// Rounds down rather than toward zero, so moments before 1970 fall in the right millisecond:
// -0.0005 s becomes -1, not 0. get relies on the same rounding when it adds the sub-millisecond
// rest back.
std::int64_t toMs(double seconds) { return static_cast<std::int64_t>(std::floor(seconds * 1000.0)); }

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, as it indexes the table unchecked.
int daysInMonth(std::int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}
// Adds the lengths of the months before m to the day: 1 March 2024 is 31 + 29 + 1 = 61.
int dayOfYear(std::int64_t y, int m, int d) {
  int n = d;
  for (int i = 1; i < m; ++i) n += daysInMonth(y, i);
  return n;
}
// Days since 1970-01-01 of a civil date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last, where it shifts no other month.
  y -= m <= 2;
  // Floor division into 400-year blocks; the -399 keeps negative years rounding down, so yoe stays
  // within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are renumbered March = 0 to February = 11. The -3 wraps in unsigned arithmetic and
  // still gives m - 3. For 1 April: (153 * 1 + 2) / 5 + 1 - 1 = 31, the length of March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 lies between 1 March of year 0 and the epoch. For
  // 1970-01-01: 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The week number of `desiredDay` within a period whose day `dayOfPeriod` falls on `dayOfWeek`.
int weekNumber(int desiredDay, int dayOfPeriod, int dayOfWeek, const DateExtension::Calendar& cal) {
  // The column, 0 to 6, of the period's first day within its week. For a Monday (2) that is day 1,
  // with weeks starting on Sunday: (2 - 1 - 1 + 1) % 7 = 1.
  int periodStart = (dayOfWeek - cal.firstWeekday - dayOfPeriod + 1) % 7;
  // In C++ the remainder keeps the sign of the dividend, so a late day of the period gives a
  // negative value: a Sunday on the 31st yields -30 % 7 = -2, corrected to 5.
  if (periodStart < 0) periodStart += 7;
  int week = (desiredDay + periodStart - 1) / 7;
  // The first, possibly partial week has 7 - periodStart days. It counts as week 1 if that reaches
  // the minimum; otherwise its days get week 0.
  if (7 - periodStart >= cal.minimumDaysInFirstWeek) ++week;
  return week;
}

// One moment's raw clock fields with the values derived from them. The day of the year sits apart
// because DateComponents has no field for it.
struct AllFields {
  Clock::Fields f;
  int dayOfYear = 1;
  DateComponents c;
};

AllFields allFields(double date) {
  AllFields a;
  a.f = Clock::localFields(toMs(date));
  // A copy taken once, so the week calculations below share one set of rules even if setCalendar
  // runs meanwhile.
  const auto cal = DateExtension::calendar();
  const auto& f = a.f;
  a.dayOfYear = dayOfYear(f.year, f.month, f.day);
  DateComponents& c = a.c;
  c.era = f.year > 0 ? 1 : 0;
  c.year = f.year;
  c.month = f.month;
  c.day = f.day;
  c.hour = f.hour;
  c.minute = f.minute;
  c.second = f.second;
  c.weekday = f.weekday;
  // Which occurrence of its weekday this is in the month: days 1 to 7 give 1, day 29 gives 5.
  c.weekdayOrdinal = (f.day - 1) / 7 + 1;
  c.quarter = (f.month - 1) / 3 + 1;
  c.weekOfMonth = weekNumber(f.day, f.day, f.weekday, cal);
  // Week of year, with the days at the ends of the year that belong to the neighbouring year's weeks.
  int woy = weekNumber(a.dayOfYear, a.dayOfYear, f.weekday, cal);
  std::int64_t yfwoy = f.year;
  // Week 0 means the opening days are too few to form week 1, so they belong to the last week of
  // the year before.
  if (woy == 0) {
    // Numbers the day as if the previous year went on. With Monday weeks and a minimum of 4,
    // Sunday 1 January 2023 becomes day 366 of 2022, which gives week 52.
    const int prevDoy = a.dayOfYear + (isLeap(f.year - 1) ? 366 : 365);
    woy = weekNumber(prevDoy, prevDoy, f.weekday, cal);
    yfwoy = f.year - 1;
  } else {
    const int lastDoy = isLeap(f.year) ? 366 : 365;
    int relDow = (f.weekday - cal.firstWeekday) % 7;
    if (relDow < 0) relDow += 7;
    // True when the next week would start after 31 December, so the current week is the one that
    // holds the year's end.
    if (a.dayOfYear + 7 - relDow > lastDoy) {
      int lastRelDow = (relDow + lastDoy - a.dayOfYear) % 7;
      if (lastRelDow < 0) lastRelDow += 7;
      // 6 - lastRelDow days of that week lie in the new year. With the default rules, Tuesday 31
      // December 2024 has column 2, leaving 4 days, so it is week 1 of 2025. A year ending on the
      // last day of a week leaves 0 and keeps its number.
      if (6 - lastRelDow >= cal.minimumDaysInFirstWeek) {
        woy = 1;
        yfwoy = f.year + 1;
      }
    }
  }
  c.weekOfYear = woy;
  c.yearForWeekOfYear = yfwoy;
  return a;
}

// The width counts digits without the sign, so -5 at width 2 is "-05"; longer numbers are not cut.
std::string pad(std::int64_t v, int width) {
  std::string s = std::to_string(std::llabs(v));
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return v < 0 ? "-" + s : s;
}

// The weekday tables start with Sunday and are indexed by weekday - 1, as weekday 1 is Sunday.
const char* const kWeekdayShort[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};
const char* const kWeekdayLong[] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};
const char* const kWeekdayNarrow[] = {"日", "一", "二", "三", "四", "五", "六"};
const char* const kMonthLong[] = {"一月", "二月", "三月", "四月", "五月", "六月",
                                  "七月", "八月", "九月", "十月", "十一月", "十二月"};

// The sign is read before the absolute value is taken, so hours and minutes split correctly west
// of Greenwich: -12600 gives 210 minutes and "-03:30".
std::string offsetText(std::int64_t offsetSeconds, bool colon) {
  const char sign = offsetSeconds < 0 ? '-' : '+';
  const std::int64_t a = std::llabs(offsetSeconds) / 60;
  return std::string(1, sign) + pad(a / 60, 2) + (colon ? ":" : "") + pad(a % 60, 2);
}

// Expands one run of a pattern letter; count is the length of the run and selects between number,
// short and long forms.
std::string field(char letter, int count, const AllFields& a, double date) {
  const auto& f = a.f;
  const auto& c = a.c;
  switch (letter) {
    case 'G': return "公元";
    case 'y': return count == 2 ? pad(f.year % 100, 2) : pad(f.year, count);
    // The year that owns the week, which can differ from 'y' around New Year: 31 December 2024
    // gives 2025 under the default rules.
    case 'Y': return count == 2 ? pad(c.yearForWeekOfYear % 100, 2) : pad(c.yearForWeekOfYear, count);
    case 'Q':
    case 'q': return count >= 3 ? "第" + std::to_string(c.quarter) + "季度" : pad(c.quarter, count);
    case 'M':
    case 'L':
      if (count == 3) return std::to_string(f.month) + "月";
      if (count >= 4) return kMonthLong[f.month - 1];
      return pad(f.month, count);
    case 'w': return pad(c.weekOfYear, count);
    case 'W': return pad(c.weekOfMonth, count);
    case 'd': return pad(f.day, count);
    case 'D': return pad(a.dayOfYear, count);
    case 'F': return pad(c.weekdayOrdinal, count);
    case 'E':
    case 'e':
    case 'c':
      // Numbers the day from the calendar's first weekday; adding 7 keeps the remainder from going
      // negative. With Monday first, Sunday gives (1 - 2 + 7) % 7 + 1 = 7. 'E' skips this and
      // yields a name at these lengths.
      if ((letter != 'E') && count <= 2) return pad(((f.weekday - DateExtension::calendar().firstWeekday + 7) % 7) + 1, count);
      if (count == 4) return kWeekdayLong[f.weekday - 1];
      if (count >= 5) return kWeekdayNarrow[f.weekday - 1];
      return kWeekdayShort[f.weekday - 1];
    case 'a': return f.hour < 12 ? "上午" : "下午";
    case 'H': return pad(f.hour, count);
    // The four hour letters differ at midnight and after noon: hour 0 is 0 for H, 24 for k, 0 for
    // K and 12 for h; hour 13 is 13, 13, 1 and 1.
    case 'k': return pad(f.hour == 0 ? 24 : f.hour, count);
    case 'K': return pad(f.hour % 12, count);
    case 'h': return pad(f.hour % 12 == 0 ? 12 : f.hour % 12, count);
    case 'm': return pad(f.minute, count);
    case 's': return pad(f.second, count);
    // Taken from the original double, since the fields go no finer than milliseconds. Digits are
    // cut off rather than rounded, and padding keeps leading zeros: .25 with "SSS" is "250", .0625
    // is "062".
    case 'S': {
      const double frac = date - std::floor(date);
      std::string digits = pad(static_cast<std::int64_t>(std::floor(frac * std::pow(10.0, count))), count);
      return digits.substr(0, static_cast<std::size_t>(count));
    }
    // For +8 hours: one to three letters give "+0800", four "GMT+08:00", five or more "+08:00".
    case 'Z':
      if (count == 4) return "GMT" + offsetText(f.utcOffsetSeconds, true);
      return offsetText(f.utcOffsetSeconds, count >= 5);
    case 'x':
    case 'X':
    case 'z':
    case 'O': return "GMT" + offsetText(f.utcOffsetSeconds, true);
    default: return std::string(static_cast<std::size_t>(count), letter);
  }
}

// ASCII letters alone count as pattern letters. The bytes of UTF-8 Chinese text lie outside both
// ranges, which lets patterns such as "yyyy年MM月" carry it unquoted.
bool isPatternLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// Fields are computed once, then the pattern is read left to right as quoted text, letter runs or
// plain characters.
std::string formatDate(double date, const std::string& pattern) {
  const AllFields a = allFields(date);
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    const char ch = pattern[i];
    if (ch == '\'') {
      // A doubled quote stands for one apostrophe, outside quoted text here and inside it below.
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      std::size_t j = i + 1;
      while (j < pattern.size()) {
        if (pattern[j] == '\'') {
          if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
            out += '\'';
            j += 2;
            continue;
          }
          break;
        }
        out += pattern[j++];
      }
      // Steps past the closing quote. If there was none, j is the pattern's length, the rest has
      // been copied as literal text and the loop ends.
      i = j + 1;
    } else if (isPatternLetter(ch)) {
      std::size_t j = i;
      while (j < pattern.size() && pattern[j] == ch) ++j;
      out += field(ch, static_cast<int>(j - i), a, date);
      i = j;
    } else {
      out += ch;
      ++i;
    }
  }
  return out;
}

double fromFields(const Clock::Fields& f, double fractionMs) {
  return (static_cast<double>(Clock::msFromLocalFields(f)) + fractionMs) / 1000.0;
}

// Calendar days between the local dates of two moments (b − a).
std::int64_t calendarDayDistance(double a, double b) {
  // Compares dates instead of dividing seconds, so days of 23 or 25 hours count as one, and 23:50
  // to 00:10 is a distance of 1.
  const auto fa = Clock::localFields(toMs(a));
  const auto fb = Clock::localFields(toMs(b));
  return daysFromCivil(fb.year, fb.month, fb.day) - daysFromCivil(fa.year, fa.month, fa.day);
}

// The shared steps of displayDate and displayNoticeTime: the text, or nothing when both are on the same day.
std::optional<std::string> relativeDay(double seconds) {
  const double now = Clock::nowSeconds();
  const auto n = allFields(now);
  const auto d = allFields(seconds);
  // Tested before the relative wording, so 31 December seen on 1 January gets a full date, not
  // "昨天". It also keeps the week comparison below within one calendar year.
  if (n.c.year != d.c.year) return formatDate(seconds, "yyyy年MM月dd日");
  // Moves Sunday into the week before, making weeks run Monday to Sunday. This presumes a calendar
  // whose weeks start on Sunday, as the default does.
  const std::int64_t weekNow = n.c.weekOfYear - (n.c.weekday == 1 ? 1 : 0);
  const std::int64_t weekThen = d.c.weekOfYear - (d.c.weekday == 1 ? 1 : 0);
  const std::int64_t w = std::llabs(weekNow - weekThen);
  if (w >= 2) return formatDate(seconds, "MM月dd日");
  if (w == 1) return formatDate(seconds, "上周E");
  // The distance in calendar days, so the day before the 1st of a month is "昨天".
  const std::int64_t a = std::llabs(calendarDayDistance(seconds, now));
  if (a >= 3) return formatDate(seconds, "本周E");
  if (a == 2) return std::string("前天");
  if (a == 1) return std::string("昨天");
  return std::nullopt;
}

}  // namespace

// ---- DateComponents

const std::vector<std::pair<CalendarUnit, const char*>>& DateComponents::units() {
  // Key lookups, before, and_ and calendarUnits loop over this list, so a new unit has to be added
  // both here and in field().
  static const std::vector<std::pair<CalendarUnit, const char*>> list = {
      {kEra, "era"},         {kYear, "year"},         {kMonth, "month"},           {kDay, "day"},
      {kHour, "hour"},       {kMinute, "minute"},     {kSecond, "second"},         {kWeekday, "weekday"},
      {kWeekdayOrdinal, "weekdayOrdinal"},            {kQuarter, "quarter"},       {kWeekOfMonth, "weekOfMonth"},
      {kWeekOfYear, "weekOfYear"},                    {kYearForWeekOfYear, "yearForWeekOfYear"},
  };
  return list;
}

// Matches a single unit value; an unknown value or several units or-ed together give null, which
// callers treat as nothing to do.
std::int64_t* DateComponents::field(std::uint64_t unit) {
  switch (unit) {
    case kEra: return &era;
    case kYear: return &year;
    case kMonth: return &month;
    case kDay: return &day;
    case kHour: return &hour;
    case kMinute: return &minute;
    case kSecond: return &second;
    case kWeekday: return &weekday;
    case kWeekdayOrdinal: return &weekdayOrdinal;
    case kQuarter: return &quarter;
    case kWeekOfMonth: return &weekOfMonth;
    case kWeekOfYear: return &weekOfYear;
    case kYearForWeekOfYear: return &yearForWeekOfYear;
    default: return nullptr;
  }
}

// The cast lets a const object share field()'s switch; the pointer is only read through.
std::int64_t DateComponents::valueForUnit(std::uint64_t unit) const {
  auto* p = const_cast<DateComponents*>(this)->field(unit);
  return p ? *p : kUndefined;
}

void DateComponents::setValueForUnit(std::uint64_t unit, std::int64_t value) {
  if (auto* p = field(unit)) *p = value;
}

// An unknown key and an unset field both return kUndefined, so the result cannot tell them apart.
std::int64_t DateComponents::valueForKey(const std::string& key) const {
  for (const auto& [unit, name] : units())
    if (key == name) return valueForUnit(unit);
  return kUndefined;
}

void DateComponents::setValueForKey(const std::string& key, std::int64_t value) {
  for (const auto& [unit, name] : units())
    if (key == name) setValueForUnit(unit, value);
}

void DateComponents::invertValueForCalendarUnit(std::uint64_t unit) {
  auto* p = field(unit);
  // Negating -kUndefined would produce the marker and make a set field look unset; negating the
  // marker would do the reverse.
  if (!p || *p == kUndefined || *p == -kUndefined) return;
  *p = -*p;
}

void DateComponents::addComponents(const DateComponents& other, std::uint64_t unit) {
  auto* p = field(unit);
  if (!p) return;
  // Both values are read before the write, so adding an object to itself doubles its fields.
  const std::int64_t mine = *p, theirs = other.valueForUnit(unit);
  if (mine != kUndefined && theirs != kUndefined) {
    // Wrapping addition, as the platform's integers do; a sum equal to the marker leaves the field unchanged.
    const auto sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(mine) + static_cast<std::uint64_t>(theirs));
    if (sum != kUndefined) *p = sum;
  } else if (theirs != kUndefined) {
    *p = theirs;
  }
}

// Works in place and returns the same object for chaining; a second call restores the values.
// After days(3).before(), copy the result, as the temporary ends with the expression.
DateComponents& DateComponents::before() {
  for (const auto& [unit, name] : units()) invertValueForCalendarUnit(unit);
  return *this;
}

// Merges in place. The trailing underscore is needed because "and" is an operator token in C++.
DateComponents& DateComponents::and_(const DateComponents& other) {
  for (const auto& [unit, name] : units()) addComponents(other, unit);
  return *this;
}

// ---- DateExtension

namespace DateExtension {

// Returns a copy so that callers compute without holding the lock, which is not recursive.
Calendar calendar() {
  std::lock_guard lock(calendarMutex());
  return sharedCalendar();
}

void setCalendar(const Calendar& c) {
  std::lock_guard lock(calendarMutex());
  sharedCalendar() = c;
}

std::uint64_t calendarUnits() {
  std::uint64_t all = 0;
  for (const auto& [unit, name] : DateComponents::units()) all |= unit;
  return all;
}

DateComponents dateComponents(double date) { return allFields(date).c; }
// Takes one unit value; a combination of units matches no entry and gives kUndefined.
std::int64_t dateComponentForCalendarUnit(double date, std::uint64_t unit) {
  for (const auto& [u, name] : DateComponents::units())
    if (u == unit) return dateComponents(date).valueForKey(name);
  return DateComponents::kUndefined;
}
// This and the accessors below compute the complete field set per call. To read several fields of
// one moment, call dateComponents once.
std::int64_t era(double d) { return dateComponents(d).era; }
std::int64_t year(double d) { return dateComponents(d).year; }
std::int64_t month(double d) { return dateComponents(d).month; }
std::int64_t day(double d) { return dateComponents(d).day; }
std::int64_t hour(double d) { return dateComponents(d).hour; }
std::int64_t minute(double d) { return dateComponents(d).minute; }
std::int64_t second(double d) { return dateComponents(d).second; }
std::int64_t weekday(double d) { return dateComponents(d).weekday; }
std::int64_t weekdayOrdinal(double d) { return dateComponents(d).weekdayOrdinal; }
std::int64_t quarter(double d) { return dateComponents(d).quarter; }
std::int64_t weekOfMonth(double d) { return dateComponents(d).weekOfMonth; }
std::int64_t weekOfYear(double d) { return dateComponents(d).weekOfYear; }
std::int64_t yearForWeekOfYear(double d) { return dateComponents(d).yearForWeekOfYear; }

// Unset fields count as 0. era and yearForWeekOfYear are not read, so they do not move the date.
double get(double date, const DateComponents& c) {
  auto defined = [](std::int64_t v) { return v == DateComponents::kUndefined ? 0 : v; };
  auto f = Clock::localFields(toMs(date));
  // Years, quarters and months merge into one move, so the day is shortened at most once, at the
  // final month.
  const std::int64_t monthsToAdd = defined(c.year) * 12 + defined(c.quarter) * 3 + defined(c.month);
  if (monthsToAdd != 0) {
    std::int64_t total = f.year * 12 + (f.month - 1) + monthsToAdd;
    // Floor division, so totals below zero still leave a month of 1 to 12. For 31 January 2024
    // plus one month: 24289 / 12 = 2024, month 24289 - 24288 + 1 = 2, and the day is cut to 29.
    f.year = static_cast<int>(total >= 0 ? total / 12 : (total - 11) / 12);
    f.month = static_cast<int>(total - static_cast<std::int64_t>(f.year) * 12) + 1;
    f.day = std::min(f.day, daysInMonth(f.year, f.month));
  }
  // The day may leave the month here, such as 31 + 1 = 32; carrying it over is left to
  // Clock::msFromLocalFields.
  f.day += static_cast<int>(defined(c.day) + 7 * (defined(c.weekOfYear) + defined(c.weekOfMonth)) +
                            defined(c.weekday) + 7 * defined(c.weekdayOrdinal));
  // The milliseconds stay in the fields; what lies below a millisecond is added back.
  const double moved = fromFields(f, date * 1000.0 - std::floor(date * 1000.0));
  // Added after the local fields are turned back into a moment, so 24 hours across a clock change
  // shift the time of day, while one day keeps it.
  return moved + static_cast<double>(defined(c.hour) * 3600 + defined(c.minute) * 60 + defined(c.second));
}

DateComponents lapseFromDate(double date, std::uint64_t units, double other) {
  // From `other` to `date`: the largest units first, each as many whole steps as fit.
  DateComponents out;
  double cursor = other;
  const int sign = date >= other ? 1 : -1;
  auto fits = [&](double candidate) { return sign > 0 ? candidate <= date : candidate >= date; };
  // Tries one more step in the direction of sign until it would pass the target. The number of get
  // calls grows with the count, so a long span measured in days alone is costly.
  auto stepCount = [&](auto moveBy) {
    std::int64_t n = 0;
    while (true) {
      // Moves from the fixed base by the whole count, not from the last result, so month ends do
      // not drift: 31 January plus two months is 31 March, not 29 March.
      const double next = moveBy(n + sign);
      if (!fits(next)) break;
      n += sign;
    }
    return n;
  };
  if (units & kEra) out.era = 0;
  if (units & kYear) {
    const double base = cursor;
    out.year = stepCount([&](std::int64_t n) { return get(base, years(n)); });
    cursor = get(base, years(out.year));
  }
  if (units & kQuarter) {
    const double base = cursor;
    out.quarter = stepCount([&](std::int64_t n) { return get(base, quarters(n)); });
    cursor = get(base, quarters(out.quarter));
  }
  // Moving the cursor leaves the smaller units just the remainder. From 31 January to 1 March 2024
  // in months and days: one month reaches 29 February, then one day.
  if (units & kMonth) {
    const double base = cursor;
    out.month = stepCount([&](std::int64_t n) { return get(base, months(n)); });
    cursor = get(base, months(out.month));
  }
  if (units & (kWeekOfYear | kWeekOfMonth)) {
    const double base = cursor;
    const std::int64_t w = stepCount([&](std::int64_t n) { return get(base, days(7 * n)); });
    if (units & kWeekOfYear) out.weekOfYear = w;
    // get adds both week fields together, so the count goes into one of them; filling both would
    // double the span when it is added back.
    if (units & kWeekOfMonth) out.weekOfMonth = (units & kWeekOfYear) ? 0 : w;
    cursor = get(base, days(7 * w));
  }
  if (units & kDay) {
    const double base = cursor;
    out.day = stepCount([&](std::int64_t n) { return get(base, days(n)); });
    cursor = get(base, days(out.day));
  }
  // Signed seconds. The casts cut toward zero, so the parts share one sign: -5400 gives -1 hour
  // and -30 minutes. A unit not asked for passes its share down: without hours, 5400 is 90
  // minutes.
  double rest = date - cursor;
  if (units & kHour) {
    out.hour = static_cast<std::int64_t>(rest / 3600);
    rest -= static_cast<double>(out.hour) * 3600;
  }
  if (units & kMinute) {
    out.minute = static_cast<std::int64_t>(rest / 60);
    rest -= static_cast<double>(out.minute) * 60;
  }
  if (units & kSecond) out.second = static_cast<std::int64_t>(rest);
  return out;
}

// The same count with the two moments exchanged, so the result runs from date to other.
DateComponents lapseToDate(double date, std::uint64_t units, double other) { return lapseFromDate(other, units, date); }

std::string localDateTimeWithFormatString(double date, const std::string& pattern) { return formatDate(date, pattern); }

// The quotes keep T literal, and the single Z writes an offset without a colon, as in
// "2024-05-01T08:30:00+0800".
std::string utcDateTime(double date) { return formatDate(date, "yyyy-MM-dd'T'HH:mm:ssZ"); }

// An unknown unit is ignored by setValueForUnit and leaves the whole set unset.
DateComponents dateComponentsForCalendarUnit(std::int64_t count, std::uint64_t unit) {
  DateComponents c;
  c.setValueForUnit(unit, count);
  return c;
}
DateComponents eras(std::int64_t n) { return dateComponentsForCalendarUnit(n, kEra); }
DateComponents years(std::int64_t n) { return dateComponentsForCalendarUnit(n, kYear); }
DateComponents months(std::int64_t n) { return dateComponentsForCalendarUnit(n, kMonth); }
DateComponents days(std::int64_t n) { return dateComponentsForCalendarUnit(n, kDay); }
DateComponents hours(std::int64_t n) { return dateComponentsForCalendarUnit(n, kHour); }
DateComponents minutes(std::int64_t n) { return dateComponentsForCalendarUnit(n, kMinute); }
DateComponents seconds(std::int64_t n) { return dateComponentsForCalendarUnit(n, kSecond); }
DateComponents weekdays(std::int64_t n) { return dateComponentsForCalendarUnit(n, kWeekday); }
DateComponents weekdaysOrdinal(std::int64_t n) { return dateComponentsForCalendarUnit(n, kWeekdayOrdinal); }
DateComponents quarters(std::int64_t n) { return dateComponentsForCalendarUnit(n, kQuarter); }
DateComponents weeksOfMonth(std::int64_t n) { return dateComponentsForCalendarUnit(n, kWeekOfMonth); }
DateComponents weeksOfYear(std::int64_t n) { return dateComponentsForCalendarUnit(n, kWeekOfYear); }
DateComponents yearsForWeekOfYear(std::int64_t n) { return dateComponentsForCalendarUnit(n, kYearForWeekOfYear); }

double yearMonth(double date) {
  auto f = Clock::localFields(toMs(date));
  // Year and month alone are copied; the day and time of day come from the defaults of
  // Clock::Fields.
  Clock::Fields first;
  first.year = f.year;
  first.month = f.month;
  return fromFields(first, 0);
}

}  // namespace DateExtension

// ---- KLTTimeDisplay

namespace KLTTimeDisplay {

std::string displayDate(double seconds) { return relativeDay(seconds).value_or("今天"); }

std::string displayTime(double seconds) {
  const auto h = DateExtension::hour(seconds);
  if (h <= 5) return formatDate(seconds, "凌晨 HH:mm");
  if (h <= 11) return formatDate(seconds, "上午 HH:mm");
  if (h <= 17) return formatDate(seconds, "下午 HH:mm");
  return formatDate(seconds, "晚上 HH:mm");
}

std::string displayTimeOrDate(double seconds) {
  auto text = displayDate(seconds);
  // Detects the same day by the text itself, so this literal must stay equal to the fallback in
  // displayDate.
  return text == "今天" ? displayTime(seconds) : text;
}

std::string displayAbsoluteDate(double seconds) {
  if (DateExtension::year(seconds) == DateExtension::year(Clock::nowSeconds())) return formatDate(seconds, "MM月dd日");
  return formatDate(seconds, "yyyy年MM月dd日");
}

std::string displayNoticeTime(double seconds) {
  if (auto text = relativeDay(seconds)) return *text;
  // The time that has passed, not the distance of the hour and minute fields: 10:59 seen at 11:01 is two minutes.
  const double passed = std::max(0.0, Clock::nowSeconds() - seconds);
  const auto m = static_cast<std::int64_t>(passed / 60);
  const std::int64_t h = m / 60;
  // The largest limit has to come first, since 13 hours also satisfies the next test. Division
  // cuts down: 3599 s is 59 minutes, 3600 s is one hour.
  if (h >= 13) return "今天";
  if (h >= 1) return foundation::str::format("%d小时前", {h});
  if (m >= 1) return foundation::str::format("%d分钟前", {m});
  return "刚刚";
}

std::string displayYearMonth(double seconds) { return formatDate(seconds, "yyyy年MM月"); }
std::string displayMonth(double seconds) { return formatDate(seconds, "M月"); }

}  // namespace KLTTimeDisplay

// ---- DistanceOfTimeFormatter

std::int64_t DistanceOfTimeFormatter::minutesInUnit(std::int64_t unit) {
  // Fixed lengths: a month is 30 days and a year 365, matching the divisors in
  // distanceOfTimeInWords.
  switch (unit) {
    case Minute: return 1;
    case Hour: return 60;
    case Day: return 1440;
    case Week: return 10080;
    case Month: return 43200;
    case Year: return 525600;
    default: return 0;
  }
}

void DistanceOfTimeFormatter::addRange(std::uint64_t from, std::uint64_t to, std::int64_t unit,
                                       const std::string& prefix, const std::string& suffix, bool displayNumber) {
  // An unknown unit scales by 0, which shrinks the range to {0, 0}.
  const auto scale = static_cast<std::uint64_t>(minutesInUnit(unit));
  Range r;
  r.from = from * scale;
  r.to = to * scale;
  r.unit = unit;
  // Built from the scaled bounds, so 60 to 120 minutes and 1 to 2 hours share the key "{60, 120}".
  r.key = "{" + std::to_string(r.from) + ", " + std::to_string(r.to) + "}";
  // The doubled percent leaves a %d in the stored text for distanceOfTimeInWords to fill, so
  // prefix and suffix become part of a format string.
  r.format = displayNumber ? foundation::str::format("%@%%d%@", {prefix, suffix})
                           : foundation::str::format("%@%@", {prefix, suffix});
  for (auto& existing : ranges_) {
    if (existing.key == r.key) {
      // The replacement keeps the old position, and with it the old rank when ranges overlap.
      existing = r;
      return;
    }
  }
  ranges_.push_back(std::move(r));
}

std::optional<std::string> DistanceOfTimeFormatter::distanceOfTimeInWords(double seconds) const {
  const double s = std::max(0.0, Clock::nowSeconds() - seconds);
  // Each count is rounded from the seconds on its own: 5400 s is 90 minutes and, from 1.5, 2
  // hours.
  const double minutes = std::round(s / 60), hours = std::round(s / 3600), days = std::round(s / 86400),
               months = std::round(s / 2592000), years = std::round(s / 31536000);
  // Weeks are cut down from the rounded days, so 13 days are one week.
  const double weeks = std::trunc(days / 7);
  const Range* match = nullptr;
  for (const auto& r : ranges_) {
    // Both bounds are inclusive and the loop does not stop at a hit, so with ranges 0–60 and
    // 60–120 added in that order, 60 minutes takes the second.
    if (static_cast<double>(r.from) <= minutes && minutes <= static_cast<double>(r.to)) match = &r;
  }
  if (!match) return std::nullopt;
  // The order must follow the Unit enum, whose values index this array.
  const double counts[] = {minutes, hours, days, weeks, months, years};
  const double value = match->unit >= 0 && match->unit <= 5 ? counts[match->unit] : 0;
  return foundation::str::format(match->format, {static_cast<std::int64_t>(value)});
}
