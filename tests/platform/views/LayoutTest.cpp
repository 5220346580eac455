#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Label.h"
#include "platform/views/Layout.h"

namespace layouttest {

using namespace views;
using A = LayoutAttribute;
using namespace std::chrono_literals;

// A screen that describes its layout with rules and applies them when laid out.
class RuleView : public View {
 public:
  explicit RuleView(Rect frame) : View(frame) {}
  void layoutSubviews() override { layout.apply(); }
  Layout layout;
};

template <class T = View>
std::shared_ptr<T> child(const std::shared_ptr<View>& parent) {
  auto v = std::make_shared<T>();
  parent->addSubview(v);
  return v;
}

TEST(Layout, EdgesCentresSizesAndOffsets) {
  auto screen = std::make_shared<RuleView>(Rect(0, 0, 320, 200));
  auto& L = screen->layout;
  auto fill = child(screen), centred = child(screen), half = child(screen), below = child(screen);
  L.edges(fill, {10, 20, 30, 40});
  L.size(centred, {50, 20});
  L.center(centred, {0, -10});
  L.make(half, A::Width).equalToSuperview().multipliedBy(0.5);
  L.make(half, A::Height).equalTo(centred, A::Height).offset(4);
  L.make(half, A::Right).equalToSuperview();
  L.make(half, A::Bottom).equalToSuperview().offset(-5);
  // A sibling placed from one laid out before it.
  L.make(below, A::Top).equalTo(centred, A::Bottom).offset(8);
  L.make(below, A::Left).equalTo(centred);
  L.make(below, A::Width).equalTo(centred);
  L.make(below, A::Height).equalTo(12);
  screen->layoutIfNeeded();
  EXPECT_EQ(fill->frame(), Rect(20, 10, 260, 160));
  EXPECT_EQ(centred->frame(), Rect(135, 80, 50, 20));
  EXPECT_EQ(half->frame(), Rect(160, 171, 160, 24));
  EXPECT_EQ(below->frame(), Rect(135, 108, 50, 12));
  EXPECT_EQ(L.constraintsOf(*below).size(), 4u);
}

TEST(Layout, IntrinsicSizesInequalitiesAndPriorities) {
  auto screen = std::make_shared<RuleView>(Rect(0, 0, 320, 100));
  auto& L = screen->layout;
  auto icon = child(screen);
  auto title = child<Label>(screen);
  title->setText("短");
  L.make(icon, A::Left).equalToSuperview().offset(15);
  L.make(icon, A::CenterY).equalToSuperview();
  L.size(icon, {40, 40});
  L.make(title, A::Left).equalTo(icon, A::Right).offset(10);
  L.make(title, A::Top).equalTo(icon);
  L.make(title, A::Right).lessThanOrEqualToSuperview().offset(-15);
  L.make(title, A::Height).greaterThanOrEqualTo(44);
  screen->layoutIfNeeded();
  EXPECT_EQ(icon->frame(), Rect(15, 30, 40, 40));
  const Size natural = title->intrinsicContentSize();
  EXPECT_EQ(title->frame(), Rect(65, 30, natural.width, 44));  // its own width; at least 44 high

  // A long text would pass the right edge: the label is cut there, its left edge stays.
  title->setText("一个很长很长很长很长很长很长很长很长很长很长很长很长的标题");
  screen->setNeedsLayout();
  screen->layoutIfNeeded();
  EXPECT_EQ(title->frame().minX(), 65);
  EXPECT_EQ(title->frame().maxX(), 305);

  // Two required edges beat a weaker width; a stronger width beats weaker edges (the stronger edge stays).
  auto box = child(screen);
  L.make(box, A::Left).equalToSuperview().offset(10);
  L.make(box, A::Right).equalToSuperview().offset(-10);
  auto& width = L.make(box, A::Width).equalTo(100).withPriority(LayoutPriority::High);
  L.make(box, A::Top).equalTo(0);
  L.make(box, A::Height).equalTo(10);
  screen->setNeedsLayout();
  screen->layoutIfNeeded();
  EXPECT_EQ(box->frame(), Rect(10, 0, 300, 10));
  width.setPriority(LayoutPriority::Required);
  for (auto* c : L.constraintsOf(*box))
    if (c->attribute() == A::Right) c->setPriority(500);
  screen->layoutIfNeeded();
  EXPECT_EQ(box->frame(), Rect(10, 0, 100, 10));
  // An inactive rule counts for nothing.
  width.setActive(false);
  screen->layoutIfNeeded();
  EXPECT_EQ(box->frame(), Rect(10, 0, 300, 10));

  // A strong ≥ on a weakly placed view shifts it and keeps its size.
  auto badge = child(screen);
  L.make(badge, A::CenterX).equalToSuperview().withPriority(LayoutPriority::Low);
  L.make(badge, A::Width).equalTo(100);
  L.make(badge, A::Left).greaterThanOrEqualTo(150);
  L.make(badge, A::Top).equalTo(0);
  L.make(badge, A::Height).equalTo(10);
  screen->layoutIfNeeded();
  EXPECT_EQ(badge->frame(), Rect(150, 0, 100, 10));
}

TEST(Layout, ChangedConstantsRelayoutAndAnimate) {
  dispatch::ScopedVirtualTime clock;
  auto screen = std::make_shared<RuleView>(Rect(0, 0, 320, 480));
  auto panel = child(screen);
  auto& top = screen->layout.make(panel, A::Top).equalToSuperview().offset(480);
  screen->layout.make(panel, A::Left).equalToSuperview();
  screen->layout.make(panel, A::Width).equalToSuperview();
  screen->layout.make(panel, A::Height).equalTo(200);
  screen->layoutIfNeeded();
  EXPECT_EQ(panel->frame(), Rect(0, 480, 320, 200));

  top.setConstant(280);
  EXPECT_TRUE(screen->needsLayout());
  View::animate(0.4, [&] { screen->layoutIfNeeded(); });
  EXPECT_EQ(panel->frame().minY(), 280);  // the model moves at once
  dispatch::VirtualTime::advance(200ms);
  const double shownTop = panel->layer().presentation().position.y - 100;
  EXPECT_GT(shownTop, 280);
  EXPECT_LT(shownTop, 480);
  dispatch::VirtualTime::advance(300ms);
  EXPECT_EQ(panel->layer().presentation().position.y - 100, 280);

  // Rules that refer to a view that has gone are dropped with it.
  auto anchor = child(screen);
  auto follower = child(screen);
  screen->layout.make(follower, A::Top).equalTo(anchor, A::Bottom);
  screen->layout.remove(*anchor);
  EXPECT_TRUE(screen->layout.constraintsOf(*follower).empty());
  screen->layout.apply();
}

}  // namespace layouttest
