// The ring control, the statistics bars and page, the analysis and statistics pager, and the two exercise screens
// that nothing opens yet.
#include "cards/KLTSignProgressModels.h"
#include "homework/KLTExerciseOperationController.h"
#include "homework/KLTExerciseProcessControllerV2_1.h"
#include "homework/KLTTopicAnalysisController.h"
#include "homework/KLTTopicOperationController.h"
#include "homework/KLTTopicProcessController.h"
#include "homework/KLTTopicStatistics.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Storyboard.h"
#include "tests/homework/HomeworkFixture.h"
#include "ui/CircleProgressView.h"
#include "ui/KLTColor.h"

namespace homeworktest {
namespace ringandstatisticstest {

// The tests move the screen's clock themselves, so they can stop in the middle of an animation.
class RingTest : public HomeworkTest {
 protected:
  // Reads the presentation layer, which holds the value drawn at this moment. strokeEnd() on the
  // layer itself already returns the target while the arc is still moving.
  double strokeEndNow(const CircleShapeLayer& ring) { return ring.progressLayer()->presentation().strokeEnd; }
};

TEST_F(RingTest, FractionsAnimationsAndTheFullRingBeforeTheFirstNumber) {
  struct Case {
    std::uint64_t current, max;
    double fraction;
  };
  // A maximum of 0 gives 0, even for 7 of 0, so there is no division by zero, and 150 of 100 stops
  // at 1 instead of running past the full circle.
  for (const auto& k : {Case{0, 0, 0}, Case{7, 0, 0}, Case{150, 100, 1}, Case{25, 100, 0.25}, Case{100, 100, 1}}) {
    SCOPED_TRACE(std::to_string(k.current) + "/" + std::to_string(k.max));
    EXPECT_DOUBLE_EQ(CircleShapeLayer::calculatePercent(k.current, k.max), k.fraction);
  }
  auto view = std::make_shared<CircleProgressView>(views::Rect(0, 0, 60, 60));
  screen->root->addSubview(view);
  auto& ring = *view->progressLayer();
  EXPECT_EQ(ring.progressLayer()->strokeEnd(), 1) << "the whole ring before any number";
  view->setMaxNumber(80);
  EXPECT_EQ(view->maxNumber(), 80u);
  view->setProgressColor(views::Color::rgb(47, 171, 247));
  EXPECT_EQ(view->progressColor(), views::Color::rgb(47, 171, 247));
  EXPECT_EQ(ring.progressLayer()->strokeColor(), views::Color::rgb(47, 171, 247));
  view->setLineWidth(4);
  EXPECT_EQ(ring.lineWidth(), 4);
  EXPECT_EQ(ring.progressLayer()->lineWidth(), 4);
  view->setMaxNumber(100);
  view->setAnimationDuring(1.0);
  view->setCurrentNumber(25);
  screen->advance(1.5);
  view->setCurrentNumber(50);
  // The start is the old number's fraction, 25 of 100. The layer takes its target of 0.5 at once,
  // while the drawn arc still stands near the start because no time has passed.
  EXPECT_DOUBLE_EQ(ring.initialProgress(), 0.25);
  EXPECT_DOUBLE_EQ(ring.progressLayer()->strokeEnd(), 0.5);
  EXPECT_NEAR(strokeEndNow(ring), 0.25, 0.02);
  screen->advance(0.5);
  // Half of the one second is over. The value is held strictly between both ends and not to 0.375,
  // so the test doesn't depend on the timing curve.
  const double mid = strokeEndNow(ring);
  EXPECT_GT(mid, 0.25);
  EXPECT_LT(mid, 0.5);
  screen->advance(1);
  EXPECT_DOUBLE_EQ(strokeEndNow(ring), 0.5);
  // A new maximum shows at the next number, starting from the old number's fraction under it.
  view->setMaxNumber(200);
  EXPECT_DOUBLE_EQ(ring.progressLayer()->strokeEnd(), 0.5);
  view->setCurrentNumber(60);
  // The old number 50 is measured against the new maximum: 50 of 200 is 0.25, although the ring
  // was standing at 0.5. The target is 60 of 200, which is 0.3.
  EXPECT_DOUBLE_EQ(ring.initialProgress(), 0.25);
  EXPECT_DOUBLE_EQ(view->percent(), 0.3);
  // A duration of 0 takes our short default.
  view->setAnimationDuring(0);
  view->setCurrentNumber(100);
  screen->advance(CircleShapeLayer::kDefaultAnimationSeconds + 0.05);
  EXPECT_DOUBLE_EQ(strokeEndNow(ring), 0.5);
}

class StatisticsTest : public HomeworkTest {
 protected:
  // Waits for the pages' requests unless told not to.
  std::shared_ptr<KLTTopicOperationController> openPager(std::int32_t userType, std::int32_t index,
                                                         bool wait = true) {
    auto pager = std::make_shared<KLTTopicOperationController>();
    pager->topicId = "t1";
    pager->classId = "c1";
    pager->homeworkId = "h1";
    pager->studentName = "小明";
    pager->studentId = "s1";
    pager->userType = static_cast<KLTUserType>(userType);
    pager->index = index;
    nav->pushViewController(pager, true);
    // A test that holds the reply back passes false, since it has to leave the page before the
    // answer comes.
    if (wait) settle();
    return pager;
  }
  // The class row comes from the arguments. The school row, 29 of 100, is a value that
  // floating-point arithmetic can turn into 28, the area has a total of 0, and the city's number
  // is above its total. Two names are sent whatever the class number is, so a count line taken
  // from the length of the list would show.
  static Json statistics(int cls, int clsTotal) {
    return Json{{"clazz_not_user_number", cls}, {"clazz_number", clsTotal}, {"school_not_user_number", 29},
                {"school_number", 100}, {"area_not_user_number", 5}, {"area_number", 0},
                {"city_not_user_number", 150}, {"city_number", 100}, {"student_names", {"甲", "乙"}}};
  }
  // The process page is second when the pager has one. With a single page this returns null, so
  // the result is asserted before use; the cast is unchecked and relies on that order.
  std::shared_ptr<KLTTopicProcessController> processPage(const KLTTopicOperationController& pager) {
    return pager.viewControllers.size() > 1
               ? std::static_pointer_cast<KLTTopicProcessController>(pager.viewControllers[1])
               : nullptr;
  }
};

TEST_F(StatisticsTest, BarsAnimateToWholePercentagesComputedInIntegers) {
  answerHw("get_topic_statistic", statistics(3, 40));
  auto pager = openPager(75, 1);
  EXPECT_TRUE(pager->btnProcess->isSelected());
  EXPECT_EQ(requestsTo("get_topic_statistic"), 1u);
  auto page = processPage(*pager);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->topicProccessArray.size(), 4u);
  // The bars rise in timed steps. Two more than the full count go by, so the bars are at rest
  // before their heights are compared.
  screen->advance(KLTTopicProcessView::kStepSeconds * (KLTTopicProcessView::kSteps + 2));
  struct Case {
    std::size_t bar;
    std::string number;
    double height;
  };
  // Height is 1.64 points per percent plus a base of 8, from the exact percentage, while the label
  // drops the fraction. 3 of 40 gives 7.5 * 1.64 + 8 = 20.3 under the label 7, and a total of 0
  // leaves the base alone.
  const std::vector<Case> cases{
      {0, "7", 7.5 * 1.64 + 8},   // 3 of 40: 7.5 %, shown 7
      {1, "29", 29 * 1.64 + 8},   // 29 of 100: 29, not 28
      {2, "0", 8},                // total 0
      {3, "100", 100 * 1.64 + 8}  // over the total
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.bar);
    const auto& bar = *page->topicProccessArray[k.bar];
    EXPECT_EQ(bar.labPercent->text(), k.number);
    EXPECT_NEAR(bar.barHeight(), k.height, 1e-9);
    EXPECT_FALSE(bar.isAnimating());
    EXPECT_EQ(bar.tag(), KLTTopicProcessView::kTag);
  }
  EXPECT_EQ(page->labProblemCount->text(), "本班3人不会做");
  EXPECT_EQ(page->labProblemName->text(), "甲,乙");
  // In doubles 29 / 100 * 100 comes out just under 29 and would be cut to 28, so the percentage
  // has to be computed in whole numbers. A total of 0 gives 0, and 3 of 2 is held at 100.
  EXPECT_EQ(KLTTopicProcessView::wholePercent(29, 100), 29);
  EXPECT_EQ(KLTTopicProcessView::wholePercent(5, 0), 0);
  EXPECT_EQ(KLTTopicProcessView::wholePercent(3, 2), 100);
  // The class bar alone is active, with its number; a tap on the school bar moves that.
  auto classBar = page->topicProccessArray[0], schoolBar = page->topicProccessArray[1];
  EXPECT_TRUE(classBar->isActive());
  EXPECT_FALSE(classBar->labPercent->isHidden());
  EXPECT_TRUE(schoolBar->labPercent->isHidden());
  ASSERT_TRUE(screen->driver->tap(classBar->labPercent));
  screen->advance(0.5);
  ASSERT_TRUE(classBar->tip());
  EXPECT_EQ(classBar->tip()->message(), "7%不会做（3/40人）");
  saveScreenshot("homework-statistics");
  ASSERT_TRUE(screen->driver->tap(schoolBar->vBar));
  screen->advance(0.5);
  EXPECT_TRUE(schoolBar->isActive());
  EXPECT_FALSE(classBar->isActive());
  EXPECT_FALSE(classBar->tip());
  EXPECT_EQ(schoolBar->vBar->backgroundColor(), KLTColor::blueColor04());
  EXPECT_EQ(classBar->vBar->backgroundColor(), KLTColor::grayColor01());
  // A second reply replaces the bars.
  page->requestTopicProcess();
  settle();
  // One subview per container shows that the old bar was taken out and not just covered by the new
  // one.
  for (const auto& container : page->containers) EXPECT_EQ(container->subviews().size(), 1u);
  // classBar still owns the old bar, so its memory can't be reused and a different pointer really
  // means a new object.
  EXPECT_NE(page->topicProccessArray[0], classBar);
}

TEST_F(StatisticsTest, PagesByRoleIndexClampingAndReloads) {
  struct Case {
    std::int32_t userType, index;
    std::size_t pages;
    double bar;
  };
  // Roles 25 and 0 get one page and no top bar; 75 gets two pages and a bar of 44 points. An index
  // with no page, such as 1 of one page, 5 or -1, goes back to 0 and not to the nearest page.
  for (const auto& k : {Case{25, 1, 1, 0}, Case{0, 0, 1, 0}, Case{75, 5, 2, 44}, Case{75, -1, 2, 44}}) {
    SCOPED_TRACE(std::to_string(k.userType) + " at " + std::to_string(k.index));
    server.clearRequests();
    auto pager = openPager(k.userType, k.index);
    EXPECT_EQ(pager->viewControllers.size(), k.pages);
    EXPECT_EQ(pager->index, 0);
    EXPECT_EQ(pager->topBarHeight(), k.bar);
    EXPECT_TRUE(pager->btnAnalysis->isSelected());
    EXPECT_EQ(requestsTo("get_topic_statistic"), 0u);
    nav->popToRootViewController(false);
    screen->advance(1);
  }
  server.clearRequests();
  auto pager = openPager(75, 0);
  auto analysis = std::static_pointer_cast<KLTTopicAnalysisController>(pager->viewControllers[0]);
  EXPECT_EQ(analysis->analysisRequests(), 1u);
  ASSERT_TRUE(screen->driver->tap(pager->btnProcess));
  settle();
  EXPECT_EQ(requestsTo("get_topic_statistic"), 1u);
  ASSERT_TRUE(screen->driver->tap(pager->btnProcess));
  settle();
  EXPECT_EQ(requestsTo("get_topic_statistic"), 1u) << "the page shown is not asked again";
  // Going back to the analysis page asks again, which makes two requests, whereas a second tap on
  // the process tab already shown asked nothing.
  ASSERT_TRUE(screen->driver->tap(pager->btnAnalysis));
  settle();
  EXPECT_EQ(analysis->analysisRequests(), 2u);
  EXPECT_TRUE(pager->btnAnalysis->isSelected());
}

// Fixes a screen of 320 by 568 points, on which the expected sizes below depend.
class ExerciseScreensTest : public HomeworkTest {
 protected:
  views::Size screenSize() const override { return {320, 568}; }
};

TEST_F(StatisticsTest, LeavingBeforeTheProcessPageIsAnsweredTakesTheIndicatorDownWhenTheAnswerComes) {
  hold("get_topic_statistic", statistics(3, 40), "KLTHomeworkService");
  // Opened at the process page, which asks at once.
  auto pager = openPager(75, 1, false);
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popToRootViewController(false);
    // The test's own reference must go too, or the pager would stay alive after the pop and the
    // case of a reply without its pager would not be reached.
    pager.reset();
    screen->advance(1);
  }));
  settle();
}

TEST_F(ExerciseScreensTest, ProgressContentNeverShorterThanTheVisibleArea) {
  auto progress = std::make_shared<KLTExerciseProcessControllerV2_1>();
  progress->messageObj = views::DataRecord(Json{{"messageId", "m1"}});
  nav->pushViewController(progress, true);
  settle();
  // The parts above the member list take 80 + 176 + 80 = 336 points. A list of 400 makes 736,
  // while one of 20 would make 356, so the visible 465 points apply.
  for (const auto& [member, content] : std::vector<std::pair<double, double>>{{400, 736}, {20, 465}}) {
    SCOPED_TRACE(member);
    progress->signMemberModel->setViewHeight(member);
    screen->advance(0.5);
    EXPECT_EQ(progress->contentHeight(), content);
    EXPECT_EQ(progress->contentView->frame().height(), content);
  }
  EXPECT_EQ(progress->signProcessModel->view()->frame().size.width, 176);
  EXPECT_EQ(progress->signMemberModel->view()->frame().y(), 80 + 176 + 80);
}

TEST_F(ExerciseScreensTest, OperationScreenHostsOneHomeworkPageAndLeavesOnItsRevocation) {
  auto screenController = views::Storyboard::named("Exercise").instantiate<KLTExerciseOperationController>(
      "KLTExerciseOperationController");
  // The page's three ids come from three places: the class from this message, the pupil from oid
  // in studentObj and the homework from data in the attachment. messageId and publisher matter
  // later, for the revocation.
  screenController->messageObj =
      views::DataRecord(Json{{"clazz_id", "c1"}, {"messageId", "m1"}, {"message", {{"publisher", "王老师"}}}});
  screenController->studentObj = views::DataRecord(Json{{"oid", "s1"}, {"name", "小明"}});
  screenController->homeworkAttachment = Json{{"data", {{"homework_id", "h1"}, {"book_name", "五年级数学练习"}}}};
  screenController->userType = KLTUserTypeParent;
  nav->pushViewController(screenController, true);
  settle();
  ASSERT_EQ(screenController->viewControllers.size(), 1u);
  auto page = std::dynamic_pointer_cast<KLTHomeworkViewController>(screenController->viewControllers[0]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->homework_id, std::optional<std::string>("h1"));
  EXPECT_EQ(page->student_id, std::optional<std::string>("s1"));
  EXPECT_EQ(page->clazz_id, std::optional<std::string>("c1"));
  EXPECT_EQ(page->userType, 25);
  EXPECT_EQ(lastRequestTo("get_homeworks")->queryItem("oid"), std::optional<std::string>("h1"));
  EXPECT_FALSE(screenController->viewControllerBefore(*screenController->pageController, *page));
  EXPECT_FALSE(screenController->viewControllerAfter(*screenController->pageController, *page));
  EXPECT_EQ(screenController->vTop->frame().height(), 0);
  // Another message's revocation changes nothing; its own brings the dialog, which leaves.
  foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveRevokeMessageNotification, std::string("m2"));
  screen->advance(0.5);
  EXPECT_FALSE(shownAlert());
  foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveRevokeMessageNotification, std::string("m1"));
  screen->advance(0.5);
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->content(), "王老师撤回了这条消息");
  ASSERT_TRUE(screen->driver->tap(alert->buttons()[0]));
  // Lets the transition end before the top of the stack is compared with the opener.
  screen->advance(1);
  EXPECT_EQ(nav->topViewController(), opener);
}

}  // namespace ringandstatisticstest
}  // namespace homeworktest
