#pragma once
// Frames from rules, for views that describe their layout as constraints: each rule ties one attribute of a view
// (an edge, a centre or a size) to an attribute of another view (usually its superview or a sibling laid out
// earlier) or to a constant, by =, ≥ or ≤, with a multiplier, a constant offset and a priority. A container keeps a
// Layout and calls apply() from its layoutSubviews; changing a rule's constant marks the container for layout, so
// `View::animate(d, [&] { container->layoutIfNeeded(); })` animates the change.
//
// This is not a general solver: views are placed one at a time, in the order they first got a rule, each axis on
// its own. Per axis, the equalities are taken by priority (higher first, then in the order they were made) until
// the axis is fixed (a size and one position, or two positions); the rest are ignored. A missing size comes from
// the view's intrinsic content size (priority 250) or its current frame; a missing position keeps the current one.
// Then the inequalities, by priority: a violated ≥/≤ rule moves the nearer edge when the size is weaker than the
// rule (a label pinned on the left and held at most to the right edge gets narrower), shifts the view when its
// position is weaker, and is ignored otherwise. Rules that refer to another view read its frame as it is then.
#include <memory>
#include <vector>

#include "platform/views/Geometry.h"
#include "platform/views/View.h"

namespace views {

enum class LayoutAttribute { Left, Right, Top, Bottom, CenterX, CenterY, Width, Height };
enum class LayoutRelation { Equal, GreaterOrEqual, LessOrEqual };

namespace LayoutPriority {
inline constexpr double Required = 1000;
inline constexpr double High = 750;
inline constexpr double Low = 250;
}  // namespace LayoutPriority

class LayoutConstraint {
 public:
  // The target. A null view means the superview of the constrained view; without a view (`to(double)`) the rule
  // is a plain constant (a size, or a coordinate in the superview's bounds).
  LayoutConstraint& equalTo(const std::shared_ptr<View>& other, LayoutAttribute attribute);
  LayoutConstraint& equalTo(const std::shared_ptr<View>& other);  // the same attribute of `other`
  LayoutConstraint& equalToSuperview();
  LayoutConstraint& equalTo(double constant);
  LayoutConstraint& greaterThanOrEqualTo(const std::shared_ptr<View>& other, LayoutAttribute attribute);
  LayoutConstraint& greaterThanOrEqualTo(const std::shared_ptr<View>& other);
  LayoutConstraint& greaterThanOrEqualToSuperview();
  LayoutConstraint& greaterThanOrEqualTo(double constant);
  LayoutConstraint& lessThanOrEqualTo(const std::shared_ptr<View>& other, LayoutAttribute attribute);
  LayoutConstraint& lessThanOrEqualTo(const std::shared_ptr<View>& other);
  LayoutConstraint& lessThanOrEqualToSuperview();
  LayoutConstraint& lessThanOrEqualTo(double constant);
  // value = target × multiplier + offset.
  LayoutConstraint& offset(double constant);
  LayoutConstraint& multipliedBy(double multiplier);
  LayoutConstraint& withPriority(double priority);

  // Later changes; each marks the constrained view's superview for layout.
  double constant() const { return constant_; }
  void setConstant(double constant);
  double priority() const { return priority_; }
  void setPriority(double priority);
  bool isActive() const { return active_; }
  void setActive(bool active);

  std::shared_ptr<View> view() const { return view_.lock(); }
  LayoutAttribute attribute() const { return attribute_; }
  LayoutRelation relation() const { return relation_; }

  LayoutConstraint(std::weak_ptr<View> view, LayoutAttribute attribute) : view_(std::move(view)), attribute_(attribute) {}

 private:
  friend class Layout;
  LayoutConstraint& target(LayoutRelation relation, const std::shared_ptr<View>& other, LayoutAttribute attribute,
                           bool toSuperview);
  LayoutConstraint& target(LayoutRelation relation, double constant);
  void changed();

  std::weak_ptr<View> view_;
  LayoutAttribute attribute_;
  LayoutRelation relation_ = LayoutRelation::Equal;
  std::weak_ptr<View> other_;
  bool toSuperview_ = false;
  bool toView_ = false;
  LayoutAttribute otherAttribute_ = LayoutAttribute::Left;
  double multiplier_ = 1;
  double constant_ = 0;
  double priority_ = LayoutPriority::Required;
  bool active_ = true;
};

class Layout {
 public:
  // A new rule on `view`'s attribute (std::invalid_argument for a null view); the reference stays valid as long as
  // the Layout holds the rule. For a constant rule (`equalTo(44)`), offset() replaces the constant.
  LayoutConstraint& make(const std::shared_ptr<View>& view, LayoutAttribute attribute);

  // Shortcuts, each a set of rules against `other` (null: the superview).
  // All four edges, inset.
  void edges(const std::shared_ptr<View>& view, const EdgeInsets& insets = {}, const std::shared_ptr<View>& other = nullptr);
  // Centre on other's centre, moved by `offset`.
  void center(const std::shared_ptr<View>& view, Point offset = {}, const std::shared_ptr<View>& other = nullptr);
  void size(const std::shared_ptr<View>& view, Size size);

  // The rules of a view, in the order they were made.
  std::vector<LayoutConstraint*> constraintsOf(const View& view) const;
  // Drops every rule of a view (and every rule that refers to it).
  void remove(const View& view);
  void clear();

  // Sets the frames of every constrained view that is still alive and has a superview.
  void apply();
  // The frame apply() would give the view now (other views' frames as they are).
  Rect frameFor(const View& view) const;

 private:
  struct Entry {
    std::weak_ptr<View> view;
    const View* key;
    std::vector<std::shared_ptr<LayoutConstraint>> rules;
  };
  std::vector<Entry> entries_;
};

}  // namespace views
