/*
 * Plays show and hide animations on a view and keeps its settings in a table beside it, so the
 * view needs no special base class. The setters fill a State; show() adds the cancel tap and
 * starts the blow-up, and hidden() starts the shrink, whose stop handler removes the view and runs
 * the completion. Settings therefore have to be made before the call that uses them. Below system
 * version 8.0 show() and hidden() skip the animations. The pulse part finds its layer again by
 * animation key and uses a counter per view to void delayed starts.
 */
#include "ui/ViewPop.h"

#include <chrono>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Layer.h"
#include "ui/AttachedValue.h"
#include "ui/KPPopView.h"
#include "frame/SystemVersion.h"

using namespace views;

namespace Pop {
namespace {

// Lets the cancel tap begin only outside every subview, and only while the view may be closed by a tap.
class CancelTapDelegate : public GestureRecognizerDelegate {
 public:
  explicit CancelTapDelegate(std::weak_ptr<View> view) : view_(std::move(view)) {}
  bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override;

 private:
  std::weak_ptr<View> view_;
};

// What is remembered for one view. A from-value counts only together with its to-value, and the
// key-path pair also needs the key path. The cancel tap and its delegate are held here too, so
// that both live as long as the entry.
struct State {
  std::optional<std::string> keyPath;
  std::optional<AnimationValue> from, to;
  std::optional<AffineTransform> transformFrom, transformTo;
  std::shared_ptr<TapGestureRecognizer> cancelTap;
  std::shared_ptr<CancelTapDelegate> cancelDelegate;
  bool canTouchCancel = false;
  std::function<void()> completion;
  std::function<void()> hiddenRunBlock;
};

AttachedValue<State>& states() {
  static AttachedValue<State> table;
  return table;
}

// Creates the entry on first use, so even a getter leaves a default one behind.
State& state(View& view) {
  if (auto* s = states().get(view)) return *s;
  states().set(view, State{});
  if (auto* s = states().get(view)) return *s;
  // A view no shared pointer owns keeps nothing between calls.
  static State detached;
  detached = State{};
  return detached;
}

// Judges only the view's own cancel tap and lets other recognizers through. `canTouchCancel` is
// read again at each tap, so switching it off after show() blocks a tap that is already installed.
// The touch point is converted into each subview's coordinates before it is compared with that
// subview's bounds.
bool CancelTapDelegate::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  auto view = view_.lock();
  if (!view) return true;
  State& s = state(*view);
  if (&recognizer != s.cancelTap.get()) return true;
  if (!s.canTouchCancel) return false;
  for (const auto& sub : view->subviews())
    if (sub->bounds().contains(recognizer.locationInView(sub.get()))) return false;
  return true;
}

void run(const std::function<void()>& block) {
  if (block) block();
}

// Hides without an animation. The view must be owned by a shared pointer; `keep` holds it alive
// through the blocks when its superview had the last reference. Here the run block comes after the
// removal, unlike in an animated hide.
void removeNow(View& view) {
  auto keep = view.shared_from_this();
  view.removeFromSuperview();
  State& s = state(view);
  run(s.hiddenRunBlock);
  run(s.completion);
}

}  // namespace

void setAnimationKeyPath(View& view, std::optional<std::string> keyPath) { state(view).keyPath = std::move(keyPath); }
std::optional<std::string> animationKeyPath(View& view) { return state(view).keyPath; }
void setKeyPathFromValue(View& view, std::optional<AnimationValue> value) { state(view).from = std::move(value); }
std::optional<AnimationValue> keyPathFromValue(View& view) { return state(view).from; }
void setKeyPathToValue(View& view, std::optional<AnimationValue> value) { state(view).to = std::move(value); }
std::optional<AnimationValue> keyPathToValue(View& view) { return state(view).to; }
void setTransformFromValue(View& view, std::optional<AffineTransform> value) { state(view).transformFrom = value; }
std::optional<AffineTransform> transformFromValue(View& view) { return state(view).transformFrom; }
void setTransformToValue(View& view, std::optional<AffineTransform> value) { state(view).transformTo = value; }
std::optional<AffineTransform> transformToValue(View& view) { return state(view).transformTo; }

void setKeyPath(View& view, const std::string& keyPath, AnimationValue from, AnimationValue to) {
  State& s = state(view);
  s.keyPath = keyPath;
  s.from = std::move(from);
  s.to = std::move(to);
}

void setAnimationPosition(View& view, Point from, Point to) { setKeyPath(view, "position", from, to); }

void setCanTouchCancel(View& view, bool cancel) { state(view).canTouchCancel = cancel; }
bool canTouchCancel(View& view) { return state(view).canTouchCancel; }
std::shared_ptr<TapGestureRecognizer> cancelTapGesture(View& view) { return state(view).cancelTap; }
void setAnimationCompletion(View& view, std::function<void()> block) { state(view).completion = std::move(block); }
void setHiddenRunBlock(View& view, std::function<void()> block) { state(view).hiddenRunBlock = std::move(block); }

void show(View& view) {
  State& s = state(view);
  if (s.canTouchCancel) {
    // The view's state holds the tap and the tap holds this block, so a shared pointer captured
    // here would keep the view alive for ever.
    std::weak_ptr<View> weak = view.weak_from_this();
    s.cancelTap = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
      if (auto v = weak.lock()) {
        // The tap closes the view like a hide (removed at once on systems without the shrink animation).
        if (systemVersionAtLeast("8.0"))
          hidden(*v);
        else
          removeNow(*v);
      }
    });
    s.cancelDelegate = std::make_shared<CancelTapDelegate>(weak);
    s.cancelTap->setDelegate(s.cancelDelegate);
    view.addGestureRecognizer(s.cancelTap);
  }
  if (systemVersionAtLeast("8.0")) setAnimationBlowup(view);
}

void hidden(View& view) {
  if (!systemVersionAtLeast("8.0")) {
    removeNow(view);
    return;
  }
  // The shrink is started first, so the run block still finds the view in its superview. The
  // completion waits for the stop handler.
  setAnimationShrink(view);
  run(state(view).hiddenRunBlock);
}

void hiddenCompletion(View& view, std::function<void()> block) {
  // Must be stored before the hide: below 8.0 hidden() runs the completion before it returns. It
  // replaces an earlier completion and stays set for later hides.
  state(view).completion = std::move(block);
  hidden(view);
}

namespace {

// The transform part of the blow-up (forward) or the shrink (backward), plus the key-path part when set.
std::vector<std::shared_ptr<Animation>> popAnimations(View& view, bool forward) {
  const State& s = state(view);
  std::vector<std::shared_ptr<Animation>> parts;
  // With only one of the two transforms set, the default scaling between 0.1 and 1 is used
  // instead.
  if (s.transformFrom && s.transformTo) {
    std::vector<AnimationValue> values{*s.transformFrom, *s.transformTo};
    if (!forward) std::swap(values[0], values[1]);
    parts.push_back(KeyframeAnimation::make("transform", std::move(values)));
  } else {
    parts.push_back(forward ? scaleKeyframes({0.1, 1}, 0) : scaleKeyframes({1, 0.1}, 0));
  }
  // Backward swaps the ends: a position move from (0, 100) to (0, 0) in the blow-up goes from (0,
  // 0) to (0, 100) in the shrink.
  if (s.keyPath && s.from && s.to)
    parts.push_back(BasicAnimation::make(*s.keyPath, forward ? *s.from : *s.to, forward ? *s.to : *s.from));
  return parts;
}

}  // namespace

void setAnimationBlowup(View& view) {
  view.layer().addAnimation(AnimationGroup::make(popAnimations(view, true), 0.15), kBlowupAnimationKey);
}

// Does not read the stored settings. The move ends at half the frame's size, so at (160, 240) for
// a 320 × 480 frame, which is the centre of a view placed at its superview's origin.
void setAnimationBlowupFromPoint(View& view, Point point) {
  const Rect frame = view.frame();
  auto move = BasicAnimation::make("position", point, Point{frame.width() / 2, frame.height() / 2});
  view.layer().addAnimation(AnimationGroup::make({scaleKeyframes({0.1, 1}, 0), move}, 0.15), kBlowupAnimationKey);
}

void setAnimationBounce(View& view) {
  // Overshoots to 1.2, drops to 0.9 and settles at full size.
  view.layer().addAnimation(scaleKeyframes({0.1, 1.2, 0.9, 1}, 0.5), kBounceAnimationKey);
}

void setAnimationShrink(View& view) {
  auto group = AnimationGroup::make(popAnimations(view, false), 0.2);
  // The finished group has to stay on the layer, because the stop handler looks it up by key to
  // recognise itself. The forward fill holds the last frame until then.
  group->removedOnCompletion = false;
  group->fillMode = FillMode::Forwards;
  std::weak_ptr<View> weak = view.weak_from_this();
  group->onStop = [weak](const Animation& animation, bool finished) {
    auto v = weak.lock();
    // A shrink that was cut short, or whose key now belongs to a newer animation, neither removes
    // the view nor runs the completion.
    if (!v || !finished || v->layer().animationForKey(kShrinkAnimationKey).get() != &animation) return;
    v->layer().removeAllAnimations();
    v->removeFromSuperview();
    run(state(*v).completion);
  };
  view.layer().addAnimation(group, kShrinkAnimationKey);
  // The animation changes only what is drawn; this sets the view's real transform, so it does not
  // jump back to full size when the animations are removed. Nothing here sets it back.
  view.setTransform(AffineTransform::scale(0));
}

}  // namespace Pop

namespace ScaleAnimation {
namespace {

// A second start while the pulse runs only changes the colour, since the animation is added just
// once per layer.
void delayPlayAni(View& view, const std::optional<Color>& color) {
  auto layer = aniLayer(view);
  if (color) layer->setBackgroundColor(*color);
  if (!layer->animationForKey(kPulseKey)) layer->addAnimation(animationGroup(), kPulseKey);
}

// Each stop moves the view's generation on, so a start still waiting for its delay when the pulse is stopped does
// nothing.
AttachedValue<std::uint64_t>& pulseGeneration() {
  static AttachedValue<std::uint64_t> generations;
  return generations;
}

std::uint64_t currentPulseGeneration(View& view) {
  const auto* current = pulseGeneration().get(view);
  return current ? *current : 0;
}

void nextPulseGeneration(View& view) { pulseGeneration().set(view, currentPulseGeneration(view) + 1); }

// Remembers the generation at the time of the call. A start made at generation 0 and stopped
// within the second finds generation 1 when its delay ends, and does nothing. The weak pointer
// lets the view go away in the meantime.
void startAfterDelay(View& view, std::optional<Color> color) {
  std::weak_ptr<View> weak = view.weak_from_this();
  const std::uint64_t generation = currentPulseGeneration(view);
  dispatch::mainQueue()->after(std::chrono::seconds(1), [weak, color, generation] {
    auto v = weak.lock();
    if (!v) return;
    if (currentPulseGeneration(*v) == generation) delayPlayAni(*v, color);
  });
}

}  // namespace

void startCircleAnimation(View& view) { startAfterDelay(view, std::nullopt); }
void startCircleAnimation(View& view, const Color& color) { startAfterDelay(view, color); }

void stopCircleAnimation(View& view) {
  // Comes first and without a condition, so a waiting start is cancelled even when there is no
  // pulse layer yet.
  nextPulseGeneration(view);
  if (auto layer = oldAniLayer(view)) {
    layer->removeAnimation(kPulseKey);
    layer->removeFromSuperlayer();
  }
}

// A pulse layer is known only by its animation under `kPulseKey`. Once that is removed the layer
// can't be found this way, so stopCircleAnimation fetches it beforehand.
std::shared_ptr<Layer> oldAniLayer(View& view) {
  for (const auto& layer : view.layer().sublayers())
    if (layer->animationForKey(kPulseKey)) return layer;
  return nullptr;
}

// A new layer has no animation yet, so the caller must add one under `kPulseKey` at once;
// otherwise the next call makes another layer.
std::shared_ptr<Layer> aniLayer(View& view) {
  if (auto old = oldAniLayer(view)) return old;
  auto layer = std::make_shared<Layer>();
  layer->setBackgroundColor(Color::black().withAlpha(0.2));
  layer->setFrame(view.bounds());
  layer->setMasksToBounds(true);
  // Half the width makes a circle of a square view: 40 × 40 gets a radius of 20. Size and radius
  // are taken once, when the layer is made.
  layer->setCornerRadius(layer->bounds().width() / 2);
  view.layer().addSublayer(layer);
  return layer;
}

std::shared_ptr<AnimationGroup> animationGroup() {
  auto grow = BasicAnimation::make("transform.scale.xy", 0.5, 1.0);
  auto shrink = BasicAnimation::make("transform.scale.xy", 1.0, 0.5);
  for (const auto& part : {grow, shrink}) part->fillMode = FillMode::Forwards;
  auto group = AnimationGroup::make({grow, shrink}, 1.0);
  // Played forward and then backward, one full cycle takes 2 s.
  group->autoreverses = true;
  group->repeatCount = kRepeatForever;
  group->removedOnCompletion = false;
  group->timing = TimingFunction::Linear;
  return group;
}

}  // namespace ScaleAnimation
