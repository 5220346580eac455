/*
 * Checks two list views in an offscreen window: a panel of stacked rows with icons and buttons,
 * and a list of tags that wrap like words. Both are laid out first, then measured against heights
 * and widths worked out from insets, row heights and text sizes, and then tapped through the test
 * driver. The tag tests go through a small fixture that fills the tags before it reloads the
 * collection view, since cells and frames are read back from that view.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TestDriver.h"
#include "tests/ui/KitWindowTest.h"
#include "ui/KLTListItemPanel.h"
#include "ui/KLTColor.h"
#include "ui/ZKTagListView.h"

namespace listandtagstest {

using foundation::Json;
using namespace views;

using ListAndTagsTest = KitWindowTest;

// ---- list panel ----

TEST_F(ListAndTagsTest, ListPanelStacksRowsAndReportsTheirIndexes) {
  auto panel = std::make_shared<KLTListItemPanel>();
  // The insets run top, left, bottom, right: 16 above the first row, 28 before the icons, 16 below
  // the last row and 14 after the title.
  panel->setContentEdigeInsets({16, 28, 16, 14});
  panel->setIsShowSperateLine(false);
  std::vector<std::int64_t> tapped;
  panel->setSelectedListHandler([&](KLTPanelListItem&, std::int64_t index) { tapped.push_back(index); });
  const Image trailing = Image::solid(Color::red(), {10, 10});
  panel->addItemWithTitle("编辑联系人", Image::solid(Color::blue(), {20, 20}), Image());
  auto second = panel->addItemWithTitle("从本班移除", Image(), trailing);
  int trailingTaps = 0;
  second->setTapTrailingButtonHandler([&](KLTPanelListItem&) { ++trailingTaps; });
  panel->setCornerRadius(1);
  panel->updateUI();
  const Size fit = panel->sizeThatFits({200, 0});
  // Two rows of 44 between the 16 point insets give 120.
  EXPECT_EQ(fit.height, 16 + 2 * 44 + 16);
  panel->setFrame({20, 20, 200, fit.height});
  window->addSubview(panel);
  panel->layoutIfNeeded();

  const auto& rows = panel->items();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->tag(), 0);
  EXPECT_EQ(rows[1]->tag(), 1);
  // Icons stand 28 points from the panel's edge; rows touch; the last ends 16 above the bottom.
  EXPECT_EQ(rows[0]->leadingIcon()->convertRect(rows[0]->leadingIcon()->bounds(), panel.get()).x(), 28);
  EXPECT_EQ(rows[0]->frame().y(), 16);
  EXPECT_EQ(rows[1]->frame().y(), 16 + 44);
  EXPECT_EQ(rows[1]->frame().maxY(), fit.height - 16);
  EXPECT_TRUE(rows[0]->separatorLine()->isHidden());
  // Without a trailing button the title runs up to iconPadding before the row's end.
  EXPECT_EQ(rows[0]->titleLabel()->frame().maxX(), rows[0]->frame().width() - 14);
  EXPECT_FALSE(rows[0]->trailingButton());
  EXPECT_EQ(rows[0]->titleLabel()->textColor(), Color::white());

  // The rows are tapped in reverse order, so the recorded 1, 0 must come from the rows themselves
  // and not from a count of taps. The tap on the trailing button reaches its own handler and adds
  // no index.
  driver->tap(rows[1]);
  driver->tap(rows[0]);
  driver->tap(second->trailingButton());
  EXPECT_EQ(tapped, (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(trailingTaps, 1);
}

TEST_F(ListAndTagsTest, ListRowSeparatorShowsUntilSetAndFollowsChanges) {
  KLTPanelListItem row("x", Image(), Image());
  EXPECT_FALSE(row.separatorLine()->isHidden());
  row.setIsShowSperateLine(false);
  EXPECT_TRUE(row.separatorLine()->isHidden());
  row.setIsShowSperateLine(true);
  EXPECT_FALSE(row.separatorLine()->isHidden());
}

// ---- tag list ----

struct TagListFixture {
  // Fills the tags before the reload, then lays the collection view out again, so that frameOf()
  // and cell() have attributes and cells to return.
  explicit TagListFixture(Window& window, std::vector<std::string> texts, double width = 200) {
    view = std::make_shared<ZKTagListView>(Rect{0, 0, width, 300});
    for (const auto& t : texts) view->tags.push_back(Json{{"value", t}});
    window.addSubview(view);
    view->layoutIfNeeded();
    view->collectionView()->reloadData();
    view->collectionView()->layoutIfNeeded();
  }
  Rect frameOf(std::int64_t i) const { return view->collectionView()->layoutAttributesForItem({0, i})->frame; }
  std::shared_ptr<ZKTagListCell> cell(std::int64_t i) const {
    // Looks the cell up anew on each call, so a check does not depend on a cell object surviving a
    // reload. A cell of another type gives null.
    return std::dynamic_pointer_cast<ZKTagListCell>(view->collectionView()->cellForItem({0, i}));
  }
  std::shared_ptr<ZKTagListView> view;
};

TEST_F(ListAndTagsTest, TagsAreAsWideAsTheirTextAndWrapFromTheLeft) {
  TagListFixture f(*window, {"数学", "英语", "一个很长很长的标签文字", "语文"});
  // A tag is its text in 14 point type plus 22 points; the next tag starts 2 points after it.
  const double w0 = measureText("数学", Font(14)).width + 22;
  EXPECT_NEAR(f.frameOf(0).width(), w0, 1e-6);
  EXPECT_EQ(f.frameOf(0).height(), 30);
  EXPECT_EQ(f.frameOf(0).origin, (Point{0, 0}));
  EXPECT_NEAR(f.frameOf(1).x(), w0 + 2, 1e-6);
  // The long tag does not fit after the first two: a new line at the left, 30 + 2 lower.
  EXPECT_EQ(f.frameOf(2).origin, (Point{0, 32}));
  EXPECT_EQ(f.frameOf(3).x(), 0);

  // A text longer than the width is measured within it.
  TagListFixture wide(*window, {"这是一个远远超过视图宽度的非常非常非常长的标签"}, 120);
  // The text is measured within 120 points and the 22 are added afterwards, so the tag may reach
  // 142 and be wider than its view.
  EXPECT_LE(wide.frameOf(0).width(), 120 + 22 + 1e-6);
}

TEST_F(ListAndTagsTest, TapsToggleSelectionOnlyWhenAllowed) {
  TagListFixture f(*window, {"a", "b", "c"});
  auto& view = *f.view;
  std::vector<std::int64_t> blocks;
  view.setCompletionBlockWithSelected([&](std::int64_t i) { blocks.push_back(i); });

  driver->tap(f.cell(1));
  // With selection off, the tap changes neither the selection nor the colour, but the block still
  // hears of it.
  EXPECT_TRUE(view.selectedTags().empty());
  EXPECT_EQ(f.cell(1)->backgroundColor(), Color::white());

  view.canSelectTags = true;
  driver->tap(f.cell(1));
  ASSERT_EQ(view.selectedTags().size(), 1u);
  EXPECT_EQ(view.selectedTags()[0]["value"], "b");
  EXPECT_EQ(f.cell(1)->backgroundColor(), KLTColor::greenColor02());
  EXPECT_EQ(f.cell(1)->textLabel()->textColor(), Color::white());
  driver->tap(f.cell(1));
  EXPECT_TRUE(view.selectedTags().empty());
  EXPECT_EQ(f.cell(1)->textLabel()->textColor(), KLTColor::blueColor01());
  // One entry for the tap while selection was off, one for selecting and one for deselecting.
  EXPECT_EQ(blocks, (std::vector<std::int64_t>{1, 1, 1}));

  view.setSelectedTag(Json{{"value", "zzz"}});
  view.setSelectedTag(Json{{"value", "a"}});
  view.setSelectedTag(Json{{"value", "a"}});
  // Three calls, one with a value that no tag has and two with the same tag, must leave a single
  // entry.
  EXPECT_EQ(view.selectedTags().size(), 1u);
}

TEST_F(ListAndTagsTest, TagStyleReachesALayoutOnlyThroughSetStyle) {
  TagListFixture f(*window, {"a"});
  auto& view = *f.view;
  view.tagSize = {100, 40};
  view.collectionView()->reloadData();
  view.collectionView()->layoutIfNeeded();
  // A new tagSize and a reload are not enough: the layout keeps its height of 30 until the style
  // is set on it.
  EXPECT_EQ(f.frameOf(0).height(), 30);
  EXPECT_EQ(view.tagCornerRadius, 15);
  view.setStyleInFlowLayout(static_cast<CollectionViewFlowLayout&>(view.collectionView()->layout()));
  view.collectionView()->reloadData();
  view.collectionView()->layoutIfNeeded();
  EXPECT_EQ(f.frameOf(0).height(), 40);
  // The radius is half the tag height: 15 for 30 points, 20 for 40.
  EXPECT_EQ(view.tagCornerRadius, 20);
}

}  // namespace listandtagstest
