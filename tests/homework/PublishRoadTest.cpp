/*
 * Follows a book from the chooser through its chapter and topic screens to the published homework.
 * Each test starts at the chooser, taps its way to a screen of the book and, where it publishes,
 * sends the time choice. The result is then read from the attachments collected at the end of the
 * road and from the history in KLTLocalEntity. The screens of one book share a single chapter
 * tree, so a choice made on one shows on another. Prepared replies and saved history have to be in
 * place before the request or screen that uses them, and cells are fetched again after the rows
 * change.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "homework/KLTHomeworkTopicDetailController.h"
#include "homework/KLTTimeChoiceView.h"
#include "platform/device/Analytics.h"
#include "store/KLTLocalEntity.h"
#include "tests/homework/BooksFixture.h"
#include "ui/KLTColor.h"

namespace publishroadtest {

using bookstest::BooksTest;
using foundation::Json;

class PublishRoadTest : public BooksTest {
 protected:
  // The chooser, then the first book of its list: the chapter screen.
  std::shared_ptr<KLTHomeworkContentController> openBook() {
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a method
    // that has a result. If another screen is on top the result is null, which the callers assert.
    auto chooser = openChooser();
    EXPECT_TRUE(tapFirstBook(*chooser->listViewModel(), *chooser->table()));
    settle();
    return chooserTopAs<KLTHomeworkContentController>();
  }

  // Taps the first book row of a book list (the chooser's or the search screen's).
  bool tapFirstBook(const KLTBookListViewModel& list, views::TableView& table) {
    // Rows that are not books are passed over: with a history, row 0 is the heading 最近使用 and the
    // first book is row 1. Just the first section is searched, and without a book in it the answer
    // is false.
    for (const auto& item : list.manager()->sections().front()->items())
      if (std::dynamic_pointer_cast<KLTExerciseBookCellItem>(item)) return tapRow(table, item);
    return false;
  }

  // Selects every topic of the chapter row and publishes with the time choice's send (5 minutes untouched).
  void selectRowAndPublish(views::TableView& table, std::size_t row, const std::shared_ptr<views::Button>& publish) {
    auto chapter = rowCell<KLTBookCharpterLevel1>(table, row);
    // A failed ASSERT ends this helper but not the test that called it, so callers follow up with
    // ASSERT_FALSE(HasFatalFailure()). The order is fixed: the selection enables publishing, and
    // the tap on publish brings up the time choice.
    ASSERT_TRUE(chapter && screen->driver->tap(chapter->btnSelection));
    settle();
    ASSERT_TRUE(publish->isEnabled());
    ASSERT_TRUE(screen->driver->tap(publish));
    settle();
    auto choice = shownTimeChoice();
    ASSERT_TRUE(choice);
    ASSERT_TRUE(screen->driver->tap(choice->btnSend));
    settle();
  }

  std::vector<std::string> titles(const views::TableFormManager& manager) const {
    std::vector<std::string> out;
    for (const auto& item : manager.sections().front()->items()) {
      // Each row of the first section has to be a KLTBookCharpterItem, as the cast result is used
      // at once. A node without a title becomes a question mark, which keeps the positions in the
      // list right.
      auto node = std::dynamic_pointer_cast<KLTBookCharpterItem>(item)->node();
      out.push_back(node->title.value_or("?"));
    }
    return out;
  }

  template <class Cell>
  std::shared_ptr<Cell> rowCell(views::TableView& table, std::size_t row) {
    // A table keeps cells for rows in sight, so the row is scrolled to the middle first. The
    // result is null when there is no cell or when it is of another class, which is why callers
    // test it before they tap.
    table.scrollToRow({0, static_cast<std::int64_t>(row)}, views::TableViewScrollPosition::Middle, false);
    screen->advance(0.3);
    return std::dynamic_pointer_cast<Cell>(table.cellForRow({0, static_cast<std::int64_t>(row)}));
  }

  std::shared_ptr<KLTTimeChoiceView> shownTimeChoice() const {
    auto views = screen->driver->findAll<KLTTimeChoiceView>();
    // Null while no pop-up is found, otherwise the last one in the list.
    return views.empty() ? nullptr : views.back();
  }

  // Turns the wheel as a finger does: a drag of `rows` rows upwards from below the middle.
  void dragWheel(KLTTimeChoiceView& choice, int rows) {
    auto& picker = *choice.picker;
    const double x = picker.bounds().width() / 2;
    const auto start = picker.convertPoint({x, 200}, nullptr);
    // The drag is 6 longer than the rows themselves. With rows of 36, a drag of 6 rows covers 222
    // and runs from y 200 to -22, and the wheel then settles on a whole row.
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
  // Title and button of a row do different things: a tap on the title unfolds the chapter or opens
  // its topics, a tap on btnSelection changes the choice.
  ASSERT_TRUE(first && screen->driver->tap(first->labTitle));
  settle();
  EXPECT_EQ(titles(*vm->tableManager), (std::vector<std::string>{"第一单元 分数", "1.1 分数的意义", "1.2 分数的大小",
                                                                "第二单元 小数", "第三单元 复习"}));
  // The unfolding changed the rows, so the cell is fetched again before its arrow is read.
  first = rowCell<KLTBookCharpterLevel1>(table, 0);
  EXPECT_EQ(first->ivExpand->transform(), views::AffineTransform::rotation(std::numbers::pi));
  EXPECT_EQ(first->labPage->text(), "p3");
  saveScreenshot("books-chapter-screen");

  // Its button selects every topic below it and enables publishing; no usage event for a selection.
  ASSERT_TRUE(screen->driver->tap(first->btnSelection));
  settle();
  EXPECT_TRUE(vm->btnPublish->isEnabled());
  // The ids stand in the order of the tree, across both sections: t1 and t2 from 1.1, then t3 from
  // 1.2.
  EXPECT_EQ(vm->selectTopics, (std::vector<std::string>{"t1", "t2", "t3"}));
  EXPECT_FALSE(hasEvent("content-choose1"));
  auto section = rowCell<KLTBookCharpterLevel2>(table, 1);
  ASSERT_TRUE(section);
  EXPECT_TRUE(section->btnSelection->imageForState(views::ControlState::Normal).sameAs(views::Image::named("homework_charpter_allselection")));

  // The second chapter holds topics: its topic list opens on the same tree.
  auto second = rowCell<KLTBookCharpterLevel1>(table, 3);
  // The two unfolded sections have moved the second chapter from row 1 to row 3.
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
  // Two steps back lead from the topic pages to the topic list and on to the chapters. The
  // comparison below shows that it is the same chapter screen as before, so vm and table can still
  // be used.
  ASSERT_TRUE(screen->driver->pressBack());
  settle();
  ASSERT_EQ(chooserTop(), content);
  // One of the chapter's six topics, t5, is chosen by now, which makes the chapter partly
  // selected.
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

  // Chapters without a chosen topic are left out: the third unit is missing and the second lists
  // t5 alone. The count of 4 is made up of t1, t2, t3 and t5. Section 1.2 has no page and has to
  // carry a null for it.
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
  // The c1 in this call is not the chapter of that id: t5 belongs to the second chapter and is
  // stored under the same key.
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
  // The held route is set after the chooser has opened and before the tap, because the tap is what
  // asks for the chapters. That leaves time to go back while the answer is still out.
  server.route("GET", pathOf("booksContent", "KLTBooksService"), fixture::Reply::json(content).held());
  ASSERT_TRUE(tapRow(*chooser->table(), first));
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    chooserNav->popToRootViewController(false);
    screen->advance(1);
  }));
  settle();
  // Chapters that come late must not push a screen over the chooser the user has returned to.
  EXPECT_EQ(chooserTop(), chooser);
}

TEST_F(PublishRoadTest, TheWheelGivesItsRowsMinutesAndASecondPublishAppendsToTheHistory) {
  auto screenOf = openBook();
  ASSERT_TRUE(screenOf);
  auto vm = screenOf->contentViewModel();
  // No chapter is unfolded here, so the second one is still row 1.
  auto second = rowCell<KLTBookCharpterLevel1>(*vm->table, 1);
  ASSERT_TRUE(second && screen->driver->tap(second->labTitle));
  settle();
  auto topics = chooserTopAs<KLTHomeworkTopicListController>();
  ASSERT_TRUE(topics);
  auto tvm = topics->contentViewModel();
  // The test's own callback takes the place of the one already set, so a publish is recorded here
  // and the chooser is not closed. The topic list stays open for the next case of the loop.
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
  // The wheel starts at row 0 on this screen. 6 and 2 rows lead to row 8 with 120 minutes; 5 and 4
  // rows lead to row 9, which gives 5 minutes again, as row 0 does.
  const Case cases[] = {{"untouched", 0, 0, 5}, {"ninth row", 6, 2, 120}, {"tenth row", 5, 4, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // t4 was ticked once, before the loop, and stays chosen after a publish, so the button works
    // again in the next case.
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
    // A tapRows of 2 is carried out as a tap, another nonzero value as a second drag. The two
    // moving cases thus cover both ways of turning the wheel.
    if (c.tapRows == 2) {
      // A tap two rows below the middle.
      const auto& picker = *choice->picker;
      // The middle of the wheel is at y 108 and a row is 36 high, so the tap lands at 180.
      screen->driver->tap(picker.convertPoint({picker.bounds().width() / 2, 108 + 2 * 36}, nullptr));
      screen->advance(0.5);
    } else if (c.tapRows) {
      dragWheel(*choice, c.tapRows);
    }
    if (c.dragRows) {
      // Once the wheel has moved there is no default row any more, and the blue belongs to the row
      // it stopped on.
      EXPECT_EQ(choice->defaultRow(), KLTTimeChoiceView::kNoRow);
      auto stopped = std::dynamic_pointer_cast<views::Label>(
          choice->picker->viewForRowInSight(choice->picker->selectedRowInComponent(0), 0));
      ASSERT_TRUE(stopped);
      EXPECT_EQ(stopped->textColor(), views::Color::rgb(47, 171, 247)) << "the row stopped on turns blue";
      // Every other row in sight, the one the wheel left included, is grey.
      const int selected = choice->picker->selectedRowInComponent(0);
      int inSight = 0;
      for (int row = 0; row < 900; ++row) {
        auto label = std::dynamic_pointer_cast<views::Label>(choice->picker->viewForRowInSight(row, 0));
        if (!label || row == selected) continue;
        ++inSight;
        EXPECT_EQ(label->textColor(), views::Color::rgb(217, 217, 217)) << "row " << row;
      }
      // Rows out of sight give null and are skipped, so the loop alone could pass without looking
      // at a single label. The count proves that there were grey rows to check.
      EXPECT_GT(inSight, 2);
      saveScreenshot(std::string("books-time-choice-") + std::to_string(c.tapRows));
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
  // The history has to be stored before the chooser opens, because the recent book and the
  // chapters that open by themselves come from it.
  auto chooser = openChooser();
  const auto& items = chooser->listViewModel()->manager()->sections().front()->items();
  ASSERT_GE(items.size(), 2u);
  ASSERT_EQ(rowTexts(*chooser->listViewModel()).front(), "# 最近使用");
  // Row 0 is the heading, so the recent book is row 1; the size check above makes that index
  // valid.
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
  // The topic was chosen directly in the model, without a tap, to bring the chapter into the
  // partly selected state the first step starts from.
  ASSERT_EQ(c1->selectionStatus(), KLTCharpterSelectionPart);
  struct Step {
    int before, after;
    bool event;
  };
  // In these numbers 0 is partly selected, 16 is nothing chosen and 1 is everything chosen. A tap
  // on a partly or wholly selected chapter clears it and reports the event; a tap on an empty
  // choice selects everything and reports nothing. Each step starts where the one before it ended.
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
    // The exact count matters here: a row whose handler had been attached twice would report
    // twice, and hasEvent() could not tell.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "content-choose1"), step.event ? 1 : 0)
        << "one report per tap, also after the rows were reloaded";
  }
  // The last step ended at 16, so nothing is chosen and there is nothing to publish.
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
  // The chapter stood at 16 before the scroll, so one tap selects everything. A tap handled twice
  // would have cleared it again.
  EXPECT_EQ(c1->selectionStatus(), KLTCharpterSelectionAll);
  EXPECT_TRUE(vm->btnPublish->isEnabled());
  EXPECT_FALSE(hasEvent("content-choose1"));
}

TEST_F(PublishRoadTest, ABookFoundOnTheSearchScreenEndsAtTheOpenerLikeAFilteredOne) {
  auto chooser = openChooser();
  ASSERT_TRUE(screen->driver->tap(chooser->navViewModel()->searchButton()));
  settle();
  auto search = chooserTopAs<KLTExerciseBooksContoroller>();
  ASSERT_TRUE(search);
  screen->driver->type("数学");
  // Typing does not bring the result at once. The test waits until a second book request has gone
  // out, and settle() then lets its answer fill the list.
  ASSERT_TRUE(waitUntil([&] { return bookRequests().size() == 2; }));
  settle();
  ASSERT_TRUE(tapFirstBook(*search->listViewModel(), *search->table()));
  settle();
  auto content = chooserTopAs<KLTHomeworkContentController>();
  ASSERT_TRUE(content) << "the book's chapters, pushed over the search screen";
  EXPECT_EQ(lastRequestTo("booksContent", "KLTBooksService")->queryItem("oid"), "b1");
  auto vm = content->contentViewModel();
  // Row 1 is the second chapter with its topics t4 to t9, hence the topic_count of 6 below.
  selectRowAndPublish(*vm->table, 1, vm->btnPublish);
  ASSERT_FALSE(HasFatalFailure());

  // One attachment at the opener, who closed the whole chooser stack.
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_FALSE(nav->presentedViewController());
  // Settling once more gives a second hand-on time to arrive before the attachments are counted
  // again.
  settle();
  EXPECT_EQ(attachments.size(), 1u) << "handed on once through the search screen and the chooser";
  const Json& data = attachments.front()["data"];
  EXPECT_EQ(attachments.front()["type"], "homework");
  EXPECT_EQ(data["book_id"], "b1");
  EXPECT_EQ(data["book_name"], "数学练习册 第1册");
  EXPECT_EQ(data["topic_count"], 6);
  EXPECT_EQ(KLTLocalEntity::loadHistoryHomework("b1", "c1"), "t4,t5,t6,t7,t8,t9");
}

TEST_F(PublishRoadTest, ABookWithoutPressOrIsbnPublishesNullsForThem) {
  // The reply is queued before openBook(), because the chooser asks for its books as it opens. The
  // book in it has an id and a name and nothing else.
  server.enqueue("GET", pathOf("getBooks", "KLTBooksService"),
                 fixture::Reply::json(Json{{"books", {{{"oid", "b1"}, {"name", "数学练习册 第1册"}}}}, {"book_count", 1}}));
  auto content = openBook();
  ASSERT_TRUE(content);
  auto vm = content->contentViewModel();
  selectRowAndPublish(*vm->table, 1, vm->btnPublish);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(attachments.size(), 1u);
  // A missing key and a null value are different results: contains() asks for the key first,
  // is_null() then for its value.
  EXPECT_TRUE(attachments.front()["data"].contains("press"));
  EXPECT_TRUE(attachments.front()["data"]["press"].is_null());
  auto row = KLTLocalEntity::findByUserId(std::string("u1"), std::string("c1"));
  ASSERT_TRUE(row);
  const auto entry = row->homeworkByBookId(std::string("b1"));
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["topic_ids"], "t4,t5,t6,t7,t8,t9");
  EXPECT_EQ((*entry)["name"], "数学练习册 第1册");
  // The saved history entry follows the same rule as the attachment: both keys are present and
  // hold null.
  for (const char* key : {"press", "isbn"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(entry->contains(key));
    EXPECT_TRUE((*entry)[key].is_null());
  }
}

TEST_F(PublishRoadTest, TheTopicListOfAChapterWithSubChaptersListsEachLastLevelChapterWithItsTopics) {
  // Chapter c1 → section s1, whose sub-chapters are u1 (topics q1, q2), u2 (nothing) and u3 → v1 (topic q3).
  content = Json{{"bookId", "b1"},
                 {"contents",
                  {{{"id", "c1"},
                    {"stem_txt", "第一单元"},
                    {"contents",
                     {{{"id", "s1"},
                       {"stem_txt", "1.1 综合"},
                       {"contents",
                        {{{"id", "u1"}, {"stem_txt", "加法"}, {"topics", bookstest::topicList({"q1", "q2"})}},
                         {{"id", "u2"}, {"stem_txt", "空白"}},
                         {{"id", "u3"},
                          {"stem_txt", "减法"},
                          {"contents", {{{"id", "v1"}, {"stem_txt", "退位"}, {"topics", bookstest::topicList({"q3"})}}}}}}}}}}}}}};
  // The new content has to be set before this call, since opening the book is what requests the
  // chapters.
  auto chapters = openBook();
  ASSERT_TRUE(chapters);
  auto vm = chapters->contentViewModel();
  auto c1 = rowCell<KLTBookCharpterLevel1>(*vm->table, 0);
  ASSERT_TRUE(c1 && screen->driver->tap(c1->labTitle));
  settle();
  auto s1 = rowCell<KLTBookCharpterLevel2>(*vm->table, 1);
  ASSERT_TRUE(s1 && screen->driver->tap(s1->labTitle));
  settle();
  auto list = chooserTopAs<KLTHomeworkTopicListController>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->charpterModel->charpterId, "s1");
  auto tvm = list->contentViewModel();
  // The list is flat and keeps the order of the tree. u3 has no row of its own, because it holds a
  // chapter and no topics; its sub-chapter v1 stands in the list with q3 below it. u2 is empty but
  // still listed.
  EXPECT_EQ(titles(*tvm->tableManager),
            (std::vector<std::string>{"加法", "第q1题", "第q2题", "空白", "退位", "第q3题"}));

  struct Row {
    std::size_t row;
    bool chapter;
    bool buttonShown;
    views::Color title;
  };
  // Rows 0, 3 and 4 are the chapters u1, u2 and v1, the others are topics. u2 in row 3 has nothing
  // to select, so its button is hidden and its title grey.
  const Row rows[] = {{0, true, true, KLTColor::blackColor01()},  {1, false, true, KLTColor::blackColor01()},
                      {2, false, true, KLTColor::blackColor01()}, {3, true, false, KLTColor::grayColor03()},
                      {4, true, true, KLTColor::blackColor01()},  {5, false, true, KLTColor::blackColor01()}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const auto& item = tvm->tableManager->sections().front()->items()[r.row];
    EXPECT_EQ(static_cast<bool>(std::dynamic_pointer_cast<KLTBookCharpterLevelLastItem>(item)), r.chapter);
    // The common base type lets the checks below serve both kinds of row; the cast inside
    // rowCell() still demands the right class for each.
    std::shared_ptr<KLTBookCharpterRow> cell;
    if (r.chapter) {
      cell = rowCell<KLTBookCharpterLevelLast>(*tvm->table, r.row);
    } else {
      cell = rowCell<KLTBookCharpterLevelTopic>(*tvm->table, r.row);
    }
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->btnSelection->isHidden(), !r.buttonShown);
    EXPECT_EQ(cell->labTitle->textColor(), r.title);
    EXPECT_EQ(cell->normalBackgroundColor(), r.chapter ? KLTColor::grayColor01() : views::Color::white());
  }
  EXPECT_FALSE(tvm->btnPublish->isEnabled());

  // Ticking one topic of u1 marks its chapter part; the second turns it to all.
  auto imageOf = [&](std::size_t row) {
    // The cell is fetched anew on each call, so the image is the current one after a tick. The row
    // has to be a last-level chapter, here 0, 3 or 4, because the cast result is used at once.
    return rowCell<KLTBookCharpterLevelLast>(*tvm->table, row)->btnSelection->imageForState(views::ControlState::Normal);
  };
  EXPECT_TRUE(imageOf(0).sameAs(views::Image::named("homework_charpter_noselection")));
  auto q1 = rowCell<KLTBookCharpterLevelTopic>(*tvm->table, 1);
  ASSERT_TRUE(q1 && screen->driver->tap(q1->btnSelection));
  settle();
  EXPECT_TRUE(imageOf(0).sameAs(views::Image::named("homework_charpter_partselection")));
  EXPECT_TRUE(tvm->btnPublish->isEnabled());
  auto q2 = rowCell<KLTBookCharpterLevelTopic>(*tvm->table, 2);
  ASSERT_TRUE(q2 && screen->driver->tap(q2->btnSelection));
  settle();
  EXPECT_TRUE(imageOf(0).sameAs(views::Image::named("homework_charpter_allselection")));
  // v1 keeps its empty mark: choosing the topics of u1 does not touch the chapter beside it.
  EXPECT_TRUE(imageOf(4).sameAs(views::Image::named("homework_charpter_noselection")));
  EXPECT_EQ(tvm->selectTopics, (std::vector<std::string>{"q1", "q2"}));
  // The last-level chapter's own button clears all of it.
  auto u1 = rowCell<KLTBookCharpterLevelLast>(*tvm->table, 0);
  // u1 is wholly selected at this point, so the tap clears it. q1 and q2 were the whole choice,
  // which leaves selectTopics empty and publishing disabled.
  ASSERT_TRUE(u1 && screen->driver->tap(u1->btnSelection));
  settle();
  EXPECT_TRUE(hasEvent("title-choose1"));
  EXPECT_TRUE(tvm->selectTopics.empty());
  EXPECT_FALSE(tvm->btnPublish->isEnabled());
}

}  // namespace publishroadtest
