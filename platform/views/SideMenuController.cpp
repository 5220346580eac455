/*
 * Runs a centre controller and at most one side controller as children, sliding the centre and its
 * cover aside to uncover the side. Taps, pans and public calls all lead to open() or close(),
 * which change the hierarchy, store the closing steps in pendingDone_ and start the slide.
 * finishTransition() runs those steps once, either when the slide ends or early, because another
 * request has arrived. While pendingDone_ is set, layout and pans are held off.
 */
#include "platform/views/SideMenuController.h"

#include <cmath>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"

namespace views {

namespace {
// How far a pan must go to open or close the side.
constexpr double kPanDistance = 60;
}  // namespace

// Passes layout passes on to the controller. The pointer is weak because the controller owns this
// view, and a strong one would keep both alive for good.
class SideMenuController::ContainerView : public View {
 public:
  explicit ContainerView(std::weak_ptr<SideMenuController> owner) : owner_(std::move(owner)) {}
  std::string className() const override { return "SideMenuView"; }
  void layoutSubviews() override {
    if (auto o = owner_.lock()) o->layoutContainer();
  }

 private:
  std::weak_ptr<SideMenuController> owner_;
};

// A centre that already has a parent is not taken over here and center_ stays null, whereas
// setCenterViewController() detaches it from that parent first.
SideMenuController::SideMenuController(std::shared_ptr<ViewController> center) {
  if (center && !center->parentViewController()) {
    addChildViewController(center);
    center_ = std::move(center);
  }
}

void SideMenuController::loadView() {
  auto self = foundation::shared_this(this);
  auto v = std::make_shared<ContainerView>(self);
  v->setFrame(Screen::main().bounds());
  v->setBackgroundColor(Color::white());
  v->setClipsToBounds(true);
  setView(v);
  std::weak_ptr<SideMenuController> weak = self;
  // The handler holds the controller weakly, since the controller reaches it through its view and
  // centerPan_. The recognizer sits on the container, so it outlives a change of centre.
  centerPan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
    if (auto s = weak.lock()) s->handlePan(g, false);
  });
  // Pans may have been switched on or off before the view existed, so the stored flag is applied
  // now.
  centerPan_->setEnabled(panEnabled_);
  v->addGestureRecognizer(centerPan_);
  if (center_) v->addSubview(center_->view());
  v->setNeedsLayout();
}

std::vector<std::shared_ptr<ViewController>> SideMenuController::appearanceChildren() const {
  std::vector<std::shared_ptr<ViewController>> out;
  if (center_) out.push_back(center_);
  if (side_) out.push_back(side_);
  return out;
}

void SideMenuController::setCenterViewController(std::shared_ptr<ViewController> center) {
  if (center == center_) return;
  // Completes a running slide first, so its remaining steps and movingViews_ no longer involve the
  // outgoing centre.
  finishTransition();
  // Read once, so that the begin and end appearance calls below stay paired.
  const bool visible = isVisible();
  auto old = center_;
  if (old) {
    if (visible) old->beginAppearanceTransition(false, false);
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
    old->removeFromParentViewController();
    if (visible) old->endAppearanceTransition();
  }
  center_ = std::move(center);
  if (!center_) return;
  if (center_->parentViewController()) center_->removeFromParentViewController();
  addChildViewController(center_);
  if (isViewLoaded()) {
    if (visible) center_->beginAppearanceTransition(true, false);
    // With a side open, the new centre must go under the cover, or it would take the touches meant
    // to close the side.
    if (cover_)
      view()->insertSubviewBelow(center_->view(), cover_);
    else
      view()->addSubview(center_->view());
    // Puts the new centre at its shifted place at once if a side is open.
    layoutContainer();
    if (visible) center_->endAppearanceTransition();
  }
}

// The flag serves recognizers made later and handlePan(), while existing ones are updated here.
// The cast leaves the cover's tap recognizer alone, so tapping still closes.
void SideMenuController::setPanGesturesEnabled(bool e) {
  panEnabled_ = e;
  if (centerPan_) centerPan_->setEnabled(e);
  if (cover_)
    for (auto& r : cover_->gestureRecognizers())
      if (dynamic_cast<PanGestureRecognizer*>(r.get())) r->setEnabled(e);
}

// The side fills the bounds less `offset` along its axis. In 320 × 480 bounds with offset 60, Left
// gives {0, 0, 260, 480} and Right gives {60, 0, 260, 480}. An offset larger than the bounds gives
// zero size, not a negative one.
Rect SideMenuController::sideFrame(SideDirection d, double offset) {
  const Rect b = isViewLoaded() ? view()->bounds() : Screen::main().bounds();
  const double w = std::max(0.0, b.width() - offset), h = std::max(0.0, b.height() - offset);
  switch (d) {
    case SideDirection::Left: return {0, 0, w, b.height()};
    case SideDirection::Right: return {b.width() - w, 0, w, b.height()};
    case SideDirection::Top: return {0, 0, b.width(), h};
    case SideDirection::Bottom: return {0, b.height() - h, b.width(), h};
  }
  return b;
}

// Moves the centre by exactly the side's extent, so their edges meet: with width 320 and offset
// 60, Left shifts by 260 and leaves 60 points showing. It must use the same formula as
// sideFrame().
Point SideMenuController::centerShift(SideDirection d, double offset) {
  const Rect b = isViewLoaded() ? view()->bounds() : Screen::main().bounds();
  const double w = std::max(0.0, b.width() - offset), h = std::max(0.0, b.height() - offset);
  switch (d) {
    case SideDirection::Left: return {w, 0};
    case SideDirection::Right: return {-w, 0};
    case SideDirection::Top: return {0, h};
    case SideDirection::Bottom: return {0, -h};
  }
  return {};
}

void SideMenuController::layoutContainer() {
  // Setting frames in mid-slide would disturb the moving views; finishTransition() asks for a new
  // layout afterwards.
  if (!isViewLoaded() || pendingDone_) return;
  const Rect b = view()->bounds();
  const Point shift = side_ ? centerShift(direction_, offset_) : Point{};
  const Rect c = b.offsetBy(shift.x, shift.y);
  if (center_ && center_->isViewLoaded()) center_->view()->setFrame(c);
  if (cover_) cover_->setFrame(c);
  if (side_ && side_->isViewLoaded()) side_->view()->setFrame(sideFrame(direction_, offset_));
}

// With nothing valid to open, the completion still runs, before this returns, so a caller waiting
// on it is not left hanging.
void SideMenuController::pushViewController(const std::shared_ptr<ViewController>& side, SideDirection direction,
                                            double offset, bool animated, std::function<void()> completion) {
  if (!side || side == center_ || side.get() == this) {
    if (completion) completion();
    return;
  }
  open(side, direction, offset, animated, std::move(completion));
}

void SideMenuController::popViewController(bool animated, std::function<void()> completion) {
  // Without this, close() would overwrite the pendingDone_ of an opening still under way, losing
  // its didOpen and completion.
  finishTransition();
  close(animated, std::move(completion));
}

// The map shares ownership and keeps its entry after opening and closing, so the same pan can open
// the side again. A null side clears the direction.
void SideMenuController::preloadViewController(const std::shared_ptr<ViewController>& side, SideDirection direction,
                                               double offset) {
  if (side)
    preloaded_[direction] = {side, offset};
  else
    preloaded_.erase(direction);
}

void SideMenuController::open(const std::shared_ptr<ViewController>& side, SideDirection direction, double offset,
                              bool animated, std::function<void()> completion) {
  // Must precede the comparison below: if this same side is just closing, finishing resets side_,
  // and the side is then opened afresh instead of being taken as already open.
  finishTransition();
  if (side_ == side && direction_ == direction && offset_ == offset) {
    if (completion) completion();
    return;
  }
  // Also reached for the same side with another direction or offset, which is closed and reopened.
  if (side_) close(false, {});
  if (auto p = side->parentViewController(); p && p.get() != this) side->removeFromParentViewController();
  addChildViewController(side);
  side_ = side;
  direction_ = direction;
  offset_ = offset;
  if (auto d = delegate()) d->willOpen(*this, *side, direction);
  // Captured by pendingDone_ too, so endAppearanceTransition() matches the begin call even if
  // visibility changes during the slide.
  const bool visible = isVisible();
  if (visible) side->beginAppearanceTransition(true, animated);
  std::shared_ptr<View> centerView, coverView;
  Point shift = centerShift(direction, offset);
  if (isViewLoaded()) {
    auto content = view();
    const Rect b = content->bounds();
    centerView = center_ ? center_->view() : nullptr;
    auto sv = side->view();
    // The side is placed at its final frame, below the centre, without animation; only the centre
    // and cover then move and reveal it.
    View::performWithoutAnimation([&] {
      sv->setFrame(sideFrame(direction, offset));
      if (centerView && centerView->superview() == content)
        content->insertSubviewBelow(sv, centerView);
      else
        content->insertSubview(sv, 0);
      // The cover over the centre: a tap closes, a pan towards the centre's place closes.
      cover_ = std::make_shared<View>(b);
      cover_->setBackgroundColor(Color::clear());
      auto weak = foundation::weak_this(this);
      cover_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (g.state() != kGestureRecognized) return;
        // tapCloses_ is read at the time of the tap, so changing it affects a side that is already
        // open.
        if (auto s = weak.lock(); s && s->tapCloses_) s->popViewController(true);
      }));
      auto pan = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto s = weak.lock()) s->handlePan(g, true);
      });
      pan->setEnabled(panEnabled_);
      cover_->addGestureRecognizer(pan);
      content->addSubview(cover_);
      coverView = cover_;
    });
  }
  // Identifies this slide: a late end callback from an earlier one carries an older number and
  // cannot finish this one.
  const std::uint64_t token = ++token_;
  movingViews_ = {centerView, coverView};
  // Captures plain `this` because the controller owns the function; a shared pointer would form a
  // cycle.
  pendingDone_ = [this, side, direction, visible, completion = std::move(completion)] {
    if (visible) side->endAppearanceTransition();
    if (auto d = delegate()) d->didOpen(*this, *side, direction);
    if (completion) completion();
  };
  auto weak = foundation::weak_this(this);
  const Rect b = isViewLoaded() ? view()->bounds() : Rect();
  // The frame block captures locals by reference, so it must run before open() returns. The end
  // callback may come later and therefore captures by value.
  detail::runTransition(
      animated && isViewLoaded(), kDuration,
      [&] {
        if (centerView) centerView->setFrame(b.offsetBy(shift.x, shift.y));
        if (coverView) coverView->setFrame(b.offsetBy(shift.x, shift.y));
      },
      [weak, token] {
        if (auto s = weak.lock(); s && s->token_ == token) s->finishTransition();
      });
}

void SideMenuController::close(bool animated, std::function<void()> completion) {
  // This copy keeps the side controller alive after side_ is reset.
  auto side = side_;
  if (!side) {
    if (completion) completion();
    return;
  }
  const SideDirection direction = direction_;
  if (auto d = delegate()) d->willClose(*this, *side, direction);
  const bool visible = isVisible();
  if (visible) side->beginAppearanceTransition(false, animated);
  auto centerView = center_ && center_->isViewLoaded() ? center_->view() : nullptr;
  auto coverView = cover_;
  // coverView() is null from here on, though the view itself slides back with the centre and is
  // removed in pendingDone_. isOpen() stays true until then.
  cover_.reset();
  const std::uint64_t token = ++token_;
  movingViews_ = {centerView, coverView};
  pendingDone_ = [this, side, direction, visible, coverView, completion = std::move(completion)] {
    if (coverView) coverView->removeFromSuperview();
    if (side->isViewLoaded() && isViewLoaded() && side->view()->superview() == view()) side->view()->removeFromSuperview();
    side->removeFromParentViewController();
    // Comes before didClose and the completion, so both see the menu closed and may open another
    // side.
    if (side_ == side) side_.reset();
    if (visible) side->endAppearanceTransition();
    if (auto d = delegate()) d->didClose(*this, *side, direction);
    if (completion) completion();
  };
  auto weak = foundation::weak_this(this);
  const Rect b = isViewLoaded() ? view()->bounds() : Rect();
  detail::runTransition(
      animated && isViewLoaded(), kDuration,
      [&] {
        if (centerView) centerView->setFrame(b);
        if (coverView) coverView->setFrame(b);
      },
      [weak, token] {
        if (auto s = weak.lock(); s && s->token_ == token) s->finishTransition();
      });
}

void SideMenuController::finishTransition() {
  if (!pendingDone_) return;
  // Emptied before anything else runs, so a nested call returns at once and a delegate or
  // completion can start a new transition without having it wiped. The explicit null is needed
  // because a moved-from function has no guaranteed state.
  auto done = std::move(pendingDone_);
  pendingDone_ = nullptr;
  auto moving = std::move(movingViews_);
  movingViews_.clear();
  for (auto& v : moving)
    if (v) v->layer().removeAllAnimations();
  done();
  if (isViewLoaded()) view()->setNeedsLayout();
}

void SideMenuController::handlePan(GestureRecognizer& g, bool onCover) {
  if (g.state() != GestureState::Ended || !panEnabled_ || pendingDone_ || !isViewLoaded()) return;
  const Point t = static_cast<PanGestureRecognizer&>(g).translationInView(view().get());
  if (onCover) {
    // Towards where the centre belongs: against the shift.
    const Point shift = centerShift(direction_, offset_);
    // Counts movement back towards the centre's place as positive. For Left the shift is +260, so
    // a pan of x = -80 gives 80, which exceeds 60 and closes.
    const double along = shift.x != 0 ? -t.x * (shift.x > 0 ? 1 : -1) : -t.y * (shift.y > 0 ? 1 : -1);
    if (along > kPanDistance) popViewController(true);
    return;
  }
  // The container's own pan only opens; closing is left to the cover's pan.
  if (side_) return;
  std::optional<SideDirection> d;
  // The larger component picks the axis, and a tie counts as horizontal: (70, -70) means Left. A
  // pan of exactly 60 does nothing.
  if (std::abs(t.x) >= std::abs(t.y)) {
    if (t.x > kPanDistance) d = SideDirection::Left;
    if (t.x < -kPanDistance) d = SideDirection::Right;
  } else {
    if (t.y > kPanDistance) d = SideDirection::Top;
    if (t.y < -kPanDistance) d = SideDirection::Bottom;
  }
  if (!d) return;
  auto it = preloaded_.find(*d);
  if (it != preloaded_.end()) open(it->second.first, *d, it->second.second, true, {});
}

}  // namespace views
