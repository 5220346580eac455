/*
 * Checks a two-component picker that gets its rows, heights and views through callbacks: which row
 * views it makes, how a selection in code differs from one by touch, and what a reload does to the
 * selection. The fixture counts the view requests and logs the reported selections, and the tests
 * compare those records with the rows in sight. Driver points are in window coordinates, so they
 * add the picker's top, 200, and its half height, 108, to reach the selected row.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Label.h"
#include "platform/views/PickerView.h"
#include "platform/views/TestDriver.h"

namespace pickertest {

using namespace views;

// A picker of two components: 900 custom rows of 36 points, and 3 titled rows of the default height.
class PickerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make({320, 480}, 1, Window::Surface::Offscreen);
    window->makeKeyAndVisible();
    picker = std::make_shared<PickerView>(Rect{0, 200, 320, 216});
    picker->numberOfComponents = [](PickerView&) { return 2; };
    picker->numberOfRowsInComponent = [](PickerView&, int c) { return c == 0 ? 900 : 3; };
    picker->rowHeightForComponent = [](PickerView&, int c) { return c == 0 ? 36.0 : 0.0; };
    picker->titleForRow = [](PickerView&, int row, int) { return std::optional<std::string>("t" + std::to_string(row)); };
    picker->viewForRow = [this](PickerView&, int row, int c, const std::shared_ptr<View>& reusing) -> std::shared_ptr<View> {
      // Returning null makes the second component fall back to its titles.
      if (c != 0) return nullptr;
      // Counts requests, so a request answered with a reused label is included.
      ++made;
      if (reusing) ++reused;
      auto label = std::dynamic_pointer_cast<Label>(reusing);
      if (!label) label = std::make_shared<Label>();
      label->setText("row " + std::to_string(row));
      return label;
    };
    picker->didSelectRow = [this](PickerView&, int row, int c) { selections.emplace_back(row, c); };
    window->addSubview(picker);
    window->layoutIfNeeded();
  }

  dispatch::ScopedVirtualTime time;
  std::shared_ptr<Window> window;
  std::shared_ptr<PickerView> picker;
  std::vector<std::pair<int, int>> selections;
  int made = 0, reused = 0;
};

TEST_F(PickerViewTest, ShowsOnlyTheRowsInSightAroundTheSelectedOne) {
  EXPECT_EQ(picker->components(), 2);
  EXPECT_EQ(picker->rowHeight(0), 36);
  EXPECT_EQ(picker->rowHeight(1), PickerView::kDefaultRowHeight) << "a height of 0 falls back to the default";
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  // The height holds 216 / 36 = 6 rows, and with row 0 in the middle there are none above it.
  EXPECT_LT(made, 10) << "900 rows make only the views in sight";
  auto first = picker->viewForRowInSight(0, 0);
  ASSERT_TRUE(first);
  // The selected row sits in the middle of its component.
  EXPECT_DOUBLE_EQ(first->convertRect(first->bounds(), picker.get()).midY(), 108);

  // Row 500 is far from row 0, so the old views all leave sight and become available for reuse.
  picker->selectRow(500, 0, false);
  EXPECT_EQ(picker->selectedRowInComponent(0), 500);
  EXPECT_FALSE(picker->viewForRowInSight(0, 0));
  auto row = std::dynamic_pointer_cast<Label>(picker->viewForRowInSight(500, 0));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text(), "row 500");
  EXPECT_GT(reused, 0) << "views of rows gone out of sight are offered again";
  EXPECT_TRUE(selections.empty()) << "a selection in code reports nothing";

  picker->selectRow(5000, 0, true);
  // The selection takes its final value at once, before the wheel has turned there.
  EXPECT_EQ(picker->selectedRowInComponent(0), 899) << "clamped to the last row";
  TestDriver(window).advance(0.3);
  auto last = picker->viewForRowInSight(899, 0);
  ASSERT_TRUE(last);
  EXPECT_DOUBLE_EQ(last->convertRect(last->bounds(), picker.get()).midY(), 108) << "the animation ends in the middle";

  auto title = std::dynamic_pointer_cast<Label>(picker->viewForRowInSight(1, 1));
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "t1") << "rows without a custom view show their title";
}

TEST_F(PickerViewTest, TapsAndDragsTurnAComponentAndReportTheSelection) {
  TestDriver driver(window);
  // The picker starts at x 0, so the component's x can be used in the window unchanged.
  const Rect second = picker->componentRect(1);
  // A tap one row below the middle of the second component.
  driver.tap(Point{second.midX(), 200 + 108 + PickerView::kDefaultRowHeight});
  EXPECT_EQ(picker->selectedRowInComponent(1), 1);
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections.back(), (std::pair<int, int>{1, 1}));
  // A tap above the first row stays on it: nothing is reported.
  driver.advance(1);
  picker->selectRow(0, 0, false);
  driver.tap(Point{picker->componentRect(0).midX(), 200 + 108 - 36});
  EXPECT_EQ(picker->selectedRowInComponent(0), 0);
  EXPECT_EQ(selections.size(), 1u);
  // Dragging the first component up by three rows turns it three rows on.
  driver.advance(1);
  const double x = picker->componentRect(0).midX();
  // The drag covers 3 * 36 + 4 = 112 points. The extra 4 are less than half a row, so the wheel
  // settles on row 3.
  driver.pan({Point{x, 380}, Point{x, 380 - 36 * 1.5}, Point{x, 380 - 36 * 3 - 4}});
  EXPECT_EQ(picker->selectedRowInComponent(0), 3);
  ASSERT_EQ(selections.size(), 2u) << "one report when the wheel stops, none for the rows passed";
  EXPECT_EQ(selections.back(), (std::pair<int, int>{3, 0}));

  // A reload keeps the selection within the new range.
  picker->numberOfRowsInComponent = [](PickerView&, int) { return 2; };
  // The new count takes effect with the reload: row 3 no longer exists, and the selection moves to
  // 1, the last of two rows.
  picker->reloadAllComponents();
  EXPECT_EQ(picker->selectedRowInComponent(0), 1);
  picker->numberOfRowsInComponent = [](PickerView&, int) { return 0; };
  picker->reloadComponent(0);
  // A component without rows has no selection, which is given as -1 rather than 0.
  EXPECT_EQ(picker->selectedRowInComponent(0), -1);
}

}  // namespace pickertest
