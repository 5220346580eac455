#include <gtest/gtest.h>

#include <numbers>

#include "homework/KLTHomeworkTopicDetailController.h"
#include "homework/KLTTimeChoiceView.h"
#include "platform/device/Analytics.h"
#include "store/KLTLocalEntity.h"
#include "tests/homework/BooksFixture.h"

namespace publishroadtest {

using bookstest::BooksTest;
using foundation::Json;

class PublishRoadTest : public BooksTest {
 protected:
  // The chooser, then the first book of its list: the chapter screen.
  std::shared_ptr<KLTHomeworkContentController> openBook() {
    auto chooser = openChooser();
    const auto& items = chooser->listViewModel()->manager()->sections().front()->items();
    std::shared_ptr<views::TableFormItem> first;
    for (const auto& item : items)
      if (std::dynamic_pointer_cast<KLTExerciseBookCellItem>(item)) {
        first = item;
        break;
      }
    EXPECT_TRUE(first && tapRow(*chooser->table(), first));
    settle();
    return chooserTopAs<KLTHomeworkContentController>();
  }

  std::vector<std::string> titles(const views::TableFormManager& manager) const {
    std::vector<std::string> out;
    for (const auto& item : manager.sections().front()->items()) {
      auto node = std::dynamic_pointer_cast<KLTBookCharpterItem>(item)->node();
      out.push_back(node->title.value_or("?"));
    }
    return out;
  }

  template <class Cell>
  std::shared_ptr<Cell> rowCell(views::TableView& table, std::size_t row) {
    table.scrollToRow({0, static_cast<std::int64_t>(row)}, views::TableViewScrollPosition::Middle, false);
    screen->advance(0.3);
    return std::dynamic_pointer_cast<Cell>(table.cellForRow({0, static_cast<std::int64_t>(row)}));
  }

  std::shared_ptr<KLTTimeChoiceView> shownTimeChoice() const {
    auto views = screen->driver->findAll<KLTTimeChoiceView>();
    return views.empty() ? nullptr : views.back();
  }

  // Turns the wheel as a finger does: a drag of `rows` rows upwards from below the middle.
  void dragWheel(KLTTimeChoiceView& choice, int rows) {
    auto& picker = *choice.picker;
    const double x = picker.bounds().width() / 2;
    const auto start = picker.convertPoint({x, 200}, nullptr);
    const auto end = picker.convertPoint({x, 200 - rows * KLTTimeChoiceView::kRowHeight - 6}, nullptr);
    screen->driver->pan({start, {start.x, (start.y + end.y) / 2}, end});
    screen->advance(0.5);
  }
};

TEST_F(PublishRoadTest, ChooserToChaptersToTopicListToOneAttachmentAtTheOpener) {
  auto content = openBook();
  ASSERT_TRUE(content);
  const auto* asked = lastRequestTo("booksContent", "KLTBooksService");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->queryItem("oid"), "b1");
  EXPECT_EQ(content->backTitle(), "数学练习册 第1册");
  auto vm = content->contentViewModel();
  auto& table = *vm->table;
  EXPECT_EQ(titles(*vm->tableManager), (std::vector<std::string>{"第一单元 分数", "第二单元 小数", "第三单元 复习"}));
  EXPECT_FALSE(vm->btnPublish->isEnabled());

  // The empty chapter: grey, no button, no arrow, taps change nothing.
  auto empty = rowCell<KLTBookCharpterLevel1>(table, 2);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->btnSelection->isHidden());
  EXPECT_TRUE(empty->ivExpand->isHidden());
  screen->driver->tap(empty);
  settle();
  EXPECT_EQ(titles(*vm->tableManager).size(), 3u);

  // The first chapter expands under its row with its arrow turned, and folds back.
  auto first = rowCell<KLTBookCharpterLevel1>(table, 0);
  ASSERT_TRUE(first && screen->driver->tap(first->labTitle));
  settle();
  EXPECT_EQ(titles(*vm->tableManager), (std::vector<std::string>{"第一单元 分数", "1.1 分数的意义", "1.2 分数的大小",
                                                                "第二单元 小数", "第三单元 复习"}));
  first = rowCell<KLTBookCharpterLevel1>(table, 0);
  EXPECT_EQ(first->ivExpand->transform(), views::AffineTransform::rotation(std::numbers::pi));
  EXPECT_EQ(first->labPage->text(), "p3");
  saveScreenshot("books-chapter-screen");

  // Its button selects every topic below it and enables publishing; no usage event for a selection.
  ASSERT_TRUE(screen->driver->tap(first->btnSelection));
  settle();
  EXPECT_TRUE(vm->btnPublish->isEnabled());
  EXPECT_EQ(vm->selectTopics, (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_FALSE(hasEvent("content-choose1"));
  auto section = rowCell<KLTBookCharpterLevel2>(table, 1);
  ASSERT_TRUE(section);
  EXPECT_TRUE(section->btnSelection->imageForState(views::ControlState::Normal).sameAs(views::Image::named("homework_charpter_allselection")));

  // The second chapter holds topics: its topic list opens on the same tree.
  auto second = rowCell<KLTBookCharpterLevel1>(table, 3);
  ASSERT_TRUE(second && screen->driver->tap(second->labTitle));
  settle();
  auto topics = chooserTopAs<KLTHomeworkTopicListController>();
  ASSERT_TRUE(topics);
  auto tvm = topics->contentViewModel();
  EXPECT_EQ(tvm->bookCharpterModel, vm->charpterModel) << "one tree for every screen of the book";
  EXPECT_EQ(titles(*tvm->tableManager),
            (std::vector<std::string>{"第t4题", "第t5题", "第t6题", "第t7题", "第t8题", "第t9题"}))
      << "own topics only, no chapter row";
  EXPECT_FALSE(tvm->btnPublish->isEnabled()) << "topics of other chapters do not count here";
  auto t5 = rowCell<KLTBookCharpterLevelTopic>(*tvm->table, 1);
  ASSERT_TRUE(t5 && screen->driver->tap(t5->btnSelection));
  settle();
  EXPECT_TRUE(tvm->btnPublish->isEnabled());
  saveScreenshot("books-topic-list");

  // The sixth row opens the topic pages at index 5 for a teacher.
  auto sixth = rowCell<KLTBookCharpterLevelTopic>(*tvm->table, 5);
  ASSERT_TRUE(sixth && screen->driver->tap(sixth->labTitle));
  settle();
  auto pager = chooserTopAs<KLTHomeworkTopicDetailController>();
  ASSERT_TRUE(pager);
  EXPECT_EQ(pager->index, 5u);
  EXPECT_EQ(pager->topics.size(), 6u);
  EXPECT_EQ(pager->mode, KLTTopicDetailModeHomework);
  EXPECT_EQ(pager->userType, 75);
  ASSERT_TRUE(screen->driver->pressBack());
  settle();
  ASSERT_TRUE(screen->driver->pressBack());
  settle();
  ASSERT_EQ(chooserTop(), content);
  second = rowCell<KLTBookCharpterLevel1>(table, 3);
  EXPECT_TRUE(second->btnSelection->imageForState(views::ControlState::Normal).sameAs(views::Image::named("homework_charpter_partselection")))
      << "the choice made in the topic list shows on return";

  // A pop-up closed by a tap outside publishes nothing; the next one, sent, publishes once.
  ASSERT_TRUE(screen->driver->tap(vm->btnPublish));
  settle();
  EXPECT_TRUE(hasEvent("title-sure"));
  auto choice = shownTimeChoice();
  ASSERT_TRUE(choice);
  screen->driver->tap(views::Point{5, 5});
  settle();
  EXPECT_TRUE(attachments.empty());
  ASSERT_TRUE(screen->driver->tap(vm->btnPublish));
  settle();
  choice = shownTimeChoice();
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->picker->selectedRowInComponent(0), 4) << "the chapter screen starts at 30 minutes";
  ASSERT_TRUE(screen->driver->tap(choice->btnSend));
  settle();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_TRUE(hasEvent("choosetime-sure"));
  EXPECT_FALSE(nav->presentedViewController()) << "the opener closed the chooser";

  const Json expected{
      {"type", "homework"},
      {"data",
       {{"book_id", "b1"},
        {"book_name", "数学练习册 第1册"},
        {"use_time", 30},
        {"press", "东湖出版社"},
        {"topic_count", 4},
        {"content_children",
         {{{"title", "第一单元 分数"},
           {"page", "3"},
           {"content_children",
            {{{"title", "1.1 分数的意义"}, {"page", "4"}, {"topics", {"t1", "t2"}}},
             {{"title", "1.2 分数的大小"}, {"page", nullptr}, {"topics", {"t3"}}}}}},
          {{"title", "第二单元 小数"}, {"page", "20"}, {"topics", {"t5"}}}}}}}};
  EXPECT_EQ(attachments.front(), expected);
  EXPECT_EQ(KLTLocalEntity::loadHistoryHomework("b1", "c1"), "t1,t2,t3,t5");
}

TEST_F(PublishRoadTest, LeavingTheChaptersBeforeTheyComeTakesTheIndicatorDownWhenTheyCome) {
  auto chooser = openChooser();
  std::shared_ptr<views::TableFormItem> first;
  for (const auto& item : chooser->listViewModel()->manager()->sections().front()->items())
    if (std::dynamic_pointer_cast<KLTExerciseBookCellItem>(item)) {
      first = item;
      break;
    }
  ASSERT_TRUE(first);
  server.route("GET", pathOf("booksContent", "KLTBooksService"), fixture::Reply::json(content).held());
  ASSERT_TRUE(tapRow(*chooser->table(), first));
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    chooserNav->popToRootViewController(false);
    screen->advance(1);
  }));
  settle();
  EXPECT_EQ(chooserTop(), chooser);
}

TEST_F(PublishRoadTest, TheWheelGivesItsRowsMinutesAndASecondPublishAppendsToTheHistory) {
  auto screenOf = openBook();
  ASSERT_TRUE(screenOf);
  auto vm = screenOf->contentViewModel();
  auto second = rowCell<KLTBookCharpterLevel1>(*vm->table, 1);
  ASSERT_TRUE(second && screen->driver->tap(second->labTitle));
  settle();
  auto topics = chooserTopAs<KLTHomeworkTopicListController>();
  ASSERT_TRUE(topics);
  auto tvm = topics->contentViewModel();
  tvm->selectedHomeworkAttachements = [this](const Json& a) { attachments.push_back(a); };
  auto t4 = rowCell<KLTBookCharpterLevelTopic>(*tvm->table, 0);
  ASSERT_TRUE(t4 && screen->driver->tap(t4->btnSelection));
  settle();

  struct Case {
    const char* name;
    int dragRows;
    int tapRows;
    int minutes;
  };
  const Case cases[] = {{"untouched", 0, 0, 5}, {"ninth row", 6, 2, 120}, {"tenth row", 5, 4, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(screen->driver->tap(tvm->btnPublish));
    settle();
    EXPECT_TRUE(hasEvent("Invite_Homework_time"));
    auto choice = shownTimeChoice();
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->timeArrary.size(), 900u);
    auto row0 = std::dynamic_pointer_cast<views::Label>(choice->picker->viewForRowInSight(0, 0));
    ASSERT_TRUE(row0);
    EXPECT_EQ(row0->textColor(), views::Color::rgb(47, 171, 247)) << "the default row is blue";
    auto row1 = std::dynamic_pointer_cast<views::Label>(choice->picker->viewForRowInSight(1, 0));
    ASSERT_TRUE(row1);
    EXPECT_EQ(row1->textColor(), views::Color::rgb(217, 217, 217));
    if (c.dragRows) dragWheel(*choice, c.dragRows);
    if (c.tapRows == 2) {
      // A tap two rows below the middle.
      const auto& picker = *choice->picker;
      screen->driver->tap(picker.convertPoint({picker.bounds().width() / 2, 108 + 2 * 36}, nullptr));
      screen->advance(0.5);
    } else if (c.tapRows) {
      dragWheel(*choice, c.tapRows);
    }
    if (c.dragRows) {
      EXPECT_EQ(choice->defaultRow(), KLTTimeChoiceView::kNoRow);
      auto stopped = std::dynamic_pointer_cast<views::Label>(
          choice->picker->viewForRowInSight(choice->picker->selectedRowInComponent(0), 0));
      ASSERT_TRUE(stopped);
      EXPECT_EQ(stopped->textColor(), views::Color::rgb(47, 171, 247)) << "the row stopped on turns blue";
      saveScreenshot("books-time-choice");
    }
    ASSERT_TRUE(screen->driver->tap(choice->btnSend));
    settle();
    ASSERT_FALSE(attachments.empty());
    EXPECT_EQ(attachments.back()["data"]["use_time"], c.minutes);
  }
  EXPECT_EQ(attachments.size(), 3u);
  EXPECT_EQ(attachments.back()["data"]["book_name"], "数学练习册 第1册") << "the book record's name";
  EXPECT_EQ(KLTLocalEntity::loadHistoryHomework("b1", "c1"), "t4,t4,t4") << "each publish appends its ids";
}

TEST_F(PublishRoadTest, HistoryOpensChaptersAndTheButtonCyclesThroughTheStates) {
  // Published before: t2 (under c1's sections) and t6 (c2's own topics).
  KLTLocalEntity::saveHistoryHomework(Json{{"oid", "b1"}, {"topic_ids", "t2,t6"}, {"name", "x"}}, "u1", "c1", "b1");
  settle();
  auto chooser = openChooser();
  const auto& items = chooser->listViewModel()->manager()->sections().front()->items();
  ASSERT_GE(items.size(), 2u);
  ASSERT_EQ(rowTexts(*chooser->listViewModel()).front(), "# 最近使用");
  ASSERT_TRUE(tapRow(*chooser->table(), items[1])) << "the recent book";
  settle();
  // c1 is expanded in place and c2's topic list was pushed on top.
  auto topics = chooserTopAs<KLTHomeworkTopicListController>();
  ASSERT_TRUE(topics);
  EXPECT_EQ(topics->charpterModel->charpterId, "c2");
  ASSERT_TRUE(screen->driver->pressBack());
  settle();
  auto content = chooserTopAs<KLTHomeworkContentController>();
  ASSERT_TRUE(content);
  auto vm = content->contentViewModel();
  EXPECT_EQ(titles(*vm->tableManager).size(), 5u) << "c1 with its two sections";

  // The level-1 button: part → 16 with the event, 16 → 1 without, 1 → 16 with.
  auto first = rowCell<KLTBookCharpterLevel1>(*vm->table, 0);
  ASSERT_TRUE(first);
  auto c1 = vm->charpterModel->getCharptersByLevel(1).front();
  (*(*c1->contentChilds)[0]->topics)[0]->setIsSelected(true);
  ASSERT_EQ(c1->selectionStatus(), KLTCharpterSelectionPart);
  struct Step {
    int before, after;
    bool event;
  };
  const Step steps[] = {{0, 16, true}, {16, 1, false}, {1, 16, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.before);
    device::Analytics::shared().reset();
    EXPECT_EQ(c1->selectionStatus(), step.before);
    first = rowCell<KLTBookCharpterLevel1>(*vm->table, 0);
    ASSERT_TRUE(first && screen->driver->tap(first->btnSelection));
    settle();
    EXPECT_EQ(c1->selectionStatus(), step.after);
    EXPECT_EQ(hasEvent("content-choose1"), step.event);
    const auto seen = events();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "content-choose1"), step.event ? 1 : 0)
        << "one report per tap, also after the rows were reloaded";
  }
  EXPECT_FALSE(vm->btnPublish->isEnabled());
  // A scroll out and back reuses the row: still one report per tap.
  vm->table->setContentOffset({0, 400});
  screen->advance(0.3);
  vm->table->setContentOffset({0, 0});
  screen->advance(0.3);
  device::Analytics::shared().reset();
  first = rowCell<KLTBookCharpterLevel1>(*vm->table, 0);
  ASSERT_TRUE(first && screen->driver->tap(first->btnSelection));
  settle();
  EXPECT_EQ(c1->selectionStatus(), KLTCharpterSelectionAll);
  EXPECT_TRUE(vm->btnPublish->isEnabled());
  EXPECT_FALSE(hasEvent("content-choose1"));
}

}  // namespace publishroadtest
