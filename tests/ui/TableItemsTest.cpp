/*
 * Checks how table rows get from an item and its record to a visible cell, and how cells colour
 * themselves when pressed or selected. The fixture builds an offscreen window, a table and a form
 * manager that maps the item class name to the cell class name. Tests fill the table through
 * rows(), then change records, styles or the scroll offset, and lay out or reload before they look
 * at cells again. Tests of colours alone create cells outside a table and call cellDidLoad()
 * themselves, as nothing else does it for them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "ui/KPBaseTableViewCell.h"
#include "ui/UiRegistration.h"

namespace tableitemstest {

using foundation::Json;
using views::Color;

// A row of the kind every list uses: an item with a record, a cell that shows the record's "name".
class NameRowItem : public views::TableFormItem {};

// The label is created in cellDidLoad() and filled in cellWillAppear(), so a reused cell keeps its
// label but gets new text. The height functions are static, so a row can be measured without a
// cell.
class NameRowCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  void cellDidLoad() override {
    KPBaseTableViewCell::cellDidLoad();
    name = std::make_shared<views::Label>();
    contentView().addSubview(name);
    setSelectionBackgroundColor(Color::rgb(241, 237, 230));
  }
  // Runs whenever the cell is about to show an item. The frame is set here as well, because a
  // reused cell may move between rows of 44 and 80 points.
  void cellWillAppear() override {
    KPBaseTableViewCell::cellWillAppear();
    auto value = item()->datasource().valueForKeyPath("name");
    name->setText(value && value->is_string() ? value->get<std::string>() : "");  // the empty case too
    name->setFrame(contentView().bounds());
  }
  // Rows with a "note" are taller; the height depends on the record only.
  static double cellHeight(const views::DataRecord& datasource) {
    // The presence of "note" decides, not its content. Without it the base rule applies, which
    // gives 44.
    return datasource.valueForKeyPath("note") ? 80 : KPBaseTableViewCell::cellHeight(datasource);
  }
  // Passes on the record alone, so a height set on the item itself has no effect on these rows.
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&) {
    return cellHeight(item->datasource());
  }
  std::shared_ptr<views::Label> name;
};

class TableItems : public ::testing::Test {
 protected:
  void SetUp() override {
    registerUiClasses();
    // This registry is shared by the whole process and finds cell classes by name; the table keeps
    // its own registration for reuse, made below. TearDown() removes the shared entry again.
    views::TableCellClasses::registerClass<NameRowCell>("NameRowCell");
    // At 440 points the window shows exactly ten rows of 44, and the tests' scroll offsets and
    // expected first rows rely on that.
    window = views::Window::make(views::Size{320, 440}, 1, views::Window::Surface::Offscreen);
    driver = std::make_unique<views::TestDriver>(window);
    table = std::make_shared<views::TableView>(views::Rect(0, 0, 320, 440));
    table->registerCell<NameRowCell>("NameRowCell");
    manager = views::TableFormManager::make(table);
    manager->mapItemClass("NameRowItem", "NameRowCell");
    window->addSubview(table);
  }
  // Undoes what outlives the fixture: the registered class name and any system version a test has
  // overridden.
  void TearDown() override {
    views::TableCellClasses::unregisterClass("NameRowCell");
    device::DeviceInfo::overrideSystemVersion(std::nullopt);
  }
  std::shared_ptr<NameRowItem> row(Json record) {
    auto item = std::make_shared<NameRowItem>();
    item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    item->setDatasource(std::move(record));
    return item;
  }
  // Adds one section of rows named "name 0" upwards, then reloads and lays out, so the visible
  // cells exist when it returns.
  std::shared_ptr<views::TableFormSection> rows(int count) {
    auto section = views::TableFormSection::make();
    for (int i = 0; i < count; ++i) section->addItem(row({{"name", "name " + std::to_string(i)}}));
    manager->addSection(section);
    table->reloadData();
    window->layoutIfNeeded();
    return section;
  }

  // Declared first, so virtual time is in place before the window and table are made and is taken
  // away only after they are destroyed.
  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<views::Window> window;
  std::unique_ptr<views::TestDriver> driver;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> manager;
};

TEST_F(TableItems, ACodeBuiltCellStartsClearAndANibCellKeepsItsBackground) {
  KPBaseTableViewCell coded;
  EXPECT_EQ(coded.backgroundColor(), Color::clear());
  coded.cellDidLoad();
  EXPECT_EQ(coded.normalBackgroundColor(), Color::clear());
  EXPECT_EQ(coded.selectionBackgroundColor(), Color::clear());

  // A nib factory builds the cell, gives it the file's background, then wakes it.
  KPBaseTableViewCell fromNib;
  fromNib.setBackgroundColor(Color::rgb(255, 255, 0));
  fromNib.awakeFromNib();
  // cellDidLoad() takes the background found at this point as the normal colour, so the nib's
  // colour has to be set before it.
  fromNib.cellDidLoad();
  EXPECT_EQ(fromNib.normalBackgroundColor(), Color::rgb(255, 255, 0));
  // Pressing and releasing proves that yellow was stored as the normal colour and is put back, not
  // just left untouched.
  fromNib.setHighlighted(true);
  fromNib.setHighlighted(false);
  EXPECT_EQ(fromNib.backgroundColor(), Color::rgb(255, 255, 0));
}

TEST_F(TableItems, ASelectionColourShowsWhilePressedAndTheGreyNeverShows) {
  KPBaseTableViewCell cell;
  cell.cellDidLoad();
  cell.setSelectionBackgroundColor(Color::rgb(47, 171, 247));
  // Choosing a selection colour switches the platform's own style off, so the two never show
  // together.
  EXPECT_EQ(cell.selectionStyle(), views::TableViewCellSelectionStyle::None);
  cell.setHighlighted(true);
  EXPECT_EQ(cell.backgroundColor(), Color::rgb(47, 171, 247));
  cell.setHighlighted(false);
  EXPECT_EQ(cell.backgroundColor(), Color::clear());
  cell.setSelected(true);
  EXPECT_EQ(cell.backgroundColor(), Color::rgb(47, 171, 247));
  EXPECT_FALSE(cell.selectedBackgroundView()) << "no platform selection view behind the colour";

  // A managed cell keeps its selection colour even when its item asks for the default selection style.
  auto section = rows(1);
  section->items()[0]->setSelectionStyle(views::TableViewCellSelectionStyle::Default);
  // The item's style reaches the cell when the row is loaded, so without the reload the old style
  // would still be tested.
  table->reloadData();
  window->layoutIfNeeded();
  ASSERT_TRUE(driver->tapText("name 0"));
  auto shown = table->cellForRow({0, 0});
  EXPECT_EQ(shown->selectionStyle(), views::TableViewCellSelectionStyle::None);
  // The colour that NameRowCell sets in cellDidLoad(); the tap has selected the row.
  EXPECT_EQ(shown->backgroundColor(), Color::rgb(241, 237, 230));
}

TEST_F(TableItems, TheContentViewIsColouredFromSystemVersionNineComparedNumerically) {
  struct Case {
    const char* version;
    bool content;
  };
  // Compared as text, "10.2" and "17.0" would sort before "9.0" and lose the content colour;
  // compared as numbers they are above it.
  for (const Case c : {Case{"9.0", true}, Case{"9.3.1", true}, Case{"8.4", false}, Case{"10.2", true}, Case{"17.0", true}}) {
    device::DeviceInfo::overrideSystemVersion(c.version);
    KPBaseTableViewCell cell;
    cell.cellDidLoad();
    cell.setNormalBackgroundColor(Color::white());
    cell.setSelectionBackgroundColor(Color::rgb(1, 2, 3));
    cell.setSelected(true);
    // Compares two truth values: the content view has the selection colour exactly when the
    // version calls for it.
    EXPECT_EQ(cell.contentView().backgroundColor() == Color::rgb(1, 2, 3), c.content) << c.version;
    cell.setSelected(false);
    EXPECT_EQ(cell.backgroundColor(), Color::white()) << c.version;
  }
}

TEST_F(TableItems, CellsShowTheirItemsRecordAndAReusedCellOnlyTheNewOne) {
  auto section = rows(30);
  // Row 12 lies below the ten rows that fit, so its new record is read when it scrolls into view
  // and no reload is needed.
  section->items()[12]->setDatasource(Json::object());  // a record without a name: an empty row, no failure
  EXPECT_EQ(driver->visibleTexts().front(), "name 0");

  // An offset of 440 puts row 10 at the top, so rows 10 to 19 are visible and cells from the first
  // rows can be reused for them.
  table->setContentOffset({0, 44 * 10});
  window->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<NameRowCell>(table->cellForRow({0, 12}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->name->text(), "");
  EXPECT_EQ(std::dynamic_pointer_cast<NameRowCell>(table->cellForRow({0, 13}))->name->text(), "name 13");
  // Nothing from an earlier row survives in a reused cell.
  auto texts = driver->visibleTexts();
  EXPECT_EQ(texts.front(), "name 10");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "name 0"), 0);

  // A new record and a reload of the row show at once.
  section->items()[12]->setDatasource(Json{{"name", "renamed"}});
  // Reloads this one row and refills its cell within the call; no layout pass follows before the
  // check.
  section->items()[12]->reloadRow();
  EXPECT_EQ(std::dynamic_pointer_cast<NameRowCell>(table->cellForRow({0, 12}))->name->text(), "renamed");
}

TEST_F(TableItems, HeightsFollowTheRecordOrTheItem) {
  auto section = views::TableFormSection::make();
  section->addItem(row({{"name", "plain"}}));
  section->addItem(row({{"name", "noted"}, {"note", "x"}}));
  auto base = std::make_shared<views::TableFormItem>();  // the default rule: 44 unless the item has a height
  auto tall = std::make_shared<views::TableFormItem>();
  tall->setCellHeight(120);
  // The fixture maps only NameRowItem, so the plain items need their own mapping before the
  // reload.
  manager->mapItemClass("TableFormItem", "KPBaseTableViewCell");
  section->addItems({base, tall});
  manager->addSection(section);
  table->reloadData();
  window->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(table->rectForRow({0, 0}).height(), 44);
  EXPECT_DOUBLE_EQ(table->rectForRow({0, 1}).height(), 80);
  EXPECT_DOUBLE_EQ(table->rectForRow({0, 2}).height(), 44);
  EXPECT_DOUBLE_EQ(table->rectForRow({0, 3}).height(), 120);
  EXPECT_EQ(table->cellForRow({0, 2})->className(), "KPBaseTableViewCell");

  KLTTableViewCell simple;
  // The record has nothing to do with heights, so the default of 44 applies.
  EXPECT_DOUBLE_EQ(simple.cellHeightForDatasource(Json{{"a", 1}}), 44);
}

TEST_F(TableItems, ItemDatasourceObserversSeeEverySet) {
  auto item = std::make_shared<NameRowItem>();
  EXPECT_TRUE(item->datasource().isEmpty());
  int seen = 0;
  auto d = item->datasourceChanges().subscribe([&](const views::DataRecord&) { ++seen; });
  const Json record{{"name", "a"}};
  item->setDatasource(record);
  item->setDatasource(record);
  // Both sets count although the record is the same, so equal values are not filtered out.
  // Subscribing by itself calls nothing, or the count would be 3.
  EXPECT_EQ(seen, 2);
  d.dispose();
}

TEST_F(TableItems, VisibilityOfRowsAndCells) {
  rows(30);
  auto first = table->cellForRow({0, 0});
  EXPECT_TRUE(Visible::isVisibleIndexPath(*table, {0, 0}));
  EXPECT_TRUE(Visible::isVisibleCell(*table, *first));
  // An offset of 880 shows rows 20 to 29, the last ten of the 30.
  table->setContentOffset({0, 44 * 20});
  window->layoutIfNeeded();
  EXPECT_FALSE(Visible::isVisibleIndexPath(*table, {0, 0}));
  EXPECT_TRUE(Visible::isVisibleIndexPath(*table, {0, 22}));
  // A row or section that does not exist counts as not visible; the call does not fail.
  EXPECT_FALSE(Visible::isVisibleIndexPath(*table, {0, 99}));
  EXPECT_FALSE(Visible::isVisibleIndexPath(*table, {3, 0}));
  views::TableViewCell stranger;
  EXPECT_FALSE(Visible::isVisibleCell(*table, stranger));
}

// On a plain cell the helpers act at once: the background changes and a selection view is created.
// A kit cell only stores both colours and applies them when its state changes, so its background
// is still clear until it is highlighted.
TEST_F(TableItems, ColoursOfPlainCellsAndKitCells) {
  views::TableViewCell plain;
  KPColor::setNormalBackgroundColor(plain, Color::rgb(10, 20, 30));
  EXPECT_EQ(plain.backgroundColor(), Color::rgb(10, 20, 30));
  KPColor::setSelectionBackgroundColor(plain, Color::rgb(40, 50, 60));
  ASSERT_TRUE(plain.selectedBackgroundView());
  EXPECT_EQ(plain.selectedBackgroundView()->backgroundColor(), Color::rgb(40, 50, 60));

  // A kit cell keeps the colours for its states instead.
  KPBaseTableViewCell kit;
  kit.cellDidLoad();
  KPColor::setNormalBackgroundColor(kit, Color::rgb(10, 20, 30));
  KPColor::setSelectionBackgroundColor(kit, Color::rgb(40, 50, 60));
  EXPECT_EQ(kit.backgroundColor(), Color::clear());
  EXPECT_EQ(kit.normalBackgroundColor(), Color::rgb(10, 20, 30));
  EXPECT_EQ(kit.selectionStyle(), views::TableViewCellSelectionStyle::None);
  kit.setHighlighted(true);
  EXPECT_EQ(kit.backgroundColor(), Color::rgb(40, 50, 60));
}

}  // namespace tableitemstest
