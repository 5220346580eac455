// The parent's operation panel: sliding with the topic selection, reporting and revoking, the tick box of the report
// dialog, removing from a notebook, the topic button, the button looks and the usage events.
#include "homework/KLTHomeworkTopicDetailController.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "tests/homework/HomeworkFixture.h"
#include "ui/KLTColor.h"

namespace homeworktest {
namespace operationpaneltest {

// Drives the parent's panel by taps and reads the outcome from the panel, the rows, the topic
// records, the requests and the usage events. openParent() fills the two members, so they are null
// in a test that opens the screen another way.
class OperationPanelTest : public HomeworkTest {
 protected:
  std::shared_ptr<KLTHomeworkViewController> openParent() {
    auto c = open(25);
    viewer = c->viewerViewModel;
    ops = c->operationViewModel;
    return c;
  }
  // The shift counts from the resting place just below the bottom edge: 0 before the first move,
  // -172 when the panel is up, 172 once it has been hidden. A check for a hidden panel therefore
  // expects 172, not 0.
  double panelShift() const { return ops->panel->transform().ty; }
  // Taps an alert button by its index.
  bool tapAlertButton(std::size_t index) {
    auto alert = shownAlert();
    // With no alert up, or an index past its buttons, the answer is false, so callers wrap the
    // call in ASSERT_TRUE. In these dialogs button 1 confirms and button 0 cancels.
    if (!alert || index >= alert->buttons().size()) return false;
    const bool ok = screen->driver->tap(alert->buttons()[index]);
    screen->advance(0.5);
    return ok;
  }

  std::shared_ptr<KLTHomeworkViewerViewModel> viewer;
  std::shared_ptr<KLTHomeworkOperationViewModel> ops;
};

TEST_F(OperationPanelTest, SlidesUpForATopicAndAwayOnDragOtherRowsAndLeaving) {
  openParent();
  EXPECT_EQ(panelShift(), 0);
  EXPECT_EQ(ops->panel->frame().y(), ops->panel->superview()->bounds().height()) << "just below the bottom edge";
  ASSERT_TRUE(tapTopic(*viewer, 0));
  EXPECT_EQ(panelShift(), -172);
  EXPECT_EQ(ops->selectItem, viewer->topicItems()[0]);
  // A tap on a chapter row hides it.
  auto chapter = viewer->table->cellForRow(*viewer->section()->items()[1]->indexPath());
  ASSERT_TRUE(screen->driver->tap(chapter));
  screen->advance(0.5);
  EXPECT_EQ(panelShift(), 172);
  EXPECT_FALSE(ops->selectItem);
  // A drag of the list hides it and deselects the row.
  ASSERT_TRUE(tapTopic(*viewer, 1));
  EXPECT_EQ(panelShift(), -172);
  const auto mid = viewer->table->convertPoint(views::Point{100, 300}, nullptr);
  screen->driver->pan({mid, views::Point{mid.x, mid.y - 40}}, 1.0);
  // The list may glide on after the drag ends. At most 20 steps of 0.5 are granted, so a list that
  // never stops fails the checks below instead of hanging the test.
  for (int i = 0; i < 20 && viewer->table->isDecelerating(); ++i) screen->advance(0.5);
  EXPECT_EQ(panelShift(), 172);
  EXPECT_FALSE(viewer->table->indexPathForSelectedRow());
  // Leaving the screen (to the topic detail) hides it.
  ASSERT_FALSE(viewer->table->isDecelerating());
  ASSERT_FALSE(viewer->table->isDragging());
  ASSERT_TRUE(tapTopic(*viewer, 1));
  ASSERT_EQ(panelShift(), -172) << viewer->table->contentOffset().y;
  ASSERT_TRUE(screen->driver->tap(ops->panel->btnTopic));
  screen->advance(1);
  EXPECT_TRUE(top<KLTHomeworkTopicDetailController>());
  EXPECT_EQ(panelShift(), 172);
  EXPECT_EQ(top<KLTHomeworkTopicDetailController>()->index, 1u);
  EXPECT_TRUE(hasEvent("titlelist-lookanswer"));
  EXPECT_FALSE(hasEvent("Tclickanswer"));
}

TEST_F(OperationPanelTest, NeverMovesForATeacher) {
  // Opened with 75 and not through openParent(), so viewer and ops are null here. The test goes
  // through c, and panelShift() must not be called.
  auto c = open(75);
  // The teacher's tap pushes the pager; back on the list the panel has not moved.
  ASSERT_TRUE(tapTopic(*c->viewerViewModel, 0));
  nav->popViewController(false);
  screen->advance(1);
  // The shift alone would read the same after a real show and hide, so the two checks below add
  // that no topic is selected and that the panel does not count as shown.
  EXPECT_EQ(c->operationViewModel->panel->transform().ty, 172) << "hidden again on leaving, never shown";
  EXPECT_FALSE(c->operationViewModel->selectItem);
  EXPECT_FALSE(c->operationViewModel->isPanelShown());
}

TEST_F(OperationPanelTest, ButtonLooksFollowTheChildsMarks) {
  openParent();
  struct Case {
    std::size_t topic;
    bool reported, reviewed;
  };
  // t1: others reported; t2: filed; t3: the child reported ("s1" is not in t3's list, so mark it first).
  KLTTopic::setCannot(*viewer->topicRecords()[2], std::string("s1"), true);
  // The first case is the telling one: t1 carries reports by others, yet the button keeps its 不会做
  // look, because the look depends on the child's own mark.
  for (const auto& k : {Case{0, false, false}, Case{1, false, true}, Case{2, true, false}}) {
    SCOPED_TRACE(k.topic);
    // The test does not close the panel between the cases, so the same panel has to change its
    // looks when the selection goes straight from one topic to the next.
    ASSERT_TRUE(tapTopic(*viewer, k.topic));
    auto& p = *ops->panel;
    EXPECT_EQ(p.isReported(), k.reported);
    EXPECT_EQ(p.labReport->text(), k.reported ? "已报不会" : "不会做");
    EXPECT_EQ(p.labReport->textColor(), k.reported ? KLTColor::grayColor03() : KLTColor::blueColor01());
    EXPECT_EQ(p.isReviewed(), k.reviewed);
    EXPECT_EQ(p.labReview->text(), k.reviewed ? "已在复习本" : "加入复习本");
    EXPECT_EQ(p.labReview->textColor(), k.reviewed ? KLTColor::grayColor03() : KLTColor::blueColor01());
  }
  saveScreenshot("homework-viewer-parent-panel");
}

TEST_F(OperationPanelTest, ReportMarksTheRecordAndTheRowAndRevokeTakesItBack) {
  openParent();
  auto record = viewer->topicRecords()[0];
  ASSERT_TRUE(tapTopic(*viewer, 0));
  // Drops the events of opening and selecting, because the list further down is compared whole and
  // in order.
  device::Analytics::shared().reset();
  ASSERT_TRUE(screen->driver->tap(ops->panel->btnReport));
  screen->advance(0.5);
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), "不会做");
  EXPECT_TRUE(alert->vCustomer()) << "the topic is in no notebook: the dialog offers the tick box";
  ASSERT_TRUE(tapAlertButton(1));
  settle();
  const auto* put = lastRequestTo("markProblem");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->method, "PUT");
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"oid", "h1"}, {"topic_id", "t1"}, {"clazz_id", "c1"}, {"student_name", "小明"}, {"student_id", "s1"}}) {
    SCOPED_TRACE(key);
    // The value may travel in the body or in the query. A key found in neither becomes an empty
    // string and fails the comparison.
    EXPECT_EQ(put->field(key).value_or(put->queryItem(key).value_or("")), value);
  }
  EXPECT_TRUE(KLTTopic::problem_status(*record, std::string("s1")));
  // Two reports by others plus the child's own make 3; the revoke below brings the count back to
  // 2.
  EXPECT_EQ(cellOf(*viewer, 0)->labProblem->text(), "3");
  EXPECT_EQ(cellOf(*viewer, 0)->markInset(), 67);
  EXPECT_EQ(panelShift(), 172);
  EXPECT_EQ(events(), (std::vector<std::string>{"titlelist-lableundone", "lableundone-sure", "sign_mark_difficult"}));

  // Revoke: the panel now offers to take the report back.
  ASSERT_TRUE(tapTopic(*viewer, 0));
  EXPECT_TRUE(ops->panel->isReported());
  ASSERT_TRUE(screen->driver->tap(ops->panel->btnReport));
  screen->advance(0.5);
  ASSERT_TRUE(shownAlert());
  EXPECT_FALSE(shownAlert()->vCustomer());
  ASSERT_TRUE(tapAlertButton(1));
  settle();
  const auto* del = lastRequestTo("delete_problem_mark");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->method, "DELETE");
  EXPECT_FALSE(KLTTopic::problem_status(*record, std::string("s1")));
  EXPECT_EQ(cellOf(*viewer, 0)->labProblem->text(), "2");
  EXPECT_TRUE(hasEvent("lableundone-concel"));
}

TEST_F(OperationPanelTest, FailedReportOrRevokeToastsAndKeepsTheRecord) {
  // The error text of the 400 answer is what has to appear on the screen. The two texts differ, so
  // neither half of the test can pass on the message of the other.
  answerHw("markProblem", Json{{"error", "报告失败了"}}, 400);
  answerHw("delete_problem_mark", Json{{"error", "撤回失败了"}}, 400);
  openParent();
  auto record = viewer->topicRecords()[0];
  ASSERT_TRUE(tapTopic(*viewer, 0));
  ASSERT_TRUE(screen->driver->tap(ops->panel->btnReport));
  screen->advance(0.5);
  ASSERT_TRUE(tapAlertButton(1));
  waitUntil([&] { return idle(); });
  EXPECT_TRUE(screen->driver->viewWithText("报告失败了"));
  EXPECT_FALSE(KLTTopic::problem_status(*record, std::string("s1")));
  screen->advance(2);
  // The failed report left the record unmarked, and the button would simply report again. Setting
  // the mark by hand makes the next tap a revoke.
  KLTTopic::setCannot(*record, std::string("s1"), true);
  ASSERT_TRUE(tapTopic(*viewer, 0));
  ASSERT_TRUE(screen->driver->tap(ops->panel->btnReport));
  screen->advance(0.5);
  ASSERT_TRUE(tapAlertButton(1));
  waitUntil([&] { return idle(); });
  EXPECT_TRUE(screen->driver->viewWithText("撤回失败了"));
  EXPECT_TRUE(KLTTopic::problem_status(*record, std::string("s1")));
  EXPECT_EQ(cellOf(*viewer, 0)->markWidth(), 20);
}

TEST_F(OperationPanelTest, TickBoxOpensTheFilingFlowWithOkAndWithCancel) {
  struct Case {
    std::size_t button;
    std::size_t reports;
  };
  for (const auto& k : {Case{1, 1}, Case{0, 0}}) {
    SCOPED_TRACE(k.button);
    // Keeps the counts of the two cases apart. Otherwise the second one, which expects 0 reports
    // after a cancel, would still see the 1 from the first.
    server.clearRequests();
    // Both rounds need a topic the child has not reported, because the revoke dialog has no tick
    // box. The screen is therefore opened anew for each.
    openParent();
    ASSERT_TRUE(tapTopic(*viewer, 0));
    ASSERT_TRUE(screen->driver->tap(ops->panel->btnReport));
    screen->advance(0.5);
    auto box = std::dynamic_pointer_cast<KLTSelectionView>(shownAlert()->vCustomer());
    ASSERT_TRUE(box);
    ASSERT_TRUE(screen->driver->tap(box->btnSelection));
    EXPECT_TRUE(box->isSelect());
    ASSERT_TRUE(tapAlertButton(k.button));
    settle();
    EXPECT_EQ(requestsTo("markProblem"), k.reports);
    auto flow = top<KLTReviewNoteAddController>();
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->step, KLTReviewAddStepChooseNotebook);
    EXPECT_EQ(flow->topicData, viewer->topicRecords()[0]);
    EXPECT_EQ(flow->topic_id, std::optional<std::string>("t1"));
    EXPECT_EQ(flow->student_id, std::optional<std::string>("s1"));
    EXPECT_EQ(flow->subject_label, std::optional<std::string>("数学"));
    // The reference is weak and has to be locked for the comparison. Index 1 is the homework
    // screen above the root, which holds in the second round because the first ends with a pop to
    // the root.
    EXPECT_EQ(flow->fromController.lock(), nav->viewControllers()[1]);
    EXPECT_TRUE(hasEvent("lableundone-addreview"));
    EXPECT_TRUE(hasEvent("titlelist-addreview"));
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

TEST_F(OperationPanelTest, RemovingFromTheNotebookDropsTheMarkWithoutAToast) {
  openParent();
  auto record = viewer->topicRecords()[1];
  // The topic has to start out filed, since for an unfiled one the same button offers to add it.
  ASSERT_TRUE(KLTTopic::review_status(*record));
  ASSERT_TRUE(tapTopic(*viewer, 1));
  ASSERT_TRUE(screen->driver->tap(ops->panel->btnReview));
  screen->advance(0.5);
  EXPECT_EQ(panelShift(), 172) << "hidden before the dialog";
  ASSERT_TRUE(shownAlert());
  EXPECT_EQ(shownAlert()->content(), "把这道题从复习本里移出吗？");
  ASSERT_TRUE(tapAlertButton(1));
  settle();
  const auto* del = lastRequestTo("delete_review_books_content", "KLTReviewService");
  ASSERT_TRUE(del);
  EXPECT_EQ(del->method, "DELETE");
  EXPECT_EQ(del->field("review_book_id").value_or(del->queryItem("review_book_id").value_or("")), "b1");
  EXPECT_EQ(del->field("review_book_topic_ids").value_or(del->queryItem("review_book_topic_ids").value_or("")), "rt2");
  EXPECT_EQ(del->field("student_id").value_or(del->queryItem("student_id").value_or("")), "s1");
  EXPECT_FALSE(KLTTopic::review_status(*record));
  EXPECT_EQ(cellOf(*viewer, 1)->reviewWidth(), 0);
  EXPECT_TRUE(screen->prompt->isShow() == false || !shownAlert());
  EXPECT_TRUE(hasEvent("addreview-concel"));
}

TEST_F(OperationPanelTest, LeavingBeforeTheAnswerTakesTheIndicatorDownAndTheAnswerStillMarksTheRecord) {
  struct Case {
    const char* name;
    std::size_t row;
    bool notebook;  // the notebook button, else the report button
    const char* key;
    const char* service;
    Json reply;
  };
  // The reply to the report is an empty object, so the marking cannot depend on its body. Row 0 is
  // unreported and row 1 is filed, so confirming reports the one and removes the other.
  const Case cases[] = {{"a report", 0, false, "markProblem", "KLTHomeworkService", Json::object()},
                        {"a removal from the notebook", 1, true, "delete_review_books_content", "KLTReviewService",
                         Json{{"message", "已从复习本删除"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hold has to be in place before the confirming tap, or the answer could arrive while the
    // screen is still there.
    hold(c.key, c.reply, c.service);
    auto shown = openParent();
    auto record = viewer->topicRecords()[c.row];
    ASSERT_TRUE(tapTopic(*viewer, c.row));
    ASSERT_TRUE(screen->driver->tap(c.notebook ? ops->panel->btnReview : ops->panel->btnReport));
    screen->advance(0.5);
    ASSERT_TRUE(tapAlertButton(1));
    // A pop alone is not enough: shown, viewer and ops are owning pointers and would keep those
    // objects alive when the answer comes. The record stays held, so that its mark can be read
    // afterwards.
    EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
      nav->popToRootViewController(false);
      shown.reset();
      viewer.reset();
      ops.reset();
      screen->advance(1);
    }));
    settle();
    // The record is shared with other screens: the answer marks it although this one has gone.
    if (c.notebook) {
      EXPECT_FALSE(KLTTopic::review_status(*record));
    } else {
      EXPECT_TRUE(KLTTopic::problem_status(*record, std::string("s1")));
    }
  }
}

}  // namespace operationpaneltest
}  // namespace homeworktest
