/*
 * Shows the top of a stack of controllers under a navigation bar and slides between screens. Push,
 * pop and setViewControllers() settle a running transition with finishTransition(), edit stack_
 * and call showTop(), which refreshes the bar, places the views and starts the slide. Cleanup
 * waits in pendingDone_, which finishTransition() runs once, either when the animation ends or
 * when a new change cuts it short. A back swipe moves the views by hand through swipe_ and, once
 * the finger lifts, ends through the same pendingDone_. The bar is rebuilt from the items of the
 * top two controllers.
 */
#include "platform/views/NavigationController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Painter.h"
#include "platform/views/Window.h"

namespace views {

namespace {

constexpr double kMargin = 16;
constexpr double kSpacing = 8;
// How far the lower controller sits to the left while the upper one covers it.
constexpr double kParallax = 0.3;

// The default back button: a chevron and the title of the item below, tappable.
class BackButton : public View {
 public:
  BackButton(std::string title, Color tint, std::function<void()> onTap)
      : title_(std::move(title)), tint_(tint), onTap_(std::move(onTap)) {
    // Long titles are cut at 140: one 200 wide gives 22 for the chevron + 140 + 4 = 166.
    // drawRect() starts the text at the same 22.
    const double w = std::min(Font(16).widthOf(title_), 140.0);
    setFrame({0, 0, 22 + w + 4, NavigationBar::kHeight});
    addGestureRecognizer(std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& g) {
      if (g.state() == kGestureRecognized && onTap_) {
        // The tap can pop a controller, which rebuilds the bar and may destroy this button
        // together with onTap_ while it runs; the copy keeps the function alive until it returns.
        auto tap = onTap_;
        tap();
      }
    }));
  }
  std::string className() const override { return "BackButton"; }
  std::optional<std::string> accessibilityText() const override { return title_; }
  void drawRect(Painter& p, const Rect&) override {
    const double mid = bounds().height() / 2;
    p.setStrokeColor(tint_);
    p.setLineWidth(2.5);
    p.setLineCap(LineCap::Round);
    p.setLineJoin(LineJoin::Round);
    p.strokePolyline({{12, mid - 9}, {4, mid}, {12, mid + 9}});
    p.drawText(title_, {22, mid - 11, bounds().width() - 22, 22}, Font(16), tint_, TextAlignment::Left, 1,
               LineBreakMode::TruncateTail);
  }

 private:
  std::string title_;
  Color tint_;
  std::function<void()> onTap_;
};

// The line under the bar: an image stretched to the width, or a thin grey line.
class ShadowLine : public View {
 public:
  Image image;
  void drawRect(Painter& p, const Rect&) override {
    if (image)
      p.drawImage(image, bounds());
    else {
      p.setFillColor(Color::black().withAlpha(0.3));
      p.fillRect(bounds());
    }
  }
};

std::optional<std::string> textOf(const View& v) {
  if (auto t = v.accessibilityText()) return t;
  for (const auto& s : v.subviews())
    if (auto t = textOf(*s)) return t;
  return std::nullopt;
}

}  // namespace

// ---- bar ----------------------------------------------------------------------------------------------------------

NavigationBar::NavigationBar() {
  // The bar stays put while the screen below it scrolls: a frame copies its picture.
  layer().setShouldRasterize(true);
  auto shadow = std::make_shared<ShadowLine>();
  shadowView_ = shadow;
  addSubview(shadow);
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setTextAlignment(TextAlignment::Center);
  // Has to come after titleLabel_ is made, since it styles the label: without attributes, bold 17
  // in black. The label joins the bar later, in rebuild().
  setTitleTextAttributes({});
}

void NavigationBar::setTranslucent(bool t) {
  translucent_ = t;
  setNeedsDisplay();
  // An opaque bar can push the content below itself (see contentFrameFor()), so the container has
  // to lay out again, not just the bar.
  if (auto s = superview()) s->setNeedsLayout();
}

void NavigationBar::setBarTintColor(std::optional<Color> c) {
  barTint_ = c;
  setNeedsDisplay();
}

void NavigationBar::setBackgroundImage(Image image) {
  background_ = std::move(image);
  setNeedsDisplay();
}

// Three cases, told apart in layoutSubviews(): no value draws the default thin line, a null image
// hides the line, and a real image is drawn at its own height, at least 0.5.
void NavigationBar::setShadowImage(std::optional<Image> image) {
  shadow_ = std::move(image);
  setNeedsLayout();
  shadowView_->setNeedsDisplay();
}

void NavigationBar::setTitleTextAttributes(TextAttributes a) {
  titleAttributes_ = std::move(a);
  titleLabel_->setFont(titleAttributes_.font.value_or(Font::bold(17)));
  titleLabel_->setTextColor(titleAttributes_.color.value_or(Color::black()));
  setNeedsLayout();
}

void NavigationBar::setTintColor(const Color& c) {
  tint_ = c;
  rebuild();
}

std::shared_ptr<View> NavigationBar::itemViewWithTitle(const std::string& title) const {
  if (backButton_ && backButton_->accessibilityText() == title) return backButton_;
  for (const auto* items : {&leftItems_, &rightItems_})
    for (const auto& item : *items) {
      auto v = item->view();
      if (!v) continue;
      if (item->kind() == BarButtonItem::Kind::Title ? item->title() == title : textOf(*v) == title) return v;
    }
  return nullptr;
}

void NavigationBar::showItem(NavigationItem* item, NavigationItem* previous, std::function<void()> onBack) {
  // Items leaving the bar lose their callback, so later changes to them no longer rebuild it; an
  // item that stays gets a new one below. The bar keeps plain pointers and writes through the old
  // ones here, so their owners must still be alive at this call.
  for (NavigationItem* old : {item_, previous_})
    if (old && old != item && old != previous) old->onChange = nullptr;
  item_ = item;
  previous_ = previous;
  onBack_ = std::move(onBack);
  // Changes of either item (the lower one names the back button) show at once.
  auto weak = foundation::weak_this(this);
  auto refresh = [weak] {
    if (auto self = weak.lock()) self->rebuild();
  };
  if (item_) item_->onChange = refresh;
  if (previous_) previous_->onChange = refresh;
  rebuild();
}

void NavigationBar::rebuild() {
  for (auto& v : itemViews_)
    if (v->superview().get() == this) v->removeFromSuperview();
  itemViews_.clear();
  backButton_.reset();
  titleView_.reset();
  leftItems_.clear();
  rightItems_.clear();
  if (!item_) return;
  if (item_->titleView()) {
    titleView_ = item_->titleView();
  } else {
    titleLabel_->setText(item_->title().value_or(""));
    titleView_ = titleLabel_;
  }
  itemViews_.push_back(titleView_);
  leftItems_ = item_->leftBarButtonItems();
  // Left items of the screen take the place of the back button. updateBar() leaves onBack_ empty
  // when nothing lies below, so the root gets none.
  if (leftItems_.empty() && onBack_ && !item_->hidesBackButton()) {
    std::string backTitle;
    if (previous_) backTitle = previous_->backBarButtonItem() ? previous_->backBarButtonItem()->title()
                                                              : previous_->title().value_or("");
    if (backTitle.empty()) backTitle = "返回";
    backButton_ = std::make_shared<BackButton>(backTitle, tint_, onBack_);
    itemViews_.push_back(backButton_);
  }
  rightItems_ = item_->rightBarButtonItems();
  for (const auto* items : {&leftItems_, &rightItems_})
    for (const auto& i : *items) {
      if (i->kind() == BarButtonItem::Kind::Title && !i->tintColor()) i->setTintColor(tint_);
      if (auto v = i->view()) itemViews_.push_back(v);
    }
  for (auto& v : itemViews_) addSubview(v);
  setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
  const double w = bounds().width();
  // The bar also covers the status bar; items are centred in its lowest kHeight points.
  const double top = bounds().height() - kHeight;
  auto place = [&](View& v, double x) {
    const Size s = v.frame().size;
    v.setFrame({x, top + std::round((kHeight - s.height) / 2), s.width, s.height});
  };
  double left = kMargin;
  if (backButton_) {
    place(*backButton_, 0);
    left = backButton_->frame().maxX();
  }
  // With items 40 and 30 wide and no back button, the first sits at 16, the second at 16 + 40 + 8
  // = 64, and left ends at 102. A fixed space adds its width without the extra spacing.
  for (const auto& i : leftItems_) {
    if (i->kind() == BarButtonItem::Kind::FixedSpace) {
      left += i->width();
    } else if (auto v = i->view()) {
      place(*v, left);
      left += v->frame().width() + kSpacing;
    }
  }
  double right = w - kMargin;
  // Runs from the right edge inwards, so the first item of the list is the outermost.
  for (const auto& i : rightItems_) {
    if (i->kind() == BarButtonItem::Kind::FixedSpace) {
      right -= i->width();
    } else if (auto v = i->view()) {
      right -= v->frame().width();
      place(*v, right);
      right -= kSpacing;
    }
  }
  if (titleView_) {
    // Centred in the bar, moved (and, for the plain title, narrowed) to stay clear of the items.
    Size s = titleView_->frame().size;
    if (titleView_ == titleLabel_) {
      const Size fit = titleLabel_->sizeThatFits({w, kHeight});
      s = {std::min(fit.width, std::max(0.0, right - left)), kHeight};
      if (std::max(left, w - right) * 2 + fit.width <= w) s.width = fit.width;
    }
    // In a 320 wide bar with left 100 and right 304, a title 150 wide would start at 85 and moves
    // to 100. With right at 220 it has been narrowed to 120 and fills the gap. A custom title view
    // keeps its size and, if too wide, starts at left.
    double x = std::round((w - s.width) / 2);
    if (x < left) x = left;
    if (x + s.width > right) x = std::max(left, right - s.width);
    titleView_->setFrame({x, top + std::round((kHeight - s.height) / 2), s.width, s.height});
  }
  const bool line = !shadow_ || !shadow_->isNull();
  auto* shadow = static_cast<ShadowLine*>(shadowView_.get());
  shadow->image = shadow_ ? *shadow_ : Image();
  const double h = shadow_ && !shadow_->isNull() ? std::max(shadow_->size().height, 0.5) : 0.5;
  shadowView_->setHidden(!line);
  // Placed at the bar's lower edge, outside its bounds, so clipping the bar to its bounds would
  // remove the line.
  shadowView_->setFrame({0, bounds().height(), w, h});
  shadowView_->setNeedsDisplay();
}

void NavigationBar::drawRect(Painter& p, const Rect&) {
  if (background_) {
    p.drawImage(background_, bounds());
    return;
  }
  p.setFillColor(barTint_.value_or(Color::white(0.97, translucent_ ? 0.94 : 1.0)));
  p.fillRect(bounds());
}

// ---- controller ---------------------------------------------------------------------------------------------------

class NavigationController::ContainerView : public View {
 public:
  // The controller owns this view, so the pointer back is weak; an owning one would keep both
  // alive for ever.
  explicit ContainerView(std::weak_ptr<NavigationController> owner) : owner_(std::move(owner)) {}
  std::string className() const override { return "NavigationView"; }
  void layoutSubviews() override {
    if (auto o = owner_.lock()) o->layoutContainer();
  }

 private:
  std::weak_ptr<NavigationController> owner_;
};

class NavigationController::BackSwipe : public ScreenEdgePanGestureRecognizer {
 public:
  using ScreenEdgePanGestureRecognizer::ScreenEdgePanGestureRecognizer;
  std::function<bool()> allowed;
  const char* kind() const override { return "BackSwipe"; }

 protected:
  bool shouldStartPan(Point start, Point current) const override {
    // The stack is asked before the gesture's geometry, so no swipe starts at the root or during a
    // transition.
    return (!allowed || allowed()) && ScreenEdgePanGestureRecognizer::shouldStartPan(start, current);
  }
};

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
  bar_ = std::make_shared<NavigationBar>();
  if (root && !root->parentViewController()) {
    addChildViewController(root);
    stack_.push_back(std::move(root));
  }
}

NavigationController::~NavigationController() {
  // Callers of interactivePopGestureRecognizer() may still hold the recogniser, so its handlers
  // are dropped with the controller.
  if (backSwipe_) backSwipe_->removeAllTargets();
}

NavigationBar& NavigationController::navigationBar() { return *bar_; }

void NavigationController::loadView() {
  auto self = foundation::shared_this(this);
  auto v = std::make_shared<ContainerView>(self);
  v->setFrame(Screen::main().bounds());
  v->setBackgroundColor(Color::white());
  v->setClipsToBounds(true);
  // Has to precede interactivePopGestureRecognizer(), which calls view() and would otherwise start
  // loading again.
  setView(v);
  v->addSubview(bar_);
  (void)interactivePopGestureRecognizer();
  if (auto top = topViewController()) {
    auto tv = top->view();
    tv->setFrame(contentFrameFor(*top));
    v->insertSubviewBelow(tv, bar_);
  }
  updateBar();
}

std::shared_ptr<ScreenEdgePanGestureRecognizer> NavigationController::interactivePopGestureRecognizer() {
  auto v = view();  // loading the view makes the recogniser
  // Tested after view(), because loading runs loadView(), which calls back into this method and
  // may have filled backSwipe_ already.
  if (!backSwipe_) {
    auto weak = foundation::weak_this(this);
    auto r = std::make_shared<BackSwipe>([weak](GestureRecognizer& g) {
      if (auto self = weak.lock()) self->handleBackSwipe(g);
    });
    r->edges = EdgeLeft;
    r->allowed = [weak] {
      auto self = weak.lock();
      return self && self->canBeginBackSwipe();
    };
    backSwipe_ = r;
    v->addGestureRecognizer(r);
  }
  return backSwipe_;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
  if (auto top = topViewController()) return {top};
  return {};
}

// Gives the full bounds when the bar is hidden, or when the screen extends to the top and either
// the bar is translucent or the screen accepts opaque bars. Otherwise the bar is cut off: if
// status bar and bar add up to 64, a 568 high container leaves y 64 and height 504.
Rect NavigationController::contentFrameFor(const ViewController& controller) {
  const Rect b = isViewLoaded() ? view()->bounds() : Screen::main().bounds();
  if (barHidden_) return b;
  const double top = StatusBar::height() + NavigationBar::kHeight;
  if ((controller.edgesForExtendedLayout() & EdgeTop) &&
      (bar_->isTranslucent() || controller.extendedLayoutIncludesOpaqueBars()))
    return b;
  return {b.x(), b.y() + top, b.width(), std::max(0.0, b.height() - top)};
}

void NavigationController::layoutContainer() {
  if (!isViewLoaded()) return;
  const Rect b = view()->bounds();
  bar_->setFrame({0, 0, b.width(), StatusBar::height() + NavigationBar::kHeight});
  bar_->setHidden(barHidden_);
  // While views slide or follow the finger, their frames belong to the transition. pendingDone_
  // marks the container again, so a size change is caught up then.
  if (pendingDone_ || swipe_.active) return;
  if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrameFor(*top));
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  if (hidden == barHidden_) return;
  barHidden_ = hidden;
  if (!isViewLoaded()) return;
  auto top = topViewController();
  const Rect b = view()->bounds();
  const double h = StatusBar::height() + NavigationBar::kHeight;
  if (!hidden) {
    // Showing starts from just above the top edge; without this step the bar would appear in its
    // final place instead of sliding in.
    View::performWithoutAnimation([&] {
      bar_->setFrame({0, -h, b.width(), h});
      bar_->setHidden(false);
    });
  }
  detail::runTransition(
      animated, 0.25,
      [&] {
        bar_->setFrame({0, hidden ? -h : 0, b.width(), h});
        if (top && top->isViewLoaded() && !pendingDone_) top->view()->setFrame(contentFrameFor(*top));
      },
      [weak = foundation::weak_this(this)] {
        // When hiding, the bar has only been moved out so far; the layout pass sets its hidden
        // flag.
        if (auto self = weak.lock(); self && self->isViewLoaded()) self->view()->setNeedsLayout();
      });
}

void NavigationController::updateBar() {
  auto top = topViewController();
  if (!top) {
    bar_->showItem(nullptr, nullptr, {});
    return;
  }
  NavigationItem* previous = stack_.size() > 1 ? &stack_[stack_.size() - 2]->navigationItem() : nullptr;
  std::function<void()> onBack;
  if (previous) {
    // The controller owns the bar, which keeps onBack, so a strong pointer here would be a cycle.
    auto weak = foundation::weak_this(this);
    onBack = [weak] {
      if (auto self = weak.lock()) self->popViewController(true);
    };
  }
  bar_->showItem(&top->navigationItem(), previous, std::move(onBack));
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
  if (!controller || controller.get() == this) return;
  if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
  if (controller->parentViewController()) return;
  // Comes before the top is read: a swipe that is settling may still remove controllers from
  // stack_.
  finishTransition();
  auto from = topViewController();
  addChildViewController(controller);
  stack_.push_back(controller);
  showTop(from, true, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  finishTransition();
  if (stack_.size() <= 1) return nullptr;
  auto from = stack_.back();
  stack_.pop_back();
  from->removeFromParentViewController();
  showTop(from, false, animated, true);
  return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
  finishTransition();
  auto it = std::find(stack_.begin(), stack_.end(), controller);
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  auto from = stack_.back();
  // Copied before the erase: it is the result, lowest screen first, and keeps the controllers
  // alive meanwhile. With A, B, C, D and B as target it holds C and D, and only D is seen sliding
  // away.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
  stack_.erase(it + 1, stack_.end());
  for (auto& c : popped) c->removeFromParentViewController();
  showTop(from, false, animated, true);
  return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
  finishTransition();
  // Drop nulls, repeats, this controller and controllers that belong to another parent.
  std::vector<std::shared_ptr<ViewController>> list;
  for (auto& c : controllers) {
    if (!c || c.get() == this || std::find(list.begin(), list.end(), c) != list.end()) continue;
    if (auto p = c->parentViewController(); p && p.get() != this) continue;
    list.push_back(c);
  }
  auto from = topViewController();
  // The direction depends on the new top alone. From A, B, C to A, D the top is new, so D slides
  // in as a push; from A, B, C to A, B it was there before, so C slides out as a pop.
  const bool push = !list.empty() && std::find(stack_.begin(), stack_.end(), list.back()) == stack_.end();
  bool closing = false;
  for (auto& c : std::vector(stack_)) {
    if (std::find(list.begin(), list.end(), c) != list.end()) continue;
    c->removeFromParentViewController();
    closing = true;
  }
  for (auto& c : list) addChildViewController(c);
  stack_ = std::move(list);
  showTop(from, push, animated, closing);
}

void NavigationController::showTop(std::shared_ptr<ViewController> from, bool push, bool animated, bool closing) {
  auto to = topViewController();
  // With an unchanged top there is nothing to slide, but the bar is refreshed because the screen
  // below, and so the back title, may differ.
  if (!isViewLoaded() || from == to) {
    if (isViewLoaded()) updateBar();  // loadView puts the top in place
    if (closing) releaseMemoryOfClosedScreens();
    return;
  }
  updateBar();
  auto content = view();
  // Kept for the cleanup, so that each begin call gets its matching end call even if visibility
  // changes during the slide.
  const bool visible = isVisible();
  auto toView = to ? to->view() : nullptr;
  auto fromView = from && from->isViewLoaded() && from->view()->superview() == content ? from->view() : nullptr;
  if (to)
    if (auto d = delegate()) d->willShowViewController(*this, *to, animated);
  if (visible) {
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
  }
  const double w = content->bounds().width();
  const Rect toFrame = to ? contentFrameFor(*to) : Rect();
  const bool slide = animated && View::areAnimationsEnabled();
  View::performWithoutAnimation([&] {
    if (!toView) return;
    // In a 320 wide container a pushed view starts at 320, while a view uncovered by a pop starts
    // at -96 and travels a shorter way than the one above it.
    toView->setFrame(slide ? toFrame.offsetBy(push ? w : -w * kParallax, 0) : toFrame);
    // A pushed view goes on top of the old one, just under the bar; a popped one slides off over
    // the view beneath it.
    if (push || !fromView)
      content->insertSubviewBelow(toView, bar_);
    else
      content->insertSubviewBelow(toView, fromView);
  });
  // Names this transition. An animation that was cut short may still report its end later, and the
  // token keeps that report from finishing the next transition.
  const std::uint64_t token = ++transitionToken_;
  auto weak = foundation::weak_this(this);
  movingViews_ = {toView, fromView};
  // Holds from and its view strongly, so a popped controller lives until it has slid away. It is
  // stored before runTransition(), whose end handler calls finishTransition() and looks for it.
  pendingDone_ = [this, from, to, fromView, toView, content, visible, animated, closing] {
    if (closing) releaseMemoryOfClosedScreens();  // runs after this, when the closed controllers are gone
    if (fromView && fromView != toView && fromView->superview() == content) fromView->removeFromSuperview();
    // The slide leaves the old view shifted (at -96 after a push at width 320); it gets its
    // resting frame back for its next showing.
    if (fromView && from) View::performWithoutAnimation([&] { fromView->setFrame(contentFrameFor(*from)); });
    if (visible) {
      if (from) from->endAppearanceTransition();
      if (to) to->endAppearanceTransition();
    }
    content->setNeedsLayout();
    if (to)
      if (auto d = delegate()) d->didShowViewController(*this, *to, animated);
  };
  detail::runTransition(
      slide, kTransitionDuration,
      [&] {
        if (toView) toView->setFrame(toFrame);
        if (fromView) fromView->setFrame(fromView->frame().offsetBy(push ? -w * kParallax : w, 0));
      },
      [weak, token] {
        if (auto self = weak.lock(); self && self->transitionToken_ == token) self->finishTransition();
      });
}

void NavigationController::finishTransition() {
  if (swipe_.active && !pendingDone_) {
    // A back swipe still under the finger: it is abandoned.
    auto from = swipe_.from, to = swipe_.to;
    swipe_ = {};
    if (to && to->isViewLoaded() && to->view()->superview() == view()) to->view()->removeFromSuperview();
    if (from && from->isViewLoaded())
      View::performWithoutAnimation([&] { from->view()->setFrame(contentFrameFor(*from)); });
    if (isVisible()) {
      // The swipe had announced to as appearing and from as disappearing; both are turned round
      // before they are ended.
      to->beginAppearanceTransition(false, false);
      from->beginAppearanceTransition(true, false);
      to->endAppearanceTransition();
      from->endAppearanceTransition();
    }
    return;
  }
  if (!pendingDone_) return;
  // Taken out of the members before anything runs, so a delegate that pushes or pops from done()
  // finds no transition pending, and done() cannot run twice.
  auto done = std::move(pendingDone_);
  pendingDone_ = nullptr;
  auto moving = std::move(movingViews_);
  movingViews_.clear();
  for (auto& v : moving)
    if (v) v->layer().removeAllAnimations();
  done();
}

bool NavigationController::canBeginBackSwipe() const {
  return stack_.size() > 1 && !pendingDone_ && !swipe_.active && isViewLoaded() && !presentedViewController();
}

void NavigationController::handleBackSwipe(GestureRecognizer& g) {
  auto& pan = static_cast<PanGestureRecognizer&>(g);
  auto content = view();
  const double w = content->bounds().width();
  switch (g.state()) {
    case GestureState::Began: {
      if (!canBeginBackSwipe()) return;
      swipe_.from = stack_.back();
      swipe_.to = stack_[stack_.size() - 2];
      // A screen may name a lower one as the goal; it counts only if it is in the stack below the
      // top. With A, B, C, D and goal B the swipe uncovers B, and completing it closes C and D.
      if (auto to = swipe_.from->backSwipeDestination();
          to && std::find(stack_.begin(), stack_.end() - 1, to) != stack_.end() - 1)
        swipe_.to = std::move(to);
      swipe_.active = true;
      auto toView = swipe_.to->view();
      View::performWithoutAnimation([&] {
        toView->setFrame(contentFrameFor(*swipe_.to).offsetBy(-w * kParallax, 0));
        content->insertSubviewBelow(toView, swipe_.from->view());
      });
      if (auto d = delegate()) d->willShowViewController(*this, *swipe_.to, true);
      if (isVisible()) {
        swipe_.from->beginAppearanceTransition(false, true);
        swipe_.to->beginAppearanceTransition(true, true);
      }
      [[fallthrough]];
    }
    case GestureState::Changed: {
      if (!swipe_.active || pendingDone_) return;
      const double t = std::clamp(pan.translationInView(content.get()).x, 0.0, w);
      // At width 320 and t 160 the upper view is at 160 and the lower one at -96 × 0.5 = -48, so
      // both reach their ends together.
      View::performWithoutAnimation([&] {
        swipe_.from->view()->setFrame(contentFrameFor(*swipe_.from).offsetBy(t, 0));
        swipe_.to->view()->setFrame(contentFrameFor(*swipe_.to).offsetBy(-w * kParallax * (1 - t / w), 0));
      });
      return;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
      if (!swipe_.active || pendingDone_) return;
      const double t = std::clamp(pan.translationInView(content.get()).x, 0.0, w);
      const double v = pan.velocityInView(content.get()).x;
      // At width 320, letting go at 100 completes only when moving right faster than 500; past 160
      // the speed does not matter. A cancelled gesture goes back in either case.
      const bool complete = g.state() == GestureState::Ended && (t > w / 2 || (v > 500 && t > 0));
      auto from = swipe_.from, to = swipe_.to;
      auto fromView = from->view(), toView = to->view();
      const bool visible = isVisible();
      const std::uint64_t token = ++transitionToken_;
      auto weak = foundation::weak_this(this);
      movingViews_ = {fromView, toView};
      pendingDone_ = [this, complete, from, to, fromView, toView, content, visible] {
        // Cleared first, so that the bar, the delegate and the appearance callbacks find the swipe
        // over.
        swipe_ = {};
        if (complete) {
          // The swipe closes every controller above the one it leads to; they live on until the bar has let go of
          // their items.
          std::vector<std::shared_ptr<ViewController>> closed;
          // The stack is cut only if it still fits the swipe: from on top and to somewhere in it.
          if (auto at = std::find(stack_.begin(), stack_.end(), to); !stack_.empty() && stack_.back() == from &&
                                                                       at != stack_.end()) {
            closed.assign(at + 1, stack_.end());
            stack_.erase(at + 1, stack_.end());
            for (auto& c : closed) c->removeFromParentViewController();
          }
          if (fromView->superview() == content) fromView->removeFromSuperview();
          View::performWithoutAnimation([&] { fromView->setFrame(contentFrameFor(*from)); });
          // Runs after the erase, to pick up the new top's items, and while closed still holds the
          // old controllers.
          updateBar();
          releaseMemoryOfClosedScreens();
          if (visible) {
            from->endAppearanceTransition();
            to->endAppearanceTransition();
          }
          if (auto d = delegate()) d->didShowViewController(*this, *to, true);
        } else {
          if (toView->superview() == content) toView->removeFromSuperview();
          View::performWithoutAnimation([&] { toView->setFrame(contentFrameFor(*to)); });
          if (visible) {
            // Both were told the opposite at Began, so they are reversed before ending. The
            // delegate gets no didShowViewController() for a swipe that went back.
            to->beginAppearanceTransition(false, true);
            from->beginAppearanceTransition(true, true);
            to->endAppearanceTransition();
            from->endAppearanceTransition();
          }
        }
        content->setNeedsLayout();
      };
      // The share of the way left sets the time: let go at 240 of 320, completing takes 80 / 320 =
      // 0.25 of the normal duration, but at least 0.05.
      const double remaining = complete ? (w - t) / w : t / w;
      detail::runTransition(
          remaining > 0, std::max(0.05, kTransitionDuration * remaining),
          [&] {
            fromView->setFrame(contentFrameFor(*from).offsetBy(complete ? w : 0, 0));
            toView->setFrame(contentFrameFor(*to).offsetBy(complete ? 0 : -w * kParallax, 0));
          },
          [weak, token] {
            if (auto self = weak.lock(); self && self->transitionToken_ == token) self->finishTransition();
          });
      return;
    }
    default: return;
  }
}

}  // namespace views
