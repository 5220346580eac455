// The notebook list: which children it asks for, one section per child, the rows' texts, "新建" for a parent only,
// the reload after a notebook change when the list shows again, and a failed load that keeps the rows.
#include <gtest/gtest.h>

#include "NotebookScreensFixture.h"

namespace notebooklisttest {

using namespace notebookstest;

// Checks the notebook list through the requests it sends and the cells it shows. A test sets or
// holds the reply, opens the list in the navigation controller and then taps, posts notebook
// changes or covers the list with another screen. Reloading takes two steps that several tests
// rely on: a change only marks the list, and the request goes out when the list appears again. The
// tests therefore push and pop a plain controller to bring on that second step.
class NotebookListTest : public NotebookScreensTest {
 protected:
  // Gives null when there is no such row or its cell is of another class, so check the result
  // before reading its labels.
  static std::shared_ptr<KLTReviewNotebookCell> row(const KLTReviewNoteListController& list, std::int64_t section,
                                                    std::int64_t r) {
    return std::dynamic_pointer_cast<KLTReviewNotebookCell>(
        list.reviceNoteListModel->table()->cellForRow({section, r}));
  }
};

TEST_F(NotebookListTest, AsksForOneChildOnlyWhenBothIdAndNameAreGiven) {
  struct Case {
    const char* name;
    std::optional<std::string> id, childName;
    std::optional<std::string> sent;
  };
  // An empty string counts as not given, for the id as well as for the name. Where sent is
  // nullopt, the parameter must be absent from the query, not present and empty; the list then
  // asks without naming a child.
  const Case cases[] = {
      {"both", "s1", "小明", "s1"},
      {"no name", "s1", std::nullopt, std::nullopt},
      {"empty name", "s1", "", std::nullopt},
      {"empty id", "", "小明", std::nullopt},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case that sends no request would pass on the one recorded for the case
    // before.
    server.clearRequests();
    openList(c.id, c.childName);
    const auto* r = lastRequestTo("get_review_books");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "GET");
    EXPECT_EQ(r->queryItem("student_ids"), c.sent);
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

TEST_F(NotebookListTest, OneSectionPerChildWithItsRows) {
  Json reply = twoChildrenReply();
  // 13 characters are cut to 12 and "***"; exactly 12 stay whole; an emoji at the cut is never split.
  reply["student_review_books"][0]["review_books"][0]["name"] = "一二三四五六七八九十甲乙丙";
  // The limit of 12 counts UTF-16 units. In the name with the emoji, eleven characters come first
  // and the emoji takes units 12 and 13, so the cut falls back to eleven and "***" follows "甲".
  reply["student_review_books"][0]["review_books"][1]["name"] = "一二三四五六七八九十甲乙";
  reply["student_review_books"][1]["review_books"][0]["name"] = "一二三四五六七八九十甲😀丁";
  answerReview("get_review_books", reply);
  auto list = openList();
  screen->screenshot("notebooks-list-two-children");
  auto table = list->reviceNoteListModel->table();
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRows(0), 2);
  EXPECT_EQ(table->numberOfRows(1), 1);
  const auto& sections = list->reviceNoteListModel->tableManager()->sections();
  EXPECT_EQ(textsIn(sections[0]->headerView()), (std::vector<std::string>{"小明"}));
  EXPECT_EQ(textsIn(sections[1]->headerView()), (std::vector<std::string>{"小红"}));
  EXPECT_EQ(sections[0]->headerHeight(), 56);
  EXPECT_EQ(table->rectForRow({0, 0}).height(), 56);

  // All three cells are needed at once, and the third is tapped later, so they are checked
  // together before any label is read.
  auto first = row(*list, 0, 0), second = row(*list, 0, 1), third = row(*list, 1, 0);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->titleLabel->text(), "一二三四五六七八九十甲乙***");
  EXPECT_EQ(second->titleLabel->text(), "一二三四五六七八九十甲乙");
  EXPECT_EQ(third->titleLabel->text(), "一二三四五六七八九十甲***");
  EXPECT_EQ(first->subjectCountLabel->text(), "共3题");
  EXPECT_FALSE(first->subjectCountLabel->isHidden());
  EXPECT_TRUE(second->subjectCountLabel->isHidden());
  EXPECT_FALSE(third->subjectCountLabel->isHidden());
  EXPECT_EQ(third->subjectCountLabel->text(), "共1题");
  // Built from the same JSON as the row, so the expected time text comes from the record's own
  // method. This checks that the row passes the text on, not how the text is worded.
  const auto record = KPBaseModel::make<KLTReview_book>(reply["student_review_books"][0]["review_books"][0]);
  EXPECT_EQ(first->subTitleLabel->text(), record->timeInfoString());

  // A row of the second child opens that child's record at the row.
  ASSERT_TRUE(screen->driver->tap(third));
  waitUntil([&] { return idle(); });
  screen->advance(1);
  auto content = topAs<KLTSelectedNoteController>();
  ASSERT_TRUE(content);
  EXPECT_EQ(content->data()->oid, "s2");
  // The index counts within the child and not over the whole list: the tapped row is the third on
  // screen but the first of its section, so it is 0 and leads to b3.
  EXPECT_EQ(content->data()->selectedIndex, 0);
  EXPECT_EQ(content->current_review_book()->oid, "b3");
}

TEST_F(NotebookListTest, OnlyAParentGetsNewWhichOpensTheCreateForm) {
  auto list = openList("s1", "小明");
  ASSERT_TRUE(screen->driver->tapBarItem("新建"));
  screen->advance(1);
  auto create = topAs<KLTCreateNoteController>();
  ASSERT_TRUE(create);
  EXPECT_EQ(create->editNoteType(), KLTEditNoteTypeCreate);
  // Exactly one event is recorded for the tap.
  EXPECT_EQ(events(), (std::vector<std::string>{"childs'review-creatnew"}));
  nav->popToRootViewController(false);
  screen->advance(1);

  // The child's id and name stay the same, so the role is the only thing that can take the button
  // away.
  signIn(75);
  openList("s1", "小明");
  EXPECT_FALSE(screen->driver->tapBarItem("新建"));
  EXPECT_FALSE(showsText("新建"));
}

TEST_F(NotebookListTest, AnyNotebookChangeReloadsOnceWhenTheListShowsAgain) {
  auto list = openList();
  // Opening the list accounts for one request; this is the base for the check after the first
  // change.
  ASSERT_EQ(requestsTo("get_review_books"), 1u);
  // While the list is visible a change only marks it.
  KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeMoveTopics);
  screen->advance(1);
  EXPECT_EQ(requestsTo("get_review_books"), 1u);
  // The mark stays set after the change, so the first pass of the loop starts with a change
  // already waiting.
  EXPECT_TRUE(list->reviceNoteListModel->dataIsUpdated());

  for (auto kind : {KLTReviewUpdateDataTypeCreate, KLTReviewUpdateDataTypeRename, KLTReviewUpdateDataTypeDeleteTopics}) {
    SCOPED_TRACE(kind);
    auto other = std::make_shared<KLTBaseViewController>();
    push(other);
    KLTReviewNotebookUpdate::post(kind, Json{{"name", "x"}, {"oid", "b1"}});
    // Read while the other controller is still on top, so the one extra request below must come
    // from the return to the list.
    const auto before = requestsTo("get_review_books");
    nav->popViewController(false);
    waitUntil([&] { return idle(); });
    screen->advance(1);
    // Several waiting changes still cause a single reload: in the first pass both the earlier move
    // and the creation are pending.
    EXPECT_EQ(requestsTo("get_review_books"), before + 1);
    // Leaving and coming back without a change does not reload.
    push(std::make_shared<KLTBaseViewController>());
    nav->popViewController(false);
    waitUntil([&] { return idle(); });
    screen->advance(1);
    // The reload has cleared the mark, so simply showing the list again sends nothing.
    EXPECT_EQ(requestsTo("get_review_books"), before + 1);
  }
}

TEST_F(NotebookListTest, AFailedLoadShowsItsTextAndKeepsTheRows) {
  auto list = openList();
  ASSERT_EQ(list->reviceNoteListModel->table()->numberOfSections(), 2);
  // Set after the list has loaded, so only the reload fails and there are rows to keep.
  answerReview("get_review_books", Json{{"error", "服务器忙"}}, 400);
  // Posted while the list is visible, so it just marks it. The push and pop that follow start the
  // failing request.
  KLTReviewNotebookUpdate::post(KLTReviewUpdateDataTypeCreate);
  push(std::make_shared<KLTBaseViewController>());
  nav->popViewController(false);
  waitUntil([&] { return idle(); });
  EXPECT_EQ(list->reviceNoteListModel->table()->numberOfSections(), 2);
  // The records behind the table must survive too; if they were emptied, the next redraw would
  // lose the rows.
  EXPECT_EQ(list->reviceNoteListModel->childNoteBooks().size(), 2u);
  EXPECT_TRUE(showsText("服务器忙"));
}

TEST_F(NotebookListTest, LeavingBeforeTheNotebooksComeTakesTheIndicatorDownWhenTheyCome) {
  // Held before the list exists, so its first request cannot be answered until the list has been
  // left.
  hold("get_review_books", twoChildrenReply(), "KLTReviewService");
  auto list = std::make_shared<KLTReviewNoteListController>();
  nav->pushViewController(list, true);
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popViewController(false);
    // Gives up the test's own reference as well as the navigation controller's, so that this test
    // does not keep the list alive while its request is still open. Taking the indicator down must
    // not depend on someone holding the list.
    list.reset();
    screen->advance(1);
  }));
  settle();
}

}  // namespace notebooklisttest
