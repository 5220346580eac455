/*
 * Turns finger events into gestures. The arena keeps the touches of a sequence, gathers the
 * recognisers from the view under the first finger up through its superviews, and hands each event
 * to them before the view itself. A recogniser follows its fingers in its touches methods and
 * reports through setState; to leave Possible for Began or Ended inside an arena it needs the
 * arena's consent, which may be given, refused or put off until another recogniser fails. A winner
 * fails its rivals and may cancel the view's touches. Finished recognisers ignore further events
 * until resetState makes them Possible again.
 */
#include "platform/views/Gesture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Control.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"

namespace views {

namespace {

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The mean position in window coordinates: fingers at (0, 0) and (10, 20) give (5, 10). No fingers
// give the origin, which avoids a division by zero.
Point centroid(const std::vector<std::shared_ptr<Touch>>& ts) {
  Point c;
  if (ts.empty()) return c;
  for (const auto& t : ts) c = c + t->windowLocation;
  return c * (1.0 / static_cast<double>(ts.size()));
}

// A window-space vector in a view's coordinates (its rotation and scale, no translation).
Point vectorToView(Point v, const View* view) {
  if (!view) return v;
  // Clearing the translation after inverting is enough, since the scale and rotation part of an
  // inverse does not depend on it.
  AffineTransform t = view->transformToRoot().inverted();
  t.tx = t.ty = 0;
  return t.apply(v);
}

bool isActive(GestureState s) { return s == GestureState::Began || s == GestureState::Changed; }
bool isTerminal(GestureState s) {
  return s == GestureState::Ended || s == GestureState::Cancelled || s == GestureState::Failed;
}

}  // namespace

Point Touch::locationInView(const View* v) const {
  return v ? v->convertPointFrom(windowLocation, nullptr) : windowLocation;
}
Point Touch::previousLocationInView(const View* v) const {
  return v ? v->convertPointFrom(previousWindowLocation, nullptr) : previousWindowLocation;
}

// ---------------------------------------------------------------------------------------------------------------
// GestureRecognizer

GestureRecognizer::GestureRecognizer(Action action) {
  // Empty functions are dropped here and in addTarget because fireActions calls each stored action
  // without testing it.
  if (action) actions_.push_back(std::move(action));
}
GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action) {
  if (action) actions_.push_back(std::move(action));
}

// Touch timestamps and the arena's repeat-tap gap are read from this clock, in seconds.
double GestureRecognizer::clockSeconds() {
  return std::chrono::duration<double>(dispatch::now().time_since_epoch()).count();
}

// Runs fn later on the main queue unless the recogniser has gone or its generation has moved on,
// as it does in resetState. The locked pointer keeps the recogniser alive during fn, so callbacks
// may capture a plain this. The recogniser must be owned by a shared_ptr, or the weak pointer is
// empty and fn does not run.
void GestureRecognizer::after(double seconds, std::function<void()> fn) {
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  const std::uint64_t gen = generation_;
  const auto delay = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds));
  dispatch::mainQueue()->after(delay, [weak, gen, fn = std::move(fn)] {
    auto self = weak.lock();
    if (self && self->generation_ == gen) fn();
  });
}

void GestureRecognizer::setEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  // A running gesture ends as Cancelled, which tells its actions; one that has not begun fails
  // silently. Enabling does not touch the state.
  if (!e) {
    if (isActive(state_))
      setState(GestureState::Cancelled);
    else if (state_ == GestureState::Possible)
      setState(GestureState::Failed);
  }
}

Point GestureRecognizer::locationOf(const std::vector<std::shared_ptr<Touch>>& ts, const View* v) const {
  // Once the last finger has lifted, touches_ is empty, so an action fired then reads the last
  // known centroid.
  const Point w = ts.empty() ? lastWindowLocation_ : centroid(ts);
  return v ? v->convertPointFrom(w, nullptr) : w;
}

Point GestureRecognizer::locationInView(const View* v) const { return locationOf(touches_, v); }

// Updates touches_ and the last centroid before calling the subclass hook, so the hooks see the
// fingers now down: new ones are included in touchesBegan, lifted ones are gone in touchesEnded.
void GestureRecognizer::handleTouches(TouchPhase phase, const std::vector<std::shared_ptr<Touch>>& ts,
                                      const TouchEvent& event) {
  switch (phase) {
    case TouchPhase::Began:
      for (const auto& t : ts) touches_.push_back(t);
      lastWindowLocation_ = centroid(touches_);
      touchesBegan(ts, event);
      break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary:
      lastWindowLocation_ = centroid(touches_);
      touchesMoved(ts, event);
      break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      // Taken before the lifted fingers are removed, or the last lift would record the origin of
      // an empty set.
      lastWindowLocation_ = centroid(touches_);
      for (const auto& t : ts) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
      if (phase == TouchPhase::Ended)
        touchesEnded(ts, event);
      else
        touchesCancelled(ts, event);
      break;
  }
}

void GestureRecognizer::touchesCancelled(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {
  if (isActive(state_))
    setState(GestureState::Cancelled);
  else if (state_ == GestureState::Possible)
    setState(GestureState::Failed);
}

// Writes state_ directly, so no action fires and the arena is not told. Raising the generation
// disarms timers of the old sequence; reset() then clears the subclass's own counters.
void GestureRecognizer::resetState() {
  ++generation_;
  state_ = GestureState::Possible;
  pendingRecognition_ = false;
  touches_.clear();
  reset();
}

void GestureRecognizer::fireActions() {
  // An action may drop the last outside reference to this recogniser or add a target, so the
  // object is held and the list copied for the loop.
  auto keep = shared_from_this();
  const auto actions = actions_;
  for (const auto& a : actions) a(*this);
}

void GestureRecognizer::setState(GestureState s) {
  const GestureState old = state_;
  // Changed may follow Changed, since each move is reported anew; other repeats are ignored.
  if (old == s && s != GestureState::Changed) return;
  if (isTerminal(old)) return;  // finished until reset
  if (old == GestureState::Possible && (s == GestureState::Began || s == GestureState::Ended)) {
    // The arena sets the state and fires the actions itself. On return the state may be the one
    // asked for, Failed, or still Possible while it waits for another recogniser.
    if (arena_) {
      arena_->recognizerWantsState(*this, s);
      return;
    }
    // Without an arena there are no rivals to settle with, and the delegate alone can refuse.
    if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
      state_ = GestureState::Failed;
      return;
    }
  }
  if (old == GestureState::Possible && s == GestureState::Changed) return;  // must begin first
  state_ = s;
  // Failure is silent for the actions, but the arena still hears of it, as another recogniser may
  // be waiting for this one to fail.
  if (s != GestureState::Failed) fireActions();
  if (arena_) arena_->recognizerStateChanged(*this, old);
}

// ---------------------------------------------------------------------------------------------------------------
// Tap

void TapGestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>& ts, const TouchEvent&) {
  // The first finger of a tap sets the reference point. In a multi-tap gesture it must land within
  // 40 points of the previous tap's start.
  if (down_ == 0) {
    const Point c = centroid(ts);
    if (taps_ > 0 && distance(c, start_) > 40) return setState(GestureState::Failed);
    cancelTimers();  // this is the tap that was waited for
    start_ = c;
  }
  down_ += static_cast<int>(ts.size());
  // The highest number of fingers down together in this tap. Too many fails at once; too few shows
  // when the last one lifts.
  maxTouches_ = std::max(maxTouches_, down_);
  if (maxTouches_ > numberOfTouchesRequired) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {
  if (distance(centroid(touches()), start_) > 10) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchesEnded(const std::vector<std::shared_ptr<Touch>>& ts, const TouchEvent&) {
  down_ = std::max(0, down_ - static_cast<int>(ts.size()));
  // The tap is judged when its last finger lifts, so fingers may leave one by one.
  if (down_ > 0 || state() != GestureState::Possible) return;
  if (maxTouches_ != numberOfTouchesRequired) return setState(GestureState::Failed);
  ++taps_;
  maxTouches_ = 0;
  // With two taps required, the first lift makes taps_ 1 and starts the timer below; a new touch
  // cancels it, and the second lift makes taps_ 2 and ends the gesture.
  if (taps_ >= numberOfTapsRequired) return setState(GestureState::Ended);
  // Wait for the next tap.
  after(0.35, [this] {
    // A finger that is down again means the next tap is under way, so the wait must not fail it.
    if (state() == GestureState::Possible && down_ == 0) setState(GestureState::Failed);
  });
}

void TapGestureRecognizer::reset() { taps_ = maxTouches_ = down_ = 0; }

// ---------------------------------------------------------------------------------------------------------------
// Long press

void LongPressGestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>& ts, const TouchEvent&) {
  down_ += static_cast<int>(ts.size());
  // An extra finger spoils a press that is still waiting, but is ignored once the press has begun.
  if (down_ > numberOfTouchesRequired) {
    if (state() == GestureState::Possible) setState(GestureState::Failed);
    return;
  }
  if (down_ == numberOfTouchesRequired && state() == GestureState::Possible) {
    start_ = centroid(touches());
    // The time counts from the moment the required number of fingers is down. The state is checked
    // again when it runs out, since a lift or too much movement meanwhile has failed the press.
    after(minimumPressDuration, [this] {
      if (state() == GestureState::Possible && down_ == numberOfTouchesRequired) setState(GestureState::Began);
    });
  }
}

void LongPressGestureRecognizer::touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {
  if (state() == GestureState::Possible) {
    // The movement limit applies during the wait; after the press has begun, each move is reported
    // as Changed, however far.
    if (distance(centroid(touches()), start_) > allowableMovement) setState(GestureState::Failed);
  } else if (isActive(state())) {
    setState(GestureState::Changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const std::vector<std::shared_ptr<Touch>>& ts, const TouchEvent&) {
  down_ = std::max(0, down_ - static_cast<int>(ts.size()));
  // Lifting one of several fingers is enough to end the press.
  if (isActive(state()))
    setState(GestureState::Ended);
  else if (state() == GestureState::Possible)
    setState(GestureState::Failed);
}

void LongPressGestureRecognizer::reset() { down_ = 0; }

// ---------------------------------------------------------------------------------------------------------------
// Pan

void PanGestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent& e) {
  if (numberOfTouches() > maximumNumberOfTouches) {
    if (state() == GestureState::Possible) setState(GestureState::Failed);
    return;
  }
  // A finger added before the pan begins moves the centroid, so the start and the samples are
  // taken afresh and the jump does not count as movement.
  if (state() == GestureState::Possible) {
    startWindow_ = current_ = centroid(touches());
    samples_ = {{current_, e.timestamp}};
  }
}

void PanGestureRecognizer::touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent& e) {
  current_ = centroid(touches());
  // Samples older than 0.1 s are dropped, but at least two stay so that a velocity can be formed.
  // With times 0, 0.05 and 0.12, the first goes.
  samples_.push_back({current_, e.timestamp});
  while (samples_.size() > 2 && e.timestamp - samples_.front().t > 0.1) samples_.erase(samples_.begin());
  if (state() == GestureState::Possible) {
    // The pan begins after 10 points of travel, measured in the window whatever the view's scale.
    // shouldStartPan lets a subclass refuse the direction at that moment.
    if (numberOfTouches() >= minimumNumberOfTouches && distance(current_, startWindow_) >= 10) {
      if (!shouldStartPan(startWindow_, current_)) return setState(GestureState::Failed);
      setState(GestureState::Began);
    }
  } else if (isActive(state())) {
    setState(GestureState::Changed);
  }
}

void PanGestureRecognizer::touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {
  // The lifted fingers are already out of the count, so a pan with a minimum of one goes on when
  // one of two fingers lifts.
  if (numberOfTouches() >= minimumNumberOfTouches) return;
  if (isActive(state()))
    setState(GestureState::Ended);
  else if (state() == GestureState::Possible)
    setState(GestureState::Failed);
}

void PanGestureRecognizer::reset() {
  samples_.clear();
  current_ = startWindow_ = {};
}

Point PanGestureRecognizer::translationInView(const View* v) const {
  return vectorToView(current_ - startWindow_, v);
}

void PanGestureRecognizer::setTranslation(Point t, const View* v) {
  // Move the reference point so that the translation reads `t` now.
  Point w = t;
  if (v) {
    // The opposite way to vectorToView: from view to window. In a view scaled by 2, a translation
    // of (10, 0) becomes (20, 0) in the window, and translationInView then reads (10, 0) again.
    AffineTransform m = v->transformToRoot();
    m.tx = m.ty = 0;
    w = m.apply(t);
  }
  startWindow_ = current_ - w;
}

Point PanGestureRecognizer::velocityInView(const View* v) const {
  // Average speed between the oldest and newest kept samples: 30 points in 0.1 s gives 300 points
  // per second. Fewer than two samples, or two at nearly the same time, give zero rather than a
  // huge quotient.
  if (samples_.size() < 2) return {};
  const Sample& a = samples_.front();
  const Sample& b = samples_.back();
  const double dt = b.t - a.t;
  if (dt <= 1e-6) return {};
  return vectorToView((b.p - a.p) * (1.0 / dt), v);
}

// ---------------------------------------------------------------------------------------------------------------
// Swipe

void SwipeGestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent& e) {
  if (numberOfTouches() > numberOfTouchesRequired) return setState(GestureState::Failed);
  // Each further finger restarts both distance and time, so the swipe is measured from when the
  // last one landed.
  start_ = centroid(touches());
  startTime_ = e.timestamp;
}

void SwipeGestureRecognizer::touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent& e) {
  if (state() != GestureState::Possible) return;
  if (e.timestamp - startTime_ > maximumDuration) return setState(GestureState::Failed);
  if (numberOfTouches() != numberOfTouchesRequired) return;
  const Point d = centroid(touches()) - start_;
  bool plausible = false;
  // Each direction is expressed as travel along it and drift across it, so one test serves the
  // four; y grows downwards, hence -d.y for up.
  const struct {
    unsigned dir;
    double along, off;
  } axes[] = {{SwipeRight, d.x, std::fabs(d.y)},
              {SwipeLeft, -d.x, std::fabs(d.y)},
              {SwipeUp, -d.y, std::fabs(d.x)},
              {SwipeDown, d.y, std::fabs(d.x)}};
  for (const auto& a : axes) {
    if (!(direction & a.dir)) continue;
    // The drift may be at most half the travel: (80, 30) is within it, as 30 <= 40, while (80, 50)
    // is not but stays plausible and may still straighten out. The swipe ends here, with the
    // finger still down.
    if (a.along >= minimumDistance && a.off <= a.along / 2) return setState(GestureState::Ended);
    if (a.along > a.off) plausible = true;
  }
  // After 15 points without leaning towards a wanted direction, it gives up early so that
  // recognisers waiting for it can go on.
  if (!plausible && std::hypot(d.x, d.y) >= 15) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {
  // Recognition happens during a move, so a lift while still Possible means the swipe was too
  // short or too crooked.
  if (state() == GestureState::Possible) setState(GestureState::Failed);
}

// ---------------------------------------------------------------------------------------------------------------
// Screen edge pan

void ScreenEdgePanGestureRecognizer::touchesBegan(const std::vector<std::shared_ptr<Touch>>& ts,
                                                  const TouchEvent& e) {
  // True when the fingers that just landed are the only ones down, so the edge test applies to the
  // start of a drag and not to fingers added later.
  if (state() == GestureState::Possible && numberOfTouches() == static_cast<int>(ts.size())) {
    const Point p = centroid(touches());
    const Window* w = ts.empty() ? nullptr : ts.front()->window;
    const Size size = w ? w->bounds().size : Screen::main().size();
    const bool near = ((edges & EdgeLeft) && p.x <= edgeWidth) || ((edges & EdgeRight) && p.x >= size.width - edgeWidth) ||
                      ((edges & EdgeTop) && p.y <= edgeWidth) ||
                      ((edges & EdgeBottom) && p.y >= size.height - edgeWidth);
    if (!near) return setState(GestureState::Failed);
  }
  PanGestureRecognizer::touchesBegan(ts, e);
}

bool ScreenEdgePanGestureRecognizer::shouldStartPan(Point s, Point c) const {
  // The drag must lead inwards from an allowed edge: rightwards from the left one, upwards from
  // the bottom one. An exact diagonal counts as vertical.
  const Point d = c - s;
  const bool horizontal = std::fabs(d.x) > std::fabs(d.y);
  return ((edges & EdgeLeft) && horizontal && d.x > 0) || ((edges & EdgeRight) && horizontal && d.x < 0) ||
         ((edges & EdgeTop) && !horizontal && d.y > 0) || ((edges & EdgeBottom) && !horizontal && d.y < 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Arena

GestureArena::~GestureArena() {
  // Recognisers are shared and may outlive the arena, so their back pointers are cleared.
  for (auto& r : recognizers_) r->arena_ = nullptr;
}

// Takes one phase and the fingers it concerns, as pairs of id and window position. Recognisers are
// served first, then the hit view, and lifted touches are removed last.
void GestureArena::dispatch(TouchPhase phase, const std::vector<std::pair<std::int64_t, Point>>& points) {
  if (points.empty()) return;
  const double ts = GestureRecognizer::clockSeconds();
  std::vector<std::shared_ptr<Touch>> changed;
  if (phase == TouchPhase::Began) {
    if (touches_.empty()) {
      // A new sequence: hit-test the first finger and gather the recognisers on the way up.
      auto hit = window_->hitTest(points.front().second);
      hitView_ = hit;
      viewCancelled_ = false;
      // Ordered from the hit view outwards. The order matters because recognisers are served in
      // turn and the first to claim the sequence fails the others; the stable partition keeps it
      // within both groups.
      std::vector<std::shared_ptr<GestureRecognizer>> set;
      for (View* v = hit.get(); v; v = v->superview().get())
        for (const auto& r : v->gestureRecognizers())
          if (r->isEnabled()) set.push_back(r);
      // Screen-edge pans (the back swipe) go first: a drag that starts at the edge is theirs, even over a view whose
      // own pan would take it (a web page, a pager); one that starts elsewhere fails them at once.
      std::stable_partition(set.begin(), set.end(), [](const std::shared_ptr<GestureRecognizer>& r) {
        return dynamic_cast<ScreenEdgePanGestureRecognizer*>(r.get()) != nullptr;
      });
      // Recognisers of the previous sequence: those still waiting continue if they take part again, others fail.
      for (auto& r : recognizers_) {
        // A tap recogniser waiting for its second tap is found again here and keeps its count,
        // which is how a double tap spans two sequences.
        const bool again = std::find(set.begin(), set.end(), r) != set.end();
        if (!again && r->state() == GestureState::Possible) {
          r->state_ = GestureState::Failed;
          r->pendingRecognition_ = false;
        }
      }
      auto old = std::move(recognizers_);
      recognizers_.clear();
      resolveWaiting();
      for (auto& r : old) {
        if (std::find(set.begin(), set.end(), r) == set.end()) {
          r->arena_ = nullptr;
          r->resetState();
        }
      }
      for (auto& r : set) {
        // Those still Possible are not reset, as that would lose the taps counted so far.
        if (isTerminal(r->state())) r->resetState();
        r->arena_ = this;
      }
      recognizers_ = std::move(set);
    }
    // The gap runs from the previous lift to this touch: a lift at 1.0 s and a touch at 1.2 s
    // nearby give a tapCount of 2. A negative lastTapTime_ means there is no tap to continue.
    const bool repeatTap = touches_.empty() && lastTapTime_ >= 0 && ts - lastTapTime_ <= 0.35 &&
                           distance(points.front().second, lastTapPoint_) <= 40;
    const int tapCount = repeatTap ? lastTapCount_ + 1 : 1;
    for (const auto& [id, p] : points) {
      // A finger that is already down cannot go down again: ignore the repeat.
      // (The binding is compared through a copy: clang 14 cannot capture a structured binding.)
      if (std::any_of(touches_.begin(), touches_.end(), [&, down = id](const auto& t) { return t->id == down; }))
        continue;
      auto t = std::make_shared<Touch>();
      t->id = id;
      t->tapCount = tapCount;
      t->phase = TouchPhase::Began;
      t->windowLocation = t->previousWindowLocation = p;
      t->timestamp = ts;
      // Later fingers of a sequence belong to the first finger's view, wherever they land.
      t->view = hitView_;
      t->window = window_;
      touches_.push_back(t);
      changed.push_back(t);
    }
    if (changed.empty()) return;
    // Recognisers whose delegate refuses the touch sit this sequence out.
    std::vector<std::shared_ptr<GestureRecognizer>> kept;
    for (auto& r : recognizers_) {
      auto d = r->delegate();
      if (d && !d->gestureRecognizerShouldReceiveTouch(*r, *changed.front())) {
        if (r->state() == GestureState::Possible) r->state_ = GestureState::Failed;
        r->arena_ = nullptr;
        r->resetState();
        continue;
      }
      kept.push_back(r);
    }
    recognizers_ = std::move(kept);
  } else {
    for (const auto& [id, p] : points) {
      // Touches are matched by id; an unknown finger is skipped. The Touch object is updated in
      // place, so recognisers holding it see the new position.
      auto it = std::find_if(touches_.begin(), touches_.end(), [id = id](const auto& t) { return t->id == id; });
      if (it == touches_.end()) continue;
      auto& t = *it;
      t->previousWindowLocation = t->windowLocation;
      t->windowLocation = p;
      t->phase = phase;
      t->timestamp = ts;
      changed.push_back(t);
    }
    if (changed.empty()) return;
  }
  event_.allTouches = touches_;
  event_.timestamp = ts;

  // Actions run inside this loop and may lead to changes in recognizers_, so a copy is walked.
  const auto recognizers = recognizers_;
  for (const auto& r : recognizers) {
    if (!r->view() || !r->isEnabled() || isTerminal(r->state())) continue;
    r->handleTouches(phase, changed, event_);
  }
  // After the recognisers: if one of them wins on this very event and cancels the view's touches,
  // the view gets touchesCancelled instead of this phase.
  deliverToView(phase, changed);

  if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
    // Until this point touches_ still holds the lifted fingers, which keeps recognizerStateChanged
    // from resetting recognisers while the event is being delivered.
    for (const auto& t : changed) touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
    if (touches_.empty()) {
      // A cancelled sequence stores -1, so the next touch starts at a tapCount of 1.
      lastTapTime_ = phase == TouchPhase::Ended ? ts : -1;
      lastTapPoint_ = changed.front()->windowLocation;
      lastTapCount_ = changed.front()->tapCount;
      resetFinished();
    }
  }
}

void GestureArena::deliverToView(TouchPhase phase, const std::vector<std::shared_ptr<Touch>>& ts) {
  // The view is held weakly and may have gone during the sequence. Once cancelled, it hears
  // nothing more until a new sequence starts.
  auto v = hitView_.lock();
  if (!v || viewCancelled_) return;
  switch (phase) {
    case TouchPhase::Began: v->touchesBegan(ts, event_); break;
    case TouchPhase::Moved: v->touchesMoved(ts, event_); break;
    case TouchPhase::Ended: v->touchesEnded(ts, event_); break;
    case TouchPhase::Cancelled: v->touchesCancelled(ts, event_); break;
    case TouchPhase::Stationary: break;
  }
}

void GestureArena::cancelAll() {
  if (touches_.empty()) return;
  // The positions are copied first because dispatch removes entries from touches_.
  std::vector<std::pair<std::int64_t, Point>> pts;
  for (const auto& t : touches_) pts.emplace_back(t->id, t->windowLocation);
  dispatch(TouchPhase::Cancelled, pts);
}

// Decides a request to begin or end. The checks run in order: delegate, control under the finger,
// required failures, current owner. Passing them all makes r the winner; all but the wait end in
// fail().
void GestureArena::recognizerWantsState(GestureRecognizer& r, GestureState s) {
  auto keep = r.shared_from_this();
  // Sets the state directly, since setState would not tell the arena about a veto, then reports it
  // so that recognisers waiting for r can proceed.
  auto fail = [&] {
    r.state_ = GestureState::Failed;
    r.pendingRecognition_ = false;
    recognizerStateChanged(r, GestureState::Possible);
  };
  // The recogniser's delegate may veto.
  if (auto d = r.delegate(); d && !d->gestureRecognizerShouldBegin(r)) return fail();
  // An enabled control keeps its own taps: a one-finger single-tap recogniser of an ancestor does not take them
  // (so a background tap that ends editing does not swallow the taps of the buttons on it).
  if (auto hit = hitView_.lock(); hit && r.view() != hit.get()) {
    // Double taps, multi-finger taps, pans and presses of ancestors still compete with the
    // control.
    auto* control = dynamic_cast<Control*>(hit.get());
    auto* tap = dynamic_cast<TapGestureRecognizer*>(&r);
    if (control && control->isEnabled() && tap && tap->numberOfTapsRequired == 1 && tap->numberOfTouchesRequired == 1)
      return fail();
  }
  // Wait for (or lose to) the recognisers it requires to fail.
  for (const auto& w : r.requiredToFail_) {
    auto other = w.lock();
    if (!other || other.get() == &r) continue;
    // r stays Possible and remembers the state it wanted. A single tap that requires a double tap
    // to fail waits here after the lift; when the double tap's 0.35 s run out, resolveWaiting asks
    // again with the stored state.
    if (other->state() == GestureState::Possible && other->arena_ == this) {
      r.pendingRecognition_ = true;
      r.pendingState_ = s;
      return;
    }
    if (other->state() == GestureState::Began || other->state() == GestureState::Changed ||
        other->state() == GestureState::Ended)
      return fail();
  }
  // One delegate's consent is enough, and each is asked with its own recogniser first.
  auto simultaneous = [&](GestureRecognizer& o) {
    auto d1 = r.delegate();
    auto d2 = o.delegate();
    return (d1 && d1->gestureRecognizerShouldRecognizeSimultaneously(r, o)) ||
           (d2 && d2->gestureRecognizerShouldRecognizeSimultaneously(o, r));
  };
  // Another recogniser already owns the sequence.
  for (const auto& o : recognizers_)
    if (o.get() != &r && isActive(o->state()) && !simultaneous(*o)) return fail();
  // This one wins: the others that are still possible fail.
  r.pendingRecognition_ = false;
  // Assigned directly because setState would lead back into this method.
  r.state_ = s;
  for (const auto& o : recognizers_) {
    if (o.get() == &r || o->state() != GestureState::Possible || simultaneous(*o)) continue;
    // The rivals fail without notice; resolveWaiting below picks up anyone who was waiting for
    // them.
    o->state_ = GestureState::Failed;
    o->pendingRecognition_ = false;
  }
  // The view is told once per sequence, and not after the last finger has gone, when it has
  // already had its touchesEnded.
  if (auto v = hitView_.lock(); r.cancelsTouchesInView() && !viewCancelled_ && v && !touches_.empty()) {
    v->touchesCancelled(touches_, event_);
    viewCancelled_ = true;
  }
  // Fired after the rivals are settled, so an action that looks at other recognisers sees the
  // outcome.
  r.fireActions();
  resolveWaiting();
  // A recogniser that wins from a timer after the last lift has no further event to reset it, so
  // that is done here.
  if (touches_.empty()) resetFinished();
}

void GestureArena::recognizerStateChanged(GestureRecognizer&, GestureState) {
  resolveWaiting();
  if (touches_.empty()) resetFinished();
}

void GestureArena::resolveWaiting() {
  // Passes repeat until one changes nothing, because a decision can free the next: if C waits for
  // B and B for A, A's failure settles B, and B's outcome then settles C.
  bool progress = true;
  while (progress) {
    progress = false;
    for (const auto& r : std::vector(recognizers_)) {
      if (!r->pendingRecognition_ || r->state() != GestureState::Possible) continue;
      bool waiting = false, lost = false;
      for (const auto& w : r->requiredToFail_) {
        auto other = w.lock();
        // A required recogniser that is not in this arena cannot hold r up.
        if (!other || other.get() == r.get() || other->arena_ != this) continue;
        if (other->state() == GestureState::Possible) waiting = true;
        if (other->state() == GestureState::Began || other->state() == GestureState::Changed ||
            other->state() == GestureState::Ended)
          lost = true;
      }
      if (lost) {
        r->pendingRecognition_ = false;
        r->state_ = GestureState::Failed;
        progress = true;
      } else if (!waiting) {
        // Cleared before asking again, since recognizerWantsState calls back into this method and
        // must not find r still pending. It may set the flag anew.
        r->pendingRecognition_ = false;
        recognizerWantsState(*r, r->pendingState_);
        progress = true;
      }
    }
  }
}

void GestureArena::resetFinished() {
  // After a sequence: finished recognisers start over; those still waiting (a tap for its next tap, a tap waiting
  // for another to fail) stay until they decide.
  std::vector<std::shared_ptr<GestureRecognizer>> kept;
  for (auto& r : recognizers_) {
    if (isTerminal(r->state()) || (isActive(r->state()))) {
      if (isActive(r->state())) {
        // A gesture still active when the last finger has gone is closed as Cancelled, so its
        // actions get a final call.
        r->state_ = GestureState::Cancelled;
        r->fireActions();
      }
      r->arena_ = nullptr;
      r->resetState();
    } else {
      kept.push_back(r);
    }
  }
  recognizers_ = std::move(kept);
  // The hit view is kept while a recogniser waits, because a late decision still checks it for a
  // control.
  if (recognizers_.empty()) hitView_.reset();
}

}  // namespace views
