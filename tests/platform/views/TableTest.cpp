#include <gtest/gtest.h>

#include <set>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/Painter.h"
#include "platform/views/TableView.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"

namespace tabletest {

using namespace views;

// Sections of row titles; heights per row from a function; records what the table asks.
struct Model : TableViewDataSource, TableViewDelegate {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> headers;
  std::function<double(const IndexPath&)> height;
  std::vector<std::string> indexTitles;
  std::vector<IndexPath> asked;          // cellForRow calls
  std::vector<IndexPath> heightsAsked;   // heightForRow calls
  int displayed = 0, ended = 0;          // willDisplayCell and didEndDisplayingCell calls
  std::vector<std::string> log;          // selection and editing
  bool refuseSelection = false;
  bool editable = true;

  std::int64_t numberOfSections(TableView&) override { return static_cast<std::int64_t>(rows.size()); }
  std::int64_t numberOfRows(TableView&, std::int64_t s) override { return static_cast<std::int64_t>(rows[s].size()); }
  std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& p) override {
    asked.push_back(p);
    auto cell = t.dequeueReusableCell("row", p);
    cell->textLabel().setText(rows[p.section][p.row]);
    return cell;
  }
  std::optional<std::string> titleForHeader(TableView&, std::int64_t s) override {
    if (s < static_cast<std::int64_t>(headers.size())) return headers[s];
    return std::nullopt;
  }
  bool canEditRow(TableView&, const IndexPath&) override { return editable; }
  void commitEditingStyle(TableView& t, TableViewCellEditingStyle, const IndexPath& p) override {
    log.push_back("delete " + rows[p.section][p.row]);
    rows[p.section].erase(rows[p.section].begin() + p.row);
    t.deleteRows({p});
  }
  std::vector<std::string> sectionIndexTitles(TableView&) override { return indexTitles; }

  double heightForRow(TableView& t, const IndexPath& p) override {
    heightsAsked.push_back(p);
    return height ? height(p) : TableViewDelegate::heightForRow(t, p);
  }
  void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) override { ++displayed; }
  void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) override { ++ended; }
  std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& p) override {
    if (refuseSelection) return std::nullopt;
    return p;
  }
  void didSelectRow(TableView&, const IndexPath& p) override { log.push_back("select " + rows[p.section][p.row]); }
  void didDeselectRow(TableView&, const IndexPath& p) override {
    log.push_back("deselect " + rows[p.section][p.row]);
  }
  std::function<void()> onEndScrollingAnimation;
  void scrollViewDidEndScrollingAnimation(ScrollView&) override {
    if (onEndScrollingAnimation) onEndScrollingAnimation();
  }
};

std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Size{320, 480}, 1, Window::Surface::Offscreen);
    driver = std::make_unique<TestDriver>(window);
  }
  // A table filling the window over `model`.
  std::shared_ptr<TableView> make(TableViewStyle style = TableViewStyle::Plain) {
    table = std::make_shared<TableView>(Rect(0, 0, 320, 480), style);
    table->registerCell<TableViewCell>("row");
    table->setDataSource(model);
    table->setDelegate(model);
    window->addSubview(table);
    window->layoutIfNeeded();
    return table;
  }
  // The texts of the visible cells, top to bottom; also checks that each shows its own row where the table says.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    std::set<const TableViewCell*> seen;
    for (const auto& p : table->indexPathsForVisibleRows()) {
      auto cell = table->cellForRow(p);
      EXPECT_TRUE(seen.insert(cell.get()).second) << "one cell shows two rows";
      EXPECT_EQ(cell->superview().get(), table.get());
      EXPECT_TRUE(nearlyEqual(cell->frame(), table->rectForRow(p))) << p;
      out.push_back(cell->textLabel().text());
    }
    return out;
  }

  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<Window> window;
  std::unique_ptr<TestDriver> driver;
  std::shared_ptr<Model> model = std::make_shared<Model>();
  std::shared_ptr<TableView> table;
};

TEST_F(Tables, BuildsOnlyVisibleRowsAndReusesCellsWhileScrolling) {
  model->rows = {numbered("row ", 1000)};
  make();
  EXPECT_EQ(shown(), numbered("row ", 11));  // 480 / 44
  EXPECT_EQ(table->contentSize().height, 44000);
  EXPECT_LE(table->cellsCreated(), 11u);
  EXPECT_EQ(model->displayed, 11);

  for (double y = 0; y <= 44000 - 480; y += 97) {
    table->setContentOffset({0, y});
    const auto texts = shown();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "row " + std::to_string(static_cast<int>(y / 44)));
  }
  // A narrower table narrows its content and its rows, so it does not scroll sideways.
  table->setFrame({0, 0, 200, 480});
  window->layoutIfNeeded();
  EXPECT_EQ(table->contentSize().width, 200);
  EXPECT_EQ(table->visibleCells().front()->frame().width(), 200);
  table->setFrame({0, 0, 320, 480});
  window->layoutIfNeeded();

  // A screen's worth of cells (plus the one half in view at each end) served the whole walk.
  EXPECT_LE(table->cellsCreated(), 13u);
  // Every row shown was announced, and every row that left too.
  EXPECT_EQ(model->displayed - model->ended, static_cast<int>(table->visibleCells().size()));
  // Only the rows in view are on screen as texts.
  EXPECT_EQ(driver->visibleTexts().size(), table->visibleCells().size());
}

TEST_F(Tables, DequeueWithoutRegistrationIsAProgrammingFault) {
  TableView t;
  EXPECT_EQ(t.dequeueReusableCell("nothing"), nullptr);
  EXPECT_THROW(t.dequeueReusableCell("nothing", {0, 0}), std::logic_error);
  t.registerCell("made", [] { return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle); });
  auto cell = t.dequeueReusableCell("made", {0, 0});
  EXPECT_EQ(cell->reuseIdentifier(), "made");
  EXPECT_NE(cell->detailTextLabel(), nullptr);
}

TEST_F(Tables, VariableAndEstimatedHeights) {
  model->rows = {numbered("a", 3), numbered("b", 500)};
  model->headers = {"First", "Second"};
  model->height = [](const IndexPath& p) { return 30.0 + (p.row % 3) * 10; };
  auto header = std::make_shared<View>(Rect(0, 0, 320, 50));
  auto footer = std::make_shared<View>(Rect(0, 0, 100, 60));
  make();
  table->setTableHeaderView(header);
  table->setTableFooterView(footer);
  window->layoutIfNeeded();
  // Table header 50, section header 28, rows 30 40 50, section header 28, then the second section's rows.
  EXPECT_EQ(table->rectForRow({0, 2}), Rect(0, 50 + 28 + 70, 320, 50));
  EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 50 + 28 + 120, 320, 28));
  EXPECT_EQ(table->rectForRow({1, 1}), Rect(0, 50 + 28 + 120 + 28 + 30, 320, 40));
  // Without an estimate every height is asked when the table loads.
  EXPECT_GE(model->heightsAsked.size(), 503u);

  // With an estimate only the rows in view are asked; the rest stand at the estimate until shown.
  model->heightsAsked.clear();
  table->setEstimatedRowHeight(60);
  table->reloadData();
  EXPECT_LT(model->heightsAsked.size(), 20u);
  const double estimated = table->contentSize().height;
  table->scrollToRow({1, 499}, TableViewScrollPosition::Bottom, false);
  EXPECT_EQ(table->indexPathsForVisibleRows().back(), (IndexPath{1, 499}));
  EXPECT_TRUE(nearlyEqual(table->rectForRow({1, 499}).maxY(), table->contentOffset().y + 480));
  for (double y = 0; y < table->contentSize().height; y += 400) table->setContentOffset({0, y});
  // Once every row was shown the content height is exact: 50 + 28 + 120 + 28 + rows of 30/40/50.
  double rows = 0;
  for (int r = 0; r < 500; ++r) rows += 30 + (r % 3) * 10;
  EXPECT_NE(estimated, table->contentSize().height);
  EXPECT_DOUBLE_EQ(table->contentSize().height, 50 + 28 + 120 + 28 + rows + 60);
  // The footer view sits below the last row, as wide as the table.
  EXPECT_EQ(footer->frame(), Rect(0, 50 + 28 + 120 + 28 + rows, 320, 60));
  shown();
}

TEST_F(Tables, IndexPathForPoint) {
  model->rows = {numbered("a", 2), {}, numbered("c", 2)};
  model->headers = {"A", "B", "C"};
  make(TableViewStyle::Grouped);
  // Grouped: header 28 + rows 44 + footer 10 per section.
  struct Case {
    Point p;
    std::optional<IndexPath> want;
  } cases[] = {
      {{10, 5}, std::nullopt},            // header of section 0
      {{10, 28}, IndexPath{0, 0}},        // first row's top edge
      {{10, 71.9}, IndexPath{0, 0}},
      {{10, 72}, IndexPath{0, 1}},
      {{10, 120}, std::nullopt},          // footer of section 0
      {{10, 150}, std::nullopt},          // section 1 has no rows
      {{10, 126 + 38 + 28 + 50}, IndexPath{2, 1}},
      {{10, 5000}, std::nullopt},
      {{-1, 30}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(table->indexPathForRowAtPoint(c.p), c.want) << c.p;
}

TEST_F(Tables, ReloadsAskOnlyForWhatChanged) {
  model->rows = {numbered("r", 30)};
  make();
  auto keep = table->cellForRow({0, 0});
  model->asked.clear();
  model->rows[0][2] = "changed";
  table->reloadRows({{0, 2}});
  EXPECT_EQ(model->asked, (std::vector<IndexPath>{IndexPath{0, 2}}));
  EXPECT_EQ(table->cellForRow({0, 2})->textLabel().text(), "changed");
  EXPECT_EQ(table->cellForRow({0, 0}), keep);

  model->rows[0][0] = "first";
  table->reloadRows({{0, 0}}, TableViewRowAnimation::Fade);
  EXPECT_LT(table->cellForRow({0, 0})->layer().presentation().opacity, 0.5);
  driver->advance(1);
  EXPECT_EQ(table->cellForRow({0, 0})->layer().presentation().opacity, 1);
  EXPECT_EQ(shown().front(), "first");
  // The table's own choice fades as well.
  model->rows[0][0] = "again";
  table->reloadRows({{0, 0}}, TableViewRowAnimation::Automatic);
  EXPECT_LT(table->cellForRow({0, 0})->layer().presentation().opacity, 0.5);
  driver->advance(1);
  EXPECT_EQ(table->cellForRow({0, 0})->layer().presentation().opacity, 1);
  EXPECT_EQ(shown().front(), "again");

  model->rows = {numbered("x", 3), numbered("y", 3)};
  table->reloadData();
  EXPECT_EQ(shown(), (std::vector<std::string>{"x0", "x1", "x2", "y0", "y1", "y2"}));
  model->rows[1] = {"z"};
  table->reloadSections({1});
  EXPECT_EQ(shown(), (std::vector<std::string>{"x0", "x1", "x2", "z"}));
}

// Row arrays outlive their sections (a reload or a closed table leaves them for the next ones): whatever came before,
// every table lays out its own rows, measured or estimated.
TEST_F(Tables, RowOffsetsComeFromTheCurrentRowsOnlyAfterReloadsAndOtherTables) {
  struct Case {
    const char* what;
    int rows;
    double height;
    double estimate;  // 0: none
    bool newTable;
  } cases[] = {
      {"a long table of tall rows", 2000, 70, 0, true},
      {"reloaded shorter, lower rows", 30, 25, 0, false},
      {"reloaded longer, with an estimate", 1500, 35, 50, false},
      {"another table after it", 800, 20, 0, true},
      {"another table with an estimate", 600, 40, 90, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model->rows = {numbered("r", c.rows)};
    model->height = [h = c.height](const IndexPath&) { return h; };
    if (c.newTable) {
      if (table) table->removeFromSuperview();
      table.reset();
      make();
      if (c.estimate > 0) {
        table->setEstimatedRowHeight(c.estimate);
        table->reloadData();
      }
    } else {
      table->setEstimatedRowHeight(c.estimate);
      table->reloadData();
    }
    window->layoutIfNeeded();
    // The rows in view are measured; with an estimate the others stand at it, without one they are measured too.
    const auto visible = table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    const auto measured = static_cast<int>(visible.back().row) + 1;
    const double below = c.estimate > 0 ? c.estimate : c.height;
    EXPECT_DOUBLE_EQ(table->contentSize().height, measured * c.height + (c.rows - measured) * below);
    EXPECT_EQ(table->rectForRow({0, measured - 1}), Rect(0, (measured - 1) * c.height, 320, c.height));
    EXPECT_EQ(table->rectForRow({0, c.rows - 1}).height(), below);
    EXPECT_EQ(table->rectForRow({0, c.rows}), Rect());
    shown();
  }
}

TEST_F(Tables, InsertAndDeleteKeepTheOtherRowsAndTheSelection) {
  model->rows = {numbered("r", 8)};
  make();
  auto cellOf5 = table->cellForRow({0, 5});
  table->selectRow(IndexPath{0, 5});

  model->rows[0].erase(model->rows[0].begin() + 4);
  model->rows[0].erase(model->rows[0].begin() + 1);
  table->deleteRows({{0, 1}, {0, 4}});
  EXPECT_EQ(shown(), (std::vector<std::string>{"r0", "r2", "r3", "r5", "r6", "r7"}));
  EXPECT_EQ(table->cellForRow({0, 3}), cellOf5);  // the same cell followed its row
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
  EXPECT_TRUE(cellOf5->isSelected());

  model->rows[0].insert(model->rows[0].begin(), "new");
  table->insertRows({{0, 0}}, TableViewRowAnimation::Fade);
  EXPECT_EQ(shown(), (std::vector<std::string>{"new", "r0", "r2", "r3", "r5", "r6", "r7"}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 4}));

  // A batch names deletions by the old rows and insertions by the new ones, whatever the call order.
  model->rows[0] = {"new", "r0", "inserted", "r3", "r5", "r6", "r7"};  // r2 (old row 2) out, one in at 2
  table->beginUpdates();
  table->insertRows({{0, 2}});
  table->deleteRows({{0, 2}});
  table->endUpdates();
  EXPECT_EQ(shown(), (std::vector<std::string>{"new", "r0", "inserted", "r3", "r5", "r6", "r7"}));

  // Sections come and go.
  model->rows.insert(model->rows.begin(), {"s0"});
  table->insertSections({0});
  EXPECT_EQ(shown().front(), "s0");
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{1, 4}));
  model->rows.erase(model->rows.begin());
  table->deleteSections({0});
  EXPECT_EQ(shown().front(), "new");

  // Changes that do not match the data source's counts load everything afresh instead of going wrong.
  model->rows[0].push_back("x");
  model->rows[0].push_back("y");
  table->insertRows({{0, 7}});
  EXPECT_EQ(table->numberOfRows(0), 9);
  EXPECT_EQ(shown().size(), 9u);
}

TEST_F(Tables, RowsAddedAboveKeepTheRowsInViewInPlaceAlsoUnderAFlick) {
  model->rows = {numbered("r", 60)};
  make();
  // A flick toward the top from row 30, left to end.
  auto flick = [&] {
    table->setContentOffset({0, 30 * 44});
    driver->pan({{160, 200}, {160, 300}}, 0.1);
  };
  flick();
  ASSERT_TRUE(table->isDecelerating());
  driver->advance(10);
  const double stopped = table->contentOffset().y;
  // The same flick while three rows arrive below the first row, which grows by 20: the rows in view stay where
  // they are on the screen, and the flick goes on to stop as far past them as before.
  flick();
  driver->advance(0.05);
  ASSERT_TRUE(table->isDecelerating());
  const auto lowest = table->indexPathsForRowsInRect(table->bounds()).back();
  const double screenY = table->rectForRow(lowest).y() - table->contentOffset().y;
  model->rows[0].insert(model->rows[0].begin() + 1, {"n0", "n1", "n2"});
  model->height = [](const IndexPath& p) { return p.row == 0 ? 64.0 : 44.0; };
  table->beginUpdates();
  table->reloadRows({{0, 0}});
  table->insertRows({{0, 1}, {0, 2}, {0, 3}});
  table->endUpdatesKeepingRowsInView();
  EXPECT_NEAR(table->rectForRow({0, lowest.row + 3}).y() - table->contentOffset().y, screenY, 0.01);
  EXPECT_TRUE(table->isDecelerating());
  driver->advance(10);
  EXPECT_NEAR(table->contentOffset().y, stopped + 3 * 44 + 20, 0.5);
}

TEST_F(Tables, RowsAddedAboveTheViewCostNoDrawingWhereTheRowsInViewStay) {
  model->rows = {numbered("r", 60)};
  make();
  table->setContentOffset({0, 30 * 44});
  // A view of the table's own that does not belong to a row: it stays at its place in the content, so the new rows
  // push it up the screen.
  auto marker = std::make_shared<View>(Rect(100, 30 * 44 + 200, 40, 40));
  marker->setBackgroundColor(Color::red());
  table->addSubview(marker);
  window->display();

  model->rows[0].insert(model->rows[0].begin(), {"n0", "n1", "n2"});
  table->beginUpdates();
  table->insertRows({{0, 0}, {0, 1}, {0, 2}});
  table->endUpdatesKeepingRowsInView();
  EXPECT_EQ(shown().front(), "r30");
  ASSERT_TRUE(window->display());
  // Drawn again: the marker where it was and where it is now, and the scroll indicator; not the rows.
  Rect painted;
  for (const Rect& area : window->lastPaintedRects()) painted = painted.united(area);
  EXPECT_TRUE(painted.contains(Rect(100, 200, 40, 40))) << painted;
  EXPECT_TRUE(painted.contains(Rect(100, 200 - 3 * 44, 40, 40))) << painted;
  for (const Rect& area : window->lastPaintedRects())
    EXPECT_TRUE(area.intersection(Rect(0, 0, 90, 480)).isEmpty()) << area;
  // And the screen is what a full drawing makes of it.
  const auto drawn = window->snapshot().pngData();
  window->invalidateAll();
  EXPECT_EQ(window->snapshot().pngData(), drawn);
}

TEST_F(Tables, TappingSelectsThroughTheDelegate) {
  model->rows = {numbered("row ", 5)};
  make();
  ASSERT_TRUE(driver->tapText("row 1"));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
  EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());
  ASSERT_TRUE(driver->tapText("row 3"));
  EXPECT_EQ(model->log, (std::vector<std::string>{"select row 1", "deselect row 1", "select row 3"}));
  EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());

  model->log.clear();
  model->refuseSelection = true;
  driver->tapText("row 4");
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
  model->refuseSelection = false;

  table->setAllowsMultipleSelection(true);
  driver->tapText("row 0");
  driver->tapText("row 3");  // a second tap deselects
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath{0, 0}}));
  EXPECT_EQ(model->log, (std::vector<std::string>{"select row 0", "deselect row 3"}));

  // Code selects without telling the delegate; a drag selects nothing.
  model->log.clear();
  table->selectRow(IndexPath{0, 2});
  table->deselectRow({0, 0});
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath{0, 2}}));
  driver->pan({{100, 30}, {100, 200}});
  EXPECT_TRUE(model->log.empty());

  // A tap on rows that are still moving stops them and selects nothing.
  model->rows = {numbered("row ", 100)};
  table->reloadData();
  driver->pan({{100, 400}, {100, 100}}, 0.1);
  ASSERT_TRUE(table->isDecelerating());
  driver->tap({100, 240});
  EXPECT_FALSE(table->isDecelerating());
  const double stopped = table->contentOffset().y;
  driver->advance(2);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, stopped);
  EXPECT_TRUE(model->log.empty());

  table->setAllowsSelection(false);
  driver->tapText("row 1");
  EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
}

TEST_F(Tables, ARowPressedWhileTheListReloadsIsStillSelectedByTheTap) {
  struct Case {
    const char* name;
    std::function<void()> reload;
    std::vector<std::string> log;  // what the tap ends in
  };
  const Case cases[] = {
      {"whole reload", [this] { table->reloadData(); }, {"select row 2"}},
      {"row reloaded", [this] { table->reloadRows({IndexPath{0, 2}}, TableViewRowAnimation::None); },
       {"select row 2"}},
      {"rows gone",
       [this] {
         model->rows = {numbered("row ", 1)};
         table->reloadData();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->rows = {numbered("row ", 5)};
    model->log.clear();
    make();
    const Point center = table->rectForRow({0, 2}).center();
    window->sendTouch(TouchPhase::Began, center);
    c.reload();
    window->sendTouch(TouchPhase::Ended, center);
    EXPECT_EQ(model->log, c.log);
    table->removeFromSuperview();
  }
}

TEST_F(Tables, ScrollToRowPositions) {
  model->rows = {numbered("row ", 100)};
  make();
  struct Case {
    int row;
    TableViewScrollPosition position;
    double offset;
  } cases[] = {
      {50, TableViewScrollPosition::Top, 50 * 44},
      {50, TableViewScrollPosition::Middle, 50 * 44 + 22 - 240},
      {50, TableViewScrollPosition::Bottom, 51 * 44 - 480},
      {1, TableViewScrollPosition::Top, 44},
      {99, TableViewScrollPosition::Top, 4400 - 480},  // clamped at the end
      {0, TableViewScrollPosition::Bottom, 0},         // clamped at the start
  };
  for (const auto& c : cases) {
    table->scrollToRow({0, c.row}, c.position, false);
    EXPECT_DOUBLE_EQ(table->contentOffset().y, c.offset) << c.row;
  }
  // None: the least move that shows the row; nothing when it is in view.
  table->setContentOffset({0, 1000});
  table->scrollToRow({0, 25}, TableViewScrollPosition::None, false);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 1000);
  table->scrollToRow({0, 40}, TableViewScrollPosition::None, false);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 41 * 44 - 480);
  table->scrollToRow({0, 10}, TableViewScrollPosition::None, true);
  driver->advance(1);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 440);
}

// An animated scroll to a row lands on it however far it goes and however many rows on the way stand at their
// estimate, and the delegate hears its end once it is there.
TEST_F(Tables, AnAnimatedScrollToARowLandsOnItPastEstimatedRows) {
  struct Case {
    const char* name;
    double estimate;
    double startY;  // from the top of the content; below 0: from the end
    int row;
    TableViewScrollPosition position;
  } cases[] = {
      {"to the last row from the top, rows taller than estimated", 40, 0, 2999, TableViewScrollPosition::Bottom},
      {"to the last row from the middle", 40, 30000, 2999, TableViewScrollPosition::Bottom},
      {"to the last row, rows shorter than estimated", 400, 0, 2999, TableViewScrollPosition::Bottom},
      {"to the first row from the end", 40, -1, 0, TableViewScrollPosition::Top},
      {"to a middle row, in the middle", 40, 0, 1500, TableViewScrollPosition::Middle},
      {"a few rows down", 40, 0, 12, TableViewScrollPosition::Bottom},
  };
  model->rows = {numbered("row ", 3000)};
  model->height = [](const IndexPath& p) { return 100.0 + (p.row % 7) * 20; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    table->setEstimatedRowHeight(c.estimate);
    table->reloadData();
    window->layoutIfNeeded();
    const double end = table->maximumContentOffset().y;
    table->setContentOffset({0, c.startY < 0 ? end : c.startY});
    const IndexPath target{0, c.row};
    const auto where = [&] {
      const Rect r = table->rectForRow(target);
      const double y = table->contentOffset().y;
      switch (c.position) {
        case TableViewScrollPosition::Top: return r.minY() - y;
        case TableViewScrollPosition::Middle: return r.midY() - y - 240;
        default: return r.maxY() - y - 480;
      }
    };
    int ends = 0;
    double atEnd = -1;
    model->onEndScrollingAnimation = [&] {
      ++ends;
      atEnd = where();
    };
    table->scrollToRow(target, c.position, true);
    driver->advance(1);
    EXPECT_EQ(ends, 1);
    EXPECT_NEAR(atEnd, 0, 0.5);
    EXPECT_NEAR(where(), 0, 0.5);
    EXPECT_TRUE(table->cellForRow(target));
    shown();
    model->onEndScrollingAnimation = nullptr;
    table->removeFromSuperview();
  }
}

TEST_F(Tables, SwipeShowsDeleteAndTheButtonCommits) {
  model->rows = {numbered("row ", 5)};
  make();
  driver->pan({{300, 66}, {100, 66}}, 0.2);  // leftwards over row 1
  auto cell = table->cellForRow({0, 1});
  ASSERT_TRUE(cell->isShowingDeleteConfirmation());
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);  // a sideways drag does not scroll the list
  // A tap elsewhere only hides the button.
  driver->tapText("row 3");
  EXPECT_FALSE(cell->isShowingDeleteConfirmation());
  EXPECT_FALSE(table->indexPathForSelectedRow());

  driver->pan({{300, 66}, {100, 66}}, 0.2);
  ASSERT_TRUE(driver->tapText("Delete"));
  EXPECT_EQ(model->log, std::vector<std::string>{"delete row 1"});
  EXPECT_EQ(shown(), (std::vector<std::string>{"row 0", "row 2", "row 3", "row 4"}));

  model->editable = false;
  driver->pan({{300, 66}, {100, 66}}, 0.2);
  EXPECT_FALSE(table->cellForRow({0, 1})->isShowingDeleteConfirmation());
}

TEST_F(Tables, SectionHeadersAndIndexBar) {
  model->rows = {numbered("a", 10), numbered("b", 10), numbered("c", 10)};
  model->headers = {"Alpha", "Beta", "Gamma"};
  model->indexTitles = {"A", "B", "C"};
  make();
  auto texts = driver->visibleTexts();
  EXPECT_EQ(texts.front(), "Alpha");
  // Plain tables pin the header of the top section.
  table->setContentOffset({0, 100});
  EXPECT_DOUBLE_EQ(table->headerViewForSection(0)->frame().y(), 100);
  // Above the rows.
  const auto& subs = table->subviews();
  auto indexOf = [&](const std::shared_ptr<View>& v) { return std::find(subs.begin(), subs.end(), v) - subs.begin(); };
  EXPECT_LT(indexOf(table->cellForRow({0, 5})), indexOf(table->headerViewForSection(0)));

  // Touching "B" (the middle one) on the index bar jumps to that section.
  auto bar = table->sectionIndexView();
  ASSERT_TRUE(bar);
  const Rect r = driver->visibleRect(*bar);
  driver->tap({r.midX(), r.midY()});
  EXPECT_DOUBLE_EQ(table->contentOffset().y, table->rectForSection(1).y());
  EXPECT_EQ(shown().front(), "b0");
  // Dragging down the bar runs through the titles without scrolling the rows.
  driver->pan({{r.midX(), r.midY()}, {r.midX(), r.midY() + 16}, {r.midX(), r.midY() - 16}}, 0.3);
  EXPECT_DOUBLE_EQ(table->contentOffset().y, 0);
  EXPECT_EQ(shown().front(), "a0");
}

TEST_F(Tables, CellStylesAccessoriesAndStates) {
  auto make = [](TableViewCellStyle style) {
    auto cell = std::make_shared<TableViewCell>(style, "id");
    cell->setFrame({0, 0, 320, 44});
    cell->textLabel().setText("Title");
    if (auto detail = cell->detailTextLabel()) detail->setText("Detail");
    cell->layoutIfNeeded();
    return cell;
  };
  EXPECT_EQ(make(TableViewCellStyle::Default)->detailTextLabel(), nullptr);
  {
    // Value1: title on the left, detail against the right edge on the same line.
    auto cell = make(TableViewCellStyle::Value1);
    const Rect t = cell->textLabel().frame(), d = cell->detailTextLabel()->frame();
    EXPECT_DOUBLE_EQ(t.x(), 15);
    EXPECT_DOUBLE_EQ(d.maxX(), 320 - 15);
    EXPECT_LT(t.maxX(), d.minX());
    EXPECT_DOUBLE_EQ(t.midY(), d.midY());
  }
  {
    // Subtitle: the detail below the title, both from the left margin.
    auto cell = make(TableViewCellStyle::Subtitle);
    const Rect t = cell->textLabel().frame(), d = cell->detailTextLabel()->frame();
    EXPECT_DOUBLE_EQ(t.x(), d.x());
    EXPECT_DOUBLE_EQ(t.maxY(), d.minY());
  }
  {
    // An image goes at the left margin and the title moves right of it.
    auto cell = make(TableViewCellStyle::Default);
    cell->imageView().setImage(Image::draw({30, 30}, 1, false, [](Painter& p) { p.fillRect({0, 0, 30, 30}); }));
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->imageView().frame(), Rect(15, 7, 30, 30));
    EXPECT_DOUBLE_EQ(cell->textLabel().frame().x(), 15 + 30 + 15);
  }
  // An accessory takes room from the content view; a custom accessory view replaces the built-in one.
  auto cell = make(TableViewCellStyle::Default);
  cell->setAccessoryType(TableViewCellAccessory::Checkmark);
  cell->layoutIfNeeded();
  EXPECT_LT(cell->contentView().frame().width(), 300);
  auto custom = std::make_shared<View>(Rect(0, 0, 60, 30));
  cell->setAccessoryView(custom);
  cell->layoutIfNeeded();
  EXPECT_EQ(custom->frame(), Rect(320 - 15 - 60, 7, 60, 30));
  EXPECT_DOUBLE_EQ(cell->contentView().frame().width(), 320 - 15 - 60 - 5);

  // Selection shows the selected background behind the content; prepareForReuse clears the states.
  cell->setSelected(true, true);
  auto bg = cell->selectedBackgroundView();
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->superview(), cell);
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  EXPECT_EQ(bg->superview(), nullptr);
  cell->setSelectionStyle(TableViewCellSelectionStyle::Default);
  cell->setHighlighted(true);
  cell->prepareForReuse();
  EXPECT_FALSE(cell->isSelected());
  EXPECT_FALSE(cell->isHighlighted());
  EXPECT_EQ(bg->superview(), nullptr);
}

TEST_F(Tables, PaintsSeparatorsAndTheSelectedRow) {
  window = Window::make(Size{320, 480}, 2, Window::Surface::Offscreen);
  driver = std::make_unique<TestDriver>(window);
  model->rows = {numbered("row ", 20)};
  make();
  table->setSeparatorColor(Color::red());
  table->selectRow(IndexPath{0, 1});
  window->display();
  const Image shot = window->snapshot();
  auto at = [&](double x, double y) { return shot.colorAt({x, y}).argb(); };
  EXPECT_EQ(at(250, 43.75), Color::red().argb());     // the line under row 0
  EXPECT_EQ(at(5, 43.75), Color::white().argb());     // left of the separator inset
  EXPECT_EQ(at(250, 20), Color::white().argb());      // row 0
  EXPECT_EQ(at(250, 60), Color::rgb(217, 217, 217).argb());  // the selected row 1

  // Past the last row the scroll indicator stays inside the table, however far it is pulled.
  window->sendTouch(TouchPhase::Began, {100, 400});
  for (int y = 380; y >= 0; y -= 20) {
    driver->advance(0.016);
    window->sendTouch(TouchPhase::Moved, {100, double(y)});
  }
  table->setContentOffset({0, table->maximumContentOffset().y + 300});
  EXPECT_TRUE(table->bounds().contains(table->verticalScrollIndicator().frame()))
      << table->verticalScrollIndicator().frame() << " in " << table->bounds();
  window->sendTouch(TouchPhase::Ended, {100, 0});
}

}  // namespace tabletest
