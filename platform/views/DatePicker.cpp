/*
 * Shows a date as side-by-side wheels and lets a drag turn one of them. Control's touch handling
 * calls the tracking hooks, which pick a column by hit test, let wheel_ turn vertical movement
 * into whole rows and pass those to step. step computes the new time with stepped, clamps it and
 * reports a change. Drawing takes the neighbouring rows from stepped too, so labels and steps wrap
 * alike.
 */
#include "platform/views/DatePicker.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Gesture.h"
#include "platform/views/Painter.h"

namespace views {

using foundation::Clock;

DatePicker::DatePicker() : DatePicker(Rect{0, 0, 320, 216}) {}

DatePicker::DatePicker(const Rect& frame) : Control(frame) {
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  date_ = Clock::nowMs();
}

void DatePicker::setMode(DatePickerMode m) {
  mode_ = m;
  setNeedsDisplay();
}

std::int64_t DatePicker::clamp(std::int64_t ms) const {
  // Both setters keep min_ <= max_, so the order of these two tests does not affect the result.
  if (min_) ms = std::max(ms, *min_);
  if (max_) ms = std::min(ms, *max_);
  return ms;
}

// Sends no ValueChanged, unlike step, so code that sets the date does not trigger its own actions.
void DatePicker::setDate(std::int64_t ms) {
  date_ = clamp(ms);
  setNeedsDisplay();
}

void DatePicker::setMinimumDate(std::optional<std::int64_t> ms) {
  min_ = ms;
  // The newest limit wins: a maximum below it moves up to it, then setDate pulls the current date
  // into range.
  if (min_ && max_ && *max_ < *min_) max_ = min_;
  setDate(date_);
}

void DatePicker::setMaximumDate(std::optional<std::int64_t> ms) {
  max_ = ms;
  if (min_ && max_ && *min_ > *max_) min_ = max_;
  setDate(date_);
}

void DatePicker::setMinuteInterval(int m) {
  // Accepts divisors of 60 so that the slots are equal: 15 gives four, while 7 falls back to 1.
  // The range test comes first and keeps zero away from the modulo.
  minuteInterval_ = (m >= 1 && m <= 30 && 60 % m == 0) ? m : 1;
  setNeedsDisplay();
}

std::vector<DatePicker::Column> DatePicker::columns() const {
  switch (mode_) {
    case DatePickerMode::Time: return {Column::Hour, Column::Minute};
    case DatePickerMode::Date: return {Column::Year, Column::Month, Column::Day};
    case DatePickerMode::DateAndTime: return {Column::Year, Column::Month, Column::Day, Column::Hour, Column::Minute};
  }
  return {};
}

namespace {
// Relies on the conversion normalising out-of-range fields: December asks for day 0 of month 13
// and reads back 31.
int daysInMonth(int year, int month) {
  Clock::Fields f;
  f.year = year;
  f.month = month + 1;
  f.day = 0;  // the last day of `month`
  f.hour = 12;
  return Clock::localFields(Clock::msFromLocalFields(f)).day;
}
}  // namespace

// Wrapping a wheel does not carry into other fields: 23:00 plus one hour is 00:00 on the same day.
// The modulus is added before the second % because C++ remainders keep the sign: January minus one
// gives -1, then 11, then month 12.
std::int64_t DatePicker::stepped(std::int64_t ms, Column column, int steps) const {
  Clock::Fields f = Clock::localFields(ms);
  switch (column) {
    case Column::Year: f.year += steps; break;
    case Column::Month: {
      // Months wrap around within the year, like a wheel.
      f.month = ((f.month - 1 + steps) % 12 + 12) % 12 + 1;
      break;
    }
    case Column::Day: {
      const int n = daysInMonth(f.year, f.month);
      f.day = ((f.day - 1 + steps) % n + n) % n + 1;
      break;
    }
    case Column::Hour: f.hour = ((f.hour + steps) % 24 + 24) % 24; break;
    case Column::Minute: {
      const int slotCount = 60 / minuteInterval_;
      // Integer division drops minutes between slots: at interval 15, minute 50 is slot 3, so one
      // step forward gives 0 and one back gives 30.
      const int slot = f.minute / minuteInterval_;
      f.minute = ((slot + steps) % slotCount + slotCount) % slotCount * minuteInterval_;
      break;
    }
  }
  // The new month may lack the old day: 31 January plus one month becomes 28 or 29 February
  // instead of spilling into March.
  f.day = std::min(f.day, daysInMonth(f.year, f.month));
  return Clock::msFromLocalFields(f);
}

void DatePicker::step(Column column, int steps) {
  if (steps == 0) return;
  const std::int64_t next = clamp(stepped(date_, column, steps));
  // At a limit the clamp can return the present date; then no event is sent.
  if (next == date_) return;
  date_ = next;
  setNeedsDisplay();
  sendActions(ControlEvent::ValueChanged);
}

std::string DatePicker::columnText(Column column, int offset) const {
  // Offset 0 skips stepped, so the centre row shows the stored minute, not its slot.
  const Clock::Fields f = Clock::localFields(offset ? stepped(date_, column, offset) : date_);
  switch (column) {
    case Column::Year: return std::to_string(f.year);
    case Column::Month: return foundation::str::format("%02d", {f.month});
    case Column::Day: return foundation::str::format("%02d", {f.day});
    case Column::Hour: return foundation::str::format("%02d", {f.hour});
    case Column::Minute: return foundation::str::format("%02d", {f.minute});
  }
  return {};
}

Rect DatePicker::columnRect(std::size_t index) const {
  const auto cols = columns();
  const Rect b = bounds();
  // The year column is wider than the two-digit ones.
  double units = 0;
  // Date mode has 1.6 + 1 + 1 = 3.6 units, so a width of 320 gives the year about 142 and the
  // others about 89.
  for (auto c : cols) units += c == Column::Year ? 1.6 : 1.0;
  const double unit = b.width() / units;
  double x = b.x();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const double w = cols[i] == Column::Year ? unit * 1.6 : unit;
    if (i == index) return {x, b.y(), w, b.height()};
    x += w;
  }
  return {};
}

std::optional<std::string> DatePicker::accessibilityText() const {
  const Clock::Fields f = Clock::localFields(date_);
  switch (mode_) {
    case DatePickerMode::Time: return foundation::str::format("%02d:%02d", {f.hour, f.minute});
    case DatePickerMode::Date: return foundation::str::format("%04d-%02d-%02d", {f.year, f.month, f.day});
    case DatePickerMode::DateAndTime:
      return foundation::str::format("%04d-%02d-%02d %02d:%02d", {f.year, f.month, f.day, f.hour, f.minute});
  }
  return std::nullopt;
}

void DatePicker::drawRect(Painter& p, const Rect&) {
  const Rect b = bounds();
  const double midY = b.midY();
  p.setStrokeColor(Color::white(0.8));
  p.setLineWidth(0.5);
  p.drawLine({b.minX(), midY - kRowHeight / 2}, {b.maxX(), midY - kRowHeight / 2});
  p.drawLine({b.minX(), midY + kRowHeight / 2}, {b.maxX(), midY + kRowHeight / 2});
  const auto cols = columns();
  const int rows = static_cast<int>(b.height() / kRowHeight / 2);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const Rect cr = columnRect(i);
    for (int off = -rows; off <= rows; ++off) {
      const double y = midY + off * kRowHeight - kRowHeight / 2;
      // Rows fade with distance: alpha 0.45, 0.3, then 0.15 from the third on.
      const Color c = off == 0 ? Color::black() : Color::white(0.2, std::max(0.15, 0.6 - 0.15 * std::abs(off)));
      const Font font(off == 0 ? 21 : 18);
      const double lineH = font.lineHeight();
      p.drawText(columnText(cols[i], off), {cr.x(), y + (kRowHeight - lineH) / 2, cr.width(), lineH}, font, c,
                 TextAlignment::Center, 1);
    }
  }
}

bool DatePicker::beginTracking(const Touch& touch) {
  const Point pt = touch.locationInView(this);
  // Stays -1 when no column contains the touch.
  int column = -1;
  for (std::size_t i = 0; i < columns().size(); ++i)
    if (columnRect(i).contains(pt)) column = static_cast<int>(i);
  wheel_.begin(column, pt.y);
  return wheel_.active();
}

bool DatePicker::continueTracking(const Touch& touch) {
  if (!wheel_.active()) return false;
  const int steps = wheel_.moved(touch.locationInView(this).y, kRowHeight);
  // Steps apply while the finger moves, so one drag can send ValueChanged several times.
  if (steps != 0) step(columns()[static_cast<std::size_t>(wheel_.column())], steps);
  return true;
}

void DatePicker::endTracking(const Touch& touch) {
  if (!wheel_.active()) return;
  // Read before ended(), so the step does not depend on what that call leaves in wheel_.
  const auto column = columns()[static_cast<std::size_t>(wheel_.column())];
  const int rows = wheel_.ended(touch.locationInView(this).y, bounds().midY(), kRowHeight);
  if (rows != 0) step(column, rows);
}

}  // namespace views
