#include <functional>
#include <gtest/gtest.h>

#include <optional>

#include <numbers>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"

namespace viewtest {

using namespace views;

std::shared_ptr<View> box(double x, double y, double w, double h, std::int64_t tag = 0) {
  auto v = std::make_shared<View>(Rect(x, y, w, h));
  v->setTag(tag);
  return v;
}

// Lets touches through itself but not through its subviews.
class PassThroughView : public View {
 public:
  using View::View;
  std::shared_ptr<View> hitTest(Point p) override {
    auto hit = View::hitTest(p);
    return hit.get() == this ? nullptr : hit;
  }
};

class CountingView : public View {
 public:
  using View::View;
  int layouts = 0;
  std::vector<std::string> events;
  std::function<void()> duringLayout;
  void layoutSubviews() override {
    ++layouts;
    if (duringLayout) duringLayout();
    for (auto& s : subviews()) s->setFrame(Rect(0, 0, bounds().width(), 10));
  }
  void didMoveToWindow() override { events.push_back(window() ? "in" : "out"); }
};

TEST(View, FrameBoundsCenterAndTransform) {
  auto v = box(10, 20, 100, 50);
  EXPECT_EQ(v->center(), (Point{60, 45}));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  v->setTransform(AffineTransform::scale(2));
  // The frame is the bounding box of the transformed bounds about the centre; bounds do not change.
  EXPECT_EQ(v->frame(), Rect(-40, -5, 200, 100));
  EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
  v->setTransform(AffineTransform::identity());
  v->setBounds(Rect(5, 5, 100, 50));  // scrolled content: the frame stays
  EXPECT_EQ(v->frame(), Rect(10, 20, 100, 50));
}

TEST(View, SubviewOrderAndTags) {
  auto root = box(0, 0, 100, 100);
  auto a = box(0, 0, 1, 1, 1), b = box(0, 0, 1, 1, 2), c = box(0, 0, 1, 1, 3);
  root->addSubview(a);
  root->addSubview(b);
  root->insertSubview(c, 0);
  ASSERT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
  root->bringSubviewToFront(c);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));
  root->insertSubviewBelow(c, a);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
  root->exchangeSubviews(0, 2);
  EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>>{b, a, c}));
  // The layer order follows the subview order.
  ASSERT_EQ(root->layer().sublayers().size(), 3u);
  EXPECT_EQ(root->layer().sublayers()[0].get(), &b->layer());
  EXPECT_EQ(root->layer().sublayers()[2].get(), &c->layer());

  auto deep = box(0, 0, 1, 1, 7);
  b->addSubview(deep);
  EXPECT_EQ(root->viewWithTag(7), deep);
  EXPECT_EQ(root->viewWithTag(99), nullptr);

  // Moving a view to another superview takes it out of the first.
  a->addSubview(deep);
  EXPECT_TRUE(b->subviews().empty());
  EXPECT_EQ(deep->superview(), a);
  // A view cannot become its own ancestor.
  deep->addSubview(root);
  EXPECT_EQ(root->superview(), nullptr);

  deep->removeFromSuperview();
  EXPECT_EQ(deep->superview(), nullptr);
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(deep->layer().superlayer(), nullptr);
}

TEST(View, SuperviewIsWeak) {
  auto child = box(0, 0, 1, 1);
  {
    auto parent = box(0, 0, 10, 10);
    parent->addSubview(child);
  }
  EXPECT_EQ(child->superview(), nullptr);
  EXPECT_EQ(child->layer().superlayer(), nullptr);
}

TEST(View, HitTesting) {
  auto root = box(0, 0, 300, 300);
  auto plain = box(10, 10, 50, 50, 1);
  auto hidden = box(10, 10, 50, 50, 2);
  hidden->setHidden(true);
  auto disabled = box(100, 10, 50, 50, 3);
  disabled->setUserInteractionEnabled(false);
  auto disabledChild = box(0, 0, 10, 10, 4);
  disabled->addSubview(disabledChild);
  auto pass = std::make_shared<PassThroughView>(Rect(0, 100, 300, 100));
  auto inPass = box(10, 10, 20, 20, 5);
  pass->addSubview(inPass);
  auto rotated = box(200, 200, 40, 20, 6);  // centre (220, 210)
  rotated->setTransform(AffineTransform::rotation(std::numbers::pi / 2));  // now 20 wide, 40 tall
  auto transparent = box(100, 250, 20, 20, 8);
  transparent->setAlpha(0.0);
  auto outside = box(280, 280, 40, 40, 9);  // sticks out of the root
  for (auto& v : {plain, hidden, disabled, std::static_pointer_cast<View>(pass), rotated, transparent, outside})
    root->addSubview(v);

  struct Case {
    Point p;
    std::int64_t tag;  // -1: the root, 0: nothing
  } cases[] = {
      {{20, 20}, 1},     // the hidden view on top is skipped
      {{105, 15}, -1},   // interaction off: neither it nor its child answers
      {{20, 120}, 5},    // a subview of a pass-through view answers
      {{100, 150}, -1},  // the pass-through view itself lets the touch reach the root
      {{220, 228}, 6},   // inside the rotated view's tall shape …
      {{236, 210}, -1},  // … but outside it, though inside its untransformed frame
      {{105, 255}, -1},  // alpha 0 does not take touches
      {{290, 290}, 9},   // inside the root and the child
      {{310, 310}, 0},   // outside the root: nothing, though the child covers it
  };
  for (const auto& c : cases) {
    auto hit = root->hitTest(c.p);
    if (c.tag == 0)
      EXPECT_EQ(hit, nullptr) << c.p;
    else if (c.tag == -1)
      EXPECT_EQ(hit, root) << c.p;
    else
      EXPECT_TRUE(hit && hit->tag() == c.tag) << c.p << " got " << (hit ? hit->tag() : -99);
  }
}

TEST(View, CoordinateConversion) {
  auto root = box(0, 0, 400, 400);
  auto a = box(100, 100, 100, 100);
  auto b = box(10, 20, 50, 50);
  a->addSubview(b);
  root->addSubview(a);
  auto other = box(300, 0, 50, 50);
  root->addSubview(other);
  EXPECT_EQ(b->convertPoint({0, 0}, root.get()), (Point{110, 120}));
  EXPECT_EQ(b->convertPoint({0, 0}, other.get()), (Point{-190, 120}));
  EXPECT_EQ(other->convertPointFrom({0, 0}, b.get()), (Point{-190, 120}));
  EXPECT_EQ(b->convertRect(b->bounds(), nullptr), Rect(110, 120, 50, 50));
  // Scrolled bounds shift what subviews show.
  a->setBounds(Rect(0, 10, 100, 100));
  EXPECT_EQ(b->convertPoint({0, 0}, root.get()), (Point{110, 110}));
  // Rotation of the middle view.
  a->setBounds(Rect(0, 0, 100, 100));
  a->setTransform(AffineTransform::rotation(std::numbers::pi));
  const Point p = b->convertPoint({0, 0}, root.get());
  EXPECT_NEAR(p.x, 190, 1e-9);
  EXPECT_NEAR(p.y, 180, 1e-9);
  const Point back = b->convertPointFrom(p, root.get());
  EXPECT_NEAR(back.x, 0, 1e-9);
  EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST(View, LayoutPasses) {
  auto root = std::make_shared<CountingView>(Rect(0, 0, 100, 100));
  auto child = box(0, 0, 1, 1);
  root->addSubview(child);
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 1);
  EXPECT_EQ(child->frame(), Rect(0, 0, 100, 10));
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 1);  // nothing changed
  root->setFrame(Rect(0, 0, 200, 100));  // a new size asks for layout
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 2);
  EXPECT_EQ(child->frame().width(), 200);
  root->setCenter({500, 500});  // moving does not
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 2);
  root->setNeedsLayout();
  root->setNeedsLayout();
  root->layoutIfNeeded();
  EXPECT_EQ(root->layouts, 3);
}

// A frame lays out what it shows: a hidden screen keeps its pending layout until it is shown, and is laid out
// before the frame that first draws it. An explicit layout pass still reaches it.
TEST(View, FramesLayOutOnlyTheViewsTheyShow) {
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto shown = std::make_shared<CountingView>(Rect(0, 0, 100, 100));
  auto hidden = std::make_shared<CountingView>(Rect(0, 0, 100, 100));
  hidden->addSubview(box(0, 0, 1, 1));
  hidden->setHidden(true);
  root->addSubview(shown);
  root->addSubview(hidden);
  window->setRootView(root);
  window->makeKeyAndVisible();
  window->display();
  EXPECT_EQ(shown->layouts, 1);
  EXPECT_EQ(hidden->layouts, 0);
  EXPECT_TRUE(hidden->needsLayout());

  hidden->setHidden(false);
  window->display();
  EXPECT_EQ(hidden->layouts, 1);
  EXPECT_EQ(hidden->subviews()[0]->frame(), Rect(0, 0, 100, 10));

  hidden->setHidden(true);
  hidden->setNeedsLayout();
  root->layoutIfNeeded();
  EXPECT_EQ(hidden->layouts, 2);
}

// A frame walks only toward views that wait for layout, yet reaches each of them: one deep below, one moved under
// another view, and one asked for by another view's layout after the walk had passed it.
TEST(View, AFrameReachesEveryLayoutThatWaits) {
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto first = std::make_shared<CountingView>(Rect(0, 0, 100, 50));
  auto deep = std::make_shared<CountingView>(Rect(0, 0, 100, 50));
  auto second = std::make_shared<CountingView>(Rect(0, 50, 100, 50));
  first->addSubview(deep);
  root->addSubview(first);
  root->addSubview(second);
  window->setRootView(root);
  window->makeKeyAndVisible();
  window->display();
  ASSERT_EQ(std::vector<int>({first->layouts, deep->layouts, second->layouts}), std::vector<int>({1, 1, 1}));

  deep->setNeedsLayout();
  window->display();
  EXPECT_EQ(std::vector<int>({first->layouts, deep->layouts, second->layouts}), std::vector<int>({1, 2, 1}));

  // Moved under the second view, with its layout pending.
  deep->setNeedsLayout();
  second->addSubview(deep);
  window->display();
  EXPECT_EQ(deep->layouts, 3);
  EXPECT_FALSE(deep->needsLayout());

  // The second view's layout asks for the first one's after the walk has passed it: the next frame lays it out.
  second->duringLayout = [&] { first->setNeedsLayout(); };
  second->setNeedsLayout();
  window->display();
  second->duringLayout = nullptr;
  EXPECT_TRUE(first->needsLayout());
  window->display();
  EXPECT_EQ(first->layouts, 2);
  EXPECT_FALSE(first->needsLayout());
}

// The first-frame notices run at the end of the display that paints it, in the order given (one may display
// again, as a snapshot does); a notice asked for later is posted at once.
TEST(View, FirstFrameNoticesRunRightAfterThePaint) {
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  window->setRootView(box(0, 0, 100, 100));
  window->makeKeyAndVisible();
  std::vector<std::string> heard;
  window->whenFirstFramePainted([&] {
    heard.push_back("first");
    window->snapshot();
  });
  window->whenFirstFramePainted([&] { heard.push_back("second"); });
  EXPECT_TRUE(heard.empty());
  window->display();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
  window->whenFirstFramePainted([&] { heard.push_back("late"); });
  EXPECT_EQ(heard.size(), 2u);
  dispatch::drain();
  EXPECT_EQ(heard.back(), "late");
}

// The frame observer hears every display that paints, and only those; replaced by nothing, it hears no more.
TEST(View, TheFrameObserverHearsEachPaintedFrame) {
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  auto root = box(0, 0, 100, 100);
  window->setRootView(root);
  window->makeKeyAndVisible();
  std::vector<int> heard;
  window->setFramePaintedObserver([&] { heard.push_back(window->framesPainted()); });
  window->display();
  EXPECT_EQ(heard, (std::vector<int>{1}));
  EXPECT_FALSE(window->display());  // nothing changed: no frame
  root->setBackgroundColor(Color::white());
  window->display();
  EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  window->setFramePaintedObserver(nullptr);
  root->setBackgroundColor(Color::black());
  window->display();
  EXPECT_EQ(heard.size(), 2u);
}

// A shown window paints its first frame before the work queued after it was shown (the launch's first requests).
TEST(View, TheFirstFrameComesBeforeWorkQueuedAfterTheWindowWasShown) {
  auto window = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  window->setRootView(box(0, 0, 100, 100));
  window->makeKeyAndVisible();
  bool painted = false;
  window->whenFirstFramePainted([&] { painted = true; });
  std::optional<bool> paintedBeforeLaterWork;
  dispatch::mainQueue()->async([&] { paintedBeforeLaterWork = painted; });
  dispatch::drain();
  EXPECT_EQ(paintedBeforeLaterWork, true);
}

TEST(View, WindowMembershipAndFirstResponder) {
  struct Field : View {
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
    std::vector<Key> keys;
    bool keyPressed(Key k) override {
      keys.push_back(k);
      return true;
    }
  };
  auto window = Window::make(Size{320, 480}, 2, Window::Surface::Offscreen);
  auto watcher = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
  auto field = std::make_shared<Field>(Rect(0, 0, 10, 10));
  EXPECT_FALSE(field->becomeFirstResponder());  // not in a window
  watcher->addSubview(field);
  window->addSubview(watcher);
  EXPECT_EQ(field->window(), window.get());
  EXPECT_EQ(watcher->events, (std::vector<std::string>{"in"}));
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(window->sendKey(Key::Return));
  EXPECT_EQ(field->keys, (std::vector<Key>{Key::Return}));
  watcher->removeFromSuperview();
  EXPECT_EQ(field->window(), nullptr);
  EXPECT_EQ(window->firstResponder(), nullptr);  // leaving the window resigns
  EXPECT_EQ(watcher->events, (std::vector<std::string>{"in", "out"}));
  EXPECT_FALSE(window->sendKey(Key::Return));
}

TEST(View, ClassNames) {
  EXPECT_EQ(View().className(), "View");
  EXPECT_EQ(Label().className(), "Label");
  EXPECT_EQ(PassThroughView().className(), "PassThroughView");
}

TEST(View, SizeToFitUsesSizeThatFits) {
  auto label = std::make_shared<Label>(Rect(5, 6, 0, 0));
  label->setFont(Font(20));
  label->setText("Hi");
  label->sizeToFit();
  EXPECT_EQ(label->frame().origin, (Point{5, 6}));
  EXPECT_GT(label->frame().width(), 10);
  EXPECT_EQ(label->frame().height(), std::ceil(Font(20).lineHeight() - 1e-9));
}

TEST(WindowList, LiveWindowsOldestFirstAndTheKeyWindowForgottenWithItsWindow) {
  const auto before = Window::windows();
  auto first = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  auto second = Window::make(Size{100, 100}, 1, Window::Surface::Offscreen);
  second->makeKeyAndVisible();
  auto now = Window::windows();
  ASSERT_EQ(now.size(), before.size() + 2);
  EXPECT_EQ(now[now.size() - 2], first.get());
  EXPECT_EQ(now.back(), second.get());
  EXPECT_EQ(Window::keyWindow(), second.get());
  second.reset();
  EXPECT_EQ(Window::keyWindow(), nullptr);
  EXPECT_EQ(Window::windows().back(), first.get());
}

}  // namespace viewtest
