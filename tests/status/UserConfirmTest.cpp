// The parent's confirm screen: its help on the first two visits, the text sent (the default one when untouched),
// "发送" following the field, success storing state 1 before the pager opens on its detail page, errors keeping the
// text, the usage event before the request, and a child without an id.
#include <gtest/gtest.h>

#include "StatusFixture.h"
#include "status/KLTConfirmDetail.h"
#include "status/KLTConfirmInfoController.h"
#include "status/KLTUserConfirmController.h"
#include "ui/KLTColor.h"
#include "ui/KLTPopoverView.h"
#include "ui/KPGestureView.h"
#include "ui/KPPlaceholderTextView.h"
#include "ui/KPSeperatorView.h"

namespace userconfirmtest {

using namespace statustest;

// Each test starts signed in as a parent, with message m1 stored and its value for child s1 at 0.
// A 1 read later for s1 therefore comes from the confirmation sent in the test.
class UserConfirmTest : public StatusTest {
 protected:
  void SetUp() override {
    StatusTest::SetUp();
    signIn(kParent);
    message = storeMessage({{"oid", "m1"}, {"confirm_status", 1}}, 1);
    message->updateSync([&] { message->addMessageConfirmInfo("s1", 0); });
  }
  // The message, the child and the user type are set before the push, so the screen has them by
  // the time it is shown. The tests read the view model after this returns.
  std::shared_ptr<KLTUserConfirmController> openConfirm(const KLTStudentEntityPtr& forChild) {
    auto confirm = std::make_shared<KLTUserConfirmController>();
    confirm->messageObj = message;
    confirm->studentEntity = forChild;
    confirm->userType = kParent;
    return push(confirm);
  }
  std::string defaultText() const { return foundation::Bundle::main().localizedString("TEXT_CONFIRM_PLACHOLDER"); }
  KLTMessageEntityPtr message;
};

// The visit count lives in the app data and carries over from one row to the next, so the rows
// depend on their order: 0 goes to 1, 1 goes to 2, and then 2 stays 2.
TEST_F(UserConfirmTest, TheHelpShowsOnTheFirstTwoVisitsOnly) {
  struct Case {
    std::int64_t before, after;
    bool help;
  } visits[] = {{0, 1, true}, {1, 2, true}, {2, 2, false}};
  for (const auto& v : visits) {
    SCOPED_TRACE(v.before);
    EXPECT_EQ(KLTAppData::appData().inConfirmTimes(), v.before);
    auto confirm = openConfirm(child);
    auto model = confirm->confirmViewModel;
    EXPECT_EQ(KLTAppData::appData().inConfirmTimes(), v.after);
    EXPECT_EQ(model->hasPopover(), v.help);
    EXPECT_EQ(model->vBubble() != nullptr, v.help);
    if (v.help) {
      if (v.before == 0) screen->screenshot("confirm-screen-help");
      // The first change of the text takes the help away.
      screen->driver->tap(model->tvContent());
      screen->driver->type("好");
      EXPECT_FALSE(model->hasPopover());
      EXPECT_EQ(model->vBubble(), nullptr);
    }
    // Popping without animation and letting half a second pass takes this row's screen away before
    // the next row pushes a new one.
    navigation->popViewController(false);
    screen->advance(0.5);
  }
}

// The help's pulse sits beneath the text: the first characters keep the text colour at every phase of it.
TEST_F(UserConfirmTest, TheHelpPulseLeavesTheFirstCharactersReadable) {
  auto confirm = openConfirm(child);
  auto model = confirm->confirmViewModel;
  ASSERT_TRUE(model->hasPopover());
  const auto& field = *model->tvContent();
  // A strip 26 points wide at the field's left edge, over its full height. The null target
  // converts it to window coordinates, which the snapshot's pixels are counted in.
  const views::Rect first = field.convertRect(views::Rect(0, 0, 2 * 13, field.bounds().height()), nullptr);
  // If the help did not overlap these characters, the colour checks below would pass without
  // testing anything.
  ASSERT_TRUE(first.intersects(model->vBubble()->convertRect(model->vBubble()->bounds(), nullptr)));
  const views::Color ink = KLTColor::blackColor01();
  for (int step = 0; step < 6; ++step) {
    SCOPED_TRACE(step);
    screen->advance(0.25);
    const auto shot = screen->driver->snapshot();
    const double scale = screen->window->scale();
    // Each channel runs from 0 to 1, so 3 is the sum for white and the first darker pixel replaces
    // it. The darkest pixel stands for the ink, since the edges of a glyph are blended with what
    // lies behind them.
    double darkest = 3;
    views::Color found;
    // The window's scale turns points into pixels: at scale 2 the strip's 26 points span 52
    // columns.
    for (int y = static_cast<int>(first.minY() * scale); y < static_cast<int>(first.maxY() * scale); ++y)
      for (int x = static_cast<int>(first.minX() * scale); x < static_cast<int>(first.maxX() * scale); ++x) {
        const auto c = shot.pixel(x, y);
        if (c.r() + c.g() + c.b() < darkest) darkest = c.r() + c.g() + c.b(), found = c;
      }
    EXPECT_NEAR(found.r(), ink.r(), 2 / 255.0);
    EXPECT_NEAR(found.g(), ink.g(), 2 / 255.0);
    EXPECT_NEAR(found.b(), ink.b(), 2 / 255.0);
    if (step == 2) screen->screenshot("confirm-screen-help-pulse");
  }
}

TEST_F(UserConfirmTest, AnUntouchedFieldSendsTheDefaultTextAndSuccessOpensTheDetailPage) {
  answerMessage("confirm_clazz_messages", serverMessage("m1"));
  auto confirm = openConfirm(child);
  auto model = confirm->confirmViewModel;
  EXPECT_EQ(model->tvContent()->text(), defaultText());
  ASSERT_TRUE(model->btnSend()->isEnabled());
  // What the message holds for the child when the pager is about to be shown.
  struct Watch : views::NavigationControllerDelegate {
    KLTMessageEntityPtr message;
    std::optional<std::int64_t> stored;
    // Takes the reading at the moment of the transition, because a check after settling could not
    // tell whether the state was stored before or after the pager came up. The test on stored
    // keeps the first reading if the pager is announced again.
    void willShowViewController(views::NavigationController&, views::ViewController& shown, bool) override {
      if (dynamic_cast<KLTConfirmInfoController*>(&shown) && !stored)
        stored = message->messageConfirmInfoByStudentId(std::string("s1"));
    }
  };
  auto watch = std::make_shared<Watch>();
  watch->message = message;
  navigation->setDelegate(watch);
  ASSERT_TRUE(tapView(model->btnSend()));
  // The usage event is recorded before the request goes out.
  EXPECT_EQ(events(), std::vector<std::string>{"Pfeedback-sent"});
  settle();
  screen->advance(1);
  auto requests = requestsTo(path("confirm_clazz_messages"));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].field("confirm_message"), defaultText());
  EXPECT_EQ(requests[0].field("student_id"), "s1");
  EXPECT_EQ(requests[0].field("message_id"), "m1");
  EXPECT_EQ(requests[0].field("clazz_id"), "c1");
  auto pager = top<KLTConfirmInfoController>();
  ASSERT_TRUE(pager);
  EXPECT_EQ(pager->index, 1);
  EXPECT_EQ(pager->currentIndex(), 1u);
  // The optional is still empty if the pager was never announced, so this fails in that case too.
  EXPECT_EQ(watch->stored, 1);
  EXPECT_EQ(message->messageConfirmInfoByStudentId(std::string("s1")), 1);
  // The watch is local to this test, so the navigation gets screens as its delegate before the
  // watch goes out of scope.
  navigation->setDelegate(screens);
}

TEST_F(UserConfirmTest, ABlankFieldDisablesSendAndTypingEnablesIt) {
  auto confirm = openConfirm(child);
  auto model = confirm->confirmViewModel;
  screen->driver->tap(model->tvContent());
  // Measured while the default text is still in the field, as the base for the growth check at the
  // end.
  const double oneLine = model->tvContent()->frame().height();
  while (!model->tvContent()->text().empty()) ASSERT_TRUE(screen->driver->pressDelete());
  EXPECT_FALSE(model->btnSend()->isEnabled());
  // Two spaces and a line break make the text non-empty, yet it still counts as blank. A plain
  // check for an empty string would enable the button here.
  screen->driver->type("  ");
  screen->driver->pressReturn();
  EXPECT_FALSE(model->btnSend()->isEnabled());
  screen->driver->type("收到，谢谢老师");
  EXPECT_TRUE(model->btnSend()->isEnabled());
  // A long text grows the field; the line stays 44 below it.
  screen->driver->type(std::string(60, 'a') + " " + std::string(60, 'b'));
  EXPECT_GT(model->tvContent()->frame().height(), oneLine);
  EXPECT_DOUBLE_EQ(model->separator()->frame().y(), model->tvContent()->frame().maxY() + 44);
}

TEST_F(UserConfirmTest, AnErrorKeepsTheTextAndStoresNothing) {
  answerMessage("confirm_clazz_messages", Json{{"error", "服务器忙"}}, 500);
  auto confirm = openConfirm(child);
  auto model = confirm->confirmViewModel;
  screen->driver->tap(model->tvContent());
  screen->driver->type("好的");
  // Read back from the field, so the later comparison holds whether typing adds to the default
  // text or replaces it.
  const std::string text = model->tvContent()->text();
  ASSERT_TRUE(tapView(model->btnSend()));
  settle();
  EXPECT_EQ(top<KLTUserConfirmController>(), confirm);
  EXPECT_EQ(model->tvContent()->text(), text);
  EXPECT_EQ(message->messageConfirmInfoByStudentId(std::string("s1")), 0);
  // The error's toast took the indicator's place and goes after its time.
  screen->advance(3);
  EXPECT_TRUE(screen->indicators().empty());
  EXPECT_EQ(requestsTo(path("confirm_clazz_messages")).size(), 1u);
  // The send was counted before its request, failed or not.
  EXPECT_EQ(events(), std::vector<std::string>{"Pfeedback-sent"});
}

TEST_F(UserConfirmTest, LeavingBeforeTheConfirmationIsAnsweredTakesTheIndicatorDownWhenTheAnswerComes) {
  hold("confirm_clazz_messages", serverMessage("m1"), "KLTMessageService");
  auto confirm = openConfirm(child);
  ASSERT_TRUE(tapView(confirm->confirmViewModel->btnSend()));
  // The test lets go of its own pointer to the screen before leaving, so that it is not the test
  // that keeps the screen alive when the held reply comes.
  EXPECT_TRUE(indicatorGoesWithTheHeldReply([&] {
    confirm.reset();
    leaveForHome();
  }));
  settle();
}

TEST_F(UserConfirmTest, AChildWithoutAnIdStopsTheIndicatorAndSaysSo) {
  // The dictionary has a name but no oid, which is what leaves this child without an id.
  auto noId = KLTStudentEntity::entityWithDictionary(Json{{"name", "小红"}});
  auto confirm = openConfirm(noId);
  ASSERT_TRUE(tapView(confirm->confirmViewModel->btnSend()));
  screen->advance(0.1);
  EXPECT_TRUE(showsText(foundation::Bundle::main().localizedString("TOAST_CONFIRM_NOCHILD")));
  screen->advance(3);
  EXPECT_TRUE(screen->indicators().empty());
  settle();
  // Checked after settling, so that a request sent late would be seen as well.
  EXPECT_TRUE(requestsTo(path("confirm_clazz_messages")).empty());
  EXPECT_EQ(top<KLTUserConfirmController>(), confirm);
}

}  // namespace userconfirmtest
