/*
 * Checks a collection view from its layout up to selection and updates: where the flow layout and
 * a custom layout put items, which cells are shown and reused, how taps change the selection, and
 * how inserts, deletes and reloads carry over. The fixture owns an offscreen window, a driver that
 * taps by text, and an Items object that is both data source and delegate. A test fills the items,
 * calls make() with a layout, then compares frames, texts or the log. Later changes to a layout
 * need invalidateLayout() and a layout pass before they can be read.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/CollectionView.h"
#include "platform/views/Label.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"

namespace collectiontest {

using namespace views;

class TextCell : public CollectionViewCell {
 public:
  TextCell() {
    label = std::make_shared<Label>();
    contentView().addSubview(label);
  }
  void layoutSubviews() override {
    // The base class lays out first, so that the label is sized from the content view's bounds as
    // they stand after that.
    CollectionViewCell::layoutSubviews();
    label->setFrame(contentView().bounds());
  }
  std::shared_ptr<Label> label;
};

// Adds nothing, but as a type of its own it lets a dynamic cast prove that a supplementary view
// came from the registered factory.
class Header : public CollectionReusableView {};

// Sections of item titles; sizes from a function when set; records selection.
struct Items : CollectionViewDataSource, CollectionViewDelegateFlowLayout {
  std::vector<std::vector<std::string>> items;
  std::function<std::optional<Size>(const IndexPath&)> size;
  std::vector<std::string> log;
  bool refuse = false;

  std::int64_t numberOfSections(CollectionView&) override { return static_cast<std::int64_t>(items.size()); }
  std::int64_t numberOfItems(CollectionView&, std::int64_t s) override {
    return static_cast<std::int64_t>(items[s].size());
  }
  std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, const IndexPath& p) override {
    // The static cast holds only because make() registers TextCell under "cell"; registering
    // another class under that name would make it undefined behaviour.
    auto cell = std::static_pointer_cast<TextCell>(cv.dequeueReusableCell("cell", p));
    // Set on each request, because a reused cell still carries the text of the item it showed
    // before.
    cell->label->setText(items[p.section][p.row]);
    return cell;
  }
  std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView& cv, const std::string& kind,
                                                                      const IndexPath& p) override {
    return cv.dequeueReusableSupplementaryView(kind, "header", p);
  }
  std::optional<Size> sizeForItem(CollectionView&, CollectionViewLayout&, const IndexPath& p) override {
    // Without a function the answer is nullopt, and the flow layout then uses its own itemSize.
    return size ? size(p) : std::nullopt;
  }
  bool shouldSelectItem(CollectionView&, const IndexPath&) override { return !refuse; }
  // The log keeps the title and not the path, so a selection can be followed by name and the order
  // of select and deselect can be checked.
  void didSelectItem(CollectionView&, const IndexPath& p) override { log.push_back("select " + items[p.section][p.row]); }
  void didDeselectItem(CollectionView&, const IndexPath& p) override {
    log.push_back("deselect " + items[p.section][p.row]);
  }
};

std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// GoogleTest builds a new fixture for each test, so clock, window and items start afresh. Members
// are destroyed in reverse order, so the virtual clock, declared first, outlives the window and
// the views.
class Collections : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Size{320, 480}, 1, Window::Surface::Offscreen);
    driver = std::make_unique<TestDriver>(window);
  }
  // Replaces cv, but does not take an earlier collection view out of the window; a test that calls
  // this twice removes the old one itself.
  std::shared_ptr<CollectionView> make(std::shared_ptr<CollectionViewLayout> layout, Rect frame = {0, 0, 320, 480}) {
    cv = std::make_shared<CollectionView>(frame, layout);
    cv->registerCell<TextCell>("cell");
    cv->registerSupplementaryView(kCollectionElementKindSectionHeader, "header", [] { return std::make_shared<Header>(); });
    cv->setDataSource(items);
    cv->setDelegate(items);
    window->addSubview(cv);
    // Forces the layout pass now, so that frames and cells can be read as soon as make() returns.
    window->layoutIfNeeded();
    return cv;
  }
  // Dereferences the optional attributes unchecked, so the path must be one the layout knows.
  Rect frameOf(std::int64_t s, std::int64_t i) { return cv->layoutAttributesForItem({s, i})->frame; }
  // Texts of the visible cells in index order; checks that no cell shows two items.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    std::set<const CollectionViewCell*> seen;
    for (const auto& p : cv->indexPathsForVisibleItems()) {
      auto cell = std::static_pointer_cast<TextCell>(cv->cellForItem(p));
      // Two paths that return the same cell object would fail here, which catches a cell reused
      // while it is still on screen.
      EXPECT_TRUE(seen.insert(cell.get()).second);
      EXPECT_EQ(cell->frame(), frameOf(p.section, p.row));
      out.push_back(cell->label->text());
    }
    return out;
  }

  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<Window> window;
  std::unique_ptr<TestDriver> driver;
  std::shared_ptr<Items> items = std::make_shared<Items>();
  std::shared_ptr<CollectionView> cv;
};

std::shared_ptr<CollectionViewFlowLayout> flow(Size item, EdgeInsets inset = {}, bool leftAligned = false) {
  auto f = std::make_shared<CollectionViewFlowLayout>();
  f->itemSize = item;
  f->sectionInset = inset;
  f->leftAligned = leftAligned;
  return f;
}

TEST_F(Collections, FlowLinesWrapWithSpreadOrLeftAlignedItems) {
  items->items = {numbered("i", 7), numbered("j", 1)};
  // Each line has 320 - 20 = 300 points. Three items take 270, and the remaining 30 make two gaps
  // of 15, which gives x = 10, 115 and 220. Downwards, the header (30) and top inset (10) put the
  // first line at 40, and lines follow every 40 + 10 points.
  auto layout = flow({90, 40}, {10, 10, 10, 10});
  layout->headerReferenceSize = {0, 30};
  make(layout);
  // Three items fit in the 300 points between the insets; the spare 10 is shared between them; the last line keeps
  // the minimum spacing from the left.
  struct Case {
    IndexPath p;
    Rect frame;
  } spread[] = {
      {{0, 0}, {10, 40, 90, 40}},  {{0, 1}, {115, 40, 90, 40}}, {{0, 2}, {220, 40, 90, 40}},
      {{0, 3}, {10, 90, 90, 40}},  {{0, 6}, {10, 140, 90, 40}}, {{1, 0}, {10, 190 + 30 + 10, 90, 40}},
  };
  for (const auto& c : spread) EXPECT_EQ(frameOf(c.p.section, c.p.row), c.frame) << c.p;
  EXPECT_EQ(layout->layoutAttributesForSupplementaryView(kCollectionElementKindSectionHeader, {1, 0})->frame,
            Rect(0, 190, 320, 30));
  // The first section ends at 140 + 40 + 10 = 190. The second adds its header, top inset, one line
  // and bottom inset, for 280 in all.
  EXPECT_EQ(cv->contentSize(), (Size{320, 190 + 30 + 10 + 40 + 10}));
  // Headers come from the data source.
  EXPECT_TRUE(std::dynamic_pointer_cast<Header>(cv->supplementaryView(kCollectionElementKindSectionHeader, {0, 0})));

  layout->leftAligned = true;
  // Setting the field alone moves nothing in this test until the layout is invalidated and the
  // next pass has run.
  layout->invalidateLayout();
  window->layoutIfNeeded();
  // Gaps are now the minimum of 10, so x steps by 100 from the inset: 10, 110, 210. The spare room
  // is left at the right end.
  EXPECT_EQ(frameOf(0, 1), Rect(110, 40, 90, 40));
  EXPECT_EQ(frameOf(0, 2), Rect(210, 40, 90, 40));
  EXPECT_EQ(shown(), (std::vector<std::string>{"i0", "i1", "i2", "i3", "i4", "i5", "i6", "j0"}));
}

TEST_F(Collections, FlowTakesPerItemSizesAndScrollsSideways) {
  items->items = {numbered("i", 5)};
  // Left-aligned tags of different widths; a shorter item sits in the middle of its line.
  items->size = [](const IndexPath& p) -> std::optional<Size> {
    const double widths[] = {100, 150, 80, 300, 400};
    return Size{widths[p.row], p.row == 1 ? 20.0 : 40.0};
  };
  make(flow({}, {}, true));
  EXPECT_EQ(frameOf(0, 0), Rect(0, 0, 100, 40));
  EXPECT_EQ(frameOf(0, 1), Rect(110, 10, 150, 20));
  EXPECT_EQ(frameOf(0, 2), Rect(0, 50, 80, 40));    // 270 + 10 + 80 > 320: new line
  EXPECT_EQ(frameOf(0, 3), Rect(0, 100, 300, 40));  // 80 + 10 + 300 > 320
  EXPECT_EQ(frameOf(0, 4), Rect(0, 150, 400, 40));  // wider than the line: alone on its line

  // Sideways: columns of three 50-point items in 200 points, the spare room shared.
  items->size = nullptr;
  // Three items fill 150 of the 200 points in a column, and the other 50 make two gaps of 25, so y
  // is 0, 75 and 150. The next column starts at 50 + 10 = 60, and the content is 60 + 50 = 110
  // wide.
  auto side = flow({50, 50});
  side->scrollDirection = CollectionViewScrollDirection::Horizontal;
  cv->removeFromSuperview();
  make(side, {0, 0, 320, 200});
  EXPECT_EQ(frameOf(0, 0), Rect(0, 0, 50, 50));
  EXPECT_EQ(frameOf(0, 2), Rect(0, 150, 50, 50));
  EXPECT_EQ(frameOf(0, 3), Rect(60, 0, 50, 50));
  EXPECT_EQ(cv->contentSize(), (Size{110, 200}));
}

// Items stacked in one column, each 100 points tall, with a count of preparations.
class ColumnLayout : public CollectionViewLayout {
 public:
  int prepared = 0;
  double height = 100;
  void prepareLayout() override {
    ++prepared;
    count = collectionView()->numberOfItems(0);
  }
  Size collectionViewContentSize() const override { return {collectionView()->bounds().width(), count * height}; }
  std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& r) const override {
    std::vector<CollectionViewLayoutAttributes> out;
    // Starts at the first row that reaches into the rectangle instead of walking from 0, so the
    // cost depends on the rows in sight and not on the thousand items. For y from 170 to 650 at
    // height 100 it yields rows 1 to 6. The maximum with 0 covers a rectangle that begins above
    // the content.
    for (std::int64_t i = std::max<std::int64_t>(0, static_cast<std::int64_t>(r.minY() / height));
         i < count && i * height < r.maxY(); ++i)
      out.push_back(*layoutAttributesForItem({0, i}));
    return out;
  }
  std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(const IndexPath& p) const override {
    CollectionViewLayoutAttributes a;
    a.indexPath = p;
    a.frame = {20, p.row * height, 200, height};
    // Odd rows are half transparent, which lets the test see that attributes other than the frame
    // reach the cell.
    a.alpha = p.row % 2 ? 0.5 : 1;
    return a;
  }

 private:
  std::int64_t count = 0;
};

TEST_F(Collections, CustomLayoutPlacesOnlyTheVisibleItemsAndReusesCells) {
  items->items = {numbered("item ", 1000)};
  auto layout = std::make_shared<ColumnLayout>();
  make(layout);
  EXPECT_EQ(layout->prepared, 1);
  EXPECT_EQ(cv->contentSize(), (Size{320, 100000}));
  EXPECT_EQ(shown(), (std::vector<std::string>{"item 0", "item 1", "item 2", "item 3", "item 4"}));
  EXPECT_DOUBLE_EQ(cv->cellForItem({0, 1})->alpha(), 0.5);

  // A step of 170 is not a multiple of the row height, so the view stops at different offsets
  // within a row. The first text must match the row under the top edge, for example "item 3" at y
  // = 340.
  for (double y = 0; y < 100000 - 480; y += 170) {
    cv->setContentOffset({0, y});
    ASSERT_EQ(shown().front(), "item " + std::to_string(static_cast<int>(y / 100)));
  }
  // A view 480 high touches at most six rows of 100 at these offsets, for example rows 0 to 5 from
  // y = 70, so more than six cells would mean that some were not reused.
  EXPECT_LE(cv->cellsCreated(), 6u);
  EXPECT_EQ(layout->prepared, 1);  // scrolling alone does not prepare again

  layout->height = 50;
  layout->invalidateLayout();
  window->layoutIfNeeded();
  EXPECT_EQ(layout->prepared, 2);
  EXPECT_EQ(cv->contentSize().height, 50000);
  // The point is in content coordinates: 1025 / 50 = 20.5, inside row 20. The items span x from 20
  // to 220, so x = 5 misses them.
  EXPECT_EQ(cv->indexPathForItemAtPoint({30, 1025}), (IndexPath{0, 20}));
  EXPECT_EQ(cv->indexPathForItemAtPoint({5, 1025}), std::nullopt);  // left of the items
}

TEST_F(Collections, TapSelectsAndMultipleSelectionToggles) {
  items->items = {numbered("i", 6)};
  // Three items of 100 with two gaps of 10 fill the 320 points exactly, so the six items make two
  // lines and can all be tapped without scrolling.
  make(flow({100, 100}));
  ASSERT_TRUE(driver->tapText("i1"));
  ASSERT_TRUE(driver->tapText("i4"));
  // In single selection the old item is deselected before the new one is reported as selected.
  EXPECT_EQ(items->log, (std::vector<std::string>{"select i1", "deselect i1", "select i4"}));
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 4}}));
  EXPECT_TRUE(cv->cellForItem({0, 4})->isSelected());

  // Item i4 stays selected across the switch, so tapping it now toggles it off, while i0 is added
  // without touching the others.
  cv->setAllowsMultipleSelection(true);
  items->log.clear();
  driver->tapText("i0");
  driver->tapText("i4");
  EXPECT_EQ(items->log, (std::vector<std::string>{"select i0", "deselect i4"}));
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 0}}));

  // The delegate now answers false in shouldSelectItem, so the tap on i2 must leave the selection
  // as it was.
  items->refuse = true;
  driver->tapText("i2");
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 0}}));

  // Back to single selection keeps one; no selection drops it.
  cv->selectItem(IndexPath{0, 3});
  cv->setAllowsMultipleSelection(false);
  EXPECT_EQ(cv->indexPathsForSelectedItems().size(), 1u);
  cv->setAllowsSelection(false);
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  EXPECT_FALSE(cv->cellForItem({0, 0})->isSelected());
}

TEST_F(Collections, InsertDeleteAndReloadKeepTheOtherItems) {
  items->items = {numbered("i", 6)};
  make(flow({100, 100}));
  auto cellOf4 = cv->cellForItem({0, 4});
  cv->selectItem(IndexPath{0, 4});

  // The data changes first and the view is told afterwards, so that the counts it reads from the
  // source fit the announced update.
  items->items[0].erase(items->items[0].begin() + 1);
  items->items[0].insert(items->items[0].begin(), "new");
  cv->performBatchUpdates([&] {
    cv->insertItems({{0, 0}});
    // In the batch the deleted path refers to the old order, where row 1 is i1, and the inserted
    // path to the new one. One row added and one removed before i4 leave it at row 4, with its
    // cell and selection kept.
    cv->deleteItems({{0, 1}});
  });
  EXPECT_EQ(shown(), (std::vector<std::string>{"new", "i0", "i2", "i3", "i4", "i5"}));
  EXPECT_EQ(cv->cellForItem({0, 4}), cellOf4);
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 4}}));

  items->items[0][2] = "two";
  cv->reloadItems({{0, 2}});
  // The new text shows that row 2 was asked for again, while the unchanged cell object at row 4
  // shows that the reload stayed local.
  EXPECT_EQ(shown()[2], "two");
  EXPECT_EQ(cv->cellForItem({0, 4}), cellOf4);

  items->items.push_back({"s1"});
  cv->insertSections({1});
  EXPECT_EQ(shown().back(), "s1");

  // Counts that do not match the change: everything is loaded again.
  items->items[0].push_back("a");
  items->items[0].push_back("b");
  // Two items were added but one is announced: 6 + 1 does not match the 8 the source reports.
  // After the full reload, 8 items and the one of the second section make 9.
  cv->insertItems({{0, 6}});
  EXPECT_EQ(cv->numberOfItems(0), 8);
  EXPECT_EQ(shown().size(), 9u);

  EXPECT_THROW(cv->dequeueReusableCell("unknown", {0, 0}), std::logic_error);
}

}  // namespace collectiontest
