/*
 * Drives gesture recognisers with synthetic touches and compares the order of their reports with
 * expected lists. Touches enter an offscreen window, which hands them to the view under the finger
 * and to the recognisers on that view and its ancestors. Handlers append to the fixture's log
 * while the view keeps a log of its own, so a test can tell who won a touch and when the view lost
 * it. Holds and double-tap waits run on a virtual clock that the tests advance by hand.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Gesture.h"
#include "platform/views/Window.h"

namespace gesturetest {

using namespace views;
using namespace std::chrono_literals;

// Notes one word per callback, however many touches the callback carries. A "cancelled" entry
// means a recogniser took the touch over, and "ended" means the view kept it to the end.
class TouchLog : public View {
 public:
  using View::View;
  std::vector<std::string> log;
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override { log.push_back("began"); }
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override { log.push_back("moved"); }
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override { log.push_back("ended"); }
  void touchesCancelled(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override {
    log.push_back("cancelled");
  }
};

// Refuses until a test sets allow, and counts the questions so that a test can check a recogniser
// asks once per attempt.
struct Veto : GestureRecognizerDelegate {
  bool allow = false;
  int asked = 0;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
    ++asked;
    return allow;
  }
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a state is added. The "?" is reached for a value outside the listed ones.
const char* name(GestureState s) {
  switch (s) {
    case GestureState::Possible: return "possible";
    case GestureState::Began: return "began";
    case GestureState::Changed: return "changed";
    case GestureState::Ended: return "ended";
    case GestureState::Cancelled: return "cancelled";
    case GestureState::Failed: return "failed";
  }
  return "?";
}

class Gestures : public ::testing::Test {
 protected:
  // Puts one view over the whole window with a tap, a long press and a pan competing on it. Window
  // and view share the same origin and size, so a point sent to the window has the same
  // coordinates in the view.
  void SetUp() override {
    window = Window::make(Size{320, 480}, 2, Window::Surface::Offscreen);
    target = std::make_shared<TouchLog>(Rect(0, 0, 320, 480));
    window->addSubview(target);
    tap = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) { log.push_back(std::string("tap:") + name(g.state())); });
    press = std::make_shared<LongPressGestureRecognizer>(
        [this](GestureRecognizer& g) { log.push_back(std::string("press:") + name(g.state())); });
    // Stores a translation with every pan report, the final one included, so translations[i]
    // belongs to the i-th "pan:" entry of the log.
    pan = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) {
      log.push_back(std::string("pan:") + name(g.state()));
      translations.push_back(static_cast<PanGestureRecognizer&>(g).translationInView(target.get()));
    });
    target->addGestureRecognizer(tap);
    target->addGestureRecognizer(press);
    target->addGestureRecognizer(pan);
  }
  void touch(TouchPhase phase, Point p) { window->sendTouch(phase, p); }

  // Declared before the window and the recognisers, so it is destroyed after them and the virtual
  // clock is in force for their whole life.
  dispatch::ScopedVirtualTime vt;
  std::shared_ptr<Window> window;
  std::shared_ptr<TouchLog> target;
  std::shared_ptr<TapGestureRecognizer> tap;
  std::shared_ptr<LongPressGestureRecognizer> press;
  std::shared_ptr<PanGestureRecognizer> pan;
  std::vector<std::string> log;
  std::vector<Point> translations;
};

TEST_F(Gestures, QuickTouchIsATap) {
  touch(TouchPhase::Began, {100, 100});
  dispatch::VirtualTime::advance(100ms);
  touch(TouchPhase::Ended, {101, 100});
  EXPECT_EQ(log, std::vector<std::string>{"tap:ended"});
  // The view saw the touch begin, then lost it to the recogniser.
  EXPECT_EQ(target->log, (std::vector<std::string>{"began", "cancelled"}));
  // A long press still counting from the first touch would fire within this second; the log must
  // stay at one entry.
  dispatch::VirtualTime::advance(1s);
  EXPECT_EQ(log.size(), 1u);
  // Recognisers are ready for the next sequence.
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Ended, {100, 100});
  EXPECT_EQ(log.size(), 2u);
}

// Brackets the hold time: nothing is reported at 400 ms, and the press has begun by 600 ms without
// any further touch event, so it is the clock that starts it.
TEST_F(Gestures, HeldTouchIsALongPressThatBeginsOnce) {
  touch(TouchPhase::Began, {100, 100});
  dispatch::VirtualTime::advance(400ms);
  EXPECT_TRUE(log.empty());
  dispatch::VirtualTime::advance(200ms);
  EXPECT_EQ(log, std::vector<std::string>{"press:began"});
  // Once the press has begun, a move of 4 points is a change of the press and does not start a
  // pan.
  touch(TouchPhase::Moved, {104, 100});
  touch(TouchPhase::Ended, {104, 100});
  EXPECT_EQ(log, (std::vector<std::string>{"press:began", "press:changed", "press:ended"}));
}

TEST_F(Gestures, MovingTouchIsAPanWithTranslationAndVelocity) {
  touch(TouchPhase::Began, {100, 100});
  dispatch::VirtualTime::advance(16ms);
  touch(TouchPhase::Moved, {105, 100});  // under the threshold: nothing yet
  EXPECT_TRUE(log.empty());
  dispatch::VirtualTime::advance(16ms);
  touch(TouchPhase::Moved, {120, 100});
  dispatch::VirtualTime::advance(16ms);
  const Point v = pan->velocityInView(target.get());
  touch(TouchPhase::Moved, {140, 110});
  EXPECT_GT(pan->velocityInView(target.get()).x, 0);
  (void)v;
  dispatch::VirtualTime::advance(600ms);  // holding still does not turn the pan into a long press
  touch(TouchPhase::Ended, {140, 110});
  EXPECT_EQ(log, (std::vector<std::string>{"pan:began", "pan:changed", "pan:ended"}));
  // Translation counts from where the finger went down, not from where the pan was recognised: 120
  // - 100 = 20, then 140 - 100 = 40 across and 110 - 100 = 10 down.
  EXPECT_EQ(translations[0], (Point{20, 0}));
  EXPECT_EQ(translations[1], (Point{40, 10}));
  // The view still gets the 5-point move made before recognition. The pan then cancels its touch,
  // so neither the later move nor the lift reaches it.
  EXPECT_EQ(target->log, (std::vector<std::string>{"began", "moved", "cancelled"}));
}

// A refused recogniser counts as failed: its handler stays silent and the touch is not taken from
// the view. The refusal lasts for one sequence, since the same recogniser succeeds once the
// delegate allows it.
TEST_F(Gestures, DelegateVetoFailsTheRecogniser) {
  auto veto = std::make_shared<Veto>();
  tap->setDelegate(veto);
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Ended, {100, 100});
  EXPECT_EQ(veto->asked, 1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(target->log, (std::vector<std::string>{"began", "ended"}));  // the view keeps its touches
  veto->allow = true;
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Ended, {100, 100});
  EXPECT_EQ(log, std::vector<std::string>{"tap:ended"});
}

TEST_F(Gestures, SingleTapWaitsForDoubleTapToFail) {
  auto dbl = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) { log.push_back("double"); });
  dbl->numberOfTapsRequired = 2;
  target->addGestureRecognizer(dbl);
  // The single tap now holds its result back until the double tap has failed, and drops it if the
  // double tap succeeds.
  tap->requireToFail(dbl);
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Ended, {100, 100});
  EXPECT_TRUE(log.empty());  // waiting for a second tap
  dispatch::VirtualTime::advance(100ms);
  // The second touch comes 100 ms later and 2 points away, which still counts as the same double
  // tap.
  touch(TouchPhase::Began, {102, 100});
  touch(TouchPhase::Ended, {102, 100});
  EXPECT_EQ(log, std::vector<std::string>{"double"});
  // Lets a late single tap show itself: had it only been delayed rather than dropped, it would
  // appear in the log now.
  dispatch::VirtualTime::advance(1s);
  EXPECT_EQ(log, std::vector<std::string>{"double"});
  // One tap alone: the single tap fires once the double tap gave up.
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Ended, {100, 100});
  // With no second touch, the double tap gives up within these 400 ms, and that failure releases
  // the single tap.
  dispatch::VirtualTime::advance(400ms);
  EXPECT_EQ(log, (std::vector<std::string>{"double", "tap:ended"}));
}

TEST_F(Gestures, RecognisersOfAncestorsTakePartAndTheirViewCanBeAsked) {
  auto child = std::make_shared<View>(Rect(10, 10, 50, 50));
  target->addSubview(child);
  int childTaps = 0;
  auto childTap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++childTaps; });
  child->addGestureRecognizer(childTap);
  ASSERT_EQ(child->gestureRecognizers().size(), 1u);
  EXPECT_STREQ(child->gestureRecognizers()[0]->kind(), "Tap");
  EXPECT_EQ(childTap->view(), child.get());
  touch(TouchPhase::Began, {20, 20});
  touch(TouchPhase::Ended, {20, 20});
  EXPECT_EQ(childTaps, 1);  // the innermost recogniser wins
  EXPECT_TRUE(log.empty());
  // The finger at (20, 20) still lands on the child afterwards, but with no recogniser there the
  // tap on its parent is free to win.
  child->removeGestureRecognizer(childTap.get());
  EXPECT_EQ(childTap->view(), nullptr);
  touch(TouchPhase::Began, {20, 20});
  touch(TouchPhase::Ended, {20, 20});
  EXPECT_EQ(log, std::vector<std::string>{"tap:ended"});
}

TEST_F(Gestures, SwipeAndEdgePan) {
  // Clears the fixture's own recognisers so that the log shows just the swipe and the edge pan.
  target->removeGestureRecognizer(pan.get());
  target->removeGestureRecognizer(tap.get());
  target->removeGestureRecognizer(press.get());
  auto swipe = std::make_shared<SwipeGestureRecognizer>([this](GestureRecognizer&) { log.push_back("swipe"); });
  swipe->direction = SwipeLeft;
  auto edge = std::make_shared<ScreenEdgePanGestureRecognizer>(
      [this](GestureRecognizer& g) { log.push_back(std::string("edge:") + name(g.state())); });
  target->addGestureRecognizer(swipe);
  target->addGestureRecognizer(edge);

  // From the middle to the left, quickly: a swipe.
  touch(TouchPhase::Began, {200, 200});
  dispatch::VirtualTime::advance(50ms);
  // The finger goes 60 points left and 5 down within 50 ms: fast, and nearly straight along the
  // wanted direction.
  touch(TouchPhase::Moved, {140, 205});
  touch(TouchPhase::Ended, {140, 205});
  EXPECT_EQ(log, std::vector<std::string>{"swipe"});
  log.clear();
  // From the left edge to the right: an edge pan (the left swipe fails).
  touch(TouchPhase::Began, {5, 200});
  dispatch::VirtualTime::advance(16ms);
  touch(TouchPhase::Moved, {40, 202});
  touch(TouchPhase::Moved, {120, 204});
  touch(TouchPhase::Ended, {120, 204});
  EXPECT_EQ(log, (std::vector<std::string>{"edge:began", "edge:changed", "edge:ended"}));
  log.clear();
  // Away from the edge, a rightward move is neither.
  touch(TouchPhase::Began, {100, 200});
  touch(TouchPhase::Moved, {200, 200});
  touch(TouchPhase::Ended, {200, 200});
  EXPECT_TRUE(log.empty());
  // Too slow for a swipe.
  touch(TouchPhase::Began, {200, 200});
  dispatch::VirtualTime::advance(700ms);
  // This covers 100 points, more than the swipe that succeeded above, so the 700 ms are what rules
  // it out.
  touch(TouchPhase::Moved, {100, 200});
  touch(TouchPhase::Ended, {100, 200});
  EXPECT_TRUE(log.empty());
}

TEST_F(Gestures, TwoFingerTapNeedsTwoFingers) {
  auto two = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) { log.push_back("two"); });
  two->numberOfTouchesRequired = 2;
  target->removeGestureRecognizer(tap.get());
  target->addGestureRecognizer(two);
  // Both fingers go down in one event, told apart by the ids 1 and 2.
  window->sendTouches(TouchPhase::Began, {{1, {100, 100}}, {2, {140, 100}}});
  window->sendTouches(TouchPhase::Ended, {{1, {100, 100}}, {2, {140, 100}}});
  EXPECT_EQ(log, std::vector<std::string>{"two"});
  // One finger must not satisfy a recogniser that asks for two, so the log keeps its single entry.
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Ended, {100, 100});
  EXPECT_EQ(log, std::vector<std::string>{"two"});
}

TEST_F(Gestures, QuickRepeatedTouchesCountTaps) {
  // Records the tap count a touch already carries when it goes down, which the window works out
  // without help from a recogniser.
  struct Counter : View {
    using View::View;
    std::vector<int> counts;
    void touchesBegan(const std::vector<std::shared_ptr<Touch>>& t, const TouchEvent&) override {
      counts.push_back(t.front()->tapCount);
    }
  };
  auto counter = std::make_shared<Counter>(Rect(0, 0, 320, 480));
  // Added as a sibling above the target, so it takes the touches, and the target's recognisers,
  // not being on an ancestor, stay out of it.
  window->addSubview(counter);
  for (int i = 0; i < 3; ++i) {
    touch(TouchPhase::Began, {100, 100});
    touch(TouchPhase::Ended, {100, 100});
    dispatch::VirtualTime::advance(100ms);
  }
  dispatch::VirtualTime::advance(1s);  // too late for a fourth
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Ended, {100, 100});
  dispatch::VirtualTime::advance(100ms);
  touch(TouchPhase::Began, {200, 300});  // too far
  touch(TouchPhase::Ended, {200, 300});
  // Touches at 0, 100 and 200 ms count 1, 2, 3. The next comes 1100 ms after the third and starts
  // again at 1; the last is only 100 ms later but far away, so it is 1 too.
  EXPECT_EQ(counter->counts, (std::vector<int>{1, 2, 3, 1, 1}));
}

TEST(GestureLifetime, AWaitingRecogniserDoesNotKeepTheWindowAlive) {
  std::weak_ptr<Window> weak;
  {
    // Declared first in the block and therefore destroyed last, after the local handles to the
    // window and the recogniser are gone. The weak pointer is checked once all three have been
    // released.
    dispatch::ScopedVirtualTime vt;
    auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
    weak = window;
    auto dbl = std::make_shared<TapGestureRecognizer>();
    dbl->numberOfTapsRequired = 2;
    window->addGestureRecognizer(dbl);
    window->sendTouch(TouchPhase::Began, {50, 50});  // hits the window itself
    window->sendTouch(TouchPhase::Ended, {50, 50});  // the double tap now waits for a second tap
  }  // the virtual clock goes, and with it the pending wait
  EXPECT_TRUE(weak.expired());
}

// A second down without a lift must neither restart the sequence nor reach the view again, so one
// tap and one "began" are expected.
TEST_F(Gestures, ARepeatedDownForTheSameFingerIsIgnored) {
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Began, {100, 100});
  touch(TouchPhase::Ended, {100, 100});
  EXPECT_EQ(log, std::vector<std::string>{"tap:ended"});
  EXPECT_EQ(target->log, (std::vector<std::string>{"began", "cancelled"}));
  touch(TouchPhase::Ended, {100, 100});  // a lift with no finger down is ignored too
  touch(TouchPhase::Moved, {100, 100});
  EXPECT_EQ(log.size(), 1u);
}

}  // namespace gesturetest
