/*
 * Drives table forms end to end: a manager fills a table view from sections of items, and each
 * mapped item class is shown by the cell class registered under its mapped name. The fixture
 * builds an offscreen window, a table, a manager and a logging delegate under virtual time. Tests
 * change the items or sections, usually call show() to reload and lay out at once, then read rows
 * back through the table or the test driver. Name cells record their hooks in a static map that
 * SetUp must clear. The last test covers data records alone, without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"

namespace tableformtest {

using namespace views;
using foundation::Json;

// An item whose cell shows its datasource's "name" in a label of its own.
class NameItem : public TableFormItem {};
// Adds nothing to the base item; a class of its own lets the manager map it to BigCell, apart from
// unmapped items.
class BigItem : public TableFormItem {};

// Counts its hooks per cell object; shows only what the current item's record says.
class NameCell : public TableFormCell {
 public:
  using TableFormCell::TableFormCell;
  // Keyed by cell address and static, so the record outlives the cells. The keys serve as
  // identities and are not dereferenced; a new cell at an old address would join the old entry,
  // hence the clearing in SetUp.
  static inline std::map<const NameCell*, std::vector<std::string>> calls;

  // Logs a different word if an item is already set, so a test comparing with plain "load" also
  // proves the order of loading and item assignment.
  void cellDidLoad() override {
    // The item is not there yet: a cell builds its views here.
    calls[this].push_back(item() ? "load with item" : "load");
    label = std::make_shared<Label>();
    contentView().addSubview(label);
  }
  // Writes the text and frame afresh at each appearance, because a reused cell still carries those
  // of its previous row.
  void cellWillAppear() override {
    TableFormCell::cellWillAppear();
    calls[this].push_back("appear");
    // A record without a name gives an empty text, so the previous item's name cannot stay on the
    // label.
    label->setText(item()->datasource().valueForKeyPath("name").value_or("").get<std::string>());
    label->setFrame(contentView().bounds());
  }
  void cellDidDisappear() override { calls[this].push_back("disappear"); }

  std::shared_ptr<Label> label;
};

// Sizes its rows from the record.
class BigCell : public TableFormCell {
 public:
  using TableFormCell::TableFormCell;
  // Works from the item alone, without a cell object. A record of {"height": 61} gives 61; a
  // record without that key gives 100.
  static double heightWithItem(const std::shared_ptr<TableFormItem>& item, const TableFormManager&) {
    return item->datasource().valueForKeyPath("height").value_or(100).get<double>();
  }
};

// Records the calls a manager forwards.
struct Forwarded : TableViewDelegate {
  std::vector<std::string> log;
  void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
  void scrollViewDidEndDragging(ScrollView&, bool) override { log.push_back("didEndDragging"); }
  // Logs section before row, so a tap on the third row of the first section becomes "select 0,2".
  void didSelectRow(TableView&, const IndexPath& p) override {
    log.push_back("select " + std::to_string(p.section) + "," + std::to_string(p.row));
  }
};

// The item belongs to no section yet; "name" is the key NameCell reads when it appears.
std::shared_ptr<NameItem> named(const std::string& name) {
  auto item = std::make_shared<NameItem>();
  item->setDatasource(Json{{"name", name}});
  return item;
}

class TableForms : public ::testing::Test {
 protected:
  void SetUp() override {
    NameCell::calls.clear();
    // These registrations are made on the class, not on the table, so TearDown has to undo them or
    // they would reach later tests.
    TableCellClasses::registerClass<NameCell>("NameCell");
    TableCellClasses::registerClass<BigCell>("BigCell");
    window = Window::make(Size{320, 440}, 1, Window::Surface::Offscreen);
    driver = std::make_unique<TestDriver>(window);
    // 440 points hold exactly ten rows of the default height 44; the visible row counts in the
    // tests rest on this.
    table = std::make_shared<TableView>(Rect(0, 0, 320, 440));
    manager = TableFormManager::make(table, delegate);
    manager->mapItemClass("NameItem", "NameCell");
    manager->mapItemClass("BigItem", "BigCell");
    window->addSubview(table);
  }
  void TearDown() override {
    TableCellClasses::unregisterClass("NameCell");
    TableCellClasses::unregisterClass("BigCell");
  }
  // One section of named items.
  std::shared_ptr<TableFormSection> fill(int count, const std::string& prefix = "row ") {
    auto section = TableFormSection::make();
    // Numbers start at 0, so fill(3, "a") makes a0, a1 and a2.
    for (int i = 0; i < count; ++i) section->addItem(named(prefix + std::to_string(i)));
    manager->addSection(section);
    return section;
  }
  // Laying out right after the reload lets a test read the cells without waiting for a frame.
  void show() {
    table->reloadData();
    window->layoutIfNeeded();
  }
  // The labels of the visible name cells, top to bottom.
  std::vector<std::string> shown() {
    // Visible rows whose cell is of another class are skipped, so the list can be shorter than the
    // rows in view.
    std::vector<std::string> out;
    for (const auto& p : table->indexPathsForVisibleRows())
      if (auto cell = std::dynamic_pointer_cast<NameCell>(table->cellForRow(p))) out.push_back(cell->label->text());
    return out;
  }

  // Declared first, so virtual time is in force before the members below are built and until after
  // they are destroyed.
  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<Window> window;
  std::unique_ptr<TestDriver> driver;
  std::shared_ptr<TableView> table;
  // Created before SetUp runs, which hands it to the manager; the tests keep reading its log
  // through this pointer.
  std::shared_ptr<Forwarded> delegate = std::make_shared<Forwarded>();
  std::shared_ptr<TableFormManager> manager;
};

TEST_F(TableForms, CellsLoadOnceAppearOnEveryShowAndShowOnlyTheirCurrentItem) {
  fill(100);
  show();
  EXPECT_EQ(shown().front(), "row 0");
  EXPECT_EQ(shown().size(), 10u);  // 440 / 44

  // Scroll to the end and back: cells are reused for other items.
  for (double y = 0; y <= 100 * 44 - 440; y += 97) table->setContentOffset({0, y});
  // The walk ends at offset 3880, the last multiple of 97 within 3960, so its view reaches into
  // row 98. This jump then brings the first ten rows back.
  table->setContentOffset({0, 0});
  window->layoutIfNeeded();
  EXPECT_EQ(shown().front(), "row 0");
  // An offset that cuts through rows shows eleven of them: at 97, rows 2 to 12. The bound allows
  // one spare cell, far below one for each row.
  EXPECT_LE(NameCell::calls.size(), 12u);

  int appears = 0, disappears = 0;
  for (const auto& [cell, calls] : NameCell::calls) {
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "load") << "cellDidLoad comes first, before any item";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "load"), 1);
    appears += static_cast<int>(std::count(calls.begin(), calls.end(), "appear"));
    disappears += static_cast<int>(std::count(calls.begin(), calls.end(), "disappear"));
  }
  // Rows 0 to 98 come into view on the way down and ten return after the jump, which makes about
  // 109.
  EXPECT_GT(appears, 100);
  EXPECT_EQ(appears - disappears, 10);  // every shown row appeared once more than it disappeared
  // Each visible cell knows its row.
  for (const auto& p : table->indexPathsForVisibleRows()) {
    auto cell = std::dynamic_pointer_cast<TableFormCell>(table->cellForRow(p));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->rowIndex(), p.row);
    EXPECT_EQ(cell->sectionIndex(), p.section);
    // Compares pointers: the cell must hold the manager's own item, not an equal one.
    EXPECT_EQ(cell->item(), manager->itemAt(p));
    EXPECT_EQ(cell->parentTableView(), table);
    EXPECT_EQ(cell->tableViewManager(), manager);
    EXPECT_EQ(cell->section(), manager->sections()[0]);
  }
}

TEST_F(TableForms, HeightsComeFromTheCellClassAndTheItem) {
  auto section = TableFormSection::make();
  auto plain = std::make_shared<TableFormItem>("plain");                 // unmapped: base cell, default rule
  auto fixed = std::make_shared<TableFormItem>("fixed");
  fixed->setCellHeight(120);
  auto big = std::make_shared<BigItem>();                                 // the cell class's own rule
  auto sized = std::make_shared<BigItem>();
  sized->setDatasource(Json{{"height", 61}});
  // The order fixes the row numbers: expected[r] below is the height of the item at position r.
  section->addItems({plain, fixed, big, sized});
  manager->addSection(section);
  show();

  // In turn: the default height, the item's own height, BigCell's fallback for a missing "height",
  // and the height in the record.
  const std::vector<double> expected{44, 120, 100, 61};
  for (std::int64_t r = 0; r < 4; ++r) EXPECT_DOUBLE_EQ(table->rectForRow({0, r}).height(), expected[r]) << r;
  EXPECT_EQ(table->cellForRow({0, 0})->className(), "TableFormCell");
  EXPECT_EQ(table->cellForRow({0, 0})->textLabel().text(), "plain");
  EXPECT_EQ(table->cellForRow({0, 2})->className(), "BigCell");

  // Row 0 has neither a height of its own nor a mapped cell class, so it follows the new default
  // after the reload.
  manager->setDefaultCellHeight(50);
  show();
  EXPECT_DOUBLE_EQ(table->rectForRow({0, 0}).height(), 50);
}

TEST_F(TableForms, ATableRegisteredCellWinsOverTheClassRegistry) {
  int made = 0;
  // SetUp has already put NameCell in the class registry under the same name, so the counter tells
  // which of the two sources supplied the cells.
  table->registerCell("NameCell", [&made]() -> std::shared_ptr<TableViewCell> {
    ++made;
    return std::make_shared<NameCell>();
  });
  fill(3);
  show();
  // Three rows in view at the first load leave nothing to reuse, so the factory runs once for
  // each.
  EXPECT_EQ(made, 3);
  EXPECT_EQ(shown(), (std::vector<std::string>{"row 0", "row 1", "row 2"}));
}

TEST_F(TableForms, ItemsAndSectionsAreAddedInsertedReplacedAndRemoved) {
  auto first = fill(3, "a");
  auto second = fill(2, "b");
  auto x = named("x");

  // The first section becomes a0, x, a1, a2, which moves a1 from row 1 to row 2.
  first->insertItem(x, 1);
  EXPECT_EQ(x->indexPath(), (IndexPath{0, 1}));
  EXPECT_EQ(first->items()[2]->indexPath(), (IndexPath{0, 2}));

  // An item lives in one section: adding it elsewhere moves it.
  second->addItem(x);
  // The first section is back to a0, a1, a2, and x follows b0 and b1 in the second.
  EXPECT_EQ(first->items().size(), 3u);
  EXPECT_EQ(x->indexPath(), (IndexPath{1, 2}));

  auto y = named("y");
  // Held before the replacement, since position 0 holds y afterwards; the old item must then
  // report no section.
  auto replaced = second->items()[0];
  EXPECT_TRUE(second->replaceItem(0, y));
  // Position 9 lies past the end, so the call reports failure.
  EXPECT_FALSE(second->replaceItem(9, named("z")));
  EXPECT_FALSE(replaced->section());
  EXPECT_EQ(y->indexPath(), (IndexPath{1, 0}));
  // Replacing with an item of the same section moves it to the place.
  EXPECT_TRUE(second->replaceItem(0, x));
  // From y, b1, x the move drops y and closes the gap x leaves, giving x, b1.
  EXPECT_EQ(second->items().size(), 2u);
  EXPECT_EQ(x->indexPath(), (IndexPath{1, 0}));

  auto third = TableFormSection::make("Third");
  // The order is now third, first, second, so paths in the later sections shift without any
  // reload.
  manager->insertSection(third, 0);
  EXPECT_EQ(first->index(), 1);
  EXPECT_EQ(x->indexPath(), (IndexPath{2, 0}));
  // A section outside the manager has no index, so its items have no index path either, though
  // they stay in the section.
  manager->removeSection(first);
  EXPECT_FALSE(first->index());
  EXPECT_FALSE(first->items()[0]->indexPath());
  // After the removal position 1 holds the second section, which this puts out, leaving third and
  // first.
  EXPECT_TRUE(manager->replaceSection(1, first));
  EXPECT_FALSE(second->manager());
  EXPECT_EQ(manager->sections().size(), 2u);

  // Removes a0 by position, then a1 by identity, so a2 remains.
  first->removeItemAt(0);
  first->removeItem(first->items()[0]);
  EXPECT_EQ(first->items().size(), 1u);

  show();
  // "Third" is the title of a section without rows; "a2" is the one remaining row.
  EXPECT_EQ(driver->visibleTexts(), (std::vector<std::string>{"Third", "a2"}));
  manager->removeAllSections();
  show();
  EXPECT_EQ(table->numberOfSections(), 0);
}

TEST_F(TableForms, ReloadingOneItemOrSectionRefreshesOnlyThoseRows) {
  auto section = fill(3);
  auto other = fill(2, "other ");
  show();
  auto item = section->items()[1];
  auto cell = std::dynamic_pointer_cast<NameCell>(table->cellForRow({0, 1}));
  auto untouched = std::dynamic_pointer_cast<NameCell>(table->cellForRow({0, 0}));
  // Remembers the number of hook calls; a refresh of row 0 would add an entry and break the
  // comparisons below.
  const auto untouchedCalls = NameCell::calls[untouched.get()].size();

  item->setDatasource(Json{{"name", "changed"}});
  EXPECT_EQ(shown()[1], "row 1");  // the model changed, the row not yet
  item->reloadRow();
  EXPECT_EQ(shown()[1], "changed");
  EXPECT_EQ(NameCell::calls[untouched.get()].size(), untouchedCalls);
  EXPECT_EQ(table->cellForRow({0, 0}), untouched);
  (void)cell;

  other->items()[0]->setDatasource(Json{{"name", "again"}});
  other->reloadSection();
  // The first section keeps "changed" from its own reload, and "other 1" is read again with its
  // unchanged record.
  EXPECT_EQ(shown(), (std::vector<std::string>{"row 0", "changed", "row 2", "again", "other 1"}));
  EXPECT_EQ(NameCell::calls[untouched.get()].size(), untouchedCalls);
}

TEST_F(TableForms, SelectionRunsTheItemHandlerAndTellsTheDelegateAndTheSignal) {
  auto section = fill(3);
  std::vector<std::string> handled;
  // Set on this one item, so a tap on another row must leave the handled list alone.
  section->items()[2]->selectionHandler = [&](const std::shared_ptr<TableFormItem>& item) {
    handled.push_back(item->datasource().valueForKeyPath("name")->get<std::string>());
    item->deselectRow();
  };
  std::vector<IndexPath> signalled;
  auto d = manager->didSelectRowSignal().subscribe([&](const IndexPath& p) { signalled.push_back(p); });
  show();

  ASSERT_TRUE(driver->tapText("row 2"));
  ASSERT_TRUE(driver->tapText("row 0"));  // no handler: only the delegate and the signal
  EXPECT_EQ(handled, std::vector<std::string>{"row 2"});
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"select 0,2", "select 0,0"}));
  EXPECT_EQ(signalled, (std::vector<IndexPath>{{0, 2}, {0, 0}}));
  // The handler took the selection off row 2; row 0 has no handler and stays selected.
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 0}));
  // The manager outlives this test body, while the subscriber refers to a local vector, so the
  // subscription ends here.
  d.dispose();
}

TEST_F(TableForms, ScrollCallsReachTheDelegateAndTheSignals) {
  fill(50);
  show();
  int began = 0;
  std::vector<Point> targets;
  auto a = manager->scrollViewWillBeginDraggingSignal().subscribe([&](ScrollView* sv) {
    EXPECT_EQ(sv, table.get());
    ++began;
  });
  auto b = manager->scrollViewWillEndDraggingSignal().subscribe(
      [&](const std::tuple<ScrollView*, Point, Point>& e) { targets.push_back(std::get<2>(e)); });
  // A fast upward flick of 200 points in 0.1 seconds, so the scroll goes on after the finger
  // lifts.
  driver->pan({{160, 400}, {160, 200}}, 0.1);
  driver->advance(3);
  EXPECT_EQ(began, 1);
  ASSERT_EQ(targets.size(), 1u);
  // The announced target lies beyond the finger's travel because the flick carries the rows
  // further.
  EXPECT_GT(targets[0].y, 200);
  // No "select" entry: a drag that starts on a row does not count as a tap.
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"willBeginDragging", "didEndDragging"}));
  a.dispose();
  b.dispose();
}

TEST_F(TableForms, SwipeDeleteRemovesTheItemAndCallsItsHandler) {
  auto section = fill(3);
  auto item = section->items()[1];
  // Set before the table loads, and on this item alone; the other rows serve as the counterexample
  // at the end.
  item->setEditingStyle(TableViewCellEditingStyle::Delete);
  std::shared_ptr<TableFormItem> deleted;
  item->deletionHandler = [&](const std::shared_ptr<TableFormItem>& i) { deleted = i; };
  show();

  // Leftwards at y 66, the middle of row 1, which spans 44 to 88.
  driver->pan({{300, 44 + 22}, {100, 44 + 22}}, 0.2);
  ASSERT_TRUE(driver->tapText("Delete"));
  EXPECT_EQ(deleted, item);
  EXPECT_FALSE(item->section());
  // Read without a reload: committing the deletion updates the table as well as the section.
  EXPECT_EQ(shown(), (std::vector<std::string>{"row 0", "row 2"}));

  // Rows without an editing style cannot be swiped away.
  driver->pan({{300, 22}, {100, 22}}, 0.2);
  EXPECT_FALSE(table->cellForRow({0, 0})->isShowingDeleteConfirmation());
}

TEST_F(TableForms, DatasourceChangesAreAnnouncedOnEverySet) {
  auto item = std::make_shared<TableFormItem>();
  EXPECT_TRUE(item->datasource().isEmpty());
  std::vector<DataRecord> seen;
  auto d = item->datasourceChanges().subscribe([&](const DataRecord& r) { seen.push_back(r); });
  auto record = std::make_shared<std::string>("shared");
  item->setDatasource(record);
  item->setDatasource(record);  // the same object again still counts
  item->setDatasource(Json(7));
  // Three sets give three announcements; the empty record present at subscription is not reported.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].isSame(seen[1]));
  EXPECT_EQ(*seen[1].object<std::string>(), "shared");
  EXPECT_EQ(*seen[2].json(), 7);
  d.dispose();

  // A follower that comes after sets sees the later ones, and the end of the item.
  bool ended = false;
  std::vector<DataRecord> later;
  // The middle callback is left empty; the last one runs when the stream completes.
  auto followed = item->datasourceChanges().subscribe([&](const DataRecord& r) { later.push_back(r); }, {},
                                                      [&] { ended = true; });
  item->setDatasource(Json(8));
  // This is the last reference, so the item is destroyed here and its stream ends.
  item.reset();
  // Just the 8 arrives: the 7 set before subscribing is not replayed.
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(*later[0].json(), 8);
  EXPECT_TRUE(ended);
}

TEST_F(TableForms, BaseCellShowsTheItemAndAReusedCellForgetsTheLastOne) {
  auto section = TableFormSection::make();
  auto withAll = std::make_shared<TableFormItem>("title");
  withAll->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
  withAll->setSelectionStyle(TableViewCellSelectionStyle::None);
  section->addItem(withAll);
  manager->addSection(section);
  show();
  auto cell = table->cellForRow({0, 0});
  EXPECT_EQ(cell->textLabel().text(), "title");
  EXPECT_EQ(cell->accessoryType(), TableViewCellAccessory::DisclosureIndicator);
  EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::None);

  // The same cell object shows a bare item next.
  section->replaceItem(0, std::make_shared<TableFormItem>());
  show();
  // Must be the same object, otherwise a fresh cell would meet the checks below without proving
  // that anything was reset.
  ASSERT_EQ(table->cellForRow({0, 0}), cell);
  EXPECT_EQ(cell->textLabel().text(), "");
  EXPECT_EQ(cell->accessoryType(), TableViewCellAccessory::None);
  EXPECT_EQ(cell->selectionStyle(), TableViewCellSelectionStyle::Default);
}

// A key-value object backed by JSON, giving the records something other than plain JSON to read
// key paths from.
struct Model : foundation::KeyValueCoding {
  Json values;
  std::optional<Json> valueForKey(const std::string& key) const override {
    // An absent key gives no value at all, which differs from a key that holds null.
    if (!values.contains(key)) return std::nullopt;
    return values[key];
  }
  void setValueForKey(const std::string& key, const Json& value) override { values[key] = value; }
};
// A second level of inheritance, so one stored object can be asked for as its own class, its base
// and the interface.
struct Entity : Model {};

TEST(DataRecords, HoldJsonOrObjectsAndReadKeyPathsFromBoth) {
  auto entity = std::make_shared<Entity>();
  // The path "user.oid" crosses from the object into the JSON it returns: "user" comes from
  // valueForKey, "oid" from the value inside.
  entity->values = {{"user", {{"oid", "u1"}}}};
  const DataRecord fromObject(entity);
  const DataRecord fromJson(Json{{"user", {{"oid", "u2"}}}});
  EXPECT_EQ(fromObject.valueForKeyPath("user.oid"), Json("u1"));
  EXPECT_EQ(fromJson.valueForKeyPath("user.oid"), Json("u2"));
  EXPECT_FALSE(DataRecord().valueForKeyPath("user"));

  // Read as the stored class, as a base of it, but not as an unrelated class.
  EXPECT_EQ(fromObject.object<Entity>(), entity);
  EXPECT_EQ(fromObject.object<Model>(), entity);
  EXPECT_EQ(fromObject.object<foundation::KeyValueCoding>(), entity);
  EXPECT_FALSE(fromObject.object<std::string>());
  EXPECT_FALSE(fromJson.object<Entity>());
  // A plain object as its own type, also as const; one stored as const, only as const.
  auto text = std::make_shared<std::string>("x");
  EXPECT_EQ(DataRecord(text).object<std::string>(), text);
  EXPECT_EQ(DataRecord(text).object<const std::string>(), text);
  const std::shared_ptr<const std::string> fixed = text;
  EXPECT_EQ(DataRecord(fixed).object<const std::string>(), text);
  EXPECT_FALSE(DataRecord(fixed).object<std::string>());
  EXPECT_FALSE(DataRecord(text).object<int>());
  EXPECT_TRUE(fromObject.isObject());
  EXPECT_FALSE(fromObject.json());

  // Sameness: the same object, or equal JSON.
  EXPECT_TRUE(fromObject.isSame(DataRecord(entity)));
  // Another object of the same class is not the same, since objects compare by identity.
  EXPECT_FALSE(fromObject.isSame(DataRecord(std::make_shared<Entity>())));
  EXPECT_TRUE(fromJson.isSame(DataRecord(Json{{"user", {{"oid", "u2"}}}})));
  // A record made from a null pointer counts as empty, just like a default one.
  EXPECT_TRUE(DataRecord().isEmpty());
  EXPECT_TRUE(DataRecord(std::shared_ptr<Entity>()).isEmpty());
}

}  // namespace tableformtest
