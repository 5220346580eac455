#pragma once
// Layer animations: basic (from/to/by), keyframe and group animations of key paths, timed on the dispatch clock so
// that a test finishes them with dispatch::VirtualTime::advance. Supported key paths: "position", "position.x",
// "position.y", "bounds", "bounds.size", "opacity", "transform", "transform.scale", "transform.scale.x",
// "transform.scale.y", "transform.scale.xy", "transform.rotation", "transform.rotation.z",
// "transform.translation.x", "transform.translation.y", "backgroundColor", "cornerRadius", "borderWidth",
// "borderColor", "shadowOpacity", "shadowRadius", "shadowOffset", and for shape layers "strokeStart", "strokeEnd",
// "lineWidth", "strokeColor", "fillColor".
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/views/Color.h"
#include "platform/views/Geometry.h"

namespace views {

using AnimationValue = std::variant<double, Point, Size, Rect, AffineTransform, Color>;

// What an animation shows outside its active time: Removed shows the model value, Forwards holds the last value
// after the end, Backwards shows the first value before a delayed begin, Both does both.
enum class FillMode { Removed, Forwards, Backwards, Both };
enum class TimingFunction { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };

inline constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

class Animation;

// Told when an animation starts and when it stops: finished is true when it ran to its end, false when it was
// removed (or replaced under its key) before.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(const Animation&) {}
  virtual void animationDidStop(const Animation&, bool /*finished*/) {}
};

// The animatable state of a layer; animations map one of these to the shown (presentation) state.
struct LayerState {
  Point position;
  Rect bounds;
  Point anchorPoint{0.5, 0.5};
  AffineTransform transform;
  double opacity = 1;
  Color backgroundColor = Color::clear();
  double cornerRadius = 0;
  double borderWidth = 0;
  Color borderColor = Color::black();
  Color shadowColor = Color::black();
  double shadowOpacity = 0;
  Size shadowOffset{0, -3};
  double shadowRadius = 3;
  // Shape layers only.
  double strokeStart = 0;
  double strokeEnd = 1;
  double lineWidth = 1;
  Color strokeColor = Color::clear();
  Color fillColor = Color::black();
};

// Reads and writes a key path of a state; false for an unknown key path or a value of the wrong kind.
bool getKeyPath(const LayerState& s, const std::string& keyPath, AnimationValue& out);
bool setKeyPath(LayerState& s, const std::string& keyPath, const AnimationValue& value);
// Interpolates two values of the same kind (transforms through scale, rotation and translation).
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t);

class Animation {
 public:
  virtual ~Animation() = default;
  virtual std::shared_ptr<Animation> clone() const = 0;

  double duration = 0;             // seconds of one iteration; 0 means 0.25 (in a group: the group's duration)
  double beginTime = 0;            // seconds after it was added (or after its group began)
  double repeatCount = 0;          // iterations; 0 means 1; kRepeatForever never ends
  bool autoreverses = false;       // each iteration plays forwards then backwards
  FillMode fillMode = FillMode::Removed;
  bool removedOnCompletion = true;
  TimingFunction timing = TimingFunction::Linear;
  std::weak_ptr<AnimationDelegate> delegate;
  // Also called when the animation stops (after the delegate).
  std::function<void(const Animation&, bool finished)> onStop;

  // Seconds from the begin to the end of all iterations (infinity for endless ones).
  double activeDuration(double defaultDuration = 0.25) const;
  // Applies the animation to `state` at `t` seconds after its begin. Returns false when it shows nothing then.
  // `holdEnd` shows the end value after the end whatever the fill mode (children of a group that holds its end).
  bool apply(LayerState& state, const LayerState& model, double t, double defaultDuration = 0.25,
             bool holdEnd = false) const;

 protected:
  // Applies the value at iteration progress `f` (0…1, timing already applied).
  // `iterationTime` is the eased progress in seconds, for groups.
  virtual void applyAt(LayerState& state, const LayerState& model, double f, double iterationTime) const = 0;
  double effectiveDuration(double defaultDuration) const { return duration > 0 ? duration : defaultDuration; }
};

class PropertyAnimation : public Animation {
 public:
  std::string keyPath;
};

// From `from` to `to`; a missing `from` starts at the current model value, a missing `to` ends at from + by or at
// the model value.
class BasicAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<BasicAnimation> make(std::string keyPath, std::optional<AnimationValue> from,
                                              std::optional<AnimationValue> to, double duration = 0);
  std::optional<AnimationValue> from, to, by;
  std::shared_ptr<Animation> clone() const override { return std::make_shared<BasicAnimation>(*this); }

 protected:
  void applyAt(LayerState& state, const LayerState& model, double f, double iterationTime) const override;
};

// Through `values` at `keyTimes` (0…1, evenly spaced when empty), with an optional timing per segment.
class KeyframeAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<KeyframeAnimation> make(std::string keyPath, std::vector<AnimationValue> values,
                                                 double duration = 0);
  std::vector<AnimationValue> values;
  std::vector<double> keyTimes;
  std::vector<TimingFunction> timings;
  std::shared_ptr<Animation> clone() const override { return std::make_shared<KeyframeAnimation>(*this); }

 protected:
  void applyAt(LayerState& state, const LayerState& model, double f, double iterationTime) const override;
};

// Plays its animations together on the group's clock; a child's duration of 0 takes the group's duration, and a
// child plays only inside the group's duration.
class AnimationGroup : public Animation {
 public:
  static std::shared_ptr<AnimationGroup> make(std::vector<std::shared_ptr<Animation>> animations,
                                              double duration = 0);
  std::vector<std::shared_ptr<Animation>> animations;
  std::shared_ptr<Animation> clone() const override;

 protected:
  void applyAt(LayerState& state, const LayerState& model, double f, double iterationTime) const override;
};

double applyTiming(TimingFunction timing, double t);

}  // namespace views
