/*
 * Checks how a button turns touches into control events, how its title and colour follow its
 * state, and how it sizes and places its image and title. The fixture puts one button in an
 * offscreen window and logs its events in order. Tests then send touches through the window or
 * fire events on the button directly, and compare the log or the resulting views. Time is virtual,
 * so a test moves the clock forward itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Button.h"
#include "platform/views/Control.h"
#include "platform/views/TestDriver.h"

using namespace views;
using namespace std::chrono_literals;

namespace {

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make({320, 480}, 1, Window::Surface::Offscreen);
    window->makeKeyAndVisible();
    button = std::make_shared<Button>(Rect{100, 100, 100, 40});
    button->setTitle("OK");
    window->addSubview(button);
    // This target hears every event, so the log shows exact order and also events that should not
    // have come. It is removed like any other target when a test removes them all.
    button->addTarget([this](Control&, ControlEvent e) { events.push_back(e); }, ControlEvent::AllEvents);
  }

  // Declared first, so virtual time is in force before the window and button are made and ends
  // only after they are released.
  dispatch::ScopedVirtualTime time;
  std::shared_ptr<Window> window;
  std::shared_ptr<Button> button;
  std::vector<ControlEvent> events;
};

TEST_F(ControlTest, UpInsideUpOutsideAndDisabled) {
  struct Case {
    const char* name;
    std::vector<Point> path;  // window points: down, then moves; up at the last
    bool enabled;
    std::vector<ControlEvent> expected;
  };
  // The button covers x 100 to 200 and y 100 to 140. A drag to x 250 is 50 points past its right
  // edge and so within the margin, while y 400 is 260 points below its bottom edge and so outside.
  const std::vector<Case> cases = {
      {"tap", {{150, 120}}, true,
       {ControlEvent::TouchDown, ControlEvent::TouchUpInside, ControlEvent::PrimaryActionTriggered}},
      // Within the 70-point margin a drag still counts as inside.
      {"drag within margin", {{150, 120}, {250, 120}}, true,
       {ControlEvent::TouchDown, ControlEvent::TouchDragInside, ControlEvent::TouchUpInside,
        ControlEvent::PrimaryActionTriggered}},
      {"drag out", {{150, 120}, {150, 400}}, true,
       {ControlEvent::TouchDown, ControlEvent::TouchDragExit, ControlEvent::TouchDragOutside,
        ControlEvent::TouchUpOutside}},
      {"disabled", {{150, 120}}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // The cases share one button, so each sets the enabled state again and does not inherit it
    // from the case before.
    button->setEnabled(c.enabled);
    window->sendTouch(TouchPhase::Began, c.path.front());
    EXPECT_EQ(button->isHighlighted(), c.enabled);
    // Starts at 1 because the first point was the touch down. A path with one point has no moves,
    // and the finger lifts where it landed.
    for (std::size_t i = 1; i < c.path.size(); ++i) window->sendTouch(TouchPhase::Moved, c.path[i]);
    window->sendTouch(TouchPhase::Ended, c.path.back());
    EXPECT_EQ(events, c.expected);
    EXPECT_FALSE(button->isHighlighted());
    dispatch::VirtualTime::advance(1s);  // no double-tap counting between cases
  }
}

TEST_F(ControlTest, ActionsCanBeRemovedAndEventsReachRxSignals) {
  int values = 0, taps = 0;
  // One signal can cover several events: of the three sent below it hears the value change and the
  // touch up, which makes two.
  auto sub = button->events().signal(ControlEvent::ValueChanged | ControlEvent::TouchUpInside).subscribe([&](Control* c) {
    EXPECT_EQ(c, button.get());
    ++values;
  });
  const auto id = button->addTarget([&] { ++taps; }, ControlEvent::TouchUpInside);
  button->sendActions(ControlEvent::ValueChanged);
  button->sendActions(ControlEvent::TouchUpInside);
  button->sendActions(ControlEvent::TouchDown);
  EXPECT_EQ(values, 2);
  EXPECT_EQ(taps, 1);
  button->removeTarget(id);
  // This also removes the logging target from the fixture, so the log stays at three entries
  // although a fourth event is sent.
  button->removeTargets(ControlEvent::AllEvents);
  button->sendActions(ControlEvent::TouchUpInside);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(events.size(), 3u);
  EXPECT_FALSE(any(button->allControlEvents()));
}

TEST_F(ControlTest, ButtonTitlesFallBackPerStateAndFollowTheState) {
  button->setTitle("Selected", ControlState::Selected);
  button->setTitleColor(Color::red(), ControlState::Normal);
  button->setTitleColor(Color::blue(), ControlState::Highlighted);
  EXPECT_EQ(button->titleForState(ControlState::Highlighted), "OK");
  // No title was set for this pair of states, so the one for Selected is used before the normal
  // title.
  EXPECT_EQ(button->titleForState(ControlState::Selected | ControlState::Highlighted), "Selected");
  EXPECT_EQ(button->titleForState(ControlState::Disabled), "OK");
  EXPECT_EQ(button->titleColorForState(ControlState::Disabled), Color::red());

  button->setSelected(true);
  // The label is read with no layout pass in between, so changing the state has to update it at
  // once.
  EXPECT_EQ(button->titleLabel()->text(), "Selected");
  EXPECT_EQ(button->accessibilityText(), "Selected");
  button->setSelected(false);
  button->setHighlighted(true);
  EXPECT_EQ(button->titleLabel()->textColor(), Color::blue());
  button->setHighlighted(false);
  EXPECT_EQ(button->titleLabel()->textColor(), Color::red());
  // An attributed title wins over the plain one.
  button->setAttributedTitle(AttributedString("Styled"));
  EXPECT_EQ(button->accessibilityText(), "Styled");
  TestDriver driver(window);
  EXPECT_TRUE(driver.viewWithText("Styled"));
}

TEST_F(ControlTest, ButtonSizeToFitAndLayoutWithInsetsAndAlignment) {
  const Image icon = Image::solid(Color::green(), {20, 20});
  button->setTitleFont(Font(17));
  button->setImage(icon);
  const Size title = measureText("OK", Font(17));
  button->sizeToFit();
  // The width is the 20 points of the icon plus the title rounded up to a whole point, and the
  // height is that of the taller of the two.
  EXPECT_NEAR(button->bounds().width(), 20 + std::ceil(title.width), 0.01);
  EXPECT_NEAR(button->bounds().height(), std::max(20.0, std::ceil(title.height)), 0.01);

  button->setContentEdgeInsets({5, 10, 5, 10});
  button->sizeToFit();
  // The left and right insets of 10 each add the last 20 points.
  EXPECT_NEAR(button->bounds().width(), 20 + std::ceil(title.width) + 20, 0.01);

  // Centred by default: the image sits left of the title, the pair centred in the insets.
  button->setFrame({0, 0, 200, 50});
  button->layoutIfNeeded();
  const Rect img = button->imageView()->frame(), ttl = button->titleLabel()->frame();
  EXPECT_NEAR(img.maxX(), ttl.minX(), 0.01);
  // The middle of the image and title together must be the middle of the 200 point button; the
  // tolerance allows half a point of rounding.
  EXPECT_NEAR((img.minX() + ttl.maxX()) / 2, 100, 0.51);
  EXPECT_NEAR(img.midY(), 25, 0.01);

  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  button->setTitleEdgeInsets({0, 8, 0, 0});
  // Changing the alignment or the insets must itself ask for layout, since this call does nothing
  // when no layout is waiting.
  button->layoutIfNeeded();
  EXPECT_NEAR(button->imageView()->frame().minX(), 10, 0.01);
  // The left content inset of 10, the icon's 20 and the title's own inset of 8 put the title at
  // 38. The title inset does not move the image.
  EXPECT_NEAR(button->titleLabel()->frame().minX(), 10 + 20 + 8, 0.01);

  // A background image sets the minimum size and a system button is at least 30 high.
  Button system(Button::Type::System);
  system.setBackgroundImage(Image::solid(Color::gray(), {80, 10}));
  system.sizeToFit();
  // The width of 80 comes from the background image, but its height of 10 is raised to the minimum
  // of 30.
  EXPECT_EQ(system.bounds().size, (Size{80, 30}));
}

}  // namespace
