#pragma once
// A date and time picker of wheels: year, month and day (Date), hour and minute (Time), or all five (DateAndTime),
// in the local time zone of foundation::Clock. Each column shows its value in the middle row with its neighbours
// above and below. Dragging a column up or down turns it a row per 32 points; a tap on a row above or below the
// middle steps it once. The date stays within the minimum and maximum; a change made by the user sends
// ValueChanged (setDate does not). Dates are milliseconds since 1970.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/views/Control.h"
#include "platform/views/Wheel.h"

namespace views {

enum class DatePickerMode { Time, Date, DateAndTime };

class DatePicker : public Control {
 public:
  // The field a column turns.
  enum class Column { Year, Month, Day, Hour, Minute };

  DatePicker();
  explicit DatePicker(const Rect& frame);
  std::string className() const override { return "DatePicker"; }

  DatePickerMode mode() const { return mode_; }
  void setMode(DatePickerMode m);
  std::int64_t date() const { return date_; }
  // Clamped to the minimum and maximum; seconds and milliseconds are kept as given.
  void setDate(std::int64_t ms);
  std::optional<std::int64_t> minimumDate() const { return min_; }
  void setMinimumDate(std::optional<std::int64_t> ms);
  std::optional<std::int64_t> maximumDate() const { return max_; }
  void setMaximumDate(std::optional<std::int64_t> ms);
  // Minutes step by this (1 … 30, a divisor of 60).
  int minuteInterval() const { return minuteInterval_; }
  void setMinuteInterval(int m);

  // The columns of the mode, left to right.
  std::vector<Column> columns() const;
  // Turns a column by `steps` rows as the user does (clamped; ValueChanged when the date changed). A day past the
  // end of the new month becomes its last day.
  void step(Column column, int steps);
  // The text a column shows for the current date, and the column's frame.
  std::string columnText(Column column, int offset = 0) const;
  Rect columnRect(std::size_t index) const;

  static constexpr double kRowHeight = 32;

  Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 320, 216}; }
  void drawRect(Painter& painter, const Rect& rect) override;
  std::optional<std::string> accessibilityText() const override;

 protected:
  bool beginTracking(const Touch& touch) override;
  bool continueTracking(const Touch& touch) override;
  void endTracking(const Touch& touch) override;

 private:
  std::int64_t clamp(std::int64_t ms) const;
  std::int64_t stepped(std::int64_t ms, Column column, int steps) const;

  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  std::int64_t date_ = 0;
  std::optional<std::int64_t> min_, max_;
  int minuteInterval_ = 1;
  WheelTracking wheel_;
};

}  // namespace views
