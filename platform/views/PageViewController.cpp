/*
 * Shows one child page in a clipping container and slides to another when setViewControllers is
 * called or a horizontal pan pulls in a neighbour from the data source. A completed pan also goes
 * through slideTo, which swaps the child controllers first and then moves the views. The work left
 * for the end of a move waits in pendingDone_; finishTransition runs it once, when the animation
 * ends or early when setViewControllers is called again. While it waits, layout and pan events are
 * ignored. An abandoned pan uses the same mechanism to slide back.
 */
#include "platform/views/PageViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"

namespace views {

class PageViewController::ContainerView : public View {
 public:
  explicit ContainerView(std::weak_ptr<PageViewController> owner) : owner_(std::move(owner)) {}
  std::string className() const override { return "PageView"; }
  void layoutSubviews() override {
    if (auto o = owner_.lock()) o->layoutContainer();
  }

 private:
  std::weak_ptr<PageViewController> owner_;
};

// Pages turn only for mostly horizontal drags, so vertical scrolling inside a page keeps working.
struct PageViewController::HorizontalOnly : GestureRecognizerDelegate {
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
    const Point t = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr);
    return std::abs(t.x) > std::abs(t.y);
  }
};

PageViewController::PageViewController() = default;

void PageViewController::loadView() {
  auto self = foundation::shared_this(this);
  auto v = std::make_shared<ContainerView>(self);
  v->setFrame(Screen::main().bounds());
  v->setClipsToBounds(true);
  setView(v);
  // The controller keeps the recogniser in pan_, so a strong capture here would make it own itself
  // and never be freed.
  std::weak_ptr<PageViewController> weak = self;
  pan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
    if (auto s = weak.lock()) s->handlePan(g);
  });
  pan_->setEnabled(scrollEnabled_);
  panGate_ = std::make_shared<HorizontalOnly>();
  pan_->setDelegate(panGate_);
  v->addGestureRecognizer(pan_);
  // A page set before the view was loaded had no container to go into, so it is attached here.
  if (auto page = currentPage()) v->addSubview(page->view());
  v->setNeedsLayout();
}

void PageViewController::setScrollEnabled(bool e) {
  scrollEnabled_ = e;
  if (pan_) pan_->setEnabled(e);
}

std::vector<std::shared_ptr<ViewController>> PageViewController::appearanceChildren() const {
  if (auto p = currentPage()) return {p};
  return {};
}

void PageViewController::layoutContainer() {
  // Resetting the frame during a slide or drag would make the page jump back to the bounds.
  if (pendingDone_ || drag_.active || !isViewLoaded()) return;
  if (auto p = currentPage(); p && p->isViewLoaded()) p->view()->setFrame(view()->bounds());
}

void PageViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                            PageDirection direction, bool animated,
                                            std::function<void(bool)> completion) {
  // Ends a slide in flight first, so its completion runs and its old page is removed before the
  // next page is compared with the current one.
  finishTransition();
  std::shared_ptr<ViewController> next = controllers.empty() ? nullptr : controllers.front();
  // Nothing moves here, yet the completion still runs: with false for an empty list or null page,
  // with true for the page already shown.
  if (!next || next == currentPage() || next.get() == this) {
    if (completion) completion(next != nullptr);
    return;
  }
  if (auto p = next->parentViewController(); p && p.get() != this) next->removeFromParentViewController();
  slideTo(next, direction == PageDirection::Forward, animated && isViewLoaded() && currentPage(), 0,
          [completion = std::move(completion)] {
            if (completion) completion(true);
          });
}

// fromOffset is where a drag left the old page. At width 400, going forward from -250, the next
// page starts at 150 and the old one at -250; they end at 0 and -400.
void PageViewController::slideTo(std::shared_ptr<ViewController> next, bool forward, bool animated, double fromOffset,
                                 std::function<void()> after) {
  auto old = currentPage();
  addChildViewController(next);
  pages_ = {next};
  if (!isViewLoaded()) {
    if (old && old != next) old->removeFromParentViewController();
    if (after) after();
    return;
  }
  auto content = view();
  const Rect b = content->bounds();
  const double w = b.width();
  auto nextView = next->view();
  auto oldView = old && old->isViewLoaded() && old->view()->superview() == content ? old->view() : nullptr;
  View::performWithoutAnimation([&] {
    if (nextView->superview() != content) content->addSubview(nextView);
    nextView->setFrame(animated ? b.offsetBy((forward ? w : -w) + fromOffset, 0) : b);
    if (oldView) oldView->setFrame(b.offsetBy(fromOffset, 0));
  });
  // Read once, so the begin and end appearance calls stay paired even if visibility changes during
  // the slide.
  const bool visible = isVisible();
  if (visible) {
    if (old) old->beginAppearanceTransition(false, animated);
    next->beginAppearanceTransition(true, animated);
  }
  // A late callback from an earlier animation carries an older token and so cannot finish this
  // move.
  const std::uint64_t token = ++token_;
  movingViews_ = {nextView, oldView};
  pendingDone_ = [this, old, next, oldView, b, visible, after = std::move(after)] {
    drag_ = {};
    if (oldView && oldView->superview() == view()) oldView->removeFromSuperview();
    // The old page may be shown again later, so its view goes back to the frame it had before
    // sliding.
    if (oldView) View::performWithoutAnimation([&] { oldView->setFrame(b); });
    if (old && old != next) old->removeFromParentViewController();
    if (visible) {
      if (old) old->endAppearanceTransition();
      next->endAppearanceTransition();
    }
    if (after) after();
  };
  auto weak = foundation::weak_this(this);
  // The time shrinks with the distance left, 0.375 of the full duration in the example above, but
  // never below a fifth.
  const double remaining = std::max(0.2, 1 - std::abs(fromOffset) / std::max(w, 1.0));
  detail::runTransition(
      animated, kTransitionDuration * remaining,
      [&] {
        nextView->setFrame(b);
        if (oldView) oldView->setFrame(b.offsetBy(forward ? -w : w, 0));
      },
      [weak, token] {
        if (auto s = weak.lock(); s && s->token_ == token) s->finishTransition();
      });
}

void PageViewController::finishTransition() {
  if (!pendingDone_) return;
  // Taken out of the members before it runs, because the closure may start another move that sets
  // them again; a nested call finds nothing pending.
  auto done = std::move(pendingDone_);
  pendingDone_ = nullptr;
  auto moving = std::move(movingViews_);
  movingViews_.clear();
  for (auto& v : moving)
    if (v) v->layer().removeAllAnimations();
  done();
}

void PageViewController::handlePan(GestureRecognizer& g) {
  auto& pan = static_cast<PanGestureRecognizer&>(g);
  auto current = currentPage();
  if (!isViewLoaded()) return;
  auto content = view();
  const Rect b = content->bounds();
  const double w = b.width();
  // Asks the data source at most once per direction in a drag and remembers even a null answer, so
  // willTransitionTo is not repeated on each move. A neighbour equal to the current page counts as
  // none.
  auto neighbourFor = [&](double dx) -> std::shared_ptr<ViewController> {
    auto ds = dataSource();
    if (dx < 0) {
      if (!drag_.askedAfter) {
        drag_.askedAfter = true;
        drag_.after = ds ? ds->viewControllerAfter(*this, *current) : nullptr;
        if (drag_.after == current) drag_.after = nullptr;
        if (drag_.after)
          if (auto d = delegate()) d->willTransitionTo(*this, {drag_.after});
      }
      return drag_.after;
    }
    if (dx > 0) {
      if (!drag_.askedBefore) {
        drag_.askedBefore = true;
        drag_.before = ds ? ds->viewControllerBefore(*this, *current) : nullptr;
        if (drag_.before == current) drag_.before = nullptr;
        if (drag_.before)
          if (auto d = delegate()) d->willTransitionTo(*this, {drag_.before});
      }
      return drag_.before;
    }
    return nullptr;
  };
  // When the finger crosses back over the starting point, the neighbour on the other side must
  // leave the container.
  auto detach = [&](const std::shared_ptr<ViewController>& c) {
    if (c && c->isViewLoaded() && c->view()->superview() == content && c != current) c->view()->removeFromSuperview();
  };
  switch (g.state()) {
    case GestureState::Began:
      if (!current || pendingDone_) return;
      drag_ = {};
      drag_.active = true;
      [[fallthrough]];
    case GestureState::Changed: {
      if (!drag_.active || pendingDone_) return;
      double dx = pan.translationInView(content.get()).x;
      auto n = neighbourFor(dx);
      if (!n) dx /= 3;  // nothing there: the page only gives a little
      drag_.offset = dx;
      View::performWithoutAnimation([&] {
        current->view()->setFrame(b.offsetBy(dx, 0));
        detach(dx < 0 ? drag_.before : drag_.after);
        if (n) {
          auto nv = n->view();
          if (nv->superview() != content) content->addSubview(nv);
          // The neighbour sits one width away from the current page: at width 400 and dx -100 its
          // x is 300.
          nv->setFrame(b.offsetBy(dx + (dx < 0 ? w : -w), 0));
        }
      });
      return;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
      if (!drag_.active || pendingDone_) return;
      const double dx = drag_.offset;
      const double v = pan.velocityInView(content.get()).x;
      auto n = dx < 0 ? drag_.after : dx > 0 ? drag_.before : nullptr;
      detach(dx < 0 ? drag_.before : drag_.after);
      // A turn needs a neighbour, an end that is not a cancel, and either more than half the width
      // or a flick along the drag. At width 400, dx -120 turns with velocity -500 but slides back
      // with +500.
      const bool complete = g.state() == GestureState::Ended && n &&
                            (std::abs(dx) > w / 2 || (std::abs(v) > 300 && (v < 0) == (dx < 0)));
      std::vector<std::shared_ptr<ViewController>> previous{current};
      auto weak = foundation::weak_this(this);
      if (complete) {
        slideTo(n, dx < 0, true, dx, [weak, previous] {
          if (auto s = weak.lock())
            if (auto d = s->delegate()) d->didFinishAnimating(*s, true, previous, true);
        });
        return;
      }
      // Back to the current page.
      const std::uint64_t token = ++token_;
      // The neighbour was never made a child controller during the drag, so sliding back only has
      // to remove its view.
      auto nv = n ? n->view() : nullptr;
      movingViews_ = {current->view(), nv};
      pendingDone_ = [this, n, nv, content, b, previous, weak] {
        drag_ = {};
        if (nv && nv->superview() == content) nv->removeFromSuperview();
        if (nv) View::performWithoutAnimation([&] { nv->setFrame(b); });
        // Without a neighbour willTransitionTo was not sent for this direction, so no finish is
        // reported either.
        if (n)
          if (auto d = delegate()) d->didFinishAnimating(*this, true, previous, false);
      };
      detail::runTransition(
          dx != 0, kTransitionDuration * std::max(0.2, std::abs(dx) / std::max(w, 1.0)),
          [&] {
            current->view()->setFrame(b);
            if (nv) nv->setFrame(b.offsetBy(dx < 0 ? w : -w, 0));
          },
          [weak, token] {
            if (auto s = weak.lock(); s && s->token_ == token) s->finishTransition();
          });
      return;
    }
    default: return;
  }
}

}  // namespace views
