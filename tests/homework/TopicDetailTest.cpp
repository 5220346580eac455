// The topic detail pager: the page it loads, the next-topic button, the loading cover and the error page, the
// teacher's banner and feedback, the parent's report and add-to-notebook buttons, the single-topic mode and the
// back title.
#include "account/KLTFeedbackController.h"
#include "homework/KLTHomeworkTopicDetailController.h"
#include "homework/KLTTopicNotUserController.h"
#include "notebooks/KLTReviewNoteAddController.h"
#include "store/KLTAppConfig.h"
#include "ui/KLTLoadFailedView.h"
#include "tests/homework/HomeworkFixture.h"

namespace homeworktest {
namespace topicdetailtest {

class TopicDetailTest : public HomeworkTest {
 protected:
  // Opens the viewer for the role and the pager at a topic the way a person does.
  std::shared_ptr<KLTHomeworkTopicDetailController> openPager(std::int64_t userType, std::size_t topicIndex) {
    signIn(userType);
    auto c = open(userType);
    viewer = c->viewerViewModel;
    if (userType == 25) {
      EXPECT_TRUE(tapTopic(*viewer, topicIndex));
      EXPECT_TRUE(screen->driver->tap(c->operationViewModel->panel->btnTopic));
    } else {
      EXPECT_TRUE(tapTopic(*viewer, topicIndex));
    }
    settle();
    auto pager = top<KLTHomeworkTopicDetailController>();
    EXPECT_TRUE(pager);
    return pager;
  }
  KLTHomeworkTopicDetailViewModel& model(const std::shared_ptr<KLTHomeworkTopicDetailController>& p) {
    return *p->topicViewModel;
  }
  std::shared_ptr<KLTHomeworkViewerViewModel> viewer;
};

TEST_F(TopicDetailTest, TeacherSeesTheBannerStepsForwardAndGivesFeedback) {
  auto pager = openPager(75, 0);
  ASSERT_TRUE(pager);
  auto& m = model(pager);
  // The page of the topic, for this user.
  auto pages = pageRequests();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]->queryItem("topic_id"), std::optional<std::string>("t1"));
  EXPECT_EQ(pages[0]->queryItem("user_type"), std::optional<std::string>("75"));
  EXPECT_EQ(pages[0]->queryItem("user_id"), std::optional<std::string>("u1"));
  EXPECT_TRUE(m.vLoading->isHidden()) << "the page has loaded";
  // Two pupils cannot do t1: the banner says so.
  EXPECT_EQ(m.bannerHeight(), 35);
  EXPECT_EQ(m.btnBanner->frame().height(), 35);
  EXPECT_EQ(m.web->frame().y(), 35);
  EXPECT_TRUE(screen->driver->viewWithText("本班2人不会做这道题，点这里看是谁"));
  EXPECT_FALSE(m.btnFeedback->isHidden());
  EXPECT_FALSE(m.btnReport);
  saveScreenshot("homework-topic-pager-teacher");

  // The banner opens the list of those pupils.
  ASSERT_TRUE(screen->driver->tap(m.btnBanner));
  settle();
  auto list = top<KLTTopicNotUserController>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->topicId, std::optional<std::string>("t1"));
  EXPECT_EQ(list->topicTitle, std::optional<std::string>("把一个蛋糕平均分成4份，每份是它的几分之几？"));
  nav->popViewController(false);
  screen->advance(1);

  // Feedback: the chat about this page, its address without the query.
  ASSERT_TRUE(screen->driver->tap(m.btnFeedback));
  settle();
  auto chat = top<KLTFeedbackController>();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->from, 40);
  const std::string address = server.url(pagePath());
  EXPECT_EQ(chat->defaultContent, std::optional<std::string>("这道题有问题：" + address));
  EXPECT_EQ(chat->backgroundContent, chat->defaultContent);
  nav->popViewController(false);
  screen->advance(1);

  // Next topic: t2 (nobody reported it: no banner), then t3, the last; the button stays off.
  ASSERT_TRUE(m.btnNext);
  EXPECT_TRUE(m.btnNext->isEnabled());
  ASSERT_TRUE(screen->driver->tap(m.btnNext));
  settle();
  EXPECT_EQ(m.index, 1u);
  EXPECT_EQ(m.bannerHeight(), 0);
  EXPECT_EQ(m.web->frame().y(), 0);
  EXPECT_TRUE(m.btnNext->isEnabled());
  ASSERT_TRUE(screen->driver->tap(m.btnNext));
  settle();
  EXPECT_EQ(m.index, 2u);
  EXPECT_FALSE(m.btnNext->isEnabled());
  m.gotoNext();
  EXPECT_EQ(m.index, 2u);
  pager->viewWillAppear(false);
  EXPECT_FALSE(m.btnNext->isEnabled());
  EXPECT_EQ(pageRequests().back()->queryItem("topic_id"), std::optional<std::string>("t3"));
  for (const char* event : {"Tclcikquestion", "lookuptitle-undone", "Tlookuptitle-next"}) {
    SCOPED_TRACE(event);
    EXPECT_TRUE(hasEvent(event));
  }
}

TEST_F(TopicDetailTest, ParentReportsAndFilesAndTheButtonsFollowTheRecordOnReturn) {
  auto pager = openPager(25, 0);
  ASSERT_TRUE(pager);
  auto& m = model(pager);
  auto record = viewer->topicRecords()[0];
  EXPECT_EQ(pager->topicData, record);
  EXPECT_FALSE(m.btnBanner);
  EXPECT_FALSE(m.btnReport->isHidden());
  EXPECT_FALSE(m.btnReview->isHidden());
  EXPECT_EQ(m.reviewRightInset(), 14);
  saveScreenshot("homework-topic-pager-parent");

  // Report: the server is told, the record marked, the button goes.
  ASSERT_TRUE(screen->driver->tap(m.btnReport));
  screen->advance(0.5);
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->vCustomer());
  ASSERT_TRUE(screen->driver->tap(alert->buttons()[1]));
  settle();
  ASSERT_EQ(requestsTo("markProblem"), 1u);
  EXPECT_TRUE(KLTTopic::problem_status(*record, std::string("s1")));
  EXPECT_TRUE(m.btnReport->isHidden());

  // Add to a notebook: the flow gets this record; once it has filed the topic, the button is gone on return.
  ASSERT_TRUE(screen->driver->tap(m.btnReview));
  settle();
  auto flow = top<KLTReviewNoteAddController>();
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->topicData, record);
  EXPECT_EQ(flow->topic_id, std::optional<std::string>("t1"));
  EXPECT_EQ(flow->fromController.lock(), pager);
  KLTTopic::setInReviewBook(*record, Json{{"review_book_id", "b1"}, {"review_book_topic_id", "rt9"}}, true);
  nav->popToViewController(pager, false);
  screen->advance(1);
  EXPECT_TRUE(m.btnReview->isHidden());
  EXPECT_EQ(m.reviewRightInset(), -38);
  EXPECT_EQ(m.btnReview->frame().maxX(), pager->view()->bounds().width() + 38);
  for (const char* event : {"Plookuptitle-lablendone", "lableundone-sure", "Plookuptitle-addreview"}) {
    SCOPED_TRACE(event);
    EXPECT_TRUE(hasEvent(event));
  }
}

TEST_F(TopicDetailTest, LeavingBeforeTheReportIsAnsweredTakesTheIndicatorDownAndTheAnswerStillMarksTheRecord) {
  auto pager = openPager(25, 0);
  ASSERT_TRUE(pager);
  auto record = viewer->topicRecords()[0];
  hold("markProblem", Json::object(), "KLTHomeworkService");
  ASSERT_TRUE(screen->driver->tap(model(pager).btnReport));
  screen->advance(0.5);
  auto alert = shownAlert();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(screen->driver->tap(alert->buttons()[1]));
  alert.reset();
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    nav->popToRootViewController(false);
    pager.reset();
    viewer.reset();
    screen->advance(1);
  }));
  settle();
  EXPECT_TRUE(KLTTopic::problem_status(*record, std::string("s1")));
}

TEST_F(TopicDetailTest, SingleTopicModeFailedPagesAndTheNextLoad) {
  signIn(25);
  servePage(500);
  auto pager = std::make_shared<KLTHomeworkTopicDetailController>();
  pager->mode = KLTTopicDetailModeSingle;
  pager->userType = KLTUserTypeParent;
  pager->topics = {views::DataRecord(Json{{"title", "一道题"}, {"pid", "t7"}})};
  nav->pushViewController(pager, true);
  settle();
  auto& m = model(pager);
  EXPECT_FALSE(m.btnNext);
  EXPECT_TRUE(pager->navigationRightCustomerItems().empty());
  EXPECT_FALSE(m.btnBanner);
  EXPECT_FALSE(m.btnReport);
  EXPECT_FALSE(m.btnFeedback);
  EXPECT_EQ(pageRequests().back()->queryItem("topic_id"), std::optional<std::string>("t7"));
  // The failed page shows the error page over the loading cover.
  EXPECT_TRUE(screen->driver->viewWithText("出了点问题，请稍后再试"));
  EXPECT_FALSE(m.vLoading->isHidden());
  // A new load removes it.
  servePage(200);
  m.loadingTopic();
  settle();
  EXPECT_FALSE(screen->driver->viewWithText("出了点问题，请稍后再试"));
  EXPECT_TRUE(m.vLoading->isHidden());
}

// The title is cut once, after ten units with "…", and the bar shows it as it is (never cut a second time).
TEST_F(TopicDetailTest, BackTitleCutsAfterTenCharactersOnCharacterBoundaries) {
  signIn(75);
  struct Case {
    std::string title;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"一二三四五六七八九十", "一二三四五六七八九十"},
      {"一二三四五六七八九十甲乙丙", "一二三四五六七八九十…"},
      // The tenth unit is the first half of a character of two: the whole character stays.
      {"一二三四五六七八九😀十一", "一二三四五六七八九😀…"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.title);
    auto pager = std::make_shared<KLTHomeworkTopicDetailController>();
    pager->mode = KLTTopicDetailModeHomework;
    pager->userType = KLTUserTypeTeacher;
    pager->topics = {views::DataRecord(Json{{"title", k.title}, {"pid", "t1"}}),
                     views::DataRecord(Json{{"title", "下一题"}, {"pid", "t2"}})};
    nav->pushViewController(pager, true);
    settle();
    EXPECT_EQ(pager->backTitle(), k.shown);
    ASSERT_TRUE(pager->titleLabel());
    EXPECT_EQ(pager->titleLabel()->text(), k.shown);
    if (&k == &cases[1]) screen->screenshot("topic-pager-back-title");
    nav->popToRootViewController(false);
    screen->advance(1);
  }
}

// The topic page's address is made from the start-up configuration's web address: opened before the configuration
// came, the page says so and loads when the configuration arrives, or on its button.
TEST_F(TopicDetailTest, ThePageWaitsForTheConfigurationOrTheButton) {
  const std::string web = server.url("/");
  for (const bool byButton : {false, true}) {
    SCOPED_TRACE(byButton ? "button" : "configuration");
    api::setWebBaseProvider([] { return std::optional<std::string>(); });
    auto pager = openPager(75, 0);
    ASSERT_TRUE(pager);
    auto& m = model(pager);
    ASSERT_TRUE(m.showsFailed());
    EXPECT_EQ(m.failedView()->labReason->text(), "网络连接失败，请稍后再试");
    EXPECT_TRUE(pageRequests().empty());

    api::setWebBaseProvider([web] { return std::optional<std::string>(web); });
    if (byButton) ASSERT_TRUE(screen->driver->tap(m.failedView()->btnRetry));
    else di::getBeanFromDIContainer<KLTAppConfig>()->setAppConfig01(Json{{"common", {{"web_url", web}}}});
    settle();
    EXPECT_FALSE(m.showsFailed());
    EXPECT_EQ(pageRequests().size(), 1u);
    nav->popToRootViewController(false);
    screen->advance(1);
    server.clearRequests();
  }
}

}  // namespace topicdetailtest
}  // namespace homeworktest
