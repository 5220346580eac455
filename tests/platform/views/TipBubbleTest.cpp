/*
 * Checks where a tip bubble places itself around a target view and how it comes and goes. A
 * fixture builds an offscreen window with a screen view as the container and a panel offset inside
 * it, so positions have to be converted between two coordinate systems. The placement test
 * presents without animation and compares frames at once. The dismissal test drives taps and
 * virtual time, because an animated bubble leaves its superview after a delay.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/TestDriver.h"
#include "platform/views/TipBubble.h"
#include "platform/views/Window.h"

namespace tipbubbletest {

using namespace views;
using namespace std::chrono_literals;

// Members are destroyed in reverse order, so the virtual clock, declared first, outlives the
// window and the views.
class TipBubbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Size{320, 480}, 1, Window::Surface::Offscreen);
    screen = std::make_shared<View>(Rect(0, 0, 320, 480));
    window->setRootView(screen);
    panel = std::make_shared<View>(Rect(0, 100, 320, 300));
    screen->addSubview(panel);
  }
  // The frame is in the panel's coordinates: y 200 here is y 300 on the screen, and y -90 is y 10.
  std::shared_ptr<View> target(Rect frame) {
    auto v = std::make_shared<View>(frame);
    panel->addSubview(v);
    return v;
  }
  dispatch::ScopedVirtualTime clock;
  std::shared_ptr<Window> window;
  std::shared_ptr<View> screen, panel;
};

TEST_F(TipBubbleTest, PointsAtTheTargetFromAboveOrBelowInsideTheContainer) {
  struct Case {
    const char* name;
    Rect target;  // in the panel, which sits at y 100 of the screen
    TipBubble::Direction direction;
  };
  const Case cases[] = {
      {"room above", {140, 200, 40, 30}, TipBubble::Direction::Down},
      {"at the top of the screen", {140, -90, 40, 30}, TipBubble::Direction::Up},
      {"near the right edge", {290, 100, 30, 30}, TipBubble::Direction::Down},
      {"near the left edge", {0, 100, 20, 30}, TipBubble::Direction::Down},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = target(c.target);
    auto tip = std::make_shared<TipBubble>("请输入正确的手机号");
    tip->setSidePadding(8);
    tip->presentPointingAt(t, screen, false);
    ASSERT_EQ(tip->superview(), screen);
    EXPECT_EQ(tip->direction(), c.direction);
    const Rect targetInScreen = t->convertRect(t->bounds(), screen.get());
    // The arrow's tip touches the target's centre line on the near edge.
    const Point tipInScreen = tip->convertPoint(tip->arrowTip(), screen.get());
    EXPECT_NEAR(tipInScreen.y,
                c.direction == TipBubble::Direction::Down ? targetInScreen.minY() : targetInScreen.maxY(), 0.01);
    // The arrow keeps 14 points from the bubble's sides, so near an edge it cannot reach the
    // target's centre. The right-hand target has its centre at 305, but a bubble ending at 310 at
    // most lets the arrow go no further than 296.
    const double clampedTipX = std::clamp(targetInScreen.midX(), tip->frame().minX() + 14, tip->frame().maxX() - 14);
    EXPECT_NEAR(tipInScreen.x, clampedTipX, 0.01);
    // The bubble stays 10 points inside the container's sides.
    EXPECT_GE(tip->frame().minX(), 10);
    EXPECT_LE(tip->frame().maxX(), 310);
    EXPECT_EQ(tip->bubbleRect().height() + TipBubble::kArrowHeight, tip->frame().height());
    tip->dismiss(false);
    EXPECT_EQ(tip->superview(), nullptr);
    t->removeFromSuperview();
  }

  // A long message wraps at the widest bubble the container allows; text alignment and colours are kept.
  auto t = target({100, 200, 40, 30});
  std::string message(60, 'w');
  message += " 班级号是创建班级时生成的数字，可以向老师询问";
  auto tip = std::make_shared<TipBubble>(message);
  tip->setTextAlignment(TextAlignment::Left);
  tip->setTextFont(Font::system(12));
  tip->presentPointingAt(t, screen, false);
  // The limit is the container's 320 less 10 on each side; the lower bound of 280 shows that the
  // bubble uses nearly all of it.
  EXPECT_LE(tip->frame().width(), 300);
  EXPECT_GT(tip->frame().width(), 280);
  EXPECT_GT(tip->bubbleRect().height(), 3 * 12);
  EXPECT_EQ(tip->textAlignment(), TextAlignment::Left);
  tip->dismiss(false);

  // Presenting needs a target inside the container.
  auto stray = std::make_shared<View>(Rect(0, 0, 10, 10));
  auto lost = std::make_shared<TipBubble>("x");
  lost->presentPointingAt(stray, screen, false);
  EXPECT_FALSE(lost->isPresented());
  EXPECT_EQ(lost->superview(), nullptr);
}

TEST_F(TipBubbleTest, DismissedByATapOrByCode) {
  TestDriver driver(window);
  auto t = target({140, 200, 40, 30});
  int byUser = 0;
  auto tip = std::make_shared<TipBubble>("班级号");
  tip->onDismissedByUser = [&](TipBubble&) { ++byUser; };
  tip->presentPointingAt(t, screen);
  driver.advance(0.2);
  EXPECT_EQ(driver.viewWithText("班级号"), tip);
  ASSERT_TRUE(driver.tap(tip));
  EXPECT_EQ(byUser, 1);
  // The state flips as soon as the tap lands; the view's removal is checked after the clock has
  // moved.
  EXPECT_FALSE(tip->isPresented());
  driver.advance(0.2);
  EXPECT_EQ(tip->superview(), nullptr);

  // With dismissOnTap off a tap leaves it up; code dismisses without the user callback.
  tip->setDismissOnTap(false);
  tip->presentPointingAt(t, screen);
  driver.advance(0.2);
  ASSERT_TRUE(driver.tap(tip));
  driver.advance(0.2);
  EXPECT_TRUE(tip->isPresented());
  EXPECT_EQ(tip->superview(), screen);
  tip->dismiss();
  tip->dismiss();  // twice is harmless
  driver.advance(0.2);
  EXPECT_EQ(tip->superview(), nullptr);
  EXPECT_EQ(byUser, 1);

  // Presenting again during the fade-out keeps the bubble.
  tip->presentPointingAt(t, screen, false);
  // No time passes between these two calls, so the second one meets a fade-out that has not
  // finished.
  tip->dismiss(true);
  tip->presentPointingAt(t, screen, true);
  // Longer than the 0.2 seconds that sufficed for a dismissal above, so a removal left over from
  // the cancelled fade-out would show up here.
  driver.advance(0.5);
  EXPECT_EQ(tip->superview(), screen);
  EXPECT_EQ(tip->alpha(), 1);
}

}  // namespace tipbubbletest
