#pragma once
// The touch handling shared by the wheel pickers (DatePicker, PickerView): a drag turns the touched column a row
// per row height (dragging up brings later rows to the middle); a touch that did not drag is a tap that steps the
// column by the rows between the middle and the touch.
namespace views {

class WheelTracking {
 public:
  void begin(int column, double y) {
    column_ = column;
    startY_ = y;
    stepsApplied_ = 0;
    dragged_ = false;
  }
  bool active() const { return column_ >= 0; }
  int column() const { return column_; }
  // The rows to turn now for the touch at `y`.
  int moved(double y, double rowHeight);
  // The rows a tap at `y` turns (0 after a drag); ends the tracking.
  int ended(double y, double midY, double rowHeight);

 private:
  int column_ = -1;
  double startY_ = 0;
  int stepsApplied_ = 0;
  bool dragged_ = false;
};

}  // namespace views
