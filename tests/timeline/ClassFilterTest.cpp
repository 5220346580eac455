// The parent's tool bar: the class filter's rows, checks and heights, a choice and the unread counts it clears,
// and touches outside the open list.
#include <gtest/gtest.h>

#include "platform/views/Image.h"
#include "store/KLTReadEntity.h"
#include "tests/timeline/CardsFixture.h"
#include "timeline/KLTFilterView.h"
#include "timeline/KLTParentMsgToolViewModel.h"

namespace classfiltertest {

using cardstest::kParent;
using foundation::Json;

// A test opens the bar with a number of classes and a class index, then taps or sets the index
// through the filter view and reads back titles, rows, frames and stored counts. Two numberings
// meet here: a class index counts from 0 with -1 for the whole school list, while a table row is
// that index plus one. The classes, the child and the model are replaced by each open(), and the
// filter hangs on the shared home screen, so a test that opens more than once takes the old filter
// off first.
class ClassFilterTest : public cardstest::CardsTest {
 protected:
  void TearDown() override {
    // The filter is a child of home's view, so it comes off while the fixture's screen still
    // stands. A test that never opened the bar has no model.
    if (model && model->filterView()) model->filterView()->removeFromSuperview();
    model.reset();
    CardsTest::TearDown();
  }

  // A child in `count` classes c0, c1, … and the tool bar on the screen at the given class index.
  void open(std::size_t count, std::int64_t classIndex) {
    classes.clear();
    for (std::size_t i = 0; i < count; ++i)
      classes.push_back(KLTClassEntity::entityWithDictionary(
          Json{{"oid", "c" + std::to_string(i)}, {"clazz_name", "班级" + std::to_string(i)}}));
    child = KLTStudentEntity::entityWithDictionary(Json{{"oid", "s1"}, {"name", "小明"}});
    child->setClazzs(classes);
    model = KLTViewModel::viewModel<KLTParentMsgToolViewModel>({});
    model->setStudentEntity(child);
    // The index is set before the bar is placed, so the first drawing already shows it: open(3, 1)
    // starts with the title 班级1.
    model->setClassIndex(classIndex);
    model->addToViewController(home);
    screen->advance(0.1);
  }
  std::shared_ptr<KLTFilterView> filter() const { return model->filterView(); }
  // The checked rows' texts in the open list.
  std::vector<std::string> checkedRows() const {
    std::vector<std::string> out;
    // Only rows on the screen are looked at, so a checked row that is scrolled away would be
    // missing from the answer. The lists read this way have four rows.
    for (const auto& path : filter()->table()->indexPathsForVisibleRows()) {
      auto cell = std::dynamic_pointer_cast<KLTInviteClassCell>(filter()->table()->cellForRow(path));
      if (cell && cell->filterChecked()) out.push_back(cell->labName->text());
    }
    return out;
  }
  std::vector<KLTReadEntityPtr> unreadRows() {
    std::vector<KLTReadEntityPtr> rows;
    for (const auto& clazz : classes) {
      auto read = KLTReadEntity::findOrInsertByUserId(std::string("u1"), clazz->oid());
      // Written back to 4 on each call because the class oids repeat between opens: after a case
      // has cleared c0 to c2, the next one needs counts that differ from 0 again.
      read->updateSync([&] { read->setUnread_message_count(4); });
      rows.push_back(read);
    }
    return rows;
  }

  std::vector<KLTClassEntityPtr> classes;
  KLTStudentEntityPtr child;
  std::shared_ptr<KLTParentMsgToolViewModel> model;
};

TEST_F(ClassFilterTest, ListHeightFollowsTheClassesUpToTheScreen) {
  struct Case {
    std::size_t classes;
    double tableHeight;
  };
  // Three classes give four rows and a height of 190. Twenty would need more than the screen has,
  // so the table stops at 667 - 103 = 564 and the remaining rows are reached by scrolling.
  for (const auto& c : {Case{3, 190}, Case{20, 667 - 103}}) {
    SCOPED_TRACE(c.classes);
    open(c.classes, -1);
    EXPECT_EQ(filter()->frame().height(), 39);
    ASSERT_TRUE(screen->driver->tap(filter()->filterButton()));
    screen->advance(0.5);
    EXPECT_EQ(filter()->table()->numberOfRows(0), static_cast<std::int64_t>(c.classes) + 1);
    EXPECT_EQ(filter()->table()->frame().height(), c.tableHeight);
    // The open filter takes the whole screen height, not just the list's, which is how it can
    // notice touches outside the list.
    EXPECT_EQ(filter()->frame().height(), 667);
    filter()->removeFromSuperview();
  }
}

TEST_F(ClassFilterTest, SelectedIndexTakesAClassIndexAndAnswersTheRow) {
  open(3, 1);
  // The setter and the getter do not mirror each other: class index 1 comes back as row 2, and -1
  // as row 0. Passing the getter's answer to the setter would move the selection by one.
  EXPECT_EQ(filter()->selectedIndex(), 2);
  EXPECT_EQ(filter()->filterButton()->titleForState(views::ControlState::Normal), "班级1");
  filter()->show();
  screen->advance(0.5);
  EXPECT_EQ(checkedRows(), std::vector<std::string>{"班级1"});
  // The list stays open here, so the check has to move from row 2 to row 0 without the list being
  // shown anew.
  filter()->setSelectedIndex(-1);
  screen->advance(0.1);
  EXPECT_EQ(filter()->selectedIndex(), 0);
  EXPECT_EQ(checkedRows(), std::vector<std::string>{"全部班级"});
}

TEST_F(ClassFilterTest, ALongClassNameKeepsAMarginAndLeavesTheArrowClear) {
  open(2, 0);
  classes[0]->setValueForKey("clazz_name", Json("北京市海淀区实验小学二〇二六届三年级二班家长交流群"));
  filter()->setSelectedIndex(0);
  screen->advance(0.1);
  const auto title = filter()->filterButton()->titleLabel();
  // The label's bounds are converted to the filter's coordinates, because the margin, the arrow
  // and the middle of the bar are measured there.
  const auto drawn = title->convertRect(title->bounds(), filter().get());
  EXPECT_GE(drawn.minX(), 15);
  EXPECT_LE(drawn.maxX(), filter()->arrow()->frame().minX());
  // A short name stays in the middle of the bar.
  filter()->setSelectedIndex(1);
  screen->advance(0.1);
  const auto shortName = title->convertRect(title->bounds(), filter().get());
  // The middle of a 375-point bar is 187.5; half a point is allowed for rounding to pixels.
  EXPECT_NEAR(shortName.midX(), 375.0 / 2, 0.5);
}

TEST_F(ClassFilterTest, RowsShowTheirKindAndCheckByIconAndColour) {
  const auto blue = views::Color::rgb(47, 171, 247), grey = views::Color::rgb(68, 68, 68);
  struct Case {
    std::int64_t selected;  // the class index set
    std::int64_t row;
    std::string text;
    const char* icon;
    views::Color colour;
  };
  // Row 0 has its own pair of icons, plain and highlighted, while the class rows share another
  // pair. The same four rows are tried under index 1 and then under -1, so a row that keeps its
  // old look after the change is caught.
  const std::vector<Case> cases = {
      {1, 0, "全部班级", "classlist_all", grey},         {1, 1, "班级0", "classlist_notselect", grey},
      {1, 2, "班级1", "classlist_select", blue},         {1, 3, "班级2", "classlist_notselect", grey},
      {-1, 0, "全部班级", "classlist_all_h", blue},      {-1, 1, "班级0", "classlist_notselect", grey},
      {-1, 2, "班级1", "classlist_notselect", grey},     {-1, 3, "班级2", "classlist_notselect", grey},
  };
  open(3, 1);
  filter()->show();
  screen->advance(0.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.selected) + " row " + std::to_string(c.row));
    filter()->setSelectedIndex(c.selected);
    screen->advance(0.1);
    // The cell is fetched again after each change of index, since a table may put another cell in
    // the row's place.
    auto cell = std::dynamic_pointer_cast<KLTInviteClassCell>(filter()->table()->cellForRow({0, c.row}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->labName->text(), c.text);
    EXPECT_TRUE(cell->ivIcon->image().sameAs(views::Image::named(c.icon)));
    // Two missing images could compare as the same, so this makes sure that the icon was really
    // found.
    EXPECT_FALSE(cell->ivIcon->image().isNull());
    EXPECT_EQ(cell->labName->textColor(), c.colour);
  }
}

TEST_F(ClassFilterTest, ChoicesReportTheClassIndexAndClearWhatIsShown) {
  signIn(kParent);
  struct Case {
    std::int64_t row;
    std::int64_t reported;
    std::string title;
    std::vector<std::int64_t> unread;
  };
  // Row 0 reports -1 and clears the counts of all three classes. Row 2 reports 1 and clears c1
  // alone, which leaves 4, 0, 4.
  const std::vector<Case> cases = {{0, -1, "全部班级", {0, 0, 0}}, {2, 1, "班级1", {4, 0, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    open(3, 0);
    auto rows = unreadRows();
    std::vector<std::int64_t> reported;
    // The model keeps this handler, which refers to the vector of this pass. The next open()
    // replaces the model before anything could call it again.
    model->onClassClickHandler = [&](std::int64_t index) { reported.push_back(index); };
    filter()->show();
    screen->advance(0.5);
    auto cell = filter()->table()->cellForRow({0, c.row});
    ASSERT_TRUE(cell);
    ASSERT_TRUE(screen->driver->tap(cell));
    screen->advance(0.5);
    EXPECT_EQ(reported, std::vector<std::int64_t>{c.reported});
    EXPECT_EQ(model->classIndex(), c.reported);
    EXPECT_EQ(filter()->filterButton()->titleForState(views::ControlState::Normal), c.title);
    EXPECT_EQ(filter()->frame().height(), 39);
    // The counts are polled rather than read once, as the clearing need not be finished when the
    // list has closed.
    EXPECT_TRUE(waitUntil([&] {
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->unread_message_count() != c.unread[i]) return false;
      return true;
    }));
    filter()->removeFromSuperview();
  }
}

// A listener that records what the filter tells it.
struct RecordingDelegate : KLTFilterViewDelegate {
  // All callbacks write to one list, so a comparison checks their order as well as their
  // arguments.
  std::vector<std::string> calls;
  void filterViewDidSelectAtIndex(KLTFilterView&, std::int64_t row) override {
    calls.push_back("row " + std::to_string(row));
  }
  void filterViewDidSelectClassObj(KLTFilterView&, const std::vector<KLTClassEntityPtr>& chosen) override {
    std::string names;
    for (const auto& clazz : chosen) names += (names.empty() ? "" : ",") + clazz->oid().value_or("");
    calls.push_back("classes " + names);
  }
  void didShowFilterView(KLTFilterView&) override { calls.push_back("shown"); }
  void didHideFilterView(KLTFilterView&) override { calls.push_back("hidden"); }
};

TEST_F(ClassFilterTest, ADelegateHearsTheRowTheChosenClassesAndTheListOpeningAndClosing) {
  struct Case {
    std::int64_t row;
    std::string classes;
  };
  // The delegate is told the table row, where the model's handler gets the class index: row 2 here
  // stands for c1. Row 0 hands over the full list of classes and not an empty one.
  for (const auto& c : {Case{0, "classes c0,c1,c2"}, Case{2, "classes c1"}}) {
    SCOPED_TRACE(c.row);
    open(3, -1);
    // This variable is what keeps the delegate alive during the tap; the filter's own reference
    // would not.
    auto delegate = std::make_shared<RecordingDelegate>();
    filter()->setDelegate(delegate);
    filter()->show();
    screen->advance(0.5);
    ASSERT_TRUE(screen->driver->tap(filter()->table()->cellForRow({0, c.row})));
    screen->advance(0.5);
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"shown", "row " + std::to_string(c.row), c.classes, "hidden"}));
    filter()->removeFromSuperview();
  }
  // The delegate is not retained: once it is gone, choices reach the handler alone.
  open(3, -1);
  // The temporary pointer is the only owner and ends with this statement, so the filter has no
  // delegate on the next line.
  filter()->setDelegate(std::make_shared<RecordingDelegate>());
  EXPECT_FALSE(filter()->delegate());
}

TEST_F(ClassFilterTest, WithoutAHandlerAChoiceClearsNothing) {
  signIn(kParent);
  open(3, -1);
  auto rows = unreadRows();
  filter()->show();
  screen->advance(0.5);
  ASSERT_TRUE(screen->driver->tap(filter()->table()->cellForRow({0, 1})));
  screen->advance(0.5);
  // An absence is being checked, so any clearing under way gets time to reach the store before the
  // counts are read. The choice itself still counts: the class index moves from -1 to 0.
  settle();
  EXPECT_EQ(model->classIndex(), 0);
  for (const auto& row : rows) EXPECT_EQ(row->unread_message_count(), 4);
}

TEST_F(ClassFilterTest, ATapOutsideTheOpenListClosesItAndReachesTheViewBeneath) {
  open(3, -1);
  int taps = 0;
  auto beneath = std::make_shared<views::Button>();
  beneath->setFrame(views::Rect(0, 500, 375, 100));
  beneath->addTarget([&] { ++taps; }, views::ControlEvent::TouchUpInside);
  // The button must lie under the filter, which covers the screen while open. Above it, the button
  // would take the tap itself and the test would show nothing about touches passing through.
  home->view()->insertSubviewBelow(beneath, filter());
  filter()->show();
  screen->advance(0.5);
  ASSERT_TRUE(filter()->isOpen());
  // The point is inside the button, which spans 500 to 600, and clear of the list, which is 190
  // high for three classes.
  screen->driver->tap(views::Point{187, 550});
  screen->advance(0.5);
  EXPECT_FALSE(filter()->isOpen());
  EXPECT_EQ(filter()->frame().height(), 39);
  EXPECT_EQ(taps, 1);
  // The button's action refers to the local counter, so it must not stay on the home screen after
  // the test body ends.
  beneath->removeFromSuperview();
}

}  // namespace classfiltertest
