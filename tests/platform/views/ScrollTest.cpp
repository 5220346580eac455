#include <gtest/gtest.h>

#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"

namespace scrolltest {

using namespace views;
using namespace std::chrono_literals;

// Records the delegate calls; optionally moves the target offset or hands out a zooming view.
struct Recorder : ScrollViewDelegate {
  std::vector<std::string> log;
  std::optional<Point> retarget;
  Point velocity;
  std::shared_ptr<View> zoomView;
  int scrolls = 0, zooms = 0;

  void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
  void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
  void scrollViewWillEndDragging(ScrollView&, Point v, Point& target) override {
    log.push_back("willEndDragging");
    velocity = v;
    if (retarget) target = *retarget;
  }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    log.push_back(decelerate ? "didEndDragging:decelerate" : "didEndDragging");
  }
  void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { log.push_back("didEndScrollingAnimation"); }
  std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
  void scrollViewDidZoom(ScrollView&) override { ++zooms; }
  void scrollViewDidEndZooming(ScrollView&, View*, double) override { log.push_back("didEndZooming"); }
};

class Scrolling : public ::testing::Test {
 protected:
  void SetUp() override {
    window = Window::make(Size{320, 480}, 1, Window::Surface::Offscreen);
    scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
    scroll->setContentSize({320, 2000});
    scroll->setDelegate(delegate);
    window->addSubview(scroll);
    driver = std::make_unique<TestDriver>(window);
  }
  // Lets every motion end.
  void settle() { driver->advance(10); }

  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<Window> window;
  std::unique_ptr<TestDriver> driver;
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();

};

TEST_F(Scrolling, FlickDeceleratesWithinTheContentAndReportsInOrder) {
  driver->pan({{160, 400}, {160, 200}}, 0.1);  // 2000 points per second upwards
  EXPECT_TRUE(scroll->isDecelerating());
  EXPECT_GT(delegate->velocity.y, 1.5);  // points per ms, content moving down the page
  const double released = scroll->contentOffset().y;
  settle();
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_GT(scroll->contentOffset().y, released + 100);
  EXPECT_LE(scroll->contentOffset().y, scroll->maximumContentOffset().y);
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                                       "didEndDragging:decelerate", "didEndDecelerating"}));
  EXPECT_GT(delegate->scrolls, 5);

  // A long flick stops at the far edge, not past it.
  for (int i = 0; i < 3; ++i) driver->pan({{160, 450}, {160, 50}}, 0.05);
  settle();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 2000 - 480);
}

TEST_F(Scrolling, DelegateMovesTheTargetAndTheScrollEndsThere) {
  for (Point target : {Point{0, 300}, Point{0, 40}, Point{0, 5000}}) {
    scroll->setContentOffset({0, 0});
    delegate->retarget = target;
    driver->pan({{160, 400}, {160, 250}}, 0.1);
    settle();
    // Kept within the scrollable range.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, std::min(target.y, 1520.0)) << target;
  }
  // A target equal to where the finger lifted means no deceleration.
  scroll->setContentOffset({0, 0});
  delegate->log.clear();
  delegate->retarget.reset();
  struct Stay : Recorder {
    void scrollViewWillEndDragging(ScrollView& s, Point, Point& target) override { target = s.contentOffset(); }
  };
  auto stay = std::make_shared<Stay>();
  scroll->setDelegate(stay);
  driver->pan({{160, 400}, {160, 300}}, 0.1);
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_EQ(stay->log.back(), "didEndDragging");
}

TEST_F(Scrolling, DragPastTheTopBouncesBack) {
  driver->window().sendTouch(TouchPhase::Began, {160, 100});
  for (int y = 110; y <= 300; y += 10) {
    driver->advance(0.016);
    driver->window().sendTouch(TouchPhase::Moved, {160, double(y)});
  }
  // Past the edge the content follows at half speed.
  EXPECT_LT(scroll->contentOffset().y, -50);
  EXPECT_GT(scroll->contentOffset().y, -200);
  driver->window().sendTouch(TouchPhase::Ended, {160, 300});
  settle();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);

  // Without bounces the drag stops at the edge.
  scroll->setBounces(false);
  driver->pan({{160, 100}, {160, 300}}, 0.5);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  settle();
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
}

TEST_F(Scrolling, PagingSnapsOnePageInTheFlickDirection) {
  scroll->setContentSize({320 * 4, 480});
  scroll->setPagingEnabled(true);
  struct Case {
    double startPage;
    Point from, to;
    double seconds;
    double endPage;
  } cases[] = {
      {0, {250, 200}, {150, 200}, 1.0, 0},   // slow short drag: back to the nearest page
      {0, {250, 200}, {150, 200}, 0.08, 1},  // quick flick: next page
      {0, {300, 200}, {20, 200}, 1.5, 1},    // slow drag past the middle: nearest page
      {1, {50, 200}, {200, 200}, 0.08, 0},   // flick back
      {1, {310, 200}, {10, 200}, 0.1, 2},    // flick of nearly a page still moves one page
      {3, {200, 200}, {100, 200}, 0.08, 3},  // last page stays
  };
  for (const auto& c : cases) {
    scroll->setContentOffset({c.startPage * 320, 0});
    driver->pan({c.from, c.to}, c.seconds);
    settle();
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, c.endPage * 320) << "from page " << c.startPage << " " << c.from
                                                                 << "→" << c.to;
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
  }
}

TEST_F(Scrolling, DirectionalLockKeepsTheMainAxis) {
  scroll->setContentSize({1000, 2000});
  scroll->setDirectionalLockEnabled(true);
  driver->pan({{200, 400}, {180, 250}}, 0.5);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 0);
  EXPECT_GT(scroll->contentOffset().y, 100);

  scroll->setDirectionalLockEnabled(false);
  scroll->setContentOffset({100, 0});
  driver->pan({{200, 400}, {150, 250}}, 0.5);
  settle();
  EXPECT_GT(scroll->contentOffset().x, 100);
}

TEST_F(Scrolling, WheelScrollsWithinRangeAndPassesOnAtTheEdge) {
  auto outer = scroll;
  auto inner = std::make_shared<ScrollView>(Rect(0, 0, 320, 200));
  inner->setContentSize({320, 300});
  outer->addSubview(inner);
  EXPECT_TRUE(driver->scrollWheel({100, 100}, {0, 40}));
  EXPECT_DOUBLE_EQ(inner->contentOffset().y, 40);
  EXPECT_TRUE(driver->scrollWheel({100, 100}, {0, 400}));
  EXPECT_DOUBLE_EQ(inner->contentOffset().y, 100);  // clamped
  // The inner one is at its end: the outer one scrolls.
  EXPECT_TRUE(driver->scrollWheel({100, 100}, {0, 40}));
  EXPECT_DOUBLE_EQ(outer->contentOffset().y, 40);
  // Nothing scrolls sideways.
  EXPECT_FALSE(driver->scrollWheel({100, 100}, {40, 0}));
}

TEST_F(Scrolling, AnimatedOffsetEndsAtTheClampedTargetAndReports) {
  scroll->setContentInset({20, 0, 30, 0});
  EXPECT_EQ(scroll->minimumContentOffset(), (Point{0, -20}));
  EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 2000 + 30 - 480}));
  scroll->setContentOffset({0, 9999}, true);
  EXPECT_TRUE(scroll->isAnimatingScroll());
  dispatch::VirtualTime::advance(1s);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 1550);
  EXPECT_EQ(delegate->log, std::vector<std::string>{"didEndScrollingAnimation"});

  // Not animated: set as given.
  scroll->setContentOffset({0, -20});
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, -20);
  scroll->scrollRectToVisible({0, 600, 10, 100}, false);
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 700 - 480);
  scroll->scrollRectToVisible({0, 300, 10, 10}, false);  // already visible
  EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 220);
}

TEST_F(Scrolling, ZoomScalesTheDelegatesViewWithinLimits) {
  auto image = std::make_shared<View>(Rect(0, 0, 200, 100));
  scroll->addSubview(image);
  scroll->setFrame({0, 0, 100, 100});
  scroll->setContentSize({200, 100});
  delegate->zoomView = image;
  scroll->setMinimumZoomScale(0.5);
  scroll->setMaximumZoomScale(4);

  scroll->setZoomScale(2);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
  EXPECT_EQ(scroll->contentSize(), (Size{400, 200}));
  EXPECT_TRUE(nearlyEqual(image->frame(), Rect(0, 0, 400, 200)));
  EXPECT_EQ(delegate->zooms, 1);
  // The middle of what was shown ({50, 50}) stays in the middle.
  EXPECT_EQ(scroll->contentOffset(), (Point{50, 50}));

  scroll->setZoomScale(10);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 4);
  scroll->setZoomScale(0.1);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.5);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

  scroll->zoomToRect({50, 25, 50, 50}, true);
  dispatch::VirtualTime::advance(1s);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
  EXPECT_EQ(scroll->contentOffset(), (Point{100, 50}));  // the rectangle fills the bounds
  EXPECT_EQ(delegate->log.back(), "didEndZooming");

  // The wheel with the zoom key zooms (turning it towards the person zooms out).
  window->sendWheel({50, 50}, {0, -200}, true);
  EXPECT_NEAR(scroll->zoomScale(), 2 * std::pow(1.002, 200), 1e-9);
  window->sendWheel({50, 50}, {0, 5000}, true);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.5);

  // Without a zooming view nothing happens.
  delegate->zoomView.reset();
  scroll->setZoomScale(3);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 0.5);
}

TEST_F(Scrolling, IndicatorsShowWhileMovingAndHideAfter) {
  // Made in the constructor, they still know their superview.
  EXPECT_EQ(scroll->verticalScrollIndicator().superview(), scroll);
  EXPECT_TRUE(scroll->verticalScrollIndicator().isHidden());
  driver->window().sendTouch(TouchPhase::Began, {160, 400});
  driver->advance(0.016);
  driver->window().sendTouch(TouchPhase::Moved, {160, 300});
  EXPECT_FALSE(scroll->verticalScrollIndicator().isHidden());
  EXPECT_TRUE(scroll->horizontalScrollIndicator().isHidden());  // nothing to scroll sideways
  // The bar stays within the visible part and on top of the content.
  const Rect bar = scroll->verticalScrollIndicator().frame();
  EXPECT_TRUE(scroll->bounds().contains(bar)) << bar << " in " << scroll->bounds();
  driver->window().sendTouch(TouchPhase::Ended, {160, 300});
  settle();
  EXPECT_TRUE(scroll->verticalScrollIndicator().isHidden());
}

}  // namespace scrolltest
