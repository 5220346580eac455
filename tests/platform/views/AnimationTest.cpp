/*
 * Runs view and layer animations on a virtual clock and checks the values shown at chosen moments,
 * when completions and delegates run, and what is left afterwards. Each test creates a
 * ScopedVirtualTime, starts animations through View::animate, View::transition or
 * Layer::addAnimation, then moves the clock with VirtualTime::advance, so the results do not
 * depend on real time. Model values such as alpha and frame are read apart from
 * layer().presentation(), because the two differ while an animation runs. Two tests also render
 * into an offscreen window and read pixel colours.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Layer.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"

namespace animationtest {

using namespace views;
using namespace std::chrono_literals;

// Counts starts and keeps the stops in order, so a test can check both how often an animation
// stopped and with which flag. One recorder may serve several animations; their stops then share
// the one list.
struct Recorder : AnimationDelegate {
  std::vector<std::pair<std::string, bool>> stops;
  int starts = 0;
  void animationDidStart(const Animation&) override { ++starts; }
  void animationDidStop(const Animation& a, bool finished) override {
    // A group animates no single key path, so the cast gives null for it and the stop is recorded
    // as "group". The pointer form of dynamic_cast matters here: a reference cast would throw
    // instead.
    auto* p = dynamic_cast<const PropertyAnimation*>(&a);
    stops.emplace_back(p ? p->keyPath : "group", finished);
  }
};

TEST(ViewAnimation, ChangesShowOverTimeAndCompleteOnce) {
  dispatch::ScopedVirtualTime vt;
  auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
  int calls = 0;
  bool finishedFlag = false;
  View::animate(
      1.0,
      [&] {
        // Three properties change in one block, yet the completion is expected once for the block,
        // not once per property.
        v->setFrame(Rect(100, 0, 100, 100));
        v->setAlpha(0.0);
        v->setBackgroundColor(Color::red());
      },
      [&](bool finished) {
        ++calls;
        finishedFlag = finished;
      },
      {.curve = AnimationCurve::Linear});
  // The model has the new values at once; the presentation starts from the old ones.
  EXPECT_EQ(v->frame(), Rect(100, 0, 100, 100));
  EXPECT_EQ(v->alpha(), 0.0);
  // The position is the centre of the frame: 50 for the old frame and 150 for the new one. Halfway
  // through the linear second it is therefore 100.
  EXPECT_EQ(v->layer().presentation().position.x, 50);
  dispatch::VirtualTime::advance(500ms);
  EXPECT_NEAR(v->layer().presentation().position.x, 100, 1e-6);
  EXPECT_NEAR(v->layer().presentation().opacity, 0.5, 1e-6);
  EXPECT_EQ(calls, 0);
  // This brings the clock to 1.1 s, past the end at 1.0 s. The completion has run and the
  // presentation now agrees with the model.
  dispatch::VirtualTime::advance(600ms);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(finishedFlag);
  EXPECT_FALSE(v->layer().hasAnimations());
  EXPECT_EQ(v->layer().presentation().position.x, 150);
  // A long further wait shows that the completion does not run a second time.
  dispatch::VirtualTime::advance(5s);
  EXPECT_EQ(calls, 1);
}

TEST(ViewAnimation, InterruptedAnimationCompletesUnfinishedAndNoChangeCompletesAtOnce) {
  dispatch::ScopedVirtualTime vt;
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<bool> first, second, none;
  // Alpha goes from 1.0 to 0.2 here. The next animation of alpha interrupts it after 100 ms, so
  // this completion gets false.
  View::animate(1.0, [&] { v->setAlpha(0.2); }, [&](bool f) { first.push_back(f); });
  dispatch::VirtualTime::advance(100ms);
  View::animate(1.0, [&] { v->setAlpha(0.8); }, [&](bool f) { second.push_back(f); });
  // Alpha is already 0.8 in the model, so this block changes nothing and leaves the second
  // animation running. Its completion reports true without waiting the full second.
  View::animate(1.0, [&] { v->setAlpha(0.8); /* unchanged */ }, [&](bool f) { none.push_back(f); });
  // Runs the work already queued without moving the clock, so the completions checked below cannot
  // come from an animation reaching its end.
  dispatch::drain();
  EXPECT_EQ(first, std::vector<bool>{false});  // replaced under the same key
  EXPECT_EQ(none, std::vector<bool>{true});
  // The new animation starts from where the old one was shown.
  EXPECT_NEAR(v->layer().presentation().opacity, 1.0 - 0.8 * applyTiming(TimingFunction::EaseInEaseOut, 0.1), 1e-3);
  // The second animation began at 0.1 s and ends at 1.1 s, which is exactly where this step brings
  // the clock.
  dispatch::VirtualTime::advance(1s);
  EXPECT_EQ(second, std::vector<bool>{true});
  EXPECT_EQ(first.size(), 1u);
}

TEST(ViewAnimation, DelayHoldsTheOldValue) {
  dispatch::ScopedVirtualTime vt;
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  bool done = false;
  View::animate(0.5, [&] { v->setAlpha(0); }, [&](bool) { done = true; },
                {.delay = 1.0, .curve = AnimationCurve::Linear});
  // At 0.9 s the delay of 1.0 s is not over. The model alpha is already 0, but the presentation
  // must still show 1.0.
  dispatch::VirtualTime::advance(900ms);
  EXPECT_EQ(v->layer().presentation().opacity, 1.0);
  // Now at 1.25 s: 0.25 s into an animation of 0.5 s, so half of the fade is done. It ends at 1.5
  // s, delay included, which the last step to 1.55 s passes.
  dispatch::VirtualTime::advance(350ms);
  EXPECT_NEAR(v->layer().presentation().opacity, 0.5, 1e-6);
  EXPECT_FALSE(done);
  dispatch::VirtualTime::advance(300ms);
  EXPECT_TRUE(done);
}

TEST(LayerAnimation, BasicKeyframeAndGroupValues) {
  dispatch::ScopedVirtualTime vt;
  auto layer = std::make_shared<Layer>();
  layer->setFrame(Rect(0, 0, 100, 100));
  auto rec = std::make_shared<Recorder>();

  // One full turn a second, so a quarter turn is shown at 0.25 s and again at 1.25 s.
  auto spin = BasicAnimation::make("transform.rotation.z", 0.0, 2 * std::numbers::pi, 1.0);
  spin->repeatCount = kRepeatForever;
  layer->addAnimation(spin, "spin");
  // Three values over 2 s make two segments of 1 s each: opacity falls from 1 to 0 and then rises
  // back. At 0.25 s it is 0.75, and at 1.25 s it is a quarter of the way up, 0.25.
  auto pulse = KeyframeAnimation::make("opacity", {1.0, 0.0, 1.0}, 2.0);
  pulse->delegate = rec;
  layer->addAnimation(pulse, "pulse");

  dispatch::VirtualTime::advance(250ms);
  auto s = layer->presentation();
  EXPECT_NEAR(s.transform.rotationAngle(), std::numbers::pi / 2, 1e-6);
  EXPECT_NEAR(s.opacity, 0.75, 1e-6);
  dispatch::VirtualTime::advance(1s);  // 1.25 s: the second keyframe segment
  s = layer->presentation();
  EXPECT_NEAR(s.opacity, 0.25, 1e-6);
  EXPECT_NEAR(s.transform.rotationAngle(), std::numbers::pi / 2, 1e-6);  // repeats
  // At 2.25 s the pulse has ended and the endless spin has not. The recorder was set on the pulse
  // alone, so the spin adds nothing to its counts.
  dispatch::VirtualTime::advance(1s);
  EXPECT_EQ(rec->stops, (std::vector<std::pair<std::string, bool>>{{"opacity", true}}));
  EXPECT_EQ(rec->starts, 1);
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"spin"});  // removed when done
  dispatch::VirtualTime::advance(100s);
  EXPECT_NE(layer->animationForKey("spin"), nullptr);  // for ever
  layer->removeAnimation("spin");
  EXPECT_FALSE(layer->hasAnimations());
  EXPECT_EQ(Layer::runningAnimationCount(), 0);
}

TEST(LayerAnimation, AutoreverseFillModeAndDelegateFlags) {
  dispatch::ScopedVirtualTime vt;
  auto layer = std::make_shared<Layer>();
  layer->setFrame(Rect(0, 0, 10, 10));
  auto rec = std::make_shared<Recorder>();

  // Shrink and keep: the group holds its end value after it finished.
  auto shrink = KeyframeAnimation::make("transform", {AffineTransform::scale(1), AffineTransform::scale(0.1)});
  // Neither member is given a duration of its own; the 0.2 s of the group sets the pace for both.
  // At 100 ms the scale is halfway from 1 to 0.1, which is 0.55, and the position is at 50.
  auto move = BasicAnimation::make("position", Point{0, 0}, Point{100, 0});
  auto group = AnimationGroup::make({shrink, move}, 0.2);
  // Both settings are needed for the end value to stay: the animation has to remain on the layer,
  // and the forwards fill keeps its last value showing after the end.
  group->removedOnCompletion = false;
  group->fillMode = FillMode::Forwards;
  group->delegate = rec;
  layer->addAnimation(group, "shrinkAnimationKey");
  dispatch::VirtualTime::advance(100ms);
  EXPECT_NEAR(layer->presentation().transform.scaleX(), 0.55, 1e-6);
  EXPECT_NEAR(layer->presentation().position.x, 50, 1e-6);
  dispatch::VirtualTime::advance(200ms);
  EXPECT_EQ(rec->stops, (std::vector<std::pair<std::string, bool>>{{"group", true}}));
  EXPECT_NEAR(layer->presentation().transform.scaleX(), 0.1, 1e-6);  // held
  EXPECT_NE(layer->animationForKey("shrinkAnimationKey"), nullptr);
  // With the group gone nothing overrides the model any longer, so the scale returns to 1, which
  // the animation never changed.
  layer->removeAllAnimations();
  EXPECT_EQ(rec->stops.size(), 1u);  // an animation that already stopped does not stop again
  EXPECT_NEAR(layer->presentation().transform.scaleX(), 1, 1e-6);

  // Autoreverse with two repeats: 0 → 1 → 0 twice, then removed.
  auto scale = BasicAnimation::make("transform.scale", 0.5, 1.0, 1.0);
  // One iteration is 1 s forwards and 1 s back, so two take 4 s. At 1.5 s the scale is halfway
  // back from 1.0 to 0.5, which is 0.75. At 3.5 s it is at the same point of the second iteration,
  // still half a second short of the end.
  scale->autoreverses = true;
  scale->repeatCount = 2;
  scale->delegate = rec;
  layer->addAnimation(scale, "scale");
  dispatch::VirtualTime::advance(1500ms);
  EXPECT_NEAR(layer->presentation().transform.scaleX(), 0.75, 1e-6);
  dispatch::VirtualTime::advance(2s);
  EXPECT_NEAR(layer->presentation().transform.scaleX(), 0.75, 1e-6);  // second iteration
  // Removed before the end: stops unfinished.
  layer->removeAnimation("scale");
  EXPECT_EQ(rec->stops.back(), (std::pair<std::string, bool>{"transform.scale", false}));
  dispatch::VirtualTime::advance(10s);
  // Two stops in total, one from the group and one from the scale: the passing of the time when
  // the removed animation would have ended adds no third.
  EXPECT_EQ(rec->stops.size(), 2u);
}

TEST(LayerAnimation, WindowRepaintsWhileAnimating) {
  dispatch::ScopedVirtualTime vt;
  auto window = Window::make(Size{50, 50}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::white());
  auto v = std::make_shared<View>(Rect(0, 0, 50, 50));
  v->setBackgroundColor(Color::black());
  window->addSubview(v);
  window->display();
  // Black fades out over white, so the red channel in the middle climbs from 0 to 1. It is about
  // 0.5 at half time, and 1 once the view is fully transparent.
  View::animate(1.0, [&] { v->setAlpha(0); }, {}, {.curve = AnimationCurve::Linear});
  dispatch::VirtualTime::advance(500ms);
  EXPECT_NEAR(window->snapshot().colorAt({25, 25}).r(), 0.5, 0.02);
  dispatch::VirtualTime::advance(600ms);
  EXPECT_NEAR(window->snapshot().colorAt({25, 25}).r(), 1.0, 0.001);
}

// What a window shows first starts its animations: one made before the window's first frame (a launch screen
// fading in while the app starts) begins with that frame, however long the frame took to come.
TEST(LayerAnimation, AnimationsMadeBeforeTheFirstFrameBeginWithIt) {
  dispatch::ScopedVirtualTime vt;
  auto window = Window::make(Size{50, 50}, 1, Window::Surface::Offscreen);
  window->setBackgroundColor(Color::white());
  auto v = std::make_shared<View>(Rect(0, 0, 50, 50));
  v->setBackgroundColor(Color::black());
  v->setAlpha(0);
  window->addSubview(v);
  int completions = 0;
  // An unfinished completion adds 100 instead of 1, so the final check for 1 rules out both a
  // second call and a call with false.
  View::animate(1.0, [&] { v->setAlpha(1); }, [&](bool finished) { completions += finished ? 1 : 100; },
                {.curve = AnimationCurve::Linear});
  dispatch::VirtualTime::advance(400ms);  // the window is not shown yet: no frame
  EXPECT_EQ(window->framesPainted(), 0);
  window->makeKeyAndVisible();
  // Moves no time but lets the frame that is due be painted, so the fade starts at this instant,
  // 400 ms after it was made.
  dispatch::VirtualTime::advance(0ms);
  ASSERT_EQ(window->framesPainted(), 1);
  EXPECT_NEAR(window->snapshot().colorAt({25, 25}).r(), 1.0, 0.001) << "the first frame shows the fade at its start";
  dispatch::VirtualTime::advance(500ms);
  EXPECT_NEAR(window->snapshot().colorAt({25, 25}).r(), 0.5, 0.02);
  // The clock is at 1.3 s, but only 0.9 s have passed since the first frame. Had the fade started
  // when it was made, it would be over by now.
  dispatch::VirtualTime::advance(400ms);
  EXPECT_EQ(completions, 0) << "the fade lasts its whole second from the first frame";
  dispatch::VirtualTime::advance(200ms);
  EXPECT_EQ(completions, 1);
  EXPECT_NEAR(window->snapshot().colorAt({25, 25}).r(), 0.0, 0.001);
}

TEST(ViewAnimation, CompletionStillRunsWhenTheViewGoesAway) {
  dispatch::ScopedVirtualTime vt;
  std::vector<bool> done;
  {
    // The last owner of the view ends with this block, long before the second is up. The changes
    // block may capture v by reference because it runs inside the call to animate.
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    View::animate(1.0, [&] { v->setAlpha(0); }, [&](bool f) { done.push_back(f); });
  }
  dispatch::VirtualTime::advance(2s);
  // The completion is still owed to the caller, but reports false, since the animation never
  // reached its end.
  EXPECT_EQ(done, std::vector<bool>{false});
  EXPECT_EQ(Layer::runningAnimationCount(), 0);
}

TEST(ViewAnimation, AViewHeldByItsOwnCompletionGoesAwayWithTheClock) {
  std::weak_ptr<View> weak;
  {
    dispatch::ScopedVirtualTime vt;
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    weak = v;
    // The completion owns a copy of v, so the view stays alive through its own pending animation
    // after the local pointer is gone. The clock is declared before v and so is destroyed after
    // it; its end must drop the completion and break this hold.
    View::animate(1.0, [&] { v->setAlpha(0); }, [v](bool) { v->removeFromSuperview(); });
    EXPECT_EQ(Layer::runningAnimationCount(), 1);
  }  // the clock ends before the animation does: its end is never reached
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(Layer::runningAnimationCount(), 0);
}

TEST(LayerAnimation, HugeRepeatCountsRunLikeEndlessOnes) {
  dispatch::ScopedVirtualTime vt;
  auto layer = std::make_shared<Layer>();
  auto spin = BasicAnimation::make("transform.rotation.z", 0.0, 1.0, 1.0);
  // Far beyond the range of a 64-bit integer, so the count cannot be turned into one. At 2.5 s the
  // spin is halfway through its third round, at 0.5.
  spin->repeatCount = 1e30;
  layer->addAnimation(spin, "spin");
  dispatch::VirtualTime::advance(2500ms);
  EXPECT_NEAR(layer->presentation().transform.rotationAngle(), 0.5, 1e-6);
  layer->removeAllAnimations();
}

TEST(ViewAnimation, CrossDissolveTransitionReplacesOrHides) {
  dispatch::ScopedVirtualTime vt;
  auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto a = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto b = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto top = std::make_shared<View>(Rect(0, 0, 10, 10));
  parent->addSubview(a);
  parent->addSubview(top);
  int done = 0;
  View::transition(a, b, 0.3, [&](bool finished) { done += finished; });
  // The new view goes in directly above the one it replaces and stays below top, so the dissolve
  // does not cover unrelated siblings.
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{a, b, top}));
  dispatch::VirtualTime::advance(150ms);
  EXPECT_NEAR(b->layer().presentation().opacity, 0.5, 1e-6);
  EXPECT_NEAR(a->layer().presentation().opacity, 0.5, 1e-6);
  dispatch::VirtualTime::advance(200ms);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, top}));
  // The transition faded a out, so its alpha has to be put back after the removal, or the view
  // would be invisible when added again.
  EXPECT_EQ(a->alpha(), 1.0);  // ready to be shown again
  // Hiding instead of removing keeps both.
  a->setHidden(true);
  parent->insertSubview(a, 0);
  // The last argument asks for the outgoing view to be hidden rather than removed. The incoming
  // view starts hidden and has to be revealed, so the parent ends with a, b and top.
  View::transition(b, a, 0.3, [&](bool) { ++done; }, true);
  dispatch::VirtualTime::advance(400ms);
  EXPECT_EQ(done, 2);
  EXPECT_TRUE(b->isHidden());
  EXPECT_FALSE(a->isHidden());
  EXPECT_EQ(parent->subviews().size(), 3u);
}

}  // namespace animationtest
