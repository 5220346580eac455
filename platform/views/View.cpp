/*
 * Keeps a tree of views in step with a tree of layers: the layer stores geometry, opacity and
 * colour, the view stores the subviews, the layout marks and the recognizers. Adding, inserting
 * and reordering all go through attach, which changes the list and the layers together and calls
 * the move hooks in a fixed order. Setters that can animate call animateChange before they write
 * the layer, and it adds an animation if an animate block is open on the shared stack gContexts.
 * Layout is two-step: setNeedsLayout marks a view and its superviews, and layoutTree later visits
 * only marked subtrees. Window lookup climbs the layers, so hooks that depend on the window must
 * run on the right side of a layer change.
 */
#include "platform/views/View.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Gesture.h"
#include "platform/views/Painter.h"
#include "platform/views/Window.h"

namespace views {

// ---------------------------------------------------------------------------------------------------------------
// View animation transactions

namespace {

// Shared by the animations started in one animate block. The completion runs once, when the block
// has ended and no animation is pending, and reports true only if all of them finished.
struct AnimationBatch {
  int pending = 0;
  bool allFinished = true;
  // Set when the changes block has ended. Without it, an animation that stops while the block
  // still runs could bring pending to zero and complete the batch too early.
  bool closed = false;
  bool called = false;
  std::function<void(bool)> completion;

  void finishIfDone(const std::shared_ptr<AnimationBatch>& self) {
    if (!closed || pending > 0 || called) return;
    // Set before anything else, so a later call cannot queue the completion a second time.
    called = true;
    if (!completion) return;
    // Completions run from the main queue, never inside the code that stopped the animation.
    auto fn = std::move(completion);
    const bool finished = allFinished;
    // The block holds the batch as well, so it lives until the completion has run.
    dispatch::mainQueue()->async([fn, finished, keep = self] { fn(finished); });
  }
};

struct AnimationContext {
  double duration;
  ViewAnimationOptions options;
  std::shared_ptr<AnimationBatch> batch;
};

// A stack, because animate blocks can be nested: a change takes the duration, options and batch of
// the innermost one.
std::vector<AnimationContext> gContexts;
bool gAnimationsEnabled = true;

TimingFunction timingOf(AnimationCurve c) {
  switch (c) {
    case AnimationCurve::EaseInOut: return TimingFunction::EaseInEaseOut;
    case AnimationCurve::EaseIn: return TimingFunction::EaseIn;
    case AnimationCurve::EaseOut: return TimingFunction::EaseOut;
    case AnimationCurve::Linear: return TimingFunction::Linear;
  }
  // Reached only for a value outside the enumerators.
  return TimingFunction::EaseInEaseOut;
}

}  // namespace

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion,
                   const ViewAnimationOptions& options) {
  auto batch = std::make_shared<AnimationBatch>();
  batch->completion = std::move(completion);
  gContexts.push_back({duration, options, batch});
  try {
    if (changes) changes();
  } catch (...) {
    // The context must go when the block throws too, or later setters outside any block would go
    // on animating with it.
    gContexts.pop_back();
    throw;
  }
  gContexts.pop_back();
  batch->closed = true;
  // If the block started no animation (nothing changed, a duration of zero, animations turned
  // off), pending is zero and the completion is queued right here with true, without waiting for
  // the duration.
  batch->finishIfDone(batch);
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  // The earlier value is put back, not simply true, so nested calls and a
  // setAnimationsEnabled(false) made before stay in force.
  const bool was = gAnimationsEnabled;
  gAnimationsEnabled = false;
  if (changes) changes();
  gAnimationsEnabled = was;
}

void View::transition(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to, double duration,
                      std::function<void(bool)> completion, bool hideInsteadOfRemove) {
  auto parent = from ? from->superview() : nullptr;
  if (!from || !to || !parent || from == to) {
    // A transition that cannot run still answers, with false and from the main queue like any
    // other completion.
    if (completion) dispatch::mainQueue()->async([completion] { completion(false); });
    return;
  }
  // The new view goes just above the old one and fades in while the old one fades out.
  if (to->superview() != parent || !hideInsteadOfRemove) parent->insertSubviewAbove(to, from);
  to->setHidden(false);
  // Read before anything is changed: the new view fades in to its own alpha, and the old one gets
  // its alpha back at the end, ready to be shown again.
  const double fromAlpha = from->alpha(), toAlpha = to->alpha();
  // Without this guard, a transition started inside another animate block would animate the step
  // to zero as well.
  performWithoutAnimation([&] { to->setAlpha(0); });
  animate(
      duration,
      [&] {
        to->setAlpha(toAlpha);
        from->setAlpha(0);
      },
      [from, hideInsteadOfRemove, fromAlpha, completion = std::move(completion)](bool finished) {
        // Done whether or not the animation finished, so an interrupted transition ends in the
        // same state.
        if (hideInsteadOfRemove)
          from->setHidden(true);
        else
          from->removeFromSuperview();
        // Restored only once the view is hidden or removed; earlier it would show again for a
        // moment.
        from->setAlpha(fromAlpha);
        if (completion) completion(finished);
      },
      {.curve = AnimationCurve::Linear});
}

bool View::areAnimationsEnabled() { return gAnimationsEnabled; }
void View::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }

// False means the shift was not made. All views are checked before the layer is called, so a
// refusal here leaves nothing half moved.
bool View::shiftOriginCarrying(Point delta, const std::vector<std::shared_ptr<View>>& carried) {
  // The shift goes past animateChange, so it is refused where a change of the origin would have to
  // animate.
  if (!gContexts.empty() && gAnimationsEnabled && gContexts.back().duration > 0) return false;
  std::vector<Layer*> layers;
  layers.reserve(carried.size());
  for (const auto& view : carried) {
    if (!view || view->superview().get() != this) return false;
    layers.push_back(view->layer_.get());
  }
  return layer_->shiftOriginCarrying(delta, layers);
}

// Called by the setters before they write the model. `from` is the value now on screen, so a
// change made during a running animation goes on from there and does not jump.
void View::animateChange(const char* keyPath, const AnimationValue& from) {
  if (gContexts.empty() || !gAnimationsEnabled) return;
  const AnimationContext& ctx = gContexts.back();
  if (ctx.duration <= 0) return;
  auto anim = std::make_shared<BasicAnimation>();
  anim->keyPath = keyPath;
  anim->from = from;  // `to` stays unset: the animation ends at the model value
  anim->duration = ctx.duration;
  anim->beginTime = ctx.options.delay;
  // The model already holds the end value, so during a delay the start value has to be held, or
  // the view would show the end value until the animation begins.
  anim->fillMode = ctx.options.delay > 0 ? FillMode::Backwards : FillMode::Removed;
  anim->timing = timingOf(ctx.options.curve);
  if (ctx.options.repeat) anim->repeatCount = kRepeatForever;
  anim->autoreverses = ctx.options.autoreverse;
  auto batch = ctx.batch;
  // Counted before the layer gets the animation, so an onStop that comes at once finds it in the
  // count.
  ++batch->pending;
  anim->onStop = [batch](const Animation&, bool finished) {
    --batch->pending;
    // One interrupted animation makes the whole batch count as unfinished, however the others end.
    batch->allFinished = batch->allFinished && finished;
    batch->finishIfDone(batch);
  };
  layer_->addAnimation(anim, keyPath);
}

// ---------------------------------------------------------------------------------------------------------------

View::View() : View(Rect{}) {}

View::View(const Rect& frame) : View(std::make_shared<Layer>(), frame) {}

View::View(std::shared_ptr<Layer> layer, const Rect& frame) : layer_(std::move(layer)) {
  // A plain pointer back, cleared in the destructor; window() uses it to get from the top layer to
  // its view.
  layer_->view_ = this;
  const Rect f = frame.standardized();
  // Written into the model directly, so that construction starts no animation and calls no size
  // hook. A frame at (10, 20) of size 100 x 50 gives bounds (0, 0, 100, 50) and the position (60,
  // 45).
  layer_->model_.bounds = {0, 0, f.width(), f.height()};
  layer_->model_.position = f.center();
}

View::~View() {
  // Recognizers, subviews and the layer may be held elsewhere and outlive this view, so their
  // plain pointers to it are cleared. The subviews get no move hooks here.
  for (auto& r : recognizers_) r->view_ = nullptr;
  for (auto& s : subviews_) {
    s->superview_.reset();
    s->parent_ = nullptr;
  }
  layer_->view_ = nullptr;
}

std::string View::className() const {
  // *this gives the dynamic type, so a subclass is named without overriding the method:
  // "views::TokenField" becomes "TokenField".
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  // __cxa_demangle returns a buffer from malloc, or null on failure, which free accepts.
  std::free(demangled);
  // Template arguments go first, since they can contain "::" themselves: "a::Box<b::C>" becomes
  // "a::Box" and then "Box".
  if (auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

// ---- geometry ----------------------------------------------------------------------------------------------------

Rect View::frame() const { return layer_->frame(); }

void View::setFrame(const Rect& frame) {
  const Rect f = frame.standardized();
  setCenter(f.center());
  Rect b = bounds();
  // Only the size is replaced; the origin of the bounds, and with it any scrolled position, stays.
  b.size = f.size;
  setBounds(b);
}

void View::setBounds(const Rect& b) {
  const Rect old = bounds();
  // Setting an equal value asks for no layout, so a layoutSubviews that sets the same frames again
  // does not start another pass.
  if (old == b) return;
  animateChange("bounds", layer_->presentation().bounds);
  layer_->setBounds(b);
  // A change of the origin alone moves the content but needs no new layout.
  if (old.size != b.size) {
    setNeedsLayout();
    if (contentMode_ == ContentMode::Redraw) setNeedsDisplay();
    boundsSizeDidChange();
  }
}

void View::setCenter(Point c) {
  if (c == center()) return;
  animateChange("position", layer_->presentation().position);
  layer_->setPosition(c);
}

void View::setTransform(const AffineTransform& t) {
  if (t == transform()) return;
  animateChange("transform", layer_->presentation().transform);
  layer_->setTransform(t);
}

void View::setAlpha(double a) {
  // Clamped before the comparison, so 1.5 on an opaque view counts as no change.
  a = std::clamp(a, 0.0, 1.0);
  if (a == alpha()) return;
  animateChange("opacity", layer_->presentation().opacity);
  layer_->setOpacity(a);
}

// Takes effect at once, also inside an animate block.
void View::setHidden(bool h) { layer_->setHidden(h); }

void View::setBackgroundColor(const Color& c) {
  if (c == backgroundColor()) return;
  // A change from or to a pattern image is made at once; only plain colours are animated.
  if (!c.patternImage() && !backgroundColor().patternImage())
    animateChange("backgroundColor", layer_->presentation().backgroundColor);
  layer_->setBackgroundColor(c);
}

void View::setContentMode(ContentMode m) {
  if (m == contentMode_) return;
  setNeedsDisplay();  // where it drew before
  contentMode_ = m;
  setNeedsDisplay();
}

// ---- tree --------------------------------------------------------------------------------------------------------

Window* View::window() const {
  // Climbs the layers and not the superviews: these are plain pointers, so the walk also works
  // while a view is being constructed and no shared pointer owns it.
  const Layer* l = layer_.get();
  while (l->superlayer_) l = l->superlayer_;
  return l->view_ ? l->view_->rootWindow_ : nullptr;
}

std::shared_ptr<View> View::superview() const {
  if (auto s = superview_.lock()) return s;
  // For a subview added in its superview's constructor. The result is null until a shared pointer
  // owns that superview, and correct from then on.
  return parent_ ? parent_->weak_from_this().lock() : nullptr;
}

bool View::isDescendantOf(const View* ancestor) const {
  // Starts at the view itself, so a view counts as its own descendant; a null ancestor gives
  // false.
  for (const View* v = this; v; v = v->superview().get())
    if (v == ancestor) return true;
  return false;
}

void View::notifyWindowChange(Window* newWindow, bool before) {
  // Reaches this view first and then everything below it.
  visit([&](View& v) {
    if (before)
      v.willMoveToWindow(newWindow);
    else
      v.didMoveToWindow();
    return true;
  });
}

// The index counts positions in the list as it is before the call, even when the view is already
// in it.
void View::attach(const std::shared_ptr<View>& view, std::size_t subviewIndex) {
  if (!view || view.get() == this || isDescendantOf(view.get())) return;  // no cycles
  auto keep = view;
  auto old = view->superview();
  if (old.get() == this) {
    // Reorder within this view.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    const std::size_t from = static_cast<std::size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // Taking the view out moved the later ones down by one: in a, b, c, moving a to index 2
    // (before c) inserts it at 1 and gives b, a, c.
    if (subviewIndex > from) --subviewIndex;
    subviewIndex = std::min(subviewIndex, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(subviewIndex), view);
  } else {
    Window* oldWindow = view->window();
    Window* newWindow = window();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) {
      if (oldWindow) {
        auto fr = oldWindow->firstResponder();
        // Must come before the view is moved, because resignFirstResponder finds its window
        // through the layers above it.
        if (fr && fr->isDescendantOf(view.get())) fr->resignFirstResponder();
      }
      view->notifyWindowChange(newWindow, true);
    }
    if (old) {
      old->willRemoveSubview(view.get());
      old->subviews_.erase(std::find(old->subviews_.begin(), old->subviews_.end(), view));
    }
    // An index past the end means on top. Clamped only here, after the hooks, which may have
    // changed the list.
    subviewIndex = std::min(subviewIndex, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(subviewIndex), view);
    view->superview_ = weak_from_this();
    // Only a subview added while this view is being constructed (no shared pointer owns it yet) needs the plain
    // pointer; every other superview is found through the weak one, as before.
    view->parent_ = view->superview_.expired() ? this : nullptr;
    // Place the layer: below the layer of the next subview, else on top of all sublayers.
    if (subviewIndex + 1 < subviews_.size()) {
      layer_->insertSublayerBelow(view->layer_, subviews_[subviewIndex + 1]->layer_.get());
    } else {
      layer_->addSublayer(view->layer_);
    }
    // Only after the layer has moved, so that window() gives the new window inside
    // didMoveToWindow.
    if (oldWindow != newWindow) view->notifyWindowChange(newWindow, false);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    // Asked for once the view is linked: marks set while it was apart did not reach these
    // superviews, and layoutTree would pass it by.
    view->setNeedsLayout();
    setNeedsLayout();
    return;
  }
  // Reached only by a reorder: the list is already in its new order and the layer follows. No move
  // hook is called and no layout asked for.
  if (subviewIndex + 1 < subviews_.size()) {
    layer_->insertSublayerBelow(view->layer_, subviews_[subviewIndex + 1]->layer_.get());
  } else {
    layer_->addSublayer(view->layer_);
  }
}

void View::addSubview(const std::shared_ptr<View>& view) { attach(view, subviews_.size()); }

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) { attach(view, index); }

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // If the sibling is not a subview of this view, the view goes on top of all.
  if (it == subviews_.end()) return addSubview(view);
  // The view takes the sibling's index and the sibling moves up by one.
  attach(view, static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) return addSubview(view);
  attach(view, static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  // Only subviews of this view are moved; attach alone would take the view away from another
  // superview.
  if (!view || view->superview().get() != this) return;
  attach(view, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  if (!view || view->superview().get() != this) return;
  attach(view, 0);
}

void View::exchangeSubviews(std::size_t a, std::size_t b) {
  if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
  // The two steps below need a < b. With p, q, r, s and the indexes 0 and 2, the first gives r, p,
  // q, s and the second r, q, p, s.
  if (a > b) std::swap(a, b);
  auto va = subviews_[a], vb = subviews_[b];
  attach(vb, a);      // vb now at a, va at a + 1
  attach(va, b + 1);  // va back to b (attach adjusts for its own removal)
}

void View::removeFromSuperview() {
  auto sup = superview();
  if (!sup) return;
  // The superview's list may hold the last reference, and the method goes on using this view after
  // the erase.
  auto keep = shared_from_this();
  Window* oldWindow = window();
  willMoveToSuperview(nullptr);
  // While the view is still in its window: the resignation and willMoveToWindow both need the old
  // state.
  if (oldWindow) {
    auto fr = oldWindow->firstResponder();
    if (fr && fr->isDescendantOf(this)) fr->resignFirstResponder();
    notifyWindowChange(nullptr, true);
  }
  sup->willRemoveSubview(this);
  auto& list = sup->subviews_;
  list.erase(std::find(list.begin(), list.end(), keep));
  // From here on window() no longer finds the old window, which is what didMoveToWindow below
  // should see.
  layer_->removeFromSuperlayer();
  superview_.reset();
  parent_ = nullptr;
  if (oldWindow) notifyWindowChange(nullptr, false);
  didMoveToSuperview();
}

std::shared_ptr<View> View::viewWithTag(std::int64_t tag) {
  // Depth first, starting with this view, so with equal tags the first in subview order wins.
  if (tag_ == tag) return shared_from_this();
  for (auto& s : subviews_)
    if (auto v = s->viewWithTag(tag)) return v;
  return nullptr;
}

void View::visit(const std::function<bool(View&)>& fn) {
  // False skips what is below this view only; its siblings are still visited.
  if (!fn(*this)) return;
  const auto subs = subviews_;  // the visitor may change the tree
  for (auto& s : subs) s->visit(fn);
}

// ---- layout ------------------------------------------------------------------------------------------------------

void View::setNeedsLayout() {
  // Only marks and asks the window for a frame, so many calls before the next pass cost one
  // layout. Without a window the marks wait.
  needsLayout_ = true;
  markLayoutBelow();
  if (Window* w = window()) w->scheduleDisplay();
}

void View::markLayoutBelow() {
  // Every view above a pending one is marked; the walk stops at one already marked, whose own superviews are.
  for (auto up = superview(); up && !up->layoutBelow_; up = up->superview()) up->layoutBelow_ = true;
}

// Also lays out hidden views, while layoutShownIfNeeded leaves them marked until they are shown.
void View::layoutIfNeeded() { layoutTree(false); }
void View::layoutShownIfNeeded() { layoutTree(true); }

void View::layoutTree(bool shownOnly) {
  if (shownOnly && isHidden()) return;
  // A subtree where nothing waits for layout is not walked: a frame of a long list visits only what changed.
  if (!needsLayout_ && !layoutBelow_) return;
  if (needsLayout_) {
    // Cleared before the call, so a request made inside layoutSubviews is kept for a later pass.
    needsLayout_ = false;
    layoutSubviews();
  }
  layoutBelow_ = false;
  if (subviews_.empty()) return;
  // A copy, because laying out a subview may add or remove views in this list.
  const auto subs = subviews_;
  for (auto& s : subs) s->layoutTree(shownOnly);
  // What still waits (under a hidden view, or asked for while the walk went on) keeps this view marked.
  for (const auto& s : subviews_)
    if (s->needsLayout_ || s->layoutBelow_) {
      layoutBelow_ = true;
      // The superviews above the start of this walk are not part of it, so they are marked from
      // here; otherwise a later pass from the root would not come down to this view.
      markLayoutBelow();
      break;
    }
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
  // The origin of the frame stays and the size changes, so the centre moves.
  Rect f = frame();
  f.size = sizeThatFits(f.size);
  setFrame(f);
}

// ---- drawing -----------------------------------------------------------------------------------------------------

void View::drawRect(Painter&, const Rect&) {}

void View::setNeedsDisplay() { layer_->setNeedsDisplay(); }
void View::setNeedsDisplayInRect(const Rect& rect) { layer_->setNeedsDisplayInRect(rect); }

Image View::renderToImage(double scale) const {
  // Laying out changes the view, hence the cast; without it the image could show old frames.
  const_cast<View*>(this)->layoutIfNeeded();
  return layer_->renderToImage(scale);
}

// ---- coordinates -------------------------------------------------------------------------------------------------

AffineTransform View::transformToRoot() const {
  AffineTransform t;
  // The view's own step comes first, then the superviews outwards. The top layer's own transform
  // is not applied, so the result is in its coordinates, and a view without a superview gets the
  // identity.
  for (const Layer* l = layer_.get(); l->superlayer_; l = l->superlayer_) t = t.concat(l->transformToSuperlayer());
  return t;
}

Point View::convertPoint(Point p, const View* to) const {
  // Goes by way of the root, so both views must be in one tree; a null `to` asks for root
  // coordinates. In a view placed at (10, 20) in the root, with no transform and a zero bounds
  // origin, (5, 5) becomes (15, 25).
  const Point root = transformToRoot().apply(p);
  return to ? to->transformToRoot().inverted().apply(root) : root;
}

Point View::convertPointFrom(Point p, const View* from) const {
  const Point root = from ? from->transformToRoot().apply(p) : p;
  return transformToRoot().inverted().apply(root);
}

Rect View::convertRect(const Rect& r, const View* to) const {
  AffineTransform t = transformToRoot();
  // The steps are joined into one transform and the rect is converted once.
  if (to) t = t.concat(to->transformToRoot().inverted());
  return t.apply(r);
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
  AffineTransform t = from ? from->transformToRoot() : AffineTransform{};
  t = t.concat(transformToRoot().inverted());
  return t.apply(r);
}

// ---- hit testing -------------------------------------------------------------------------------------------------

bool View::pointInside(Point p) const { return bounds().contains(p); }

std::shared_ptr<View> View::hitTest(Point p) {
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  // A subview that reaches beyond these bounds gets no touches there, because the search ends
  // before the subviews are asked.
  if (!pointInside(p)) return nullptr;
  // Backwards, since the last subview lies on top and must be asked first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const View& s = **it;
    const AffineTransform t = s.layer_->transformToSuperlayer();
    // A subview scaled to zero has no inverse transform, so the point cannot be brought into its
    // coordinates.
    if (!t.isInvertible()) continue;
    if (auto hit = (*it)->hitTest(t.inverted().apply(p))) return hit;
  }
  return shared_from_this();
}

// ---- gestures and touches ----------------------------------------------------------------------------------------

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& r) {
  if (!r) return;
  if (r->view_ == this) return;
  // A recognizer belongs to one view at a time, so adding it here takes it from the view that had
  // it.
  if (r->view_) r->view_->removeGestureRecognizer(r.get());
  r->view_ = this;
  recognizers_.push_back(r);
}

void View::removeGestureRecognizer(const GestureRecognizer* r) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](const auto& x) { return x.get() == r; });
  // A recognizer of another view is left alone, with its view_ unchanged.
  if (it == recognizers_.end()) return;
  (*it)->view_ = nullptr;
  recognizers_.erase(it);
}

void View::touchesBegan(const std::vector<std::shared_ptr<Touch>>& t, const TouchEvent& e) {
  // The default for the four touch methods passes the event up the superviews until one overrides
  // the method; at the top it is dropped.
  if (auto s = superview()) s->touchesBegan(t, e);
}
void View::touchesMoved(const std::vector<std::shared_ptr<Touch>>& t, const TouchEvent& e) {
  if (auto s = superview()) s->touchesMoved(t, e);
}
void View::touchesEnded(const std::vector<std::shared_ptr<Touch>>& t, const TouchEvent& e) {
  if (auto s = superview()) s->touchesEnded(t, e);
}
void View::touchesCancelled(const std::vector<std::shared_ptr<Touch>>& t, const TouchEvent& e) {
  if (auto s = superview()) s->touchesCancelled(t, e);
}

// ---- responder ---------------------------------------------------------------------------------------------------

bool View::becomeFirstResponder() {
  Window* w = window();
  if (!w || !canBecomeFirstResponder()) return false;
  auto current = w->firstResponder();
  if (current.get() == this) return true;
  // The current responder may refuse, and then nothing changes. If it agrees, it has resigned
  // fully, hook included, before the new one is set.
  if (current && !current->resignFirstResponder()) return false;
  w->setFirstResponder(shared_from_this());
  didBecomeFirstResponder();
  return true;
}

bool View::resignFirstResponder() {
  Window* w = window();
  // A view that is not the first responder has nothing to give up, so this counts as success and
  // calls no hook.
  if (!w || w->firstResponder().get() != this) return true;
  // A delegate's should-end check that itself ends editing asks again: the outer request decides.
  if (resigning_) return false;
  resigning_ = true;
  const bool may = canResignFirstResponder();
  // The flag covers only the question, so a later request is asked anew even after a refusal.
  resigning_ = false;
  if (!may) return false;
  // Cleared before the hook, so inside didResignFirstResponder the view no longer counts as first
  // responder.
  w->setFirstResponder(nullptr);
  didResignFirstResponder();
  return true;
}

bool View::isFirstResponder() const {
  Window* w = window();
  return w && w->firstResponder().get() == this;
}

bool View::keyPressed(Key) { return false; }

bool View::endEditing() {
  Window* w = window();
  if (!w) return true;
  auto fr = w->firstResponder();
  // Acts only if the first responder is this view or below it; editing elsewhere in the window
  // goes on, and the answer is true.
  if (fr && fr->isDescendantOf(this)) return fr->resignFirstResponder();
  return true;
}

}  // namespace views
