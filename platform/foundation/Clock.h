#pragma once
// Wall-clock time for the app: milliseconds since 1970 and the local time zone. Both can be replaced in tests
// (a fixed time, a time that follows the dispatch layer's virtual clock, another time zone).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace foundation {

class Clock {
 public:
  // Milliseconds since 1970-01-01T00:00:00Z from the installed source (the system clock by default).
  static std::int64_t nowMs();
  // Seconds since 1970 with a fraction.
  static double nowSeconds();
  // Replaces the source of nowMs(); an empty function restores the system clock.
  static void setNowSource(std::function<std::int64_t()> source);
  // Convenience: a clock that stands still at `ms` until changed.
  static void setFixedNow(std::int64_t ms);

  // The local time zone as an IANA name ("Asia/Shanghai"); std::nullopt restores the system's zone.
  static std::string timeZoneName();
  // An unknown name is reported on stderr and UTC is used instead.
  static void setTimeZone(std::optional<std::string> ianaName);
  static bool isKnownTimeZone(const std::string& ianaName);
  // Offset of the local time zone from UTC at the instant `ms`, daylight saving included.
  static std::int64_t utcOffsetSeconds(std::int64_t ms);

  // Calendar fields of an instant in the local time zone (Gregorian calendar).
  struct Fields {
    int year = 1970;
    int month = 1;   // 1…12
    int day = 1;     // 1…31
    int hour = 0;    // 0…23
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 5;  // 1 = Sunday … 7 = Saturday
    std::int64_t utcOffsetSeconds = 0;
  };
  static Fields localFields(std::int64_t ms);
  // The instant of the given local date and time (fields weekday and utcOffsetSeconds are ignored). Fields out
  // of range carry over (month 13 is January of the next year, day 0 the last day of the month before, hour 24
  // the next day). A wall time that a daylight-saving shift skips is read with the offset before the shift; one
  // that it repeats means its first occurrence.
  static std::int64_t msFromLocalFields(const Fields& fields);
};

}  // namespace foundation
