/*
 * Shows a movable window onto larger content by changing the bounds origin, and turns drags, wheel
 * steps and calls from code into such changes. Offset changes end in applyOffset or, with a zoom,
 * in applyZoom; both place the indicator bars before the subclass, the observers and the delegate
 * are told. Timed movement is set up by startMotion, advanced by tick about every 16 ms and closed
 * by finishMotion, with one set of motion fields, so a new motion replaces the one under way.
 * Delayed blocks hold the view weakly and carry a generation number, which tells them when they
 * are out of date.
 */
#include "platform/views/ScrollView.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"

namespace views {

namespace {

constexpr double kScrollAnimationSeconds = 0.3;
// Share of the way still left after a millisecond when paging. A 300 point page settles in roughly
// 640 ms, since 0.99^640 * 300 is just under the half point at which tick stops.
constexpr double kPagingRate = 0.99;
constexpr double kIndicatorWidth = 3;
constexpr double kIndicatorInset = 2;
// A finger lifted slower than this (points per ms) counts as resting, for paging.
constexpr double kFlickVelocity = 0.2;

// Motion is timed from this clock and not by counting ticks, so a late tick lands further along
// the path instead of slowing it down.
double clockSeconds() { return std::chrono::duration<double>(dispatch::now().time_since_epoch()).count(); }

// Within [lo, hi]; an empty range (hi < lo) pins to lo.
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, std::max(lo, hi))); }

// Past an edge a drag follows at half speed.
double rubberBand(double v, double lo, double hi) {
  // An empty range collapses to lo, as in clampTo. With lo 0 and hi 500, a drag to -40 shows -20
  // and a drag to 560 shows 530.
  hi = std::max(lo, hi);
  if (v < lo) return lo - (lo - v) * 0.5;
  if (v > hi) return hi + (v - hi) * 0.5;
  return v;
}

// Maps time 0..1 to distance 0..1, with the two halves meeting at 0.5. A quarter of the time
// covers 0.125 of the way, three quarters cover 0.875.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

}  // namespace

// Asks the scroll view whether its pan may begin.
struct ScrollView::PanGate : GestureRecognizerDelegate {
  explicit PanGate(ScrollView* owner) : owner(owner) {}
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
    // The cast relies on the gate being the delegate of pan_ alone; setup() installs it nowhere
    // else.
    return owner->dragShouldBegin(static_cast<PanGestureRecognizer&>(g).translationInView(owner));
  }
  ScrollView* owner;
};

ScrollView::ScrollView() { setup(); }

ScrollView::ScrollView(const Rect& frame) : View(frame) { setup(); }

ScrollView::~ScrollView() = default;

void ScrollView::setup() {
  setClipsToBounds(true);
  // The callback and the gate both keep a bare pointer to this view, so neither may be used after
  // the view is destroyed.
  pan_ = std::make_shared<PanGestureRecognizer>(
      [this](GestureRecognizer& g) { handlePan(static_cast<PanGestureRecognizer&>(g)); });
  panGate_ = std::make_shared<PanGate>(this);
  pan_->setDelegate(panGate_);
  addGestureRecognizer(pan_);
  // The vertical bar is added before the horizontal one, which is the order updateIndicators()
  // expects at the end of the subview list.
  for (auto* slot : {&vIndicator_, &hIndicator_}) {
    *slot = std::make_shared<View>();
    (*slot)->setBackgroundColor(Color(0, 0, 0, 0.35));
    (*slot)->layer().setCornerRadius(kIndicatorWidth / 2);
    (*slot)->setUserInteractionEnabled(false);
    (*slot)->setHidden(true);
    addSubview(*slot);
  }
}

// ---- content -----------------------------------------------------------------------------------------------------

void ScrollView::setContentSize(Size size) {
  // The offset is not moved here, even if the content shrinks below it; the geometry callback is
  // where an observer can react.
  if (size == contentSize_) return;
  contentSize_ = size;
  updateIndicators();
  geometryDidChange();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
  const bool changed = !(inset == inset_);
  inset_ = inset;
  updateIndicators();
  if (changed) geometryDidChange();
}

void ScrollView::addObserver(const std::shared_ptr<ScrollViewObserver>& observer) {
  if (!observer) return;
  // Compares the locked pointers, so an entry whose observer has died does not match and does not
  // block the new one.
  for (const auto& o : observers_)
    if (o.lock() == observer) return;
  observers_.push_back(observer);
}

void ScrollView::removeObserver(const ScrollViewObserver* observer) {
  // Expired entries are dropped on the same pass.
  std::erase_if(observers_, [observer](const std::weak_ptr<ScrollViewObserver>& o) {
    auto live = o.lock();
    return !live || live.get() == observer;
  });
}

// The returned strong pointers keep the observers alive for the whole round of calls. An observer
// removed during a round is therefore still told in that round.
std::vector<std::shared_ptr<ScrollViewObserver>> ScrollView::liveObservers() {
  std::vector<std::shared_ptr<ScrollViewObserver>> live;
  std::erase_if(observers_, [](const std::weak_ptr<ScrollViewObserver>& o) { return o.expired(); });
  for (const auto& o : observers_)
    if (auto s = o.lock()) live.push_back(std::move(s));
  return live;
}

void ScrollView::geometryDidChange() {
  for (const auto& o : liveObservers()) o->scrollViewDidChangeGeometry(*this);
}

// Insets widen the range below zero: a top inset of 20 lets the content rest at y = -20.
Point ScrollView::minimumContentOffset() const { return {-inset_.left, -inset_.top}; }

// Never less than the minimum, so content that fits has a single resting place. Content 100 high
// in bounds 400 high gives -300, which is raised to 0 when there are no insets.
Point ScrollView::maximumContentOffset() const {
  const Size b = bounds().size;
  const Point lo = minimumContentOffset();
  return {std::max(lo.x, contentSize_.width + inset_.right - b.width),
          std::max(lo.y, contentSize_.height + inset_.bottom - b.height)};
}

Point ScrollView::clamped(Point o) const {
  const Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {clampTo(o.x, lo.x, hi.x), clampTo(o.y, lo.y, hi.y)};
}

// The small margin keeps rounding errors in the sums from making content that fits exactly count
// as scrollable.
bool ScrollView::canScrollHorizontally() const {
  return alwaysBounceHorizontal_ || contentSize_.width + inset_.left + inset_.right > bounds().width() + 1e-9;
}

bool ScrollView::canScrollVertically() const {
  return alwaysBounceVertical_ || contentSize_.height + inset_.top + inset_.bottom > bounds().height() + 1e-9;
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  // A NaN or infinite offset would spread into the bounds and the indicator frames, so the call is
  // ignored.
  if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
  if (!animated) {
    // Without this the next tick would overwrite the offset with a point on the old path. The stop
    // cannot live in applyOffset, because tick itself calls that.
    if (motion_ != Motion::None) stopScrolling();
    applyOffset(offset);
    return;
  }
  const Point target = clamped(offset);
  if (target == contentOffset()) {
    // Nothing to move: the animation still "ends", so callers waiting for it go on.
    stopScrolling();
    // Told from the main queue and not from inside this call, so a caller gets the callback after
    // setContentOffset has returned, as with a real animation.
    auto weak = foundation::weak_this(this);
    dispatch::mainQueue()->async([weak] {
      if (auto self = weak.lock())
        if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
    });
    return;
  }
  startMotion(Motion::Animate, target, 0);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
  const Rect r = rect.standardized();
  const Rect b = bounds();
  Point o = b.origin;
  // The far edge is tested before the near one, so a rect larger than the bounds shows its
  // beginning. With bounds 0..100 and a rect 50..250, the far edge asks for 150 and the near edge
  // then pulls it back to 50.
  if (r.maxX() > b.maxX()) o.x = r.maxX() - b.width();
  if (r.minX() < o.x) o.x = r.minX();
  if (r.maxY() > b.maxY()) o.y = r.maxY() - b.height();
  if (r.minY() < o.y) o.y = r.minY();
  o = clamped(o);
  if (o == b.origin) return;
  setContentOffset(o, animated);
}

void ScrollView::shiftContentOffset(Point delta, const std::vector<std::shared_ptr<View>>& carried) {
  if (!std::isfinite(delta.x) || !std::isfinite(delta.y) || delta == Point{}) return;
  // A drag computes its offset from its start, so the start must shift too or the next finger
  // movement would undo the shift. Start 100 with the finger moved 30 gives 70; after a shift of
  // 200, 300 - 30 gives 270, the offset already shown.
  dragStartOffset_ = dragStartOffset_ + delta;
  if (motion_ != Motion::None) {
    // Both ends move by the same amount, so the remaining path and its timing stay as they were.
    motionFrom_ = motionFrom_ + delta;
    motionTo_ = motionTo_ + delta;
  }
  applyOffset(contentOffset() + delta, carried);
}

void ScrollView::applyOffset(Point offset, const std::vector<std::shared_ptr<View>>& carried) {
  Rect b = bounds();
  // An unchanged offset sends no callbacks.
  if (b.origin == offset) return;
  // When carried views are given, shiftOriginCarrying gets the first try at moving the origin; if
  // it returns false, the origin is set through setBounds as usual.
  if (carried.empty() || !shiftOriginCarrying(offset - b.origin, carried)) {
    b.origin = offset;
    setBounds(b);
  }
  updateIndicators();
  // The subclass goes first so that its content is laid out for the new offset by the time
  // observers and the delegate look at it.
  contentOffsetDidChange();
  for (const auto& o : liveObservers()) o->scrollViewDidScroll(*this);
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setScrollEnabled(bool enabled) {
  // The flag is read by wheelScrolled and the recogniser covers drags. Calls from code still
  // scroll, and a motion under way goes on.
  scrollEnabled_ = enabled;
  pan_->setEnabled(enabled);
}

void ScrollView::setDecelerationRate(double rate) {
  // Other rates are ignored: at 1 the stopping distance in handlePan would divide by zero, and
  // above 1 the remaining share in tick would grow instead of fading.
  if (rate > 0 && rate < 1) decelerationRate_ = rate;
}

void ScrollView::layoutSubviews() { updateIndicators(); }

// The scrollable range depends on the bounds size, so observers hear of it as a geometry change.
// The offset itself is left alone.
void ScrollView::boundsSizeDidChange() {
  updateIndicators();
  geometryDidChange();
}

// ---- dragging ----------------------------------------------------------------------------------------------------

void ScrollView::handlePan(PanGestureRecognizer& pan) {
  // Works from the drag's start and the total translation, not from step to step, so the halving
  // past an edge is applied once and does not build up. An axis that cannot scroll or is locked
  // out keeps its present offset.
  auto follow = [&] {
    const Point t = pan.translationInView(this);
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point o = contentOffset();
    if (canScrollHorizontally() && lockedAxis_ != 2) {
      const double x = dragStartOffset_.x - t.x;
      o.x = bounces_ ? rubberBand(x, lo.x, hi.x) : clampTo(x, lo.x, hi.x);
    }
    if (canScrollVertically() && lockedAxis_ != 1) {
      const double y = dragStartOffset_.y - t.y;
      o.y = bounces_ ? rubberBand(y, lo.y, hi.y) : clampTo(y, lo.y, hi.y);
    }
    applyOffset(o);
  };
  switch (pan.state()) {
    case GestureState::Began: {
      // A finger on moving content catches it where it is.
      stopScrolling();
      tracking_ = true;
      dragging_ = true;
      dragStartOffset_ = contentOffset();
      lockedAxis_ = 0;
      if (directionalLock_) {
        const Point t = pan.translationInView(this);
        // The axis is chosen once, from the movement made before the pan was recognised; equal
        // movement counts as vertical.
        lockedAxis_ = std::fabs(t.x) > std::fabs(t.y) ? 1 : 2;
      }
      setIndicatorsVisible(true);
      if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
      // Applies the movement already made by the time the pan began, so the content does not lag
      // behind the finger.
      follow();
      break;
    }
    case GestureState::Changed: follow(); break;
    case GestureState::Ended:
    case GestureState::Cancelled: {
      tracking_ = false;
      const Point v = pan.velocityInView(this);
      // The content moves against the finger; points per second to points per millisecond.
      Point velocity{canScrollHorizontally() && lockedAxis_ != 2 ? -v.x / 1000 : 0,
                     canScrollVertically() && lockedAxis_ != 1 ? -v.y / 1000 : 0};
      // A cancelled drag has no flick, so it only returns from past an edge or settles on a page.
      if (pan.state() == GestureState::Cancelled) velocity = {};
      const Point o = contentOffset();
      Point target;
      double rate = decelerationRate_;
      if (pagingEnabled_) {
        rate = kPagingRate;
        const Size page = bounds().size;
        // Picks the page to rest on for one axis. With pages of 300, a drag from 300 to 420 gives
        // p = 1.4: a flick forward at 0.5 goes up to page 2, offset 600, while a slow release
        // rounds to page 1, offset 300. A zero page size cannot be divided by, so the position is
        // just clamped.
        auto snap = [&](double pos, double start, double vel, double size, double lo, double hi) {
          if (size <= 0) return clampTo(pos, lo, hi);
          const double p = pos / size, startPage = std::round(start / size);
          double n = vel > kFlickVelocity ? std::ceil(p) : vel < -kFlickVelocity ? std::floor(p) : std::round(p);
          n = std::clamp(n, startPage - 1, startPage + 1);  // one page per drag at most
          return clampTo(n * size, lo, hi);
        };
        const Point lo = minimumContentOffset(), hi = maximumContentOffset();
        target = {snap(o.x, dragStartOffset_.x, velocity.x, page.width, lo.x, hi.x),
                  snap(o.y, dragStartOffset_.y, velocity.y, page.height, lo.y, hi.y)};
      } else {
        // Exponential deceleration: the distance still to go is v·r/(1−r) for a rate r per millisecond.
        const double k = rate / (1 - rate);
        target = clamped({o.x + velocity.x * k, o.y + velocity.y * k});
      }
      if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, target);
      for (const auto& obs : liveObservers()) obs->scrollViewWillEndDragging(*this, velocity, target);
      // The target has passed through the delegate and the observers, so it is checked again: a
      // value that is not finite falls back to the release offset.
      if (!std::isfinite(target.x) || !std::isfinite(target.y)) target = o;
      target = clamped(target);
      // Cleared only now, so isDragging() still holds during the scrollViewWillEndDragging calls
      // while isTracking() is already false.
      dragging_ = false;
      // Also true after a slow release past an edge, because the clamped target then differs from
      // the offset. The spring back is an ordinary deceleration to the edge.
      const bool decelerate = target != o;
      if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
      if (decelerate) {
        // Set before startMotion because finishMotion reads it to decide whether to report the end
        // of a deceleration.
        decelerating_ = true;
        if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
        startMotion(Motion::Decelerate, target, rate);
      } else {
        setIndicatorsVisible(false);
      }
      break;
    }
    default: break;
  }
}

bool ScrollView::catchMovingContent() {
  // A scroll animation started by code is not a deceleration and keeps running under a touch.
  if (!decelerating_) return false;
  stopScrolling();
  return true;
}

void ScrollView::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) {
  // The touch that stops the content is used up here and does not reach View.
  if (catchMovingContent()) return;
  View::touchesBegan(touches, event);
}

// On a view that scrolls along both axes any direction may start a drag. A vertical list given a
// translation of (10, 4) answers with h, which is false, and leaves the drag to others.
bool ScrollView::dragShouldBegin(Point t) const {
  const bool h = canScrollHorizontally(), v = canScrollVertically();
  if (h && v) return true;
  return std::fabs(t.x) > std::fabs(t.y) ? h : v;
}

// Returns whether the wheel step was used. Steps are clamped, so the wheel never pulls content
// past an edge.
bool ScrollView::wheelScrolled(Point, Point delta, bool zoomModifier) {
  if (!scrollEnabled_) return false;
  if (zoomModifier) {
    if (!zoomingView() || maxZoom_ <= minZoom_) return false;
    // A factor per unit of wheel movement makes equal steps feel equal at any scale: a delta of
    // -100 multiplies the zoom by about 1.22, and +100 by about 0.82.
    setZoomScale(zoom_ * std::pow(1.002, -delta.y));
    // The unanimated setZoomScale reports only the beginning of the zoom, so the end is reported
    // here.
    if (auto d = delegate()) d->scrollViewDidEndZooming(*this, zoomingView().get(), zoom_);
    return true;
  }
  const Point o = contentOffset();
  Point next = o;
  if (canScrollHorizontally()) next.x += delta.x;
  if (canScrollVertically()) next.y += delta.y;
  next = clamped(next);
  // An edge that cannot move further passes the wheel to an outer scroll view.
  if (next == o) return false;
  stopScrolling();
  applyOffset(next);
  // Shows the bars and at once schedules their hiding. Further wheel steps renew the indicator
  // generation, so the delay counts from the last one.
  setIndicatorsVisible(true);
  setIndicatorsVisible(false);
  return true;
}

// ---- motion ------------------------------------------------------------------------------------------------------

void ScrollView::startMotion(Motion kind, Point target, double rate, double targetZoom) {
  if (motion_ != Motion::None) {
    // Replacing an animation ends the old one quietly.
    const bool animated = motion_ == Motion::Animate && zoomTo_ <= 0;
    motion_ = Motion::None;
    if (animated) scrollAnimationDidEnd(false);
  }
  motion_ = kind;
  motionStart_ = clockSeconds();
  // The path starts from the offset shown now, not from the old motion's numbers, so a replacement
  // does not jump.
  motionFrom_ = contentOffset();
  motionTo_ = target;
  motionRate_ = rate;
  zoomFrom_ = zoom_;
  zoomTo_ = targetZoom;
  // A tick still queued for the previous motion now carries an older number and returns without
  // effect.
  const std::uint64_t generation = ++generation_;
  setIndicatorsVisible(true);
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->after(std::chrono::milliseconds(16), [weak, generation] {
    if (auto self = weak.lock()) self->tick(generation);
  });
}

// The start time is kept, so the animation still ends when it was due to.
void ScrollView::retargetScrollAnimation(Point target) {
  if (motion_ != Motion::Animate || zoomTo_ > 0 || !std::isfinite(target.x) || !std::isfinite(target.y)) return;
  target = clamped(target);
  // The start moves so that the eased path passes through the offset shown now and ends at the new target.
  const double f = easeInOut(std::min(1.0, (clockSeconds() - motionStart_) / kScrollAnimationSeconds));
  if (f < 1) {
    const Point now = contentOffset();
    // Solves from + (target - from) * f = now for the start. With now 50, target 200 and f = 0.5
    // the start becomes -100, and halfway from -100 to 200 is 50 again. At f = 1 this would divide
    // by zero; the next tick then simply finishes at the target.
    motionFrom_ = {(now.x - target.x * f) / (1 - f), (now.y - target.y * f) / (1 - f)};
  }
  motionTo_ = target;
}

void ScrollView::tick(std::uint64_t generation) {
  if (generation != generation_ || motion_ == Motion::None) return;
  const double elapsed = clockSeconds() - motionStart_;
  bool done = false;
  double f = 1;  // share of the way covered
  if (motion_ == Motion::Decelerate) {
    // Remaining share rate^ms; done once less than half a point is left.
    const double remaining = std::pow(motionRate_, elapsed * 1000);
    const double distance = std::hypot(motionTo_.x - motionFrom_.x, motionTo_.y - motionFrom_.y);
    // The decay never quite reaches zero, so it is cut off here and finishMotion sets the exact
    // target.
    done = remaining * distance < 0.5;
    f = 1 - remaining;
  } else {
    const double t = std::min(1.0, elapsed / kScrollAnimationSeconds);
    done = t >= 1;
    f = easeInOut(t);
  }
  if (done) {
    finishMotion(true);
    return;
  }
  const Point o{motionFrom_.x + (motionTo_.x - motionFrom_.x) * f, motionFrom_.y + (motionTo_.y - motionFrom_.y) * f};
  if (zoomTo_ > 0)
    applyZoom(zoomFrom_ + (zoomTo_ - zoomFrom_) * f, o);
  else
    applyOffset(o);
  // The callbacks above may have stopped or replaced the motion. This tick is queued all the same,
  // but its generation no longer matches and it does nothing.
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->after(std::chrono::milliseconds(16), [weak, generation] {
    if (auto self = weak.lock()) self->tick(generation);
  });
}

// Ends the motion: `natural` when it ran its course and must land on its target, otherwise it
// stays where it is. An early end is told to the subclass, not to the delegate.
void ScrollView::finishMotion(bool natural) {
  // Kind and zoom flag are copied first, because the fields are reset below while the choice of
  // callback still needs them.
  const Motion kind = motion_;
  const bool zoomed = zoomTo_ > 0;
  // Cleared before the last offset is applied, so a callback that calls stopScrolling finds
  // nothing to end and this function is not entered twice for one motion.
  motion_ = Motion::None;
  ++generation_;
  if (natural) {
    if (zoomed)
      applyZoom(zoomTo_, motionTo_);
    else
      applyOffset(motionTo_);
  }
  const bool wasDecelerating = decelerating_;
  decelerating_ = false;
  zoomTo_ = 0;
  setIndicatorsVisible(false);
  if (kind == Motion::Animate && !zoomed) scrollAnimationDidEnd(natural);
  if (!natural) return;
  auto d = delegate();
  if (!d) return;
  // A zoom animation ends with scrollViewDidEndZooming and not with the scrolling animation
  // callback.
  if (zoomed) {
    zooming_ = false;
    d->scrollViewDidEndZooming(*this, zoomingView().get(), zoom_);
  } else if (kind == Motion::Decelerate && wasDecelerating)
    d->scrollViewDidEndDecelerating(*this);
  else
    d->scrollViewDidEndScrollingAnimation(*this);
}

void ScrollView::stopScrolling() {
  if (motion_ == Motion::None) return;
  // Read before finishMotion, which resets zoomTo_.
  const bool zoomed = zoomTo_ > 0;
  finishMotion(false);
  zooming_ = false;
  if (zoomed) {
    if (auto d = delegate()) d->scrollViewDidEndZooming(*this, zoomingView().get(), zoom_);
  }
}

// ---- indicators --------------------------------------------------------------------------------------------------

void ScrollView::setShowsVerticalScrollIndicator(bool s) {
  showsVertical_ = s;
  updateIndicators();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool s) {
  showsHorizontal_ = s;
  updateIndicators();
}

void ScrollView::updateIndicators() {
  if (!vIndicator_) return;
  const Rect b = bounds();
  // Keep the bars above the content.
  const auto& subs = subviews();
  // The order is checked first so that scrolling does not reorder the subviews when the bars are
  // already last.
  if (subs.size() >= 2 && (subs[subs.size() - 1] != hIndicator_ || subs[subs.size() - 2] != vIndicator_)) {
    bringSubviewToFront(vIndicator_);
    bringSubviewToFront(hIndicator_);
  }
  const double contentH = contentSize_.height + inset_.top + inset_.bottom;
  const double contentW = contentSize_.width + inset_.left + inset_.right;
  auto bar = [](double visible, double content, double offset, double track) {
    // Length proportional to the visible share (at least 20 points), shortened past the edges.
    const double full = std::min(track, std::max(std::min(20.0, track),
                                                 content > 0 ? track * std::min(1.0, visible / content) : track));
    double len = full;
    double pos = content > visible ? (offset / (content - visible)) * (track - full) : 0;
    // Past an edge the bar shrinks against it by the distance it would have overshot. In the same
    // example an offset of -120 gives -29.7, so the bar stays at 0 and is 69.3 long. It keeps at
    // least twice its width.
    if (pos < 0) {
      len = std::max(kIndicatorWidth * 2, full + pos);
      pos = 0;
    } else if (pos + full > track) {
      len = std::max(kIndicatorWidth * 2, track - pos);
      pos = track - len;
    }
    return std::make_pair(std::max(pos, 0.0), std::max(0.0, len));
  };
  const double trackV = b.height() - 2 * kIndicatorInset;
  // The top inset is added so that the offset counts from 0 at the minimum content offset.
  auto [vy, vh] = bar(b.height(), contentH, b.y() + inset_.top, trackV);
  // Subviews sit in content coordinates, so the bounds origin is added to hold the bar still on
  // the screen while the content moves.
  vIndicator_->setFrame({b.maxX() - kIndicatorWidth - kIndicatorInset, b.y() + kIndicatorInset + vy, kIndicatorWidth,
                         std::min(vh, trackV)});
  const double trackH = b.width() - 2 * kIndicatorInset;
  auto [hx, hw] = bar(b.width(), contentW, b.x() + inset_.left, trackH);
  hIndicator_->setFrame({b.x() + kIndicatorInset + hx, b.maxY() - kIndicatorWidth - kIndicatorInset,
                         std::min(hw, trackH), kIndicatorWidth});
}

void ScrollView::setIndicatorsVisible(bool visible) {
  // A new number with each call cancels a hide still waiting, whether the bars are to be shown
  // again or the delay starts over.
  const std::uint64_t generation = ++indicatorGeneration_;
  if (visible) {
    updateIndicators();
    vIndicator_->setHidden(!(showsVertical_ && canScrollVertically()));
    hIndicator_->setHidden(!(showsHorizontal_ && canScrollHorizontally()));
    return;
  }
  // Fade out a moment after the content stops.
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->after(std::chrono::milliseconds(500), [weak, generation] {
    auto self = weak.lock();
    // A drag keeps the bars on screen even while the finger rests; its end schedules another hide.
    if (!self || generation != self->indicatorGeneration_ || self->dragging_) return;
    self->vIndicator_->setHidden(true);
    self->hIndicator_->setHidden(true);
  });
}

void ScrollView::flashScrollIndicators() {
  setIndicatorsVisible(true);
  setIndicatorsVisible(false);
}

// ---- zoom --------------------------------------------------------------------------------------------------------

void ScrollView::setMinimumZoomScale(double s) {
  if (s > 0 && std::isfinite(s)) minZoom_ = s;
}

void ScrollView::setMaximumZoomScale(double s) {
  if (s > 0 && std::isfinite(s)) maxZoom_ = s;
}

std::shared_ptr<View> ScrollView::zoomingView() {
  auto d = delegate();
  if (!d) return nullptr;
  auto v = d->viewForZoomingInScrollView(*this);
  // Only a direct subview qualifies, since applyZoom places it by its frame in this view's content
  // coordinates.
  return v && v->superview().get() == this ? v : nullptr;
}

void ScrollView::applyZoom(double scale, Point offset) {
  auto view = zoomingView();
  if (!view) return;
  zoom_ = scale;
  // Scale about the view's top-left corner, which stays at the content origin.
  view->setTransform(AffineTransform::scale(scale));
  const Rect f = view->frame();
  // The transform must be set first, as it changes the frame. A frame that comes out at (-50, -50)
  // has its centre moved by (50, 50), which brings its corner to (0, 0).
  view->setCenter({view->center().x - f.x(), view->center().y - f.y()});
  contentSize_ = view->frame().size;
  Rect b = bounds();
  // Compared before the bounds change, so the scroll callbacks are sent only when the offset
  // moved, while scrollViewDidZoom is sent either way.
  const bool moved = b.origin != offset;
  b.origin = offset;
  setBounds(b);
  updateIndicators();
  if (moved) contentOffsetDidChange();
  if (moved)
    for (const auto& o : liveObservers()) o->scrollViewDidScroll(*this);
  if (auto d = delegate()) {
    d->scrollViewDidZoom(*this);
    if (moved) d->scrollViewDidScroll(*this);
  }
}

void ScrollView::setZoomScale(double scale, bool animated) {
  auto view = zoomingView();
  if (!view || !std::isfinite(scale)) return;
  // The limits can be set in either order and may be crossed for a time; sorting them keeps
  // std::clamp's requirement that low does not exceed high.
  const double target = std::clamp(scale, std::min(minZoom_, maxZoom_), std::max(minZoom_, maxZoom_));
  // Keep the middle of the visible part where it is in the view's own coordinates.
  const Rect b = bounds();
  const double k = zoom_ > 0 ? target / zoom_ : 1;
  // With bounds 200 wide at x = 100 the middle is 200. Going from zoom 1 to 2 moves it to 400, so
  // the offset becomes 300 and the same spot stays in the middle.
  const Point mid{(b.midX()) * k, (b.midY()) * k};
  const Size content{view->bounds().width() * target, view->bounds().height() * target};
  const Point lo = minimumContentOffset();
  // The range is worked out for the coming content size, because maximumContentOffset() still uses
  // the present one.
  const Point hi{std::max(lo.x, content.width + inset_.right - b.width()),
                 std::max(lo.y, content.height + inset_.bottom - b.height())};
  const Point offset{clampTo(mid.x - b.width() / 2, lo.x, hi.x), clampTo(mid.y - b.height() / 2, lo.y, hi.y)};
  if (target == zoom_ && offset == b.origin) return;
  // Must come before zooming_ is set, since stopping a motion clears that flag.
  stopScrolling();
  zooming_ = true;
  if (auto d = delegate()) d->scrollViewWillBeginZooming(*this, view.get());
  if (animated) {
    startMotion(Motion::Animate, offset, 0, target);
    return;
  }
  applyZoom(target, offset);
  zooming_ = false;
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
  auto view = zoomingView();
  const Rect r = rect.standardized();
  if (!view || r.width() <= 0 || r.height() <= 0) return;
  const Rect b = bounds();
  // The smaller ratio lets the whole rect fit: bounds of 300 x 400 and a rect of 100 x 200 give 3
  // and 2, so the scale is 2 before the limits apply.
  const double scale = std::clamp(std::min(b.width() / r.width(), b.height() / r.height()),
                                  std::min(minZoom_, maxZoom_), std::max(minZoom_, maxZoom_));
  const Size content{view->bounds().width() * scale, view->bounds().height() * scale};
  const Point lo = minimumContentOffset();
  const Point hi{std::max(lo.x, content.width + inset_.right - b.width()),
                 std::max(lo.y, content.height + inset_.bottom - b.height())};
  const Point offset{clampTo(r.midX() * scale - b.width() / 2, lo.x, hi.x),
                     clampTo(r.midY() * scale - b.height() / 2, lo.y, hi.y)};
  stopScrolling();
  zooming_ = true;
  if (auto d = delegate()) d->scrollViewWillBeginZooming(*this, view.get());
  if (animated) {
    // The end of an animated zoom is reported by finishMotion, which also clears zooming_; the
    // unanimated path below does both itself.
    startMotion(Motion::Animate, offset, 0, scale);
    return;
  }
  applyZoom(scale, offset);
  zooming_ = false;
  if (auto d = delegate()) d->scrollViewDidEndZooming(*this, view.get(), zoom_);
}

}  // namespace views
