/*
 * Turns rules into frames, one view at a time and each axis separately. The chained calls on a
 * rule only record its target, constant and priority and mark the superview for layout. On
 * apply(), frameFor() resolves each active rule to a number in the superview's coordinates and
 * sorts the numbers into a horizontal and a vertical list, and solveAxis() turns each list into an
 * origin and a size.
 */
#include "platform/views/Layout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace views {

// --- rules ---

LayoutConstraint& LayoutConstraint::target(LayoutRelation relation, const std::shared_ptr<View>& other,
                                           LayoutAttribute attribute, bool toSuperview) {
  relation_ = relation;
  other_ = other;
  // Kept apart from the weak pointer because an empty other_ is ambiguous later: frameFor() reads
  // it as the superview when no view was given, but drops the rule when a named view has died.
  toSuperview_ = toSuperview || !other;
  toView_ = true;
  otherAttribute_ = attribute;
  changed();
  return *this;
}

// Shares constant_ with offset(), so the later call wins. The multiplier is applied only to rules
// with a view, and other_ keeps its old pointer, which toView_ tells the rest to ignore.
LayoutConstraint& LayoutConstraint::target(LayoutRelation relation, double constant) {
  relation_ = relation;
  toView_ = false;
  constant_ = constant;
  changed();
  return *this;
}

LayoutConstraint& LayoutConstraint::equalTo(const std::shared_ptr<View>& o, LayoutAttribute a) {
  return target(LayoutRelation::Equal, o, a, false);
}
LayoutConstraint& LayoutConstraint::equalTo(const std::shared_ptr<View>& o) { return equalTo(o, attribute_); }
LayoutConstraint& LayoutConstraint::equalToSuperview() { return target(LayoutRelation::Equal, nullptr, attribute_, true); }
LayoutConstraint& LayoutConstraint::equalTo(double c) { return target(LayoutRelation::Equal, c); }
LayoutConstraint& LayoutConstraint::greaterThanOrEqualTo(const std::shared_ptr<View>& o, LayoutAttribute a) {
  return target(LayoutRelation::GreaterOrEqual, o, a, false);
}
LayoutConstraint& LayoutConstraint::greaterThanOrEqualTo(const std::shared_ptr<View>& o) {
  return greaterThanOrEqualTo(o, attribute_);
}
LayoutConstraint& LayoutConstraint::greaterThanOrEqualToSuperview() {
  return target(LayoutRelation::GreaterOrEqual, nullptr, attribute_, true);
}
LayoutConstraint& LayoutConstraint::greaterThanOrEqualTo(double c) { return target(LayoutRelation::GreaterOrEqual, c); }
LayoutConstraint& LayoutConstraint::lessThanOrEqualTo(const std::shared_ptr<View>& o, LayoutAttribute a) {
  return target(LayoutRelation::LessOrEqual, o, a, false);
}
LayoutConstraint& LayoutConstraint::lessThanOrEqualTo(const std::shared_ptr<View>& o) {
  return lessThanOrEqualTo(o, attribute_);
}
LayoutConstraint& LayoutConstraint::lessThanOrEqualToSuperview() {
  return target(LayoutRelation::LessOrEqual, nullptr, attribute_, true);
}
LayoutConstraint& LayoutConstraint::lessThanOrEqualTo(double c) { return target(LayoutRelation::LessOrEqual, c); }

LayoutConstraint& LayoutConstraint::offset(double c) {
  setConstant(c);
  return *this;
}
LayoutConstraint& LayoutConstraint::multipliedBy(double m) {
  multiplier_ = m;
  changed();
  return *this;
}
LayoutConstraint& LayoutConstraint::withPriority(double p) {
  setPriority(p);
  return *this;
}

void LayoutConstraint::setConstant(double c) {
  constant_ = c;
  changed();
}
void LayoutConstraint::setPriority(double p) {
  // 0 becomes 1 and 1500 becomes 1000. solveAxis() uses 0 for a position no rule fixed and for a
  // size taken from the current frame, so even the weakest rule outranks those.
  priority_ = std::clamp(p, 1.0, LayoutPriority::Required);
  changed();
}
void LayoutConstraint::setActive(bool a) {
  active_ = a;
  changed();
}

// Frames are set from the container's layout, so the superview is marked, not the view. Without a
// superview nothing is marked, but the new values still count at the next apply().
void LayoutConstraint::changed() {
  if (auto v = view_.lock())
    if (auto s = v->superview()) s->setNeedsLayout();
}

// --- solving ---

namespace {

bool horizontal(LayoutAttribute a) {
  return a == LayoutAttribute::Left || a == LayoutAttribute::Right || a == LayoutAttribute::CenterX ||
         a == LayoutAttribute::Width;
}

// Position on an axis: 0 low edge, 1 high edge, 2 centre; 3 size.
int slot(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Top: return 0;
    case LayoutAttribute::Right:
    case LayoutAttribute::Bottom: return 1;
    case LayoutAttribute::CenterX:
    case LayoutAttribute::CenterY: return 2;
    case LayoutAttribute::Width:
    case LayoutAttribute::Height: return 3;
  }
  return 3;
}

double valueOf(const Rect& r, LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::Left: return r.minX();
    case LayoutAttribute::Right: return r.maxX();
    case LayoutAttribute::Top: return r.minY();
    case LayoutAttribute::Bottom: return r.maxY();
    case LayoutAttribute::CenterX: return r.midX();
    case LayoutAttribute::CenterY: return r.midY();
    case LayoutAttribute::Width: return r.width();
    case LayoutAttribute::Height: return r.height();
  }
  return 0;
}

struct Rule {
  int slot;
  LayoutRelation relation;
  double value;
  double priority;
};

// One axis: lo and size, from the rules of that axis.
void solveAxis(std::vector<Rule> rules, double& lo, double& size, double intrinsic) {
  // The stable sort keeps equal priorities in the order they were made, so the earlier of two
  // conflicting equalities is taken.
  std::stable_sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.priority > b.priority; });
  std::optional<double> pos[3];
  std::optional<double> fixedSize;
  double posPriority = 0, sizePriority = 0;
  int positions = 0;
  for (const Rule& r : rules) {
    if (r.relation != LayoutRelation::Equal) continue;
    if (r.slot == 3) {
      // An axis has two unknowns, so two equalities fill it. With left, right and width all at
      // 1000, made in that order, the width is dropped here.
      if (fixedSize || positions == 2) continue;
      fixedSize = r.value;
      sizePriority = r.priority;
    } else {
      if (pos[r.slot] || positions == 2 || (fixedSize && positions == 1)) continue;
      pos[r.slot] = r.value;
      if (positions == 0) posPriority = r.priority;
      ++positions;
      if (positions == 2) sizePriority = std::min(posPriority, r.priority);
    }
  }
  // Which of the edges and centre fixed the position (for keeping it while the size changes).
  int anchor = pos[0] ? 0 : pos[1] ? 1 : pos[2] ? 2 : 0;
  if (positions == 2) {
    // Two positions give the size. Left 16 and right 304 make 288; left 10 and centre 60 make 2 ×
    // 50 = 100; right 110 and centre 60 also make 100, starting at 10.
    if (pos[0] && pos[1]) size = *pos[1] - *pos[0], lo = *pos[0];
    else if (pos[0] && pos[2]) size = 2 * (*pos[2] - *pos[0]), lo = *pos[0];
    else size = 2 * (*pos[1] - *pos[2]), lo = *pos[1] - size, anchor = 1;
  } else {
    if (fixedSize) {
      size = *fixedSize;
    } else if (intrinsic >= 0) {
      size = intrinsic;
      sizePriority = LayoutPriority::Low;
    }  // else: the current size, at no priority
    if (pos[0]) lo = *pos[0];
    else if (pos[1]) lo = *pos[1] - size;
    else if (pos[2]) lo = *pos[2] - size / 2;
  }
  // Crossed edges, such as left 50 and right 30, would give -20; the size becomes 0 and the view
  // stays at 50.
  size = std::max(size, 0.0);

  // Resizes around the anchor. With lo 200 and size 100 shrunk to 60, a high-edge anchor gives lo
  // 240 so that the edge stays at 300, a centre anchor gives 220, and a low one leaves 200.
  auto resizeKeeping = [&](double newSize) {
    newSize = std::max(newSize, 0.0);
    if (anchor == 1) lo += size - newSize;
    else if (anchor == 2) lo += (size - newSize) / 2;
    size = newSize;
  };
  for (const Rule& r : rules) {
    if (r.relation == LayoutRelation::Equal) continue;
    const bool ge = r.relation == LayoutRelation::GreaterOrEqual;
    if (r.slot == 3) {
      // A size rule wins a tie with whatever set the size, since only a lower priority is turned
      // away. Once applied it raises sizePriority, so weaker size rules after it cannot undo it.
      if ((ge ? size >= r.value : size <= r.value) || r.priority < sizePriority) continue;
      resizeKeeping(r.value);
      sizePriority = r.priority;
      continue;
    }
    const double current = r.slot == 0 ? lo : r.slot == 1 ? lo + size : lo + size / 2;
    if (ge ? current >= r.value : current <= r.value) continue;
    const double delta = r.value - current;
    // The edge moves when the size is the weaker side. A label at left 16 (1000) with intrinsic
    // width 300 (250) ends at 316; a right edge of at most 300 (1000) gives delta -16 and width
    // 284. If the size is firmer than the position, the branch below shifts the whole view
    // instead. A centre rule can only shift.
    if (r.slot != 2 && sizePriority < r.priority && sizePriority <= posPriority) {
      // Move only the violated edge.
      if (r.slot == 0) lo += delta, size = std::max(size - delta, 0.0);
      else size = std::max(size + delta, 0.0);
    } else if (posPriority < r.priority) {
      lo += delta;
    }
  }
}

}  // namespace

LayoutConstraint& Layout::make(const std::shared_ptr<View>& view, LayoutAttribute attribute) {
  if (!view) throw std::invalid_argument("Layout::make needs a view");
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == view.get(); });
  // Entries are found by address, and a new view can get the address of a dead one. An expired
  // match is thrown away with its rules, and the new entry goes to the end of the placing order.
  if (it == entries_.end() || it->view.expired()) {
    if (it != entries_.end()) entries_.erase(it);
    entries_.push_back({view, view.get(), {}});
    it = std::prev(entries_.end());
  }
  it->rules.push_back(std::make_shared<LayoutConstraint>(view, attribute));
  if (auto s = view->superview()) s->setNeedsLayout();
  return *it->rules.back();
}

void Layout::edges(const std::shared_ptr<View>& view, const EdgeInsets& insets, const std::shared_ptr<View>& other) {
  make(view, LayoutAttribute::Top).equalTo(other, LayoutAttribute::Top).offset(insets.top);
  make(view, LayoutAttribute::Left).equalTo(other, LayoutAttribute::Left).offset(insets.left);
  // Negated because insets point inwards: a right inset of 16 against an edge at 320 gives 304.
  make(view, LayoutAttribute::Bottom).equalTo(other, LayoutAttribute::Bottom).offset(-insets.bottom);
  make(view, LayoutAttribute::Right).equalTo(other, LayoutAttribute::Right).offset(-insets.right);
}

void Layout::center(const std::shared_ptr<View>& view, Point offset, const std::shared_ptr<View>& other) {
  make(view, LayoutAttribute::CenterX).equalTo(other, LayoutAttribute::CenterX).offset(offset.x);
  make(view, LayoutAttribute::CenterY).equalTo(other, LayoutAttribute::CenterY).offset(offset.y);
}

void Layout::size(const std::shared_ptr<View>& view, Size size) {
  make(view, LayoutAttribute::Width).equalTo(size.width);
  make(view, LayoutAttribute::Height).equalTo(size.height);
}

std::vector<LayoutConstraint*> Layout::constraintsOf(const View& view) const {
  std::vector<LayoutConstraint*> out;
  for (const auto& e : entries_)
    if (e.key == &view && !e.view.expired())
      for (const auto& r : e.rules) out.push_back(r.get());
  return out;
}

void Layout::remove(const View& view) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == &view; }),
                 entries_.end());
  // Rules of other views that aim at this one go too, but a rule since changed to a constant
  // stays, although other_ may still point here. Entries left without rules keep their place in
  // the order.
  for (auto& e : entries_)
    e.rules.erase(std::remove_if(e.rules.begin(), e.rules.end(),
                                 [&](const auto& r) { return r->toView_ && !r->toSuperview_ && r->other_.lock().get() == &view; }),
                  e.rules.end());
}

void Layout::clear() { entries_.clear(); }

Rect Layout::frameFor(const View& view) const {
  const Entry* entry = nullptr;
  for (const auto& e : entries_)
    if (e.key == &view && !e.view.expired()) entry = &e;
  Rect frame = view.frame();
  auto super = view.superview();
  if (!entry || !super) return frame;

  std::vector<Rule> xs, ys;
  for (const auto& c : entry->rules) {
    if (!c->active_) continue;
    double value = c->constant_;
    if (c->toView_) {
      Rect target;
      auto other = c->other_.lock();
      // A superview is measured by its bounds, since its frame is in the coordinates of its own
      // parent. A sibling's frame already fits; other views are converted.
      if (c->toSuperview_ || other == super) {
        target = super->bounds();
      } else if (!other) {
        continue;  // the view it referred to is gone
      } else if (other->superview() == super) {
        target = other->frame();
      } else {
        target = other->convertRect(other->bounds(), super.get());
      }
      value = valueOf(target, c->otherAttribute_) * c->multiplier_ + c->constant_;
    }
    (horizontal(c->attribute_) ? xs : ys).push_back({slot(c->attribute_), c->relation_, value, c->priority_});
  }
  const Size intrinsic = view.intrinsicContentSize();
  // The current frame seeds both axes, so what neither a rule nor an intrinsic size decides stays
  // as it is.
  double x = frame.minX(), w = frame.width(), y = frame.minY(), h = frame.height();
  solveAxis(std::move(xs), x, w, intrinsic.width);
  solveAxis(std::move(ys), y, h, intrinsic.height);
  return Rect(x, y, w, h);
}

void Layout::apply() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.view.expired(); }),
                 entries_.end());
  for (const auto& e : entries_) {
    auto v = e.view.lock();
    if (!v || !v->superview()) continue;
    const Rect f = frameFor(*v);
    if (f != v->frame()) v->setFrame(f);
  }
}

}  // namespace views
