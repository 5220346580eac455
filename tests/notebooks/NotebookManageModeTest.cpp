// Manage mode of a notebook's content: entering by the menu or a parent's long press, selecting rows, the bar's
// select all and count, deleting and moving the selection, leaving when the notebook turns empty; a long press
// that unselects also clears its row, and two open content screens never act on each other.
#include <gtest/gtest.h>

#include "NotebookScreensFixture.h"
#include "ui/KLTContactChildConfirmView.h"
#include "ui/KLTWhiteAlert.h"

namespace notebookmanagemodetest {

using namespace notebookstest;

// Each test opens a notebook's content screen on stubbed replies, drives it with taps and long
// presses, and compares what the navigation model, the content model and the notebook model's
// selection say afterwards. A change passes through all three: a tap on a row changes the
// selection, and the count label, the select-all title and the bottom bar follow it. Deleting and
// moving are checked through the recorded requests and the update notifications. Replies have to
// be in place before the step that sends the request, and the tests let the screen settle before
// they read it.
class NotebookManageModeTest : public NotebookScreensTest {
 protected:
  // Five entries, e0 to e4, are the default content. The tests count on this number, for example
  // when select all must give 5, so a test that needs another page sets its own reply before the
  // load.
  void SetUp() override {
    NotebookScreensTest::SetUp();
    answerReview("get_review_books_content", contentReply(pageOf(5, localMs(2026, 7, 20))));
  }
  // Looks the cell up afresh on each call, in section 0, so a check after a reload or a selection
  // change reads the cell the table has now.
  std::shared_ptr<views::TableViewCell> cell(const KLTSelectedNoteController& c, std::int64_t row) {
    return c.seletedNoteViewModel->table()->cellForRow({0, row});
  }
  // Keeps the order of selectedHomeworkItems(), which the tests expect to be the order of tapping:
  // rows 2, 0, 1 give e2, e0, e1. An entry without an id becomes an empty text, so it still counts
  // and shows up as a mismatch.
  std::vector<std::string> selectedOids(const KLTSelectedNoteController& c) const {
    std::vector<std::string> out;
    for (const auto& e : c.notebookModel->selectedHomeworkItems()) out.push_back(e->oid.value_or(""));
    return out;
  }
  // The menu has to be on screen before its text can be tapped, hence the pause between the two
  // taps. A failed ASSERT here only returns from this helper; the calling test goes on.
  void enterByMenu(const KLTSelectedNoteController& c) {
    ASSERT_TRUE(screen->driver->tap(c.seletedNoteViewNavModel->actionButton()));
    screen->advance(1);
    ASSERT_TRUE(screen->driver->tapText("管理习题"));
    screen->advance(1);
  }
  // Takes the last alert found when several are in the view tree, and null when there is none, so
  // callers assert on it before they use its buttons.
  std::shared_ptr<KLTWhiteAlert> alert() const {
    auto all = screen->driver->findAll<KLTWhiteAlert>();
    return all.empty() ? nullptr : all.back();
  }
  static bool buttonsActive(const KLTSelectedNoteController& c) {
    return c.seletedNoteViewModel->bottomManagerBar()->hasDataIsSelected();
  }
};

// Follows one selection from empty to partial to full and back, checking after each step that
// label, button title and bar agree with the selected entries.
TEST_F(NotebookManageModeTest, TheMenuEntersTapsSelectAndTheBarCounts) {
  auto content = openContent();
  auto& nav = *content->seletedNoteViewNavModel;
  auto& model = *content->seletedNoteViewModel;
  // The page must be complete: only then does select all, with its count of 5, cover the whole
  // notebook.
  ASSERT_TRUE(model.hasLoadMore() == false);
  enterByMenu(*content);
  EXPECT_EQ(nav.barType(), KLTNoteBarTypeManage);
  EXPECT_TRUE(model.isManageItems);
  EXPECT_FALSE(model.bottomManagerBar()->isHidden());
  EXPECT_EQ(nav.selectAllButton()->titleForState(views::ControlState::Normal), "全选");
  EXPECT_EQ(nav.countLabel()->text(), "请选择习题");
  EXPECT_FALSE(buttonsActive(*content));
  EXPECT_EQ(events(), (std::vector<std::string>{"choosemanagetitle"}));

  // Rows are tapped out of their order on purpose, so that the next check can tell tapping order
  // from row order.
  ASSERT_TRUE(screen->driver->tap(cell(*content, 2)));
  ASSERT_TRUE(screen->driver->tap(cell(*content, 0)));
  ASSERT_TRUE(screen->driver->tap(cell(*content, 1)));
  screen->advance(1);
  EXPECT_EQ(selectedOids(*content), (std::vector<std::string>{"e2", "e0", "e1"}));
  EXPECT_EQ(nav.countLabel()->text(), "已选择3条");
  // Three of five selected is still a partial selection, so the button keeps offering select all;
  // its title changes only in the full case below.
  EXPECT_EQ(nav.selectAllButton()->titleForState(views::ControlState::Normal), "全选");
  EXPECT_TRUE(buttonsActive(*content));
  EXPECT_TRUE(cell(*content, 2)->isSelected());
  screen->screenshot("notebooks-content-manage-selection");
  // Tapping a selected row unselects it.
  ASSERT_TRUE(screen->driver->tap(cell(*content, 1)));
  screen->advance(1);
  EXPECT_EQ(selectedOids(*content), (std::vector<std::string>{"e2", "e0"}));
  EXPECT_EQ(nav.countLabel()->text(), "已选择2条");

  // Select all, then deselect all.
  ASSERT_TRUE(screen->driver->tap(nav.selectAllButton()));
  // Starting from two selected entries, the button completes the selection to five instead of
  // clearing it. Only a tap on the full selection clears it.
  screen->advance(1);
  EXPECT_EQ(selectedOids(*content).size(), 5u);
  EXPECT_EQ(nav.countLabel()->text(), "已选择5条");
  EXPECT_EQ(nav.selectAllButton()->titleForState(views::ControlState::Normal), "取消全选");
  ASSERT_TRUE(screen->driver->tap(nav.selectAllButton()));
  screen->advance(1);
  EXPECT_TRUE(selectedOids(*content).empty());
  EXPECT_FALSE(buttonsActive(*content));
  // The row's own selected state has to be cleared along with the model's, or the row would still
  // look chosen.
  EXPECT_FALSE(cell(*content, 2)->isSelected());

  // The cancel button leaves manage mode with the selection cleared.
  ASSERT_TRUE(screen->driver->tap(cell(*content, 2)));
  ASSERT_TRUE(screen->driver->tapBarItem("取消"));
  screen->advance(1);
  EXPECT_EQ(nav.barType(), KLTNoteBarTypeNormal);
  EXPECT_FALSE(model.isManageItems);
  EXPECT_TRUE(model.bottomManagerBar()->isHidden());
  EXPECT_TRUE(selectedOids(*content).empty());
}

// Three deletions in a row: one that fails, one that leaves two entries, and one that empties the
// notebook. The last two differ in whether manage mode goes on.
TEST_F(NotebookManageModeTest, DeleteSendsTheSelectionInOrderAndReloads) {
  auto content = openContent();
  enterByMenu(*content);
  for (std::int64_t r : {2, 0, 1}) ASSERT_TRUE(screen->driver->tap(cell(*content, r)));
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tapText("删除"));
  screen->advance(1);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->content(), "删除已选择的3项?");

  // A failure keeps everything.
  answerReview("delete_review_books_content", Json{{"error", "删除失败"}}, 400);
  // Button 1 of the alert is the one that confirms; tapping it sends the request.
  ASSERT_TRUE(screen->driver->tap(alert()->buttons()[1]));
  waitUntil([&] { return requestsTo("delete_review_books_content") == 1 && idle(); });
  EXPECT_TRUE(showsText("删除失败"));
  EXPECT_EQ(selectedOids(*content), (std::vector<std::string>{"e2", "e0", "e1"}));
  // No update notification may go out for a failed deletion, since other screens would react to a
  // change that did not happen.
  EXPECT_TRUE(updates.empty());
  screen->advance(2);

  answerReview("delete_review_books_content", Json{{"message", "已删除"}});
  // The reload answers with two entries under other ids, so a table of 2 rows proves that the old
  // five were replaced and not added to.
  answerReview("get_review_books_content", contentReply(pageOf(2, localMs(2026, 7, 20), "k")));
  // Baseline for the reload counts below: the first successful deletion brings it to pages + 1,
  // the second to pages + 2.
  const auto pages = requestsTo("get_review_books_content");
  ASSERT_TRUE(screen->driver->tapText("删除"));
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tap(alert()->buttons()[1]));
  waitUntil([&] { return requestsTo("get_review_books_content") == pages + 1 && idle(); });
  const auto* r = lastRequestTo("delete_review_books_content");
  EXPECT_EQ(r->method, "DELETE");
  EXPECT_EQ(param(r, "review_book_id"), "b1");
  EXPECT_EQ(param(r, "student_id"), "s1");
  EXPECT_EQ(param(r, "review_book_topic_ids"), "e2,e0,e1");
  // Without last_created_at the request asks for the first page again, not for the one after the
  // last entry shown.
  EXPECT_FALSE(lastRequestTo("get_review_books_content")->queryItem("last_created_at"));
  EXPECT_TRUE(showsText("已删除"));
  ASSERT_EQ(updates.size(), 1u);
  // The whole object is compared, so the notification must carry kind 4 and nothing else.
  EXPECT_EQ(updates[0], (Json{{kKLTReviewUpdateDataTypeKey, 4}}));
  EXPECT_TRUE(selectedOids(*content).empty());
  // Two entries remain, so manage mode stays on; compare the empty reply further down, which ends
  // it.
  EXPECT_EQ(content->seletedNoteViewNavModel->barType(), KLTNoteBarTypeManage);
  EXPECT_EQ(content->seletedNoteViewModel->table()->numberOfRows(0), 2);

  // Deleting the rest leaves an empty notebook, which ends manage mode.
  answerReview("get_review_books_content", contentReply(Json::array()));
  screen->advance(2);
  ASSERT_TRUE(screen->driver->tap(content->seletedNoteViewNavModel->selectAllButton()));
  screen->advance(2);
  ASSERT_EQ(selectedOids(*content).size(), 2u);
  ASSERT_TRUE(screen->driver->tapText("删除"));
  screen->advance(1);
  ASSERT_TRUE(alert() && alert()->buttons().size() == 2);
  EXPECT_EQ(alert()->content(), "删除已选择的2项?");
  ASSERT_TRUE(screen->driver->tap(alert()->buttons()[1]));
  waitUntil([&] { return requestsTo("get_review_books_content") == pages + 2 && idle(); });
  screen->advance(1);
  EXPECT_EQ(content->seletedNoteViewNavModel->barType(), KLTNoteBarTypeNormal);
  EXPECT_TRUE(showsText("该复习本还没有添加习题。"));
}

// The panel is opened twice: first closed without a choice, then used to move e2 and e0 to b2.
TEST_F(NotebookManageModeTest, MoveAsksForTheTargetsOnceAndMovesTheSelection) {
  auto content = openContent();
  enterByMenu(*content);
  ASSERT_TRUE(screen->driver->tap(cell(*content, 2)));
  ASSERT_TRUE(screen->driver->tap(cell(*content, 0)));
  screen->advance(1);
  // Request counts start from zero here, so the loads made while opening the screen do not blur
  // the "once" checked below.
  server.clearRequests();
  ASSERT_TRUE(screen->driver->tapText("转移"));
  waitUntil([&] { return requestsTo("get_review_books") == 1 && idle(); });
  screen->advance(1);
  EXPECT_EQ(lastRequestTo("get_review_books")->queryItem("student_ids"), "s1");
  auto& model = *content->seletedNoteViewModel;
  // The open notebook, b1, is not offered as a target; only b2 and b3 are.
  ASSERT_EQ(model.notebooks.size(), 2u);
  EXPECT_EQ(model.notebooks[0]->oid, "b2");
  EXPECT_EQ(model.notebooks[1]->oid, "b3");
  EXPECT_TRUE(showsText("移动到..."));
  // Without a choice the button only closes the panel.
  ASSERT_TRUE(screen->driver->tap(model.confirmView->submitButton()));
  screen->advance(1);
  EXPECT_EQ(requestsTo("move_review_books"), 0u);

  ASSERT_TRUE(screen->driver->tapText("转移"));
  screen->advance(1);
  // Still one request after the second opening: the targets loaded the first time are used again.
  EXPECT_EQ(requestsTo("get_review_books"), 1u);
  // Row 0 is b2, the id that to_review_book_id must carry below.
  ASSERT_TRUE(screen->driver->tap(model.confirmView->table()->cellForRow({0, 0})));
  screen->advance(0.5);
  EXPECT_EQ(model.confirmView->submitButton()->currentTitle(), "确定");
  ASSERT_TRUE(screen->driver->tap(model.confirmView->submitButton()));
  waitUntil([&] { return requestsTo("move_review_books") == 1 && idle(); });
  const auto* r = lastRequestTo("move_review_books");
  EXPECT_EQ(r->method, "GET");
  EXPECT_EQ(r->queryItem("review_book_id"), "b1");
  EXPECT_EQ(r->queryItem("student_id"), "s1");
  EXPECT_EQ(r->queryItem("review_book_topic_ids"), "e2,e0");
  EXPECT_EQ(r->queryItem("to_review_book_id"), "b2");
  EXPECT_TRUE(showsText("已移动"));
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0], (Json{{kKLTReviewUpdateDataTypeKey, 3}}));
  EXPECT_TRUE(selectedOids(*content).empty());
}

// In each case a request is left waiting, the screen is left, and only then does the reply come.
// The indicator must go away even though the screen that asked is gone.
TEST_F(NotebookManageModeTest, LeavingBeforeTheReplyTakesTheIndicatorDownWhenTheReplyComes) {
  enum Action { FirstPage, Delete, Targets, Move };
  struct Case {
    const char* name;
    Action action;
    const char* key;
  };
  const Case cases[] = {{"the first page", FirstPage, "get_review_books_content"},
                        {"a deletion", Delete, "delete_review_books_content"},
                        {"the move's targets", Targets, "get_review_books"},
                        {"a move", Move, "move_review_books"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<KLTSelectedNoteController> content;
    if (c.action == FirstPage) {
      // Pushing the screen sends the request, so the reply must be held before that. The
      // controller is therefore built by hand here and not through openContent().
      hold(c.key, contentReply(pageOf(5, localMs(2026, 7, 20))), "KLTReviewService");
      auto model = KPBaseModel::make<KLTChildNotebookModel>(twoChildrenReply()["student_review_books"][0]);
      content = std::make_shared<KLTSelectedNoteController>();
      content->setData(model);
      nav->pushViewController(content, true);
    } else {
      // Sets a plain reply again, because the first case left a held one on this same key.
      answerReview("get_review_books_content", contentReply(pageOf(5, localMs(2026, 7, 20))));
      content = openContent();
      enterByMenu(*content);
      ASSERT_TRUE(screen->driver->tap(cell(*content, 0)));
      screen->advance(1);
      // A move needs its targets loaded and one chosen first. Both happen before the hold, so the
      // move itself is the only request left waiting.
      if (c.action == Move) {
        ASSERT_TRUE(screen->driver->tapText("转移"));
        waitUntil([&] { return idle(); });
        screen->advance(1);
        ASSERT_TRUE(screen->driver->tap(content->seletedNoteViewModel->confirmView->table()->cellForRow({0, 0})));
        screen->advance(0.5);
      }
      hold(c.key, c.action == Targets ? twoChildrenReply() : Json{{"message", "好了"}}, "KLTReviewService");
      if (c.action == Delete) {
        ASSERT_TRUE(screen->driver->tapText("删除"));
        screen->advance(1);
        ASSERT_TRUE(alert());
        ASSERT_TRUE(screen->driver->tap(alert()->buttons()[1]));
      } else if (c.action == Targets) {
        ASSERT_TRUE(screen->driver->tapText("转移"));
      } else {
        ASSERT_TRUE(screen->driver->tap(content->seletedNoteViewModel->confirmView->submitButton()));
      }
    }
    // Leaving means closing any panel, popping the screen and dropping the test's own pointer;
    // with the pointer kept, the controller would still be alive when the reply arrives.
    EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
      KPPromptUtil::prompt()->hidePopView();
      nav->popToRootViewController(false);
      content.reset();
      screen->advance(1);
    }));
    settle();
    screen->advance(2);
    // The case of the move's targets holds this key, and the move case after it needs an ordinary
    // reply to fill its panel.
    answerReview("get_review_books", twoChildrenReply());
  }
}

// One gesture both enters manage mode and selects the pressed row; for the second sign-in it must
// do neither.
TEST_F(NotebookManageModeTest, LongPressSelectsAndUnselectsItsRowForAParentOnly) {
  auto content = openContent();
  ASSERT_TRUE(screen->driver->longPress(cell(*content, 1)));
  screen->advance(1);
  EXPECT_EQ(content->seletedNoteViewNavModel->barType(), KLTNoteBarTypeManage);
  EXPECT_EQ(selectedOids(*content), (std::vector<std::string>{"e1"}));
  EXPECT_TRUE(cell(*content, 1)->isSelected());
  // A second long press unselects the entry and its row.
  ASSERT_TRUE(screen->driver->longPress(cell(*content, 1)));
  screen->advance(1);
  EXPECT_TRUE(selectedOids(*content).empty());
  // Selection lives in three places, the entry's flag, the cell and the table's selected rows, and
  // the long press has to clear them all.
  EXPECT_FALSE(content->seletedNoteViewModel->itemAt({0, 1})->isSelected);
  EXPECT_FALSE(cell(*content, 1)->isSelected());
  EXPECT_FALSE(content->seletedNoteViewModel->table()->indexPathsForSelectedRows().size());
  nav->popToRootViewController(false);
  screen->advance(1);

  signIn(75);
  auto teacher = openContent();
  ASSERT_TRUE(screen->driver->longPress(cell(*teacher, 1)));
  screen->advance(1);
  EXPECT_EQ(teacher->seletedNoteViewNavModel->barType(), KLTNoteBarTypeNormal);
  EXPECT_TRUE(selectedOids(*teacher).empty());
}

// Both screens stay on the navigation stack and get the same page, so an action that reached the
// wrong one would show in its selection or bar.
TEST_F(NotebookManageModeTest, TwoOpenScreensDoNotActOnEachOther) {
  auto below = openContent();
  auto above = openContent(1);
  // The menu, select all and a long press of the screen above.
  above->seletedNoteViewNavModel->editActionWithType(0);
  screen->advance(1);
  EXPECT_EQ(above->seletedNoteViewNavModel->barType(), KLTNoteBarTypeManage);
  EXPECT_EQ(below->seletedNoteViewNavModel->barType(), KLTNoteBarTypeNormal);
  above->seletedNoteViewNavModel->choiceAll();
  screen->advance(1);
  EXPECT_EQ(selectedOids(*above).size(), 5u);
  EXPECT_TRUE(selectedOids(*below).empty());
  // Select all has already taken entry 0, so this press unselects it: five become four.
  above->seletedNoteViewModel->longPressAction(above->seletedNoteViewModel->itemAt({0, 0}));
  EXPECT_EQ(selectedOids(*above).size(), 4u);
  EXPECT_TRUE(selectedOids(*below).empty());
  // A rename of the notebook above does not touch the one below.
  above->seletedNoteViewNavModel->editActionWithType(1);
  screen->advance(1);
  // The rename screen edits b2, the notebook of the upper screen.
  EXPECT_EQ(topAs<KLTCreateNoteController>()->entity()->notebookId, "b2");
  // Kept in a local so that begin() and end() below belong to the same container. A count of 2
  // would mean that both screens handled the rename.
  const auto recorded = events();
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "chooserename"), 1);
}

}  // namespace notebookmanagemodetest
