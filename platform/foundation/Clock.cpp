#include "platform/foundation/Clock.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

namespace foundation {
namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
std::function<std::int64_t()>& source() {
  static std::function<std::int64_t()> s;
  return s;
}

// The zone in force: the one set for tests, else the host's (TZ, then the system's setting), found once.
std::mutex& zoneMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const icu::TimeZone>& overrideZone() {
  static std::shared_ptr<const icu::TimeZone> z;
  return z;
}

std::shared_ptr<const icu::TimeZone> hostZone() {
  static const std::shared_ptr<const icu::TimeZone> z = [] {
    std::shared_ptr<const icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone) zone.reset(icu::TimeZone::getGMT()->clone());
    return zone;
  }();
  return z;
}

std::shared_ptr<const icu::TimeZone> currentZone() {
  std::lock_guard lock(zoneMutex());
  if (auto z = overrideZone()) return z;
  return hostZone();
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1…12; any day count).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + (d - 1);
}

void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Offset (raw + daylight saving) in ms of the zone at a UTC instant.
std::int64_t offsetAtUtc(const icu::TimeZone& zone, std::int64_t ms) {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone.getOffset(static_cast<UDate>(ms), false, raw, dst, status);
  return U_SUCCESS(status) ? static_cast<std::int64_t>(raw) + dst : 0;
}

// Offset in ms that turns a local wall time into UTC. A wall time skipped by a forward shift is read with the
// offset before the shift (so it lands after the gap); a repeated wall time takes its first occurrence.
std::int64_t offsetAtLocal(const icu::TimeZone& zone, std::int64_t localMs) {
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (auto basic = dynamic_cast<const icu::BasicTimeZone*>(&zone)) {
    basic->getOffsetFromLocal(static_cast<UDate>(localMs), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst,
                              status);
  } else {
    zone.getOffset(static_cast<UDate>(localMs), true, raw, dst, status);
  }
  return U_SUCCESS(status) ? static_cast<std::int64_t>(raw) + dst : 0;
}

}  // namespace

std::string Clock::timeZoneName() {
  std::string out;
  icu::UnicodeString id;
  currentZone()->getID(id);
  id.toUTF8String(out);
  return out;
}

void Clock::setTimeZone(std::optional<std::string> ianaName) {
  std::shared_ptr<const icu::TimeZone> zone;
  if (ianaName) {
    zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*ianaName)));
    icu::UnicodeString id;
    zone->getID(id);
    if (id == icu::UnicodeString(u"Etc/Unknown")) {
      std::fprintf(stderr, "foundation: unknown time zone \"%s\", using UTC\n", ianaName->c_str());
      zone.reset(icu::TimeZone::getGMT()->clone());
    }
  }
  std::lock_guard lock(zoneMutex());
  overrideZone() = std::move(zone);
}

bool Clock::isKnownTimeZone(const std::string& ianaName) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(ianaName)));
  icu::UnicodeString id;
  zone->getID(id);
  return id != icu::UnicodeString(u"Etc/Unknown");
}

std::int64_t Clock::utcOffsetSeconds(std::int64_t ms) { return floorDiv(offsetAtUtc(*currentZone(), ms), 1000); }

Clock::Fields Clock::localFields(std::int64_t ms) {
  // Beyond about 275,000 years either way the arithmetic below could overflow; such instants are clamped.
  constexpr std::int64_t kLimit = 8640000000000000;
  ms = std::clamp(ms, -kLimit, kLimit);
  const std::int64_t offset = offsetAtUtc(*currentZone(), ms);
  const std::int64_t local = ms + offset;
  const std::int64_t days = floorDiv(local, 86400000);
  std::int64_t rest = local - days * 86400000;
  Fields f;
  civilFromDays(days, f.year, f.month, f.day);
  f.hour = static_cast<int>(rest / 3600000);
  rest %= 3600000;
  f.minute = static_cast<int>(rest / 60000);
  rest %= 60000;
  f.second = static_cast<int>(rest / 1000);
  f.millisecond = static_cast<int>(rest % 1000);
  // 1970-01-01 was a Thursday (5 when Sunday is 1).
  f.weekday = static_cast<int>((days + 4) - floorDiv(days + 4, 7) * 7) + 1;
  f.utcOffsetSeconds = offset / 1000;
  return f;
}

std::int64_t Clock::msFromLocalFields(const Fields& fields) {
  // Months outside 1…12 carry into the year; days, hours, minutes, seconds and milliseconds outside their range
  // carry through the plain arithmetic below (day 0 is the last day of the month before, and so on).
  std::int64_t month0 = static_cast<std::int64_t>(fields.month) - 1;
  std::int64_t year = fields.year + floorDiv(month0, 12);
  month0 -= floorDiv(month0, 12) * 12;
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month0 + 1), 1) + (fields.day - 1);
  const std::int64_t local = days * 86400000 + static_cast<std::int64_t>(fields.hour) * 3600000 +
                             static_cast<std::int64_t>(fields.minute) * 60000 +
                             static_cast<std::int64_t>(fields.second) * 1000 + fields.millisecond;
  return local - offsetAtLocal(*currentZone(), local);
}

std::int64_t Clock::nowMs() {
  {
    std::lock_guard lock(sourceMutex());
    if (source()) return source()();
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double Clock::nowSeconds() { return static_cast<double>(nowMs()) / 1000.0; }

void Clock::setNowSource(std::function<std::int64_t()> s) {
  std::lock_guard lock(sourceMutex());
  source() = std::move(s);
}

void Clock::setFixedNow(std::int64_t ms) {
  setNowSource([ms] { return ms; });
}

}  // namespace foundation
