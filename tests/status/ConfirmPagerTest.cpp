// The confirm pager: tab bar, pages and bar items by confirm request and viewer; the remind rule and its live
// change; the one-time remind help; the tab events; and the report page's "klt" links, which never load and are
// obeyed only from the report's own host.
#include <gtest/gtest.h>

#include "StatusFixture.h"
#include "homework/KLTHomeworkViewController.h"
#include "homework/KLTTopicNotUserController.h"
#include "status/KLTConfirmDetail.h"
#include "status/KLTConfirmDetailController.h"
#include "status/KLTConfirmHelp.h"
#include "status/KLTConfirmInfoController.h"
#include "platform/device/URLOpener.h"
#include "status/KLTConfirmReportController.h"
#include "status/KLTMessageViewerController.h"
#include "status/KLTUserAlertController.h"
#include "ui/KPGestureView.h"

namespace confirmpagertest {

using namespace statustest;

// The pager is opened on a stored message in a chosen role and at a chosen page, then driven by
// taps, swipes and links, and its bar buttons, current page, top screen and events are checked.
// The message's fields decide most outcomes: whether a confirmation is asked for, who sent it, how
// many reminders were used and which children are pending. The flag that hides the remind help
// lives in the shared app data and outlasts a pager, so tests set it explicitly before opening one
// where its value matters.
class ConfirmPagerTest : public StatusTest {
 protected:
  void SetUp() override {
    StatusTest::SetUp();
    // The reply brings no records, so the children stored on the message decide what the pager
    // shows in these tests.
    answerMessage("get_message_confirm_data", Json{{"messages", Json::array()}});
  }
  KLTMessageEntityPtr confirmMessage(const Json& fields = Json::object()) {
    Json all{{"oid", "m1"}, {"confirm_status", 1}, {"send_user_id", "u1"},
             {"confirm_students", Json::array({student("k1", "李雷", 0), student("k2", "韩梅梅", 1)})}};
    // Given fields replace the defaults whole, key by key. A list passed as confirm_students takes
    // the place of both default children and is not merged with them.
    for (const auto& [k, v] : fields.items()) all[k] = v;
    return storeMessage(all, 1);
  }
  std::shared_ptr<KLTConfirmInfoController> openPager(const KLTMessageEntityPtr& message, std::int64_t index,
                                                      KLTUserType role) {
    // Role, page index and message are set before the push, since the pager builds its tabs and
    // pages from them. The child is given only for a parent. The extra second lets the opening
    // transition end before a test taps anything.
    auto pager = std::make_shared<KLTConfirmInfoController>();
    pager->messageObj = message;
    if (role == kParent) pager->studentObj = child;
    pager->userType = role;
    pager->index = index;
    push(pager);
    settle();
    screen->advance(1);
    return pager;
  }
  void closeAll() {
    navigation->setViewControllers({home}, false);
    screen->advance(0.5);
    settle();
  }
  std::shared_ptr<KLTConfireReportViewModel> report(const KLTConfirmInfoController& pager) {
    return pager.reportPage()->reportViewModel;
  }
};

TEST_F(ConfirmPagerTest, TabsPagesAndBarItemsByRequestAndViewer) {
  // The confirm request alone decides the tab bar and the page count: 39 high with two pages, or 0
  // high with one. The bar items need both the request and a viewer who sent the message, so the
  // sending teacher loses them without a request.
  struct Case {
    const char* name;
    KLTUserType role;
    const char* sender;
    int confirmStatus;
    double tabHeight;
    std::size_t pages;
    bool rightItems;
  } cases[] = {
      {"sending teacher, confirm request", kTeacher, "u1", 1, 39, 2, true},
      {"sending teacher, no request", kTeacher, "u1", 0, 0, 1, false},
      {"other teacher, confirm request", kTeacher, "t2", 1, 39, 2, false},
      {"other teacher, no request", kTeacher, "t2", 0, 0, 1, false},
      {"parent, confirm request", kParent, "t2", 1, 39, 2, false},
      {"parent, no request", kParent, "t2", 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn(c.role);
    auto pager = openPager(confirmMessage({{"send_user_id", c.sender}, {"confirm_status", c.confirmStatus}}), 1, c.role);
    EXPECT_EQ(pager->vTop()->frame().height(), c.tabHeight);
    EXPECT_EQ(pager->viewControllers().size(), c.pages);
    EXPECT_EQ(!rightItems(*pager).empty(), c.rightItems);
    // Page 1 is asked for in all cases. With two pages it is shown; with a single page the pager
    // must fall back to page 0, which is pages - 1 in both situations.
    EXPECT_EQ(pager->currentIndex(), c.pages - 1);
    if (c.rightItems) {
      EXPECT_FALSE(pager->btnAlert()->isHidden());
      EXPECT_FALSE(pager->btnHelp()->isHidden());
    }
    closeAll();
  }
}

TEST_F(ConfirmPagerTest, TheRemindRuleFollowsTheCountAndThePendingChildren) {
  signIn(kTeacher);
  // The help is switched off so that only the button's own rule is under test.
  KLTAppData::appData().setIsHideRemindHelp(true);
  // The button works only while fewer than 2 reminders are used and at least one child is pending;
  // either condition failing turns it off. The child marked 2 in the settled cases counts as
  // confirmed, just like one marked 1.
  struct Case {
    std::int64_t remind;
    bool pending;
    bool enabled;
  } cases[] = {{0, true, true}, {1, true, true}, {2, true, false}, {0, false, false}, {1, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.remind) + (c.pending ? " pending" : " all confirmed"));
    auto message = confirmMessage(
        {{"remind_number", c.remind},
         {"confirm_students", Json::array({student("k1", "李雷", c.pending ? 0 : 2), student("k2", "韩梅梅", 1)})}});
    auto pager = openPager(message, 1, kTeacher);
    ASSERT_TRUE(pager->btnAlert());
    EXPECT_EQ(pager->btnAlert()->isEnabled(), c.enabled);
    closeAll();
  }
  // The last child's confirmation arriving while the pager is open turns it off.
  auto message = confirmMessage();
  auto pager = openPager(message, 1, kTeacher);
  ASSERT_TRUE(pager->btnAlert()->isEnabled());
  // The change is made on the stored message while the pager is on screen, without reopening it.
  // The button must follow by being disabled but stay visible, as the two checks after it show.
  message->updateSync([&] {
    message->setConfirm_students(Json::array({student("k1", "李雷", 1), student("k2", "韩梅梅", 1)}));
  });
  screen->advance(0.1);
  EXPECT_FALSE(pager->btnAlert()->isEnabled());
  EXPECT_FALSE(pager->btnAlert()->isHidden());
}

TEST_F(ConfirmPagerTest, TheRemindHelpShowsUntilDismissedOrTheRemindButtonIsUsed) {
  signIn(kTeacher);
  answerMessage("get_clazz_message_remind", Json{{"sms_message_template", "请尽快确认"}});
  // Dismissed by a tap on the bubble.
  auto pager = openPager(confirmMessage(), 1, kTeacher);
  ASSERT_TRUE(pager->vHelp());
  ASSERT_TRUE(pager->vBubble());
  // The popover leaves both tabs uncovered, its arrow still under the bubble.
  const auto popover = pager->vHelp()->convertRect(pager->vHelp()->bounds(), nullptr);
  for (const auto& tab : {pager->btnReport(), pager->btnDetail()})
    EXPECT_FALSE(popover.intersects(tab->convertRect(tab->bounds(), nullptr))) << tab->titleForState(views::ControlState::Normal).value_or("");
  const auto bubble = pager->vBubble()->convertRect(pager->vBubble()->bounds(), nullptr);
  // The arrow's place is measured from the popover's right edge by the arc padding and must match
  // the bubble's middle within half a point, so moving or resizing the popover has to keep that
  // distance.
  EXPECT_NEAR(popover.maxX() - KLTConfirmHelp::kArcPadding, bubble.midX(), 0.5);
  screen->screenshot("confirm-pager-detail-help");
  // The report tab hides the items and the help; the detail tab brings them back.
  ASSERT_TRUE(screen->driver->tap(pager->btnReport()));
  screen->advance(1);
  EXPECT_EQ(pager->currentIndex(), 0u);
  EXPECT_FALSE(pager->vHelp());
  EXPECT_TRUE(pager->btnAlert()->isHidden());
  screen->screenshot("confirm-pager-report");
  ASSERT_TRUE(screen->driver->tap(pager->btnDetail()));
  screen->advance(1);
  ASSERT_TRUE(pager->vBubble());
  // Only the report tab has recorded an event by now: neither opening the pager nor returning to
  // the detail tab adds one.
  EXPECT_EQ(events(), std::vector<std::string>{"feedbackdetail-report"});
  ASSERT_TRUE(screen->driver->tap(pager->vBubble()));
  screen->advance(0.5);
  EXPECT_FALSE(pager->vHelp());
  EXPECT_FALSE(pager->vBubble());
  EXPECT_TRUE(KLTAppData::appData().isHideRemindHelp());
  closeAll();
  // The flag now set in the app data is read by a new pager too, so a dismissed help does not come
  // back on the next opening.
  pager = openPager(confirmMessage(), 1, kTeacher);
  EXPECT_FALSE(pager->vHelp());
  closeAll();

  // Turned off for good by the remind button.
  KLTAppData::appData().setIsHideRemindHelp(false);
  pager = openPager(confirmMessage(), 1, kTeacher);
  ASSERT_TRUE(pager->vHelp());
  // Events from the first half and from this opening are dropped, so the list checked below holds
  // just what the tap on the remind button records.
  device::Analytics::shared().reset();
  ASSERT_TRUE(screen->driver->tap(pager->btnAlert()));
  settle();
  auto alert = top<KLTUserAlertController>();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertType, 2);
  EXPECT_EQ(events(), std::vector<std::string>{"feedbackdetail-remind"});
  EXPECT_TRUE(KLTAppData::appData().isHideRemindHelp());
  EXPECT_FALSE(pager->vHelp());
}

// The help explains the remind button: with the reminders used up, or nobody left to remind, it does not show, and
// it goes as soon as the button can no longer be used.
TEST_F(ConfirmPagerTest, TheRemindHelpGoesWithTheRemindButton) {
  signIn(kTeacher);
  for (std::int64_t remind : {0, 2}) {
    SCOPED_TRACE(remind);
    // The flag is cleared in both rounds, so a help that does not appear is due to the reminder
    // count and not to an earlier dismissal. With 0 reminders button, popover and bubble are all
    // present; with 2 the button is off and the other two are missing.
    KLTAppData::appData().setIsHideRemindHelp(false);
    auto pager = openPager(confirmMessage({{"remind_number", remind}}), 1, kTeacher);
    EXPECT_EQ(pager->btnAlert()->isEnabled(), remind < 2);
    EXPECT_EQ(pager->vHelp() != nullptr, remind < 2);
    EXPECT_EQ(pager->vBubble() != nullptr, remind < 2);
    if (remind == 2) screen->screenshot("confirm-pager-limit-no-help");
    closeAll();
  }
  // The last child confirming while the help shows takes it away with the button.
  KLTAppData::appData().setIsHideRemindHelp(false);
  auto message = confirmMessage({{"remind_number", 0}});
  auto pager = openPager(message, 1, kTeacher);
  ASSERT_TRUE(pager->vHelp());
  // No tap is involved here: the button's change to disabled must itself take down both the
  // popover and the bubble.
  message->updateSync([&] {
    message->setConfirm_students(Json::array({student("k1", "李雷", 1), student("k2", "韩梅梅", 1)}));
  });
  screen->advance(0.1);
  EXPECT_FALSE(pager->btnAlert()->isEnabled());
  EXPECT_FALSE(pager->vHelp());
  EXPECT_FALSE(pager->vBubble());
  closeAll();
}

// A swipe from the screen's left edge goes back from either page, as the back arrow does; a swipe that starts
// inside the pages turns them.
TEST_F(ConfirmPagerTest, ASwipeFromTheEdgeGoesBackFromEitherPage) {
  signIn(kTeacher);
  KLTAppData::appData().setIsHideRemindHelp(true);
  // Page 1 matters most: a drag to the right would normally turn it back to page 0, so the edge
  // swipe has to win over the pages and leave the pager altogether.
  for (std::uint64_t index : {0u, 1u}) {
    SCOPED_TRACE(index);
    auto pager = openPager(confirmMessage(), index, kTeacher);
    ASSERT_EQ(navigation->topViewController(), pager);
    ASSERT_EQ(pager->currentIndex(), index);
    screen->driver->swipeBack();
    screen->advance(1);
    EXPECT_EQ(navigation->topViewController(), home);
    closeAll();
  }
  // Inside the pages a horizontal drag still turns them.
  auto pager = openPager(confirmMessage(), 1, kTeacher);
  // The drag starts 100 points from the left edge and moves 200 to the right, so it belongs to the
  // pages: page 1 turns to page 0 and the pager stays on top.
  screen->driver->pan({{100, 400}, {300, 400}}, 0.25);
  screen->advance(1);
  EXPECT_EQ(pager->currentIndex(), 0u);
  EXPECT_EQ(navigation->topViewController(), pager);
  screen->screenshot("confirm-pager-after-page-drag");
  closeAll();
}

TEST_F(ConfirmPagerTest, TheReportAddressCarriesTheMessageAndTheSession) {
  signIn(kTeacher);
  auto pager = openPager(confirmMessage(), 0, kTeacher);
  const auto address = views::WebRequest::fromURL(report(*pager)->reportAddress());
  EXPECT_EQ(address.path, reportPath());
  EXPECT_NE(report(*pager)->reportAddress().find("message_id=m1"), std::string::npos);
  EXPECT_NE(report(*pager)->reportAddress().find("session_id=S1"), std::string::npos);
  // The view must show the very address the model builds, with the message id and the session in
  // it, and the request recorded by the server proves it was really fetched.
  EXPECT_EQ(report(*pager)->webView->url(), report(*pager)->reportAddress());
  auto pages = server.requests();
  EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const auto& r) { return r.path == reportPath(); }));
}

TEST_F(ConfirmPagerTest, ReportLinksOpenTheirScreensAndNeverLoad) {
  signIn(kParent);
  // The message carries one homework attachment, h1. Homework links are matched against it, and
  // the book's name on the opened screen comes from here because the link holds only the id.
  const Json homework{{"type", "homework"}, {"data", {{"homework_id", "h1"}, {"book_name", "五年级数学练习"}}}};
  // Commands match exactly, so another case or two slashes open nothing, while surplus parts after
  // LookMessage are ignored. ConfirmMessage turns to page 1 only if the message asks for
  // confirmation. Homework needs state 1 and an id found in the attachments, so h9 and a missing
  // id do nothing. Topic needs a title as its fourth part.
  struct Case {
    const char* link;
    int state;
    bool confirmRequest;
    std::string opens;  // class name of the screen pushed, "" for none
    std::size_t page;   // the pager's page afterwards
  } cases[] = {
      {"klt:LookMessage", 1, true, "KLTMessageViewerController", 0},
      {"klt:LookMessage_x_y", 2, true, "KLTMessageViewerController", 0},
      {"klt://LookMessage", 1, true, "", 0},
      {"klt:lookmessage", 1, true, "", 0},
      {"klt:ConfirmMessage", 1, true, "", 1},
      {"klt:ConfirmMessage", 1, false, "", 0},
      {"klt:Homework_h1", 1, true, "KLTHomeworkViewController", 0},
      {"klt:Homework_h1", 2, true, "", 0},
      {"klt:Homework_h9", 1, true, "", 0},
      {"klt:Homework", 1, true, "", 0},
      {"klt:Topic_t1_h1", 1, true, "", 0},
      {"klt:Topic_t1_h1_a%20b+c_d", 2, true, "KLTTopicNotUserController", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " state " + std::to_string(c.state) + (c.confirmRequest ? "" : " no request"));
    auto message = confirmMessage({{"confirm_status", c.confirmRequest ? 1 : 0}, {"attachment", Json::array({homework})}});
    message->updateSync([&] { message->setState(c.state); });
    auto pager = openPager(message, 0, kParent);
    auto model = report(*pager);
    // The address before the tap is kept, since an unchanged address afterwards is the sign that
    // the link was handled by the app and not loaded by the view.
    const std::string shown = model->webView->url();
    model->webView->followLink(c.link);
    screen->advance(1);
    settle();
    EXPECT_EQ(model->webView->url(), shown);
    auto opened = navigation->topViewController();
    // When the pager is still on top no screen was opened, and that counts as the empty name;
    // otherwise the class name of the new top screen is compared.
    EXPECT_EQ(opened == pager ? std::string() : opened->className(), c.opens);
    if (opened == pager) {
      EXPECT_EQ(pager->currentIndex(), c.page);
      EXPECT_TRUE(rightItems(*pager).empty());
    }
    if (auto hw = std::dynamic_pointer_cast<KLTHomeworkViewController>(opened)) {
      EXPECT_EQ(hw->homework_id, "h1");
      EXPECT_EQ(hw->book_name, "五年级数学练习");
      EXPECT_EQ(hw->student_id, "s1");
      EXPECT_EQ(hw->student_name, "小明");
      EXPECT_EQ(hw->clazz_id, "c1");
      EXPECT_EQ(hw->message_id, "m1");
      EXPECT_EQ(hw->userType, kParent);
    }
    if (auto topic = std::dynamic_pointer_cast<KLTTopicNotUserController>(opened)) {
      EXPECT_EQ(topic->topicId, "t1");
      EXPECT_EQ(topic->homeworkId, "h1");
      // The link is split at underscores, so its title part is a%20b+c and the trailing d is
      // dropped. Both %20 and the plus sign decode to spaces, which gives "a b c".
      EXPECT_EQ(topic->topicTitle, "a b c");
      EXPECT_EQ(topic->classId, "c1");
    }
    if (auto viewer = std::dynamic_pointer_cast<KLTMessageViewerController>(opened)) {
      EXPECT_EQ(viewer->messageObj, message);
    }
    closeAll();
  }
}

TEST_F(ConfirmPagerTest, ALinkToAnotherHostOpensOutsideTheViewThatCarriesTheSession) {
  // The opener is shared between tests, so it is reset here and again at the end, which keeps
  // recorded calls and the changed handoff setting from reaching other tests.
  auto& opener = device::URLOpener::shared();
  opener.reset();
  opener.setDesktopHandoff(false);
  server.route("GET", "/web/more", fixture::Reply::text("<p>更多</p>", 200, "text/html; charset=utf-8"));
  signIn(kTeacher);
  auto pager = openPager(confirmMessage(), 0, kTeacher);
  auto model = report(*pager);
  // The report has to finish loading before its address is noted, or the comparisons below could
  // be made against a page that is still changing.
  ASSERT_TRUE(waitUntil([&] { return !model->webView->isLoading(); }));
  const std::string shown = model->webView->url();
  // The order matters: the link that loads inside the view comes last, because it moves the view
  // away from the address the two earlier cases expect to find unchanged.
  struct Case {
    std::string link;
    bool inView;
  } cases[] = {
      {"http://elsewhere.example/offer?x=1", false},
      {"https://" + views::WebRequest::fromURL(shown).host + "/secure", false},  // another scheme, another port
      {server.url("/web/more"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    opener.recorder().clear();
    model->webView->followLink(c.link);
    settle();
    if (c.inView) {
      EXPECT_EQ(model->webView->url(), c.link);
      EXPECT_EQ(opener.recorder().count("openURL"), 0u);
    } else {
      EXPECT_EQ(model->webView->url(), shown);
      const auto calls = opener.recorder().calls("openURL");
      // A link sent outside must be handed over exactly once and with its address unaltered, query
      // included, while the view keeps showing the report.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args["url"], c.link);
    }
  }
  opener.reset();
}

TEST_F(ConfirmPagerTest, LinksFromAPageOfAnotherHostAreIgnored) {
  signIn(kTeacher);
  auto pager = openPager(confirmMessage(), 0, kTeacher);
  auto model = report(*pager);
  // The page's base address belongs to another host, so the view no longer stands on the report's
  // host. The link that follows is one that opens the viewer list from the report page; here it
  // must leave the pager on top.
  model->webView->loadHTMLString("<p>别的网站</p>", "http://elsewhere.example/page");
  screen->advance(0.5);
  model->webView->followLink("klt:LookMessage");
  screen->advance(1);
  EXPECT_EQ(top<KLTConfirmInfoController>(), pager);
}

}  // namespace confirmpagertest
