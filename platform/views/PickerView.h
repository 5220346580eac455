#pragma once
// A picker of wheels: one or more components (columns), each a list of rows of its own height, the selected row in
// the middle with its neighbours above and below. The rows are the delegate's views (`viewForRow`, given the view it
// showed there before to reuse) or labels of `titleForRow`. Only the rows in sight are made.
//
// The user turns a component as on the date picker (Wheel.h): a drag turns it a row per row height, a tap on a row
// above or below the middle steps to that row; when the touch ends on another row than it began, ValueChanged is
// sent and `didSelectRow` is called once. `selectRow` (with or without
// animation) calls nothing. Rows are clamped to the component's range. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Control.h"
#include "platform/views/Wheel.h"

namespace views {

class PickerView : public Control {
 public:
  PickerView();
  explicit PickerView(const Rect& frame);
  std::string className() const override { return "PickerView"; }

  // Data source.
  std::function<int(PickerView&)> numberOfComponents;
  std::function<int(PickerView&, int component)> numberOfRowsInComponent;
  // Delegate; every entry is optional.
  std::function<double(PickerView&, int component)> rowHeightForComponent;  // 32 when unset
  std::function<double(PickerView&, int component)> widthForComponent;      // equal shares when unset
  std::function<std::optional<std::string>(PickerView&, int row, int component)> titleForRow;
  std::function<std::shared_ptr<View>(PickerView&, int row, int component, const std::shared_ptr<View>& reusing)>
      viewForRow;
  std::function<void(PickerView&, int row, int component)> didSelectRow;

  // Reads the data source again (keeping each selected row within the new range) and remakes the row views.
  void reloadAllComponents();
  void reloadComponent(int component);

  int components() const { return static_cast<int>(selected_.size()); }
  int rowsInComponent(int component) const;
  double rowHeight(int component);
  // -1 when the component has no rows.
  int selectedRowInComponent(int component) const;
  void selectRow(int row, int component, bool animated);
  // The view shown for a row in sight, else nothing.
  std::shared_ptr<View> viewForRowInSight(int row, int component) const;
  Rect componentRect(int component);

  static constexpr double kDefaultRowHeight = 32;

  Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 320, 216}; }
  void layoutSubviews() override;
  void drawRect(Painter& painter, const Rect& rect) override;

 protected:
  bool beginTracking(const Touch& touch) override;
  bool continueTracking(const Touch& touch) override;
  void endTracking(const Touch& touch) override;

 private:
  void ensureLoaded();
  void layoutComponent(int component, bool animated);
  void stepByUser(int component, int rows);
  void reportIfMoved(int component);

  bool loaded_ = false;
  std::vector<int> selected_;
  std::vector<int> rowCounts_;
  std::vector<std::shared_ptr<View>> columns_;                   // one clipping view per component
  std::vector<std::map<int, std::shared_ptr<View>>> rowViews_;   // row → view, rows in sight only
  WheelTracking wheel_;
  int rowAtTouchDown_ = -1;
};

}  // namespace views
