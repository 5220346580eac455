#include <gtest/gtest.h>

#include "platform/device/DeviceInfo.h"
#include "platform/views/Layer.h"
#include "tests/ui/UiFixture.h"
#include "ui/KPPopView.h"
#include "ui/ViewPop.h"

namespace kppopviewtest {

using namespace views;

struct Recorder : KPPopViewDelegate {
  int shown = 0, hidden = 0;
  void didShowPopView(KPPopView&) override { ++shown; }
  void didHidePopView(KPPopView&) override { ++hidden; }
};

double shownScale(const View& v) { return v.layer().presentation().transform.scaleX(); }

std::shared_ptr<View> panel(Rect frame = Rect(0, 0, 200, 100)) {
  auto v = std::make_shared<View>(frame);
  v->setBackgroundColor(Color::white());
  return v;
}

// A pop-up of the style with the content, shown in the screen's window.
std::shared_ptr<KPPopView> showPop(const std::shared_ptr<View>& content, unsigned style, UiScreen& screen) {
  auto pop = KPPopView::popViewWithCustomerView(content);
  pop->setStyle(style);
  pop->showInView(screen.window);
  return pop;
}

TEST(KPPopView, BlowsUpOverADarkeningBackgroundAndShrinksAway) {
  UiScreen screen({320, 568});
  auto content = panel();
  auto pop = KPPopView::popViewWithCustomerView(content);
  auto recorder = std::make_shared<Recorder>();
  pop->setDelegate(recorder);
  pop->setStyle(KPPopViewStyleBlowup);
  pop->showInView(screen.window);
  EXPECT_TRUE(pop->isShow());
  EXPECT_EQ(recorder->shown, 1);
  EXPECT_EQ(pop->frame(), Rect(0, 0, 320, 568));
  EXPECT_EQ(content->frame(), Rect(60, 234, 200, 100));
  EXPECT_EQ(content->layer().cornerRadius(), 5);
  EXPECT_TRUE(content->clipsToBounds());
  EXPECT_NEAR(shownScale(*content), 0.1, 1e-6);
  screen.advance(0.075);
  EXPECT_GT(shownScale(*content), 0.1);
  EXPECT_LT(shownScale(*content), 1);
  screen.advance(0.1);
  EXPECT_NEAR(shownScale(*content), 1, 1e-6);
  screen.advance(0.2);
  EXPECT_NEAR(pop->layer().presentation().backgroundColor.alpha(), 0.7, 1e-6);

  pop->hide();
  screen.advance(0.1);
  EXPECT_TRUE(pop->isShow());
  EXPECT_LT(shownScale(*content), 1);
  screen.advance(0.15);
  EXPECT_FALSE(pop->isShow());
  EXPECT_FALSE(pop->superview());
  EXPECT_FALSE(pop->contentView());
  EXPECT_EQ(recorder->hidden, 1);
  pop->hide();  // already gone: no second report
  screen.advance(1);
  EXPECT_EQ(recorder->hidden, 1);
}

TEST(KPPopView, BouncesThroughItsKeyframes) {
  UiScreen screen;
  auto content = panel();
  showPop(content, KPPopViewStyleBounce, screen);
  ASSERT_TRUE(content->layer().animationForKey(kBounceAnimationKey));
  screen.advance(1.0 / 3 * 0.5);
  EXPECT_NEAR(shownScale(*content), 1.2, 1e-3);
  screen.advance(1.0 / 3 * 0.5);
  EXPECT_NEAR(shownScale(*content), 0.9, 1e-3);
}

// A view that places itself blows up (with a move) when shown and, closed by a tap outside its subviews, shrinks
// away: the run block when the hide starts, the completion once after the view left.
TEST(ViewPop, ShowsAndHidesWithBlocksInOrder) {
  device::DeviceInfo::overrideSystemVersion("10.3");
  UiScreen screen;
  auto sheet = panel(Rect(0, 367, 375, 300));
  auto button = panel(Rect(20, 20, 100, 40));
  sheet->addSubview(button);
  screen.root->addSubview(sheet);
  std::vector<std::string> events;
  Pop::setCanTouchCancel(*sheet, true);
  Pop::setAnimationPosition(*sheet, {187.5, 817}, {187.5, 517});
  Pop::setHiddenRunBlock(*sheet, [&] { events.push_back(sheet->superview() ? "run, still shown" : "run, gone"); });
  Pop::setAnimationCompletion(*sheet, [&] { events.push_back(sheet->superview() ? "done, still shown" : "done"); });
  Pop::show(*sheet);
  ASSERT_TRUE(Pop::cancelTapGesture(*sheet));
  EXPECT_EQ(sheet->layer().presentation().position, (Point{187.5, 817}));
  screen.advance(0.2);
  EXPECT_EQ(sheet->layer().presentation().position, (Point{187.5, 517}));

  screen.driver->tap(Point{70, 407});  // on a subview: stays
  screen.advance(0.5);
  EXPECT_TRUE(sheet->superview());
  screen.driver->tap(Point{300, 600});  // on the sheet itself, outside its subviews
  EXPECT_EQ(events, (std::vector<std::string>{"run, still shown"}));
  screen.advance(0.25);
  EXPECT_EQ(events, (std::vector<std::string>{"run, still shown", "done"}));
  device::DeviceInfo::overrideSystemVersion(std::nullopt);
}

// Systems below 8.0 (compared as numbers: "10.3" is not below) remove the view at once.
TEST(ViewPop, HiddenCompletionRunsOnceOnEitherSideOfTheVersion) {
  for (const char* version : {"7.1", "10.3"}) {
    device::DeviceInfo::overrideSystemVersion(version);
    UiScreen screen;
    auto sheet = panel();
    screen.root->addSubview(sheet);
    Pop::show(*sheet);
    EXPECT_EQ(static_cast<bool>(sheet->layer().animationForKey(kBlowupAnimationKey)), std::string(version) == "10.3");
    int done = 0;
    bool goneFirst = false;
    Pop::hiddenCompletion(*sheet, [&] {
      ++done;
      goneFirst = !sheet->superview();
    });
    screen.advance(1);
    EXPECT_EQ(done, 1) << version;
    EXPECT_TRUE(goneFirst) << version;
  }
  device::DeviceInfo::overrideSystemVersion(std::nullopt);
}

TEST(ScaleAnimation, OnePulseLayerAfterTheDelayInItsColour) {
  UiScreen screen;
  auto button = panel(Rect(10, 10, 40, 40));
  screen.root->addSubview(button);
  ScaleAnimation::startCircleAnimation(*button, Color::red());
  screen.advance(0.5);
  ScaleAnimation::startCircleAnimation(*button, Color::red());
  EXPECT_FALSE(ScaleAnimation::oldAniLayer(*button));
  screen.advance(0.6);
  auto pulse = ScaleAnimation::oldAniLayer(*button);
  ASSERT_TRUE(pulse);
  EXPECT_EQ(pulse->backgroundColor(), Color::red());
  EXPECT_EQ(pulse->cornerRadius(), 20);
  screen.advance(0.9);
  EXPECT_EQ(button->layer().sublayers().size(), 1u);
  EXPECT_NEAR(pulse->presentation().transform.scaleX(), 0.5, 1e-3);  // half size after 1 s, back after 2 s
  screen.advance(1);
  EXPECT_NEAR(pulse->presentation().transform.scaleX(), 1, 1e-3);

  ScaleAnimation::stopCircleAnimation(*button);
  EXPECT_TRUE(button->layer().sublayers().empty());
  // A stop cancels a start still waiting for its delay; a later start pulses again, in the default colour.
  ScaleAnimation::startCircleAnimation(*button);
  ScaleAnimation::stopCircleAnimation(*button);
  screen.advance(1.1);
  EXPECT_FALSE(ScaleAnimation::oldAniLayer(*button));
  ScaleAnimation::startCircleAnimation(*button);
  screen.advance(1.1);
  ASSERT_TRUE(ScaleAnimation::oldAniLayer(*button));
  EXPECT_EQ(ScaleAnimation::oldAniLayer(*button)->backgroundColor(), Color::black().withAlpha(0.2));
}

// A view shrunk away by one pop-up shows at its full size in the next one.
TEST(KPPopView, AContentViewShownAgainBlowsUpToFullSize) {
  UiScreen screen;
  auto content = panel();
  auto first = showPop(content, KPPopViewStyleBlowup, screen);
  screen.advance(0.5);
  first->hide();
  screen.advance(0.5);
  auto second = showPop(content, KPPopViewStyleBlowup, screen);
  screen.advance(0.5);
  EXPECT_NEAR(shownScale(*content), 1, 1e-6);
  EXPECT_EQ(content->superview(), second);
}

}  // namespace kppopviewtest
