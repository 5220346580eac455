/*
 * Tests buttons, switches, activity indicators, page controls and date pickers, both through their
 * setters and through touches sent to an offscreen window. The shared fixture holds a button whose
 * every event is recorded, and tests of other controls add their own view to the same window and
 * count ValueChanged. Several tests rest on one rule: a change made by code is silent, while one
 * made by a touch or a step is reported. Time is virtual, so animations and pauses between taps
 * pass only when a test advances the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/Button.h"
#include "platform/views/Control.h"
#include "platform/views/DatePicker.h"
#include "platform/views/PageControl.h"
#include "platform/views/Switch.h"
#include "platform/views/TestDriver.h"

namespace controlstest {

using namespace views;
using namespace std::chrono_literals;

// The clock is declared first, so it exists before the window and button and outlasts them. The
// recording target is added in SetUp, ahead of any target a test adds.
class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make({320, 480}, 1, Window::Surface::Offscreen);
    window->makeKeyAndVisible();
    button = std::make_shared<Button>(Rect{100, 100, 100, 40});
    button->setTitle("OK");
    window->addSubview(button);
    button->addTarget([this](Control&, ControlEvent e) { events.push_back(e); }, ControlEvent::AllEvents);
  }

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
  // The button covers x 100 to 200 and y 100 to 140. Dragging to x = 250 ends 50 points past the
  // edge, inside the margin; dragging to y = 400 ends 260 points past it, so that single move
  // yields both the exit and the outside drag.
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
    button->setEnabled(c.enabled);
    window->sendTouch(TouchPhase::Began, c.path.front());
    // An enabled button highlights on touch-down, before any move; a disabled one must not.
    EXPECT_EQ(button->isHighlighted(), c.enabled);
    // Starts at 1 because the first point was the touch-down. A path of one point sends no move at
    // all, and the last point serves as the release as well.
    for (std::size_t i = 1; i < c.path.size(); ++i) window->sendTouch(TouchPhase::Moved, c.path[i]);
    window->sendTouch(TouchPhase::Ended, c.path.back());
    EXPECT_EQ(events, c.expected);
    EXPECT_FALSE(button->isHighlighted());
    dispatch::VirtualTime::advance(1s);  // no double-tap counting between cases
  }
}

TEST_F(ControlTest, ActionsCanBeRemovedAndEventsReachRxSignals) {
  int values = 0, taps = 0;
  // One subscription covers two event kinds, so of the three events sent below it sees two, while
  // the tap target sees one.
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
  // Removing by mask also takes away the fixture's recorder. That is why events stays at 3
  // although a fourth event is sent, and why no control events remain even with the Rx
  // subscription still in scope.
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
  // A state without its own title uses Normal's. For a combined state the nearest part wins:
  // Selected with Highlighted has no entry of its own and takes "Selected", not "OK".
  EXPECT_EQ(button->titleForState(ControlState::Highlighted), "OK");
  EXPECT_EQ(button->titleForState(ControlState::Selected | ControlState::Highlighted), "Selected");
  EXPECT_EQ(button->titleForState(ControlState::Disabled), "OK");
  EXPECT_EQ(button->titleColorForState(ControlState::Disabled), Color::red());

  button->setSelected(true);
  // The label is read straight after the setter with no layout pass in between, so a state change
  // has to update it at once.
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
  // Image and title lie side by side: the widths add up, with the title's rounded up to a whole
  // point, while the height is the larger of the two.
  EXPECT_NEAR(button->bounds().width(), 20 + std::ceil(title.width), 0.01);
  EXPECT_NEAR(button->bounds().height(), std::max(20.0, std::ceil(title.height)), 0.01);

  button->setContentEdgeInsets({5, 10, 5, 10});
  button->sizeToFit();
  // The extra 20 is the left and right content inset, 10 each.
  EXPECT_NEAR(button->bounds().width(), 20 + std::ceil(title.width) + 20, 0.01);

  // Centred by default: the image sits left of the title, the pair centred in the insets.
  button->setFrame({0, 0, 200, 50});
  button->layoutIfNeeded();
  const Rect img = button->imageView()->frame(), ttl = button->titleLabel()->frame();
  EXPECT_NEAR(img.maxX(), ttl.minX(), 0.01);
  // With equal insets the middle of the 200-point button is 100. The tolerance of 0.51 lets the
  // pair sit half a point off centre.
  EXPECT_NEAR((img.minX() + ttl.maxX()) / 2, 100, 0.51);
  EXPECT_NEAR(img.midY(), 25, 0.01);

  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  button->setTitleEdgeInsets({0, 8, 0, 0});
  button->layoutIfNeeded();
  EXPECT_NEAR(button->imageView()->frame().minX(), 10, 0.01);
  // 10 of content inset, 20 of image, then 8 of title inset. The title inset moves only the title;
  // the image stays at 10.
  EXPECT_NEAR(button->titleLabel()->frame().minX(), 10 + 20 + 8, 0.01);

  // Filling both ways, an image without a title takes the whole content rectangle.
  Button tile({0, 0, 90, 60});
  tile.setImage(icon);
  tile.setContentHorizontalAlignment(ContentHorizontalAlignment::Fill);
  tile.setContentVerticalAlignment(ContentVerticalAlignment::Fill);
  tile.layoutIfNeeded();
  EXPECT_EQ(tile.imageView()->frame(), (Rect{0, 0, 90, 60}));

  // A background image sets the minimum size and a system button is at least 30 high.
  Button system(Button::Type::System);
  system.setBackgroundImage(Image::solid(Color::gray(), {80, 10}));
  system.sizeToFit();
  // The width of 80 comes from the background, whose height of 10 is raised to the system button's
  // 30.
  EXPECT_EQ(system.bounds().size, (Size{80, 30}));
}

TEST_F(ControlTest, AButtonMakesItsPartsWhenFirstNeededInTheirUsualPlaces) {
  // Only a background: no parts, and the title font the button type gives.
  Button plain;
  plain.setBackgroundImage(Image::solid(Color::gray(), {80, 10}));
  EXPECT_TRUE(plain.subviews().empty());
  EXPECT_EQ(plain.titleFont().pointSize(), 17);
  EXPECT_EQ(Button(Button::Type::System).titleFont().pointSize(), 15);

  // A view of the caller's own came first; the parts still go below it, the title above the image.
  auto badge = std::make_shared<View>(Rect{0, 0, 8, 8});
  plain.addSubview(badge);
  plain.setTitle("Go");
  plain.setImage(Image::solid(Color::green(), {10, 10}));
  // The badge was added first but ends up last, so code that relies on subview indexes must expect
  // them to shift when a button creates its parts.
  ASSERT_EQ(plain.subviews().size(), 3u);
  EXPECT_EQ(plain.subviews()[0], plain.imageView());
  EXPECT_EQ(plain.subviews()[1], plain.titleLabel());
  EXPECT_EQ(plain.subviews()[2], badge);
  EXPECT_FALSE(plain.titleLabel()->isHidden());
  EXPECT_FALSE(plain.imageView()->isHidden());

  // Emptied, the parts stay and hide.
  plain.setTitle(std::nullopt);
  plain.setImage(std::nullopt);
  EXPECT_EQ(plain.subviews().size(), 3u);
  EXPECT_TRUE(plain.titleLabel()->isHidden());
  EXPECT_TRUE(plain.imageView()->isHidden());

  // Asked for before it is needed, a part comes with the button's defaults.
  Button system(Button::Type::System);
  // Merely asking for the label creates it, hidden because there is no title yet. Setting a title
  // later fills that same label, hence the single subview at the end.
  EXPECT_EQ(system.titleLabel()->font().pointSize(), 15);
  EXPECT_TRUE(system.titleLabel()->isHidden());
  system.setTitle("Later");
  EXPECT_EQ(system.titleLabel()->text(), "Later");
  EXPECT_EQ(system.subviews().size(), 1u);
}

// ---- switch, activity indicator, page control, date picker ---------------------------------------------------------

TEST_F(ControlTest, SwitchTogglesOnTapAndReportsOnlyUserChanges) {
  auto sw = std::make_shared<Switch>(Rect{20, 20, 100, 100});
  window->addSubview(sw);
  // The requested 100 by 100 is ignored: a switch keeps its fixed size.
  EXPECT_EQ(sw->bounds().size, (Size{51, 31}));
  int changes = 0;
  sw->addTarget([&] { ++changes; }, ControlEvent::ValueChanged);
  // Turning it on from code sends no event. It also sets up the tap below, which therefore turns
  // the switch off.
  sw->setOn(true);
  EXPECT_EQ(changes, 0);
  TestDriver driver(window);
  driver.tap(sw);
  EXPECT_FALSE(sw->isOn());
  EXPECT_EQ(changes, 1);
  // A drag to the right edge turns it on; the thumb ends on that side once the animation ran.
  const Point left = sw->convertPoint({10, 15}, nullptr), right = sw->convertPoint({48, 15}, nullptr);
  driver.pan({left, right});
  driver.advance(0.3);
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(changes, 2);
  EXPECT_GT(sw->thumbView()->frame().midX(), 51 / 2.0);
}

TEST_F(ControlTest, ActivityIndicatorSpinsOnTheDispatchClockAndHidesWhenStopped) {
  auto a = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
  window->addSubview(a);
  EXPECT_EQ(a->bounds().size, (Size{37, 37}));
  EXPECT_TRUE(a->isHidden());
  a->startAnimating();
  EXPECT_FALSE(a->isHidden());
  // Integer division makes a step 83 ms, five steps 415, and the extra 10 gives 425: just past the
  // fifth step and well short of the sixth, near 500.
  dispatch::VirtualTime::advance(std::chrono::milliseconds(1000 / 12 * 5 + 10));
  EXPECT_EQ(a->step(), 5);
  a->stopAnimating();
  EXPECT_TRUE(a->isHidden());
  // A full second after stopping the step is unchanged, so stopping also ends the ticking and does
  // not just hide the view.
  dispatch::VirtualTime::advance(1s);
  EXPECT_EQ(a->step(), 5);
  a->setStyle(ActivityIndicatorStyle::Gray);
  EXPECT_EQ(a->bounds().size, (Size{20, 20}));
  EXPECT_EQ(a->color(), Color::gray());
}

TEST_F(ControlTest, PageControlStepsTowardTheTappedSide) {
  auto pc = std::make_shared<PageControl>(Rect{0, 300, 320, 37});
  pc->setNumberOfPages(3);
  window->addSubview(pc);
  // Three dots of 7 and two gaps of 9 make a width of 39.
  EXPECT_EQ(PageControl::sizeForNumberOfPages(3), (Size{3 * 7 + 2 * 9, 37}));
  int changes = 0;
  pc->addTarget([&] { ++changes; }, ControlEvent::ValueChanged);
  TestDriver driver(window);
  // x = 300 is right of the middle at 160, so each tap moves one page forward: 0 to 1, 1 to 2, and
  // then nothing. Only the two real moves are counted.
  driver.tap(Point{300, 318});
  driver.advance(0.5);
  driver.tap(Point{300, 318});
  driver.advance(0.5);
  driver.tap(Point{300, 318});  // already on the last page
  EXPECT_EQ(pc->currentPage(), 2);
  EXPECT_EQ(changes, 2);
  driver.advance(0.5);
  driver.tap(Point{10, 318});
  EXPECT_EQ(pc->currentPage(), 1);
  // A page beyond the end is clamped to the last one, index 2.
  pc->setCurrentPage(9);
  EXPECT_EQ(pc->currentPage(), 2);
  pc->setHidesForSinglePage(true);
  // Lowering the page count also pulls the current page back into range, from 2 to 0.
  pc->setNumberOfPages(1);
  EXPECT_TRUE(pc->isHidden());
  EXPECT_EQ(pc->currentPage(), 0);
}

TEST_F(ControlTest, DatePickerStepsColumnsWithinLimits) {
  // The time zone is process-wide. Fixing it keeps the dates independent of the machine, and the
  // reset at the end of the test keeps it from reaching other tests.
  foundation::Clock::setTimeZone("UTC");
  auto dp = std::make_shared<DatePicker>();
  dp->setMode(DatePickerMode::Date);
  foundation::Clock::Fields f;
  f.year = 2026, f.month = 1, f.day = 31, f.hour = 10;
  dp->setDate(foundation::Clock::msFromLocalFields(f));
  int changes = 0;
  dp->addTarget([&] { ++changes; }, ControlEvent::ValueChanged);
  dp->step(DatePicker::Column::Month, 1);  // 31 January → the last day of February
  EXPECT_EQ(dp->accessibilityText(), "2026-02-28");
  // Month 2 minus 3 is −1, which wraps to 11 while the year stays 2026. The day stays 28; the
  // original 31 is not remembered.
  dp->step(DatePicker::Column::Month, -3);  // wraps within the year
  EXPECT_EQ(dp->accessibilityText(), "2026-11-28");
  dp->setMaximumDate(dp->date());
  dp->step(DatePicker::Column::Day, 1);  // past the maximum: clamped, so no change
  EXPECT_EQ(dp->accessibilityText(), "2026-11-28");
  // Just the two month steps count. Setting the date or the maximum reports nothing, nor does a
  // step that clamps back to the same date.
  EXPECT_EQ(changes, 2);
  // The added milliseconds are one day, which puts the minimum above the current maximum.
  dp->setMinimumDate(dp->date() + 86'400'000);  // moves the date (and the maximum) up to it
  EXPECT_EQ(dp->accessibilityText(), "2026-11-29");
  // The second argument is an offset from the selected row, so 1 gives the year after 2026.
  EXPECT_EQ(dp->columnText(DatePicker::Column::Year, 1), "2027");

  // A tap on the row below the middle of the hour column steps it once.
  dp->setMinimumDate(std::nullopt);
  dp->setMaximumDate(std::nullopt);
  dp->setMode(DatePickerMode::Time);
  dp->setFrame({0, 200, 320, 216});
  window->addSubview(dp);
  TestDriver driver(window);
  // The picker starts at y = 200 and its middle lies 108 lower; one row height more hits the next
  // row. x = 80 falls in the hour column, so 10:00 becomes 11:00.
  driver.tap(Point{80, 200 + 108 + DatePicker::kRowHeight});
  EXPECT_EQ(dp->accessibilityText(), "11:00");
  EXPECT_EQ(changes, 3);
  foundation::Clock::setTimeZone(std::nullopt);
}

TEST_F(ControlTest, AnAncestorsSingleTapDoesNotTakeAControlsTap) {
  auto root = std::make_shared<View>();
  window->setRootView(root);
  // Moves the button under root, so that root's recognizer sits on an ancestor of the control and
  // the two compete for the same touch.
  root->addSubview(button);
  int backgroundTaps = 0;
  root->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& r) {
    // Counts only the finished tap, so other state changes of the recognizer do not add to the
    // total.
    if (r.state() == GestureState::Ended) ++backgroundTaps;
  }));
  TestDriver driver(window);
  driver.tap(button);
  EXPECT_EQ(backgroundTaps, 0);
  EXPECT_EQ(events.back(), ControlEvent::PrimaryActionTriggered);
  driver.advance(1);
  // This point lies outside the button, which proves that the recognizer works and that the zero
  // above came from the button taking the tap.
  driver.tap(Point{10, 400});
  EXPECT_EQ(backgroundTaps, 1);
  // A disabled control lets the tap through to the background.
  button->setEnabled(false);
  driver.advance(1);
  driver.tap(button);
  EXPECT_EQ(backgroundTaps, 2);
}

}  // namespace controlstest
