/*
 * Runs the table data source and its delegate against a scripted configuration inside an offscreen
 * window. A test sets optional answers on the shared Config, calls show() to build a new source
 * and delegate and reload the table, then reads the result from the table, the visible texts or
 * the configuration's log. Answers left empty exercise the fallbacks: the data array for counts
 * and row data, the estimate for heights. The last test needs no window and checks who keeps whom
 * alive.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "ui/KLTCellDataSource.h"

namespace celldatasourcetest {

using foundation::Json;
using views::IndexPath;

// Counts how often a cell is set up, as opposed to filled. The configuration names this class by
// string, so it must be registered under exactly that name before a table asks for a cell.
class FormRowCell : public views::TableViewCell {
 public:
  using views::TableViewCell::TableViewCell;
  int initialised = 0;
};

// A configuration that shows each row's data as text and records what the kit asks. Each optional answer is
// switched on by setting its std::optional.
struct Config : KLTCellProtocol {
  // No value and a JSON null are different inputs here; the count cases cover both, and both give
  // one empty section.
  std::optional<Json> rows;
  bool split = false;
  std::optional<std::int64_t> sections, rowCount;
  std::optional<double> height;
  std::optional<std::string> identifier;
  bool answersData = false;
  std::vector<std::string> log;

  std::string cellTableClass(views::TableView&, const IndexPath&, const views::DataRecord&) override {
    return "FormRowCell";
  }
  // Writes the row's data to both the label and the log. A string is shown bare, null becomes
  // "(none)" so that missing data is visible, and other JSON is dumped.
  void cellTableCell(views::TableView&, views::TableViewCell& cell, const IndexPath& p,
                     const views::DataRecord& data) override {
    const Json value = data.jsonOrNull();
    const std::string text = value.is_string() ? value.get<std::string>() : value.is_null() ? "(none)" : value.dump();
    cell.textLabel().setText(text);
    log.push_back("fill " + std::to_string(p.section) + "," + std::to_string(p.row) + " " + text);
  }
  void cellTableInitCell(views::TableView&, views::TableViewCell& cell, const IndexPath&,
                         const views::DataRecord&) override {
    // The cast is to a reference, so a cell of another class throws instead of going uncounted.
    ++dynamic_cast<FormRowCell&>(cell).initialised;
  }
  std::optional<std::int64_t> numberOfSection(views::TableView&) override { return sections; }
  std::optional<std::string> cellTableIdentify(views::TableView&, const IndexPath&,
                                               const views::DataRecord&) override {
    return identifier;
  }
  // An empty optional means "not answered" and sends the source to the data array; a record, once
  // given, takes precedence over that array.
  std::optional<views::DataRecord> cellTableDataWithIndexPath(views::TableView&, const IndexPath& p) override {
    if (!answersData) return std::nullopt;
    return views::DataRecord("answered " + std::to_string(p.row));
  }
  std::optional<std::int64_t> cellTableNumberInSection(views::TableView&, std::int64_t) override { return rowCount; }
  std::optional<double> cellTableHeightiOS7(views::TableView&, const IndexPath&, const views::DataRecord&) override {
    return height;
  }
  // The cell pointer may be null, and the log entry tells the two situations apart.
  void cellTableDidSelectedCell(views::TableView&, views::TableViewCell* cell, const IndexPath& p) override {
    log.push_back("selected " + std::to_string(p.row) + (cell ? " shown" : " off screen"));
  }
  bool isMultSectionSplit() const override { return split; }
  std::optional<Json> cellDataArray() const override { return rows; }
};

class CellDataSources : public ::testing::Test {
 protected:
  // The class is registered before the table can ask for cells. The registry is reached through
  // static calls and outlives the test, so TearDown takes the name out again.
  void SetUp() override {
    views::TableCellClasses::registerClass<FormRowCell>("FormRowCell");
    window = views::Window::make(views::Size{320, 440}, 1, views::Window::Surface::Offscreen);
    driver = std::make_unique<views::TestDriver>(window);
    table = std::make_shared<views::TableView>(views::Rect(0, 0, 320, 440));
    table->setEstimatedRowHeight(50);
    window->addSubview(table);
  }
  void TearDown() override { views::TableCellClasses::unregisterClass("FormRowCell"); }
  // Must be called again after the configuration changes: it reloads the table, and the layout
  // pass then creates and fills the cells that the checks read.
  void show() {
    dataSource = std::make_shared<KLTCellDataSource>(config);
    delegate = std::make_shared<KLTCellDelegate>(config);
    table->setDataSource(dataSource);
    table->setDelegate(delegate);
    table->reloadData();
    window->layoutIfNeeded();
  }
  // Asks the table rather than the source, so the counts are those that the table took over at its
  // last reload.
  std::vector<std::int64_t> rowCounts() {
    std::vector<std::int64_t> out;
    for (std::int64_t s = 0; s < table->numberOfSections(); ++s) out.push_back(table->numberOfRows(s));
    return out;
  }

  // Declared first, so it is built before the window and table and destroyed after them; their
  // whole life runs on virtual time.
  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<views::Window> window;
  std::unique_ptr<views::TestDriver> driver;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<Config> config = std::make_shared<Config>();
  std::shared_ptr<KLTCellDataSource> dataSource;
  std::shared_ptr<KLTCellDelegate> delegate;
};

TEST_F(CellDataSources, SectionsAndRowsComeFromTheConfigurationOrItsDataArray) {
  struct Case {
    const char* name;
    std::optional<Json> rows;
    bool split;
    std::vector<std::int64_t> counts;
  };
  // With split on, each array element is a section and its length the row count. A string or an
  // object in place of a list still takes up a section, but with 0 rows, hence {1, 0, 0}.
  const std::vector<Case> cases{
      {"flat", Json{"a", "b", "c"}, false, {3}},
      {"split", Json{Json{"a", "b"}, Json{"c"}}, true, {2, 1}},
      {"a section that is not a list", Json{Json{"a"}, "b", Json::object()}, true, {1, 0, 0}},
      {"no rows", std::nullopt, false, {0}},
      {"null rows", Json(), true, {0}},
  };
  for (const auto& c : cases) {
    config->rows = c.rows;
    config->split = c.split;
    show();
    EXPECT_EQ(rowCounts(), c.counts) << c.name;
  }

  // Answers of the configuration win over the array.
  config->rows = Json{"a", "b", "c"};
  config->split = false;
  // Two sections of one row must win over a flat array that would give one section of three.
  config->sections = 2;
  config->rowCount = 1;
  show();
  EXPECT_EQ(rowCounts(), (std::vector<std::int64_t>{1, 1}));

  // Without a configuration: one empty section.
  auto empty = std::make_shared<KLTCellDataSource>();
  table->setDataSource(empty);
  table->reloadData();
  EXPECT_EQ(rowCounts(), std::vector<std::int64_t>{0});
}

// Row numbers restart in each section, so "c" is logged as 1,0 and not as the third row of a
// running count.
TEST_F(CellDataSources, RowsAreFilledWithTheirDataAndSplitRowsReadTheirSection) {
  config->rows = Json{Json{"a", "b"}, Json{"c"}};
  config->split = true;
  show();
  EXPECT_EQ(driver->visibleTexts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(config->log.back(), "fill 1,0 c");
}

TEST_F(CellDataSources, CountedRowsBeyondTheDataArrayGetEmptyData) {
  // The configuration counts five rows but leaves their data to a two-row array.
  config->rows = Json{"a", "b"};
  // Rows 2 to 4 lie past the end of the array. They must still appear, with null data, and not
  // read out of range.
  config->rowCount = 5;
  show();
  EXPECT_EQ(driver->visibleTexts(), (std::vector<std::string>{"a", "b", "(none)", "(none)", "(none)"}));

  // The same with sections: a section beyond the array has no data either.
  config->rows = Json::array({Json::array({"a"})});  // one section holding one row
  config->split = true;
  // Two sections of two rows make four cells. Only 0,0 has data: 0,1 is past the end of its
  // section, and section 1 is past the end of the array.
  config->sections = 2;
  config->rowCount = 2;
  config->log.clear();
  show();
  EXPECT_EQ(driver->visibleTexts(), (std::vector<std::string>{"a", "(none)", "(none)", "(none)"}));

  // Row data answered by the configuration wins.
  config->answersData = true;
  show();
  EXPECT_EQ(driver->visibleTexts().front(), "answered 0");
}

TEST_F(CellDataSources, NewCellsAreInitialisedOnceAndFilledOnEveryDisplay) {
  Json rows = Json::array();
  for (int i = 0; i < 40; ++i) rows.push_back("row " + std::to_string(i));
  config->rows = rows;
  config->height = 44;
  show();
  // 40 rows of 44 are 1760 high, so the last offset is 1760 - 440 = 1320. Each step moves two
  // rows, far less than a screenful, so no row is jumped over.
  for (double y = 0; y <= 40 * 44 - 440; y += 88) {
    table->setContentOffset({0, y});
    window->layoutIfNeeded();
  }
  int fills = 0;
  // rfind with position 0 tests for a prefix, and each match adds 1 to the sum.
  for (const auto& entry : config->log) fills += entry.rfind("fill", 0) == 0;
  EXPECT_EQ(fills, 40);  // every row shown once on the way down
  for (const auto& c : table->visibleCells()) {
    auto form = std::dynamic_pointer_cast<FormRowCell>(c);
    ASSERT_TRUE(form);
    // One set-up per cell object, even if that object has shown several rows on the way down.
    EXPECT_EQ(form->initialised, 1);
    EXPECT_EQ(form->reuseIdentifier(), "FormRowCell");
  }
  EXPECT_EQ(table->cellsCreated(), 0u) << "cells come from the class registry, not the table";

  // An identifier of the configuration's own.
  config->identifier = "editor";
  show();
  EXPECT_EQ(table->visibleCells().front()->reuseIdentifier(), "editor");
}

// With no height from the configuration, the row takes the 50 given to the table as its estimate;
// an answer of 62 replaces it.
TEST_F(CellDataSources, HeightsComeFromTheConfigurationOrTheEstimate) {
  config->rows = Json{"a", "b"};
  show();
  EXPECT_DOUBLE_EQ(table->rectForRow({0, 1}).height(), 50);
  config->height = 62;
  show();
  EXPECT_DOUBLE_EQ(table->rectForRow({0, 1}).height(), 62);
}

// The log entry shows that the delegate passed on a real cell, and the table's own selection is
// still there after the callback.
TEST_F(CellDataSources, SelectionIsForwardedWithTheShownCellAndTheRowStaysSelected) {
  config->rows = Json{"a", "b"};
  show();
  ASSERT_TRUE(driver->tapText("b"));
  EXPECT_EQ(config->log.back(), "selected 1 shown");
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
}

TEST(CellDataSourceOwnership, AConfigurationThatOwnsItsSourcesIsHeldWeaklyAndGoesWithItsLastOwner) {
  // A screen that is its own table's configuration keeps the data source and the delegate; held strongly in
  // return, neither would ever be freed.
  struct OwningConfig : Config, std::enable_shared_from_this<OwningConfig> {
    std::shared_ptr<KLTCellDataSource> source;
    std::shared_ptr<KLTCellDelegate> delegate;
    // Calls shared_from_this(), so the object must already belong to a shared_ptr; this cannot
    // move into a constructor.
    void own() {
      const auto self = KLTCellConfigRef::weak(shared_from_this());
      source = std::make_shared<KLTCellDataSource>(self);
      delegate = std::make_shared<KLTCellDelegate>(self);
    }
  };
  auto owner = std::make_shared<OwningConfig>();
  owner->own();
  EXPECT_EQ(owner->source->config().get(), owner.get());
  EXPECT_EQ(owner->delegate->config().get(), owner.get());
  std::weak_ptr<OwningConfig> watch = owner;
  // This copy keeps the data source alive past its owner, which makes it possible to check what it
  // does once its configuration has gone.
  auto source = owner->source;
  owner.reset();
  // Expiry proves there is no cycle: a strong reference back from the source or the delegate would
  // keep the owner alive here.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(source->config(), nullptr) << "a data source that outlives its owner asks nobody";
}

}  // namespace celldatasourcetest
