// The notice read-review screen and its models: the ring's count-up to the signed share, the full page at 100 %,
// a request per appearance until a list was shown, the member groups' folding, the empty cover, and the content
// height; and the ring control's fraction rule.
#include <gtest/gtest.h>

#include "StatusFixture.h"
#include "cards/KLTSignProgressModels.h"
#include "status/KLTConfirmDetail.h"
#include "status/KLTNoticeReviewController.h"
#include "ui/CircleProgressView.h"
#include "ui/GPLoadingView.h"
#include "ui/KPCoverView.h"

namespace readreviewtest {

using namespace statustest;

// Entries come out signed first (status 1), then waiting (0), then expired (-1). One running
// number spans the three loops, so no id repeats: signedList(1, 1, 1) gives k1 signed, k2 waiting
// and k3 expired.
Json signedList(int done, int waiting, int expired = 0) {
  Json list = Json::array();
  int n = 0;
  auto add = [&](int status) {
    ++n;
    list.push_back(student("k" + std::to_string(n), "学生" + std::to_string(n), status));
  };
  for (int i = 0; i < done; ++i) add(1);
  for (int i = 0; i < waiting; ++i) add(0);
  for (int i = 0; i < expired; ++i) add(-1);
  return list;
}

// Tests script the reply to get_message_confirm_data first and push the review afterwards, because
// the screen asks for its list as it appears.
class ReadReviewTest : public StatusTest {
 protected:
  void SetUp() override {
    StatusTest::SetUp();
    signIn(kTeacher);
  }
  void answerList(const Json& list) {
    answerMessage("get_message_confirm_data",
                  Json{{"messages", Json::array({{{"oid", "m1"}, {"confirm_students", list}}})}});
  }
  // Pushes a review of the message and returns it once its reply has been handled and the ring has
  // had time to finish. With `labels` given, the ring's text is recorded at each step of the
  // count-up. The handler keeps that raw pointer, so the vector must outlive the counting.
  std::shared_ptr<KLTNoticeReviewController> openReview(const KLTMessageEntityPtr& message,
                                                        std::vector<std::string>* labels = nullptr) {
    auto review = std::make_shared<KLTNoticeReviewController>();
    review->messageObj = message;
    push(review);
    // The handler has to be in place before the count-up starts, or the first steps would be
    // missing from the record. That is why it is set before settling.
    if (labels) {
      // The ring keeps its handler, so the handler holds the ring weakly.
      std::weak_ptr<KLTProcessCircleView> circle = review->circleProcessModel->circleView();
      review->circleProcessModel->setOnPercentHandler([labels, circle](float) {
        if (auto ring = circle.lock()) labels->push_back(ring->labPercent->text());
      });
    }
    settle();
    // One virtual second is enough for the whole count-up, so callers can check the final
    // percentage straight away.
    screen->advance(1);
    return review;
  }
};

// Each case opens a fresh review and compares three readings of the same target: the last recorded
// label, the label left on the ring and the ring's count. 7 of 10 shows the rounding trap: 0.7 as
// a float is about 0.69999999, so cutting off a hundred times that would give 69 where 70 is
// expected.
TEST_F(ReadReviewTest, TheRingCountsUpToTheSignedShare) {
  struct Case {
    const char* name;
    Json list;
    std::string target;
    bool full;
  } cases[] = {
      {"5 of 10", signedList(5, 5), "50", false},
      {"1 of 3", signedList(1, 2), "33", false},
      {"every record expired", signedList(0, 0, 3), "0", false},
      {"all signed", signedList(4, 0), "100", true},
      // Shares whose float lies just under a whole percentage: the target and the ring's last step are that
      // percentage.
      {"7 of 10", signedList(7, 3), "70", false},
      {"9 of 10", signedList(9, 1), "90", false},
      {"7 of 20", signedList(7, 13), "35", false},
      {"1 of 25", signedList(1, 24), "4", false},
      {"29 of 100", signedList(29, 71), "29", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerList(c.list);
    std::vector<std::string> labels;
    auto review = openReview(storeMessage({{"confirm_status", 1}}, 1), &labels);
    auto circle = review->circleProcessModel->circleView();
    // The count-up takes 20 steps whatever the target is, even for 0, so a short or repeated run
    // shows up here.
    ASSERT_EQ(labels.size(), 20u);
    EXPECT_EQ(labels.back(), c.target);
    EXPECT_EQ(circle->labPercent->text(), c.target);
    EXPECT_EQ(std::to_string(circle->currentCount()), c.target);
    // For a target of 50 a step is 50 / 20 = 2.5, and the label drops the fraction: 2.5, 5, 7.5
    // and 10 read as 2, 5, 7 and 10.
    if (std::string(c.name) == "5 of 10") {
      EXPECT_EQ((std::vector<std::string>(labels.begin(), labels.begin() + 4)),
                (std::vector<std::string>{"2", "5", "7", "10"}));
    }
    auto page = review->percentModel->processView();
    // The page behind the ring has only two states here: filled and open to touches at 100 %, or
    // empty and closed to them at any smaller share. It does not follow the ring's percentage.
    EXPECT_EQ(page->isUserInteractionEnabled(), c.full);
    EXPECT_FLOAT_EQ(page->percent(), c.full ? 1.0f : 0.0f);
    const auto white = views::Color(1, 1, 1, 1);
    // On the filled page the number and its unit turn white together; below 100 % neither may be
    // white.
    EXPECT_EQ(circle->labPercent->textColor() == white, c.full);
    EXPECT_EQ(circle->labUnit->textColor() == white, c.full);
    EXPECT_FALSE(review->circleProcessModel->showed() && c.list.empty());
    if (std::string(c.name) == "5 of 10") screen->screenshot("read-review-50");
    if (c.full) screen->screenshot("read-review-100");
    // The next case starts from the opener screen with an empty request log, so nothing of this
    // review carries over.
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    server.clearRequests();
  }
}

// Three appearances share one request log, so the counts add up: the failed first one makes 1, the
// second gets a list and makes 2, and the third must leave it at 2 because a list was already
// shown.
TEST_F(ReadReviewTest, EachAppearanceAsksUntilAListWasShown) {
  answerMessage("get_message_confirm_data", Json{{"error", "服务器开小差了"}}, 500);
  auto message = storeMessage({{"confirm_status", 1}}, 1);
  auto review = std::make_shared<KLTNoticeReviewController>();
  review->messageObj = message;
  push(review);
  settle();
  // The failure says the error's own text.
  EXPECT_TRUE(showsText("服务器开小差了"));
  screen->advance(1);
  EXPECT_EQ(requestsTo(path("get_message_confirm_data")).size(), 1u);
  // A failed request must not mark the ring as shown, since that mark is what stops later
  // appearances from asking.
  EXPECT_FALSE(review->circleProcessModel->showed());
  EXPECT_EQ(events(), std::vector<std::string>{"sign_check_and_sign"});
  screen->advance(3);

  answerList(signedList(1, 1));
  // Pushing a plain screen over the review and popping it makes the review appear again without
  // building a new one, so its models keep their state.
  push(std::make_shared<KLTBaseViewController>());
  navigation->popViewController(false);
  settle();
  screen->advance(1);
  EXPECT_EQ(requestsTo(path("get_message_confirm_data")).size(), 2u);
  EXPECT_TRUE(review->circleProcessModel->showed());

  push(std::make_shared<KLTBaseViewController>());
  navigation->popViewController(false);
  settle();
  EXPECT_EQ(requestsTo(path("get_message_confirm_data")).size(), 2u);
}

// The server says a message has no one to count by listing it without its list: the stored list goes. A reply that
// lists no message carries nothing, and one whose list is of another kind says nothing of the confirmations: both
// keep it.
TEST_F(ReadReviewTest, AMessageListedWithoutItsListClearsTheStoredConfirmationsAndAnyOtherReplyKeepsThem) {
  // Six entries, three signed and three waiting. The same value is put back before each case and
  // compared with afterwards.
  const Json stored = signedList(3, 3);
  auto message = storeMessage({{"confirm_status", 1}, {"confirm_students", stored}}, 1);
  const auto listing = [](Json first) { return Json{{"messages", Json::array({std::move(first)})}}; };
  struct Case {
    const char* name;
    Json reply;
    bool clears;
    // Set for replies whose confirm_students has the wrong type or holds entries that are not
    // objects. The fixture's reply is marked accordingly before it is routed.
    bool broken = false;
  } cases[] = {
      {"listed without a list", listing({{"oid", "m1"}}), true},
      {"listed with an empty list", listing({{"oid", "m1"}, {"confirm_students", Json::array()}}), true},
      {"no message listed", Json{{"messages", Json::array()}}, false},
      {"without messages", Json::object(), false},
      {"a text", listing({{"oid", "m1"}, {"confirm_students", "k1"}}), false, true},
      {"an object", listing({{"oid", "m1"}, {"confirm_students", stored[0]}}), false, true},
      {"a list of texts", listing({{"oid", "m1"}, {"confirm_students", Json::array({"k1", "k2"})}}), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have cleared the list, so each one starts by storing it again; otherwise
    // a "keeps" case could not be told from a "clears" case.
    message->updateSync([&] { message->setConfirm_students(stored); });
    auto reply = fixture::Reply::json(c.reply);
    if (c.broken) reply.breaksContract();
    // Routed directly and not through answerMessage, so namingMessages does not touch the reply
    // and a missing list or message stays missing.
    server.route("*", path("get_message_confirm_data"), reply);
    server.clearRequests();
    auto review = openReview(message);
    ASSERT_EQ(requestsTo(path("get_message_confirm_data")).size(), 1u);
    // Queued work has to run before the message is read, or the check could see the list as it was
    // before the reply took effect.
    dispatch::drain();
    // Cleared means no value at all, not an empty array, even when the reply itself sent an empty
    // array.
    EXPECT_EQ(message->confirm_students(), c.clears ? std::nullopt : std::optional<Json>(stored));
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
  }
}

// Two rings exist at once, and ending the models of the first must not stop the count-up of the
// second.
TEST_F(ReadReviewTest, AReviewThatGoesLeavesAnotherRingsCountUpRunning) {
  answerList(signedList(1, 1));
  auto gone = openReview(storeMessage({{"confirm_status", 1}}, 1));
  ASSERT_TRUE(gone->circleProcessModel->showed());
  // Another ring (the exercise progress screen shares the models) starts counting up to 70.
  auto other = views::Nib::load<KLTProcessCircleView>("KLTProcessCircleView");
  auto host = push(std::make_shared<KLTBaseViewController>());
  host->view()->addSubview(other);
  other->resetView();
  other->currentCount(70, 100, true);
  // A tenth of a second leaves the second ring in mid-count. The assertion after it guards the
  // test: had the ring already reached 70, ending the first review would prove nothing.
  screen->advance(0.1);
  ASSERT_NE(other->labPercent->text(), "70");
  // The first review is released meanwhile: its models end, its ring with them.
  gone->circleProcessModel->viewDealloc();
  screen->advance(1);
  EXPECT_EQ(other->labPercent->text(), "70");
  // The inner ring counts in finer units than whole percentages, kSteps to each one, so 70 % is 70
  // * kSteps.
  EXPECT_EQ(other->vProgress->currentNumber(), 70u * KLTProcessCircleView::kSteps);
}

TEST_F(ReadReviewTest, LeavingBeforeTheListComesTakesTheIndicatorDownWhenItComes) {
  hold("get_message_confirm_data",
       Json{{"messages", Json::array({{{"oid", "m1"}, {"confirm_students", signedList(1, 1)}}})}},
       "KLTMessageService");
  auto review = std::make_shared<KLTNoticeReviewController>();
  review->messageObj = storeMessage({{"confirm_status", 1}}, 1);
  push(review);
  // The local reference is dropped first and leaveForHome then clears the stack and the record of
  // shown screens. If either kept the review, the reply would not find its screen gone.
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    review.reset();
    leaveForHome();
  }));
  settle();
}

TEST_F(ReadReviewTest, GroupsFoldAfterTwoLinesAndUnfoldByTheirArrow) {
  auto view = views::Nib::load<KLTMemberCompletionView>("KLTMemberCompletionView");
  auto host = push(std::make_shared<KLTBaseViewController>());
  host->view()->addSubview(view);
  view->setCompleteTitle("已签字%d");
  view->setIncompleteTitle("未签字%d");
  std::vector<double> heights;
  view->setOnHeightChange([&](double h) { heights.push_back(h); });
  // Names whose pills fill two lines (not signed) and three lines (signed).
  auto names = [](int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"name", "欧阳明月" + std::to_string(i)}});
    return list;
  };
  const double pill = KLTNamePills::width("欧阳明月0", 16, 0);
  // n pills with gaps of 2 need n * width + (n - 1) * 2, which solves to (line + 2) / (width + 2),
  // rounded down. With a line of 100 and pills of 32 that is 102 / 34 = 3, and 3 * 32 + 2 * 2
  // fills the 100 exactly.
  const int perLine = static_cast<int>((KLTNamePills::lineWidth() + 2) / (std::ceil(pill) + 2));
  view->setCompletionData(Json{{KLTMemberIncompleteKey, names(2 * perLine)},
                               {KLTMemberCompleteKey, names(3 * perLine)},
                               {KLTMemberCountKey, 5 * perLine}});
  // Two lines are 58 high and a third adds 30, giving 88. The "shown" heights stop at 58 while a
  // group is folded, and only the group with more to show gets the 32 high arrow strip.
  EXPECT_EQ(view->incompleteHeight(), 58);
  EXPECT_EQ(view->incompleteShown(), 58);
  EXPECT_EQ(view->completeHeight(), 88);
  EXPECT_EQ(view->completeShown(), 58);
  EXPECT_EQ(view->vCompeteExpand->frame().height(), 32);
  EXPECT_EQ(view->vInCompleteExpand->frame().height(), 0);
  // Both folded groups, one arrow strip and the fixed 116 that remains when there are no pills:
  // 264 in all.
  const double folded = 58 + 58 + 32 + 116;
  EXPECT_EQ(view->curHeight(), folded);
  EXPECT_EQ(heights.back(), folded);
  ASSERT_TRUE(screen->driver->tap(view->btnComplete));
  screen->advance(0.5);
  // Unfolding adds just the hidden third line, 88 - 58 = 30, and the height handler must report
  // the same total as curHeight.
  EXPECT_EQ(view->curHeight(), folded + 30);
  EXPECT_EQ(heights.back(), folded + 30);
  EXPECT_TRUE(view->completeExpanded());
  ASSERT_TRUE(screen->driver->tap(view->btnComplete));
  screen->advance(0.5);
  EXPECT_EQ(view->curHeight(), folded);
  EXPECT_FALSE(view->completeExpanded());

  // Every record expired: both titles with 0, no pills, 116 high.
  view->setCompletionData(Json{{KLTMemberIncompleteKey, Json::array()}, {KLTMemberCompleteKey, Json::array()},
                               {KLTMemberCountKey, 3}});
  EXPECT_EQ(view->curHeight(), 116);
  EXPECT_EQ(view->labComplete->text(), "已签字0");
  // An empty dictionary changes nothing.
  view->setCompletionData(Json::object());
  EXPECT_EQ(view->curHeight(), 116);
  view->removeFromSuperview();
}

TEST_F(ReadReviewTest, TheEmptyCoverGoesWhenAListArrives) {
  answerMessage("get_message_confirm_data", Json{{"messages", Json::array({{{"confirm_students", Json::array()}}})}});
  // The message starts with a stored list, so a cover on the screen can only come from the empty
  // reply.
  auto message = storeMessage({{"confirm_status", 1}, {"confirm_students", signedList(1, 1)}}, 1);
  auto review = openReview(message);
  // The reply emptied the stored list: the cover is shown.
  EXPECT_TRUE(showsText(foundation::Bundle::main().localizedString("TEXT_SIGN_NOPARENT")));
  // The new list is written to the stored message with no further appearance of the screen, so the
  // cover has to go by following the message itself.
  message->updateSync([&] { message->setConfirm_students(signedList(2, 1)); });
  screen->advance(0.5);
  EXPECT_FALSE(showsText(foundation::Bundle::main().localizedString("TEXT_SIGN_NOPARENT")));
  EXPECT_EQ(review->reviewMemberModel->memberView()->labComplete->text(),
            foundation::str::format(foundation::Bundle::main().localizedString("TEXT_NOTICE_READ_COUNT"), {2}));
}

class SmallScreenReviewTest : public ReadReviewTest {
 protected:
  views::Size screenSize() const override { return {320, 568}; }
};

TEST_F(SmallScreenReviewTest, TheContentFollowsTheMemberViewButFillsTheScreen) {
  answerList(signedList(1, 1));
  auto review = openReview(storeMessage({{"confirm_status", 1}}, 1));
  // The parts above the member view take 80 + 176 + 80 = 336. A member view of 400 gives 736; one
  // of 100 would give only 436, so the content is held at 504, which is the screen's 568 less 64.
  for (const auto& [member, content] : std::vector<std::pair<double, double>>{{400, 736}, {100, 504}}) {
    SCOPED_TRACE(member);
    review->reviewMemberModel->setViewHeight(member);
    screen->advance(0.5);
    EXPECT_EQ(review->contentHeight(), content);
    EXPECT_EQ(review->contentView->frame().height(), content);
  }
  EXPECT_EQ(review->circleProcessModel->view()->frame().y(), 80);
  EXPECT_EQ(review->reviewMemberModel->view()->frame().y(), 80 + 176 + 80);
}

// A maximum of 0 must give 0 and not a division by zero, and 12 of 10 is cut to 1.
TEST(RingFractionTest, CurrentOverMaximumWithinZeroAndOne) {
  struct Case {
    std::uint64_t current, maximum;
    double fraction;
  } cases[] = {{5, 10, 0.5}, {3, 0, 0}, {0, 0, 0}, {12, 10, 1}, {10, 10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.maximum));
    CircleProgressView ring(views::Rect(0, 0, 100, 100));
    ring.setMaxNumber(c.maximum);
    ring.setCurrentNumber(c.current);
    EXPECT_DOUBLE_EQ(ring.percent(), c.fraction);
  }
  // The maximum alone changes nothing until the next current number.
  CircleProgressView ring(views::Rect(0, 0, 100, 100));
  ring.setMaxNumber(10);
  ring.setCurrentNumber(5);
  // The drawn stroke stays at 5 / 10 = 0.5 after the maximum changes and becomes 5 / 20 = 0.25
  // once the current number is set again, even to the same value. Callers therefore set the
  // maximum first.
  ring.setMaxNumber(20);
  EXPECT_EQ(ring.progressLayer()->progressLayer()->strokeEnd(), 0.5);
  ring.setCurrentNumber(5);
  EXPECT_EQ(ring.progressLayer()->progressLayer()->strokeEnd(), 0.25);
  // Dividing zero by zero in floats gives NaN, which has no meaningful integer value, so percentOf
  // has to turn it into 0.
  EXPECT_EQ(KLTSignProgress::percentOf(std::nanf("")), 0);
  EXPECT_EQ(KLTSignProgress::percentOf(0.3333f), 33);
}

}  // namespace readreviewtest
