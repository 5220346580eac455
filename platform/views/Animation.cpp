/*
 * Works out what a layer shows at a given moment and writes it into a LayerState. Animation::apply
 * turns seconds since the begin into progress from 0 to 1, taking fill mode, repeats and reversing
 * into account, eases it with applyTiming and hands it to the subclass's applyAt. Basic and
 * keyframe animations blend two values with interpolate and store the result through setKeyPath,
 * while a group calls apply on its children with its own clock. Missing start or end values are
 * read from the model, not from the state being written, so animations applied in turn don't start
 * from each other's output.
 */
#include "platform/views/Animation.h"

#include <algorithm>
#include <cmath>

namespace views {

namespace {

// A transform split into scale, rotation and translation (no skew).
struct Parts {
  double sx, sy, rot, tx, ty;
};
// The parts have no place for skew, so skew in the matrix can't survive decompose followed by
// compose.
Parts decompose(const AffineTransform& t) { return {t.scaleX(), t.scaleY(), t.rotationAngle(), t.tx, t.ty}; }
// Scale comes before rotation and the translation is left unscaled: scales 2 and 3 with a quarter
// turn give about {0, 2, -3, 0, tx, ty}.
AffineTransform compose(const Parts& p) {
  const double c = std::cos(p.rot), s = std::sin(p.rot);
  return {p.sx * c, p.sx * s, -p.sy * s, p.sy * c, p.tx, p.ty};
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1): solves x(s) = t, returns y(s).
double bezier(double x1, double y1, double x2, double y2, double t) {
  auto bx = [&](double s) { return 3 * (1 - s) * (1 - s) * s * x1 + 3 * (1 - s) * s * s * x2 + s * s * s; };
  auto by = [&](double s) { return 3 * (1 - s) * (1 - s) * s * y1 + 3 * (1 - s) * s * s * y2 + s * s * s; };
  // Bisection: x(s) rises with s as long as x1 and x2 lie in 0…1, so each step keeps the half that
  // contains t. Forty halvings narrow s to about 1e-12. For the curve (0.42, 0, 0.58, 1) and t =
  // 0.5, s settles at 0.5 and the result is about 0.5.
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (bx(s) < t)
      lo = s;
    else
      hi = s;
  }
  return by(s);
}

template <class T>
const T* as(const AnimationValue& v) {
  // Null when the variant holds another kind. Otherwise the pointer reaches into v, so it is valid
  // while v lives and keeps that kind.
  return std::get_if<T>(&v);
}

// Both sides must hold the same kind to be summed. Rects, colours and mixed kinds have no sum here
// and give back b unchanged, so in from + by such a `by` becomes the end value itself.
AnimationValue add(const AnimationValue& a, const AnimationValue& b) {
  if (auto x = as<double>(a), y = as<double>(b); x && y) return *x + *y;
  if (auto x = as<Point>(a), y = as<Point>(b); x && y) return *x + *y;
  if (auto x = as<Size>(a), y = as<Size>(b); x && y) return Size{x->width + y->width, x->height + y->height};
  if (auto x = as<AffineTransform>(a), y = as<AffineTransform>(b); x && y) return x->concat(*y);
  return b;
}

}  // namespace

double applyTiming(TimingFunction timing, double t) {
  // bezier searches for s between 0 and 1, so progress is brought into that range first: -0.2
  // counts as 0 and 1.3 as 1.
  t = std::clamp(t, 0.0, 1.0);
  switch (timing) {
    case TimingFunction::Linear: return t;
    case TimingFunction::EaseIn: return bezier(0.42, 0, 1, 1, t);
    case TimingFunction::EaseOut: return bezier(0, 0, 0.58, 1, t);
    case TimingFunction::EaseInEaseOut: return bezier(0.42, 0, 0.58, 1, t);
    case TimingFunction::Default: return bezier(0.25, 0.1, 0.25, 1, t);
  }
  return t;
}

// On an unknown key path `out` keeps its old value. A uniform scale is read as the mean of both
// axes, so scales 1 and 3 read as 2, while setKeyPath writes the one number to both.
bool getKeyPath(const LayerState& s, const std::string& k, AnimationValue& out) {
  const Parts p = decompose(s.transform);
  if (k == "position") out = s.position;
  else if (k == "position.x") out = s.position.x;
  else if (k == "position.y") out = s.position.y;
  else if (k == "bounds") out = s.bounds;
  else if (k == "bounds.size") out = s.bounds.size;
  else if (k == "opacity") out = s.opacity;
  else if (k == "transform") out = s.transform;
  else if (k == "transform.scale" || k == "transform.scale.xy") out = (p.sx + p.sy) / 2;
  else if (k == "transform.scale.x") out = p.sx;
  else if (k == "transform.scale.y") out = p.sy;
  else if (k == "transform.rotation" || k == "transform.rotation.z") out = p.rot;
  else if (k == "transform.translation.x") out = p.tx;
  else if (k == "transform.translation.y") out = p.ty;
  else if (k == "backgroundColor") out = s.backgroundColor;
  else if (k == "cornerRadius") out = s.cornerRadius;
  else if (k == "borderWidth") out = s.borderWidth;
  else if (k == "borderColor") out = s.borderColor;
  else if (k == "shadowOpacity") out = s.shadowOpacity;
  else if (k == "shadowRadius") out = s.shadowRadius;
  else if (k == "shadowOffset") out = s.shadowOffset;
  else if (k == "strokeStart") out = s.strokeStart;
  else if (k == "strokeEnd") out = s.strokeEnd;
  else if (k == "lineWidth") out = s.lineWidth;
  else if (k == "strokeColor") out = s.strokeColor;
  else if (k == "fillColor") out = s.fillColor;
  else return false;
  return true;
}

bool setKeyPath(LayerState& s, const std::string& k, const AnimationValue& v) {
  const double* d = as<double>(v);
  // Changes one part of the transform and rebuilds it from the rest, so animations of, say,
  // rotation and scale can be applied one after the other to the same state. A value that isn't a
  // number is refused before the transform is touched.
  auto setPart = [&](auto fn) {
    if (!d) return false;
    Parts p = decompose(s.transform);
    fn(p, *d);
    s.transform = compose(p);
    return true;
  };
  if (k == "position") {
    if (auto x = as<Point>(v)) return s.position = *x, true;
  } else if (k == "position.x") {
    if (d) return s.position.x = *d, true;
  } else if (k == "position.y") {
    if (d) return s.position.y = *d, true;
  } else if (k == "bounds") {
    if (auto x = as<Rect>(v)) return s.bounds = *x, true;
  } else if (k == "bounds.size") {
    if (auto x = as<Size>(v)) return s.bounds.size = *x, true;
  } else if (k == "opacity") {
    if (d) return s.opacity = *d, true;
  } else if (k == "transform") {
    if (auto x = as<AffineTransform>(v)) return s.transform = *x, true;
    // A plain number is accepted too, but it replaces the whole transform, including any rotation
    // and translation.
    if (d) return s.transform = AffineTransform::scale(*d), true;
  } else if (k == "transform.scale" || k == "transform.scale.xy") {
    return setPart([](Parts& p, double x) { p.sx = p.sy = x; });
  } else if (k == "transform.scale.x") {
    return setPart([](Parts& p, double x) { p.sx = x; });
  } else if (k == "transform.scale.y") {
    return setPart([](Parts& p, double x) { p.sy = x; });
  } else if (k == "transform.rotation" || k == "transform.rotation.z") {
    return setPart([](Parts& p, double x) { p.rot = x; });
  } else if (k == "transform.translation.x") {
    return setPart([](Parts& p, double x) { p.tx = x; });
  } else if (k == "transform.translation.y") {
    return setPart([](Parts& p, double x) { p.ty = x; });
  } else if (k == "backgroundColor") {
    if (auto x = as<Color>(v)) return s.backgroundColor = *x, true;
  } else if (k == "cornerRadius") {
    if (d) return s.cornerRadius = *d, true;
  } else if (k == "borderWidth") {
    if (d) return s.borderWidth = *d, true;
  } else if (k == "borderColor") {
    if (auto x = as<Color>(v)) return s.borderColor = *x, true;
  } else if (k == "shadowOpacity") {
    if (d) return s.shadowOpacity = *d, true;
  } else if (k == "shadowRadius") {
    if (d) return s.shadowRadius = *d, true;
  } else if (k == "shadowOffset") {
    if (auto x = as<Size>(v)) return s.shadowOffset = *x, true;
  } else if (k == "strokeStart") {
    if (d) return s.strokeStart = *d, true;
  } else if (k == "strokeEnd") {
    if (d) return s.strokeEnd = *d, true;
  } else if (k == "lineWidth") {
    if (d) return s.lineWidth = *d, true;
  } else if (k == "strokeColor") {
    if (auto x = as<Color>(v)) return s.strokeColor = *x, true;
  } else if (k == "fillColor") {
    if (auto x = as<Color>(v)) return s.fillColor = *x, true;
  }
  // Reached for an unknown key path and for a known one given the wrong kind of value; the state
  // is unchanged in both cases.
  return false;
}

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t) {
  if (auto a = as<double>(from), b = as<double>(to); a && b) return lerp(*a, *b, t);
  if (auto a = as<Point>(from), b = as<Point>(to); a && b) return Point{lerp(a->x, b->x, t), lerp(a->y, b->y, t)};
  if (auto a = as<Size>(from), b = as<Size>(to); a && b)
    return Size{lerp(a->width, b->width, t), lerp(a->height, b->height, t)};
  if (auto a = as<Rect>(from), b = as<Rect>(to); a && b)
    return Rect{lerp(a->x(), b->x(), t), lerp(a->y(), b->y(), t), lerp(a->width(), b->width(), t),
                lerp(a->height(), b->height(), t)};
  if (auto a = as<Color>(from), b = as<Color>(to); a && b) return Color::mix(*a, *b, t);
  if (auto a = as<AffineTransform>(from), b = as<AffineTransform>(to); a && b) {
    // Blending the parts rather than the matrix entries keeps the size steady during a turn:
    // halfway from 0 to 90 degrees at scale 1 this gives 45 degrees at scale 1, where averaged
    // entries would shrink it to about 0.71.
    const Parts p = decompose(*a), q = decompose(*b);
    double dr = q.rot - p.rot;
    return compose({lerp(p.sx, q.sx, t), lerp(p.sy, q.sy, t), p.rot + dr * t, lerp(p.tx, q.tx, t),
                    lerp(p.ty, q.ty, t)});
  }
  // Different kinds can't be blended, so the value stays at `from` and jumps to `to` when t
  // reaches 1.
  return t < 1 ? from : to;
}

// ---------------------------------------------------------------------------------------------------------------

double Animation::activeDuration(double defaultDuration) const {
  const double d = effectiveDuration(defaultDuration);
  const double reps = repeatCount > 0 ? repeatCount : 1;
  // Endless repeats return early, because infinity times a duration of 0 would be NaN. Otherwise
  // 0.5 seconds, 3 repeats and autoreverses give 3 seconds.
  if (std::isinf(reps)) return std::numeric_limits<double>::infinity();
  return d * reps * (autoreverses ? 2 : 1);
}

// A true result says that the animation is showing at `t`, not that a value was stored: applyAt
// reports nothing back, even for an unknown key path.
bool Animation::apply(LayerState& state, const LayerState& model, double t, double defaultDuration,
                      bool holdEnd) const {
  const double d = effectiveDuration(defaultDuration);
  const double active = activeDuration(defaultDuration);
  double f;  // progress within the iteration, before timing
  if (t < 0) {
    if (fillMode != FillMode::Backwards && fillMode != FillMode::Both) return false;
    f = 0;
  } else if (t >= active) {
    if (!holdEnd && fillMode != FillMode::Forwards && fillMode != FillMode::Both) return false;
    // The value at the very end: forwards at the end of an iteration, or back at the start when reversing.
    const double reps = repeatCount > 0 ? repeatCount : 1;
    // A fractional repeat count stops partway. Without reversing, 2.5 repeats end at f = 0.5 and
    // whole counts end at 1. With reversing, a fraction of 0.25 ends at 0.5 on the way out, 0.75
    // ends at 0.5 on the way back, and whole counts end at 0.
    const double frac = reps - std::floor(reps);
    if (autoreverses)
      f = frac > 0 ? (frac * 2 <= 1 ? frac * 2 : 2 - frac * 2) : 0;
    else
      f = frac > 0 ? frac : 1;
  } else {
    // A reversing cycle lasts two durations and its second half is folded back: with d = 1 and t =
    // 1.5, f is first 1.5 and then 0.5.
    const double cycle = autoreverses ? 2 * d : d;
    double within = std::fmod(t, cycle);
    f = within / d;
    if (f > 1) f = 2 - f;
  }
  // Easing follows the folding, so the way back retraces the same values as the way out. A group's
  // children get the eased seconds, so its timing curve bends their clock and its reversing runs
  // it backwards.
  const double eased = applyTiming(timing, f);
  applyAt(state, model, eased, eased * d);
  return true;
}

std::shared_ptr<BasicAnimation> BasicAnimation::make(std::string keyPath, std::optional<AnimationValue> from,
                                                     std::optional<AnimationValue> to, double duration) {
  auto a = std::make_shared<BasicAnimation>();
  a->keyPath = std::move(keyPath);
  a->from = std::move(from);
  a->to = std::move(to);
  a->duration = duration;
  return a;
}

void BasicAnimation::applyAt(LayerState& state, const LayerState& model, double f, double) const {
  AnimationValue current;
  // With a key path the model doesn't know, the state is left alone.
  if (!getKeyPath(model, keyPath, current)) return;
  AnimationValue a = from ? *from : current;
  // `to` wins over `by`. From 10 with a `by` of 5 ends at 15; with neither `to` nor `by` the
  // animation ends at the model value.
  AnimationValue b = to ? *to : by ? add(a, *by) : current;
  if (!from && to && by) a = add(b, *by);  // to − by is not defined for every kind; by with to is unusual
  setKeyPath(state, keyPath, interpolate(a, b, f));
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::make(std::string keyPath, std::vector<AnimationValue> values,
                                                           double duration) {
  auto a = std::make_shared<KeyframeAnimation>();
  a->keyPath = std::move(keyPath);
  a->values = std::move(values);
  a->duration = duration;
  return a;
}

void KeyframeAnimation::applyAt(LayerState& state, const LayerState&, double f, double) const {
  if (values.empty()) return;
  // A single value is held for the whole animation. It needs its own case because even spacing
  // divides by n - 1.
  if (values.size() == 1) {
    setKeyPath(state, keyPath, values[0]);
    return;
  }
  const std::size_t n = values.size();
  // keyTimes count only when there is one for each value; otherwise spacing is even, so the second
  // of five values falls at 0.25.
  auto timeOf = [&](std::size_t i) {
    return keyTimes.size() == n ? keyTimes[i] : static_cast<double>(i) / static_cast<double>(n - 1);
  };
  // Finds the segment that contains f, stopping at the last one so that i + 1 stays a valid index.
  // With three evenly spaced values and f = 0.75, i becomes 1 and local is (0.75 - 0.5) / 0.5 =
  // 0.5.
  std::size_t i = 0;
  while (i + 2 < n && f > timeOf(i + 1)) ++i;
  const double t0 = timeOf(i), t1 = timeOf(i + 1);
  // Two equal key times would divide by zero; the segment then counts as finished and shows its
  // end value.
  double local = t1 > t0 ? (f - t0) / (t1 - t0) : 1.0;
  // Key times need not start at 0 or end at 1: before the first the first value holds, after the
  // last the last one does.
  local = std::clamp(local, 0.0, 1.0);
  // Segment easing comes on top of the whole animation's timing, already contained in f. Segments
  // without an entry stay linear.
  if (i < timings.size()) local = applyTiming(timings[i], local);
  setKeyPath(state, keyPath, interpolate(values[i], values[i + 1], local));
}

std::shared_ptr<AnimationGroup> AnimationGroup::make(std::vector<std::shared_ptr<Animation>> animations,
                                                     double duration) {
  auto g = std::make_shared<AnimationGroup>();
  g->animations = std::move(animations);
  g->duration = duration;
  return g;
}

std::shared_ptr<Animation> AnimationGroup::clone() const {
  // The copy still shares its children with this group, so each is cloned in turn; otherwise
  // changing a child of the copy would change the original too.
  auto g = std::make_shared<AnimationGroup>(*this);
  for (auto& a : g->animations)
    if (a) a = a->clone();
  return g;
}

void AnimationGroup::applyAt(LayerState& state, const LayerState& model, double, double iterationTime) const {
  const double groupDuration = effectiveDuration(0.25);
  // At the group's end (a group that holds its end value) the children hold theirs too.
  const bool atEnd = iterationTime >= groupDuration - 1e-9;
  // Children run in list order on the same state, so where two write the same key path the later
  // one wins.
  for (const auto& a : animations) {
    if (!a) continue;
    // The child's clock starts at its beginTime: 1.2 seconds into the group, a child beginning at
    // 0.5 is at 0.7. Before that its time is negative and its fill mode decides whether it shows.
    a->apply(state, model, iterationTime - a->beginTime, groupDuration, atEnd);
  }
}

}  // namespace views
