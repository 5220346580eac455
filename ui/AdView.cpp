/*
 * Shows a row of views as pages of a scroll view, with a page control below and an optional timer
 * that turns the pages. The page control's current page is the only record of the position:
 * swipes, the timer and scrollToIndex write it, and index() and taps read it. The banner should
 * have its final size before addAds, which computes page positions from the frame at that moment.
 */
#include "ui/AdView.h"

#include <chrono>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/PageControl.h"
#include "platform/views/ScrollView.h"

using views::Rect;

// Hears the scroll view settle after a swipe.
class AdView::Scrolling : public views::ScrollViewDelegate {
 public:
  // Keeps a plain reference to the banner that creates it, so it must not be called once that
  // banner is gone.
  explicit Scrolling(AdView& view) : view_(view) {}
  void scrollViewDidEndDecelerating(views::ScrollView&) override { view_.scrollViewDidEndDecelerating(); }

 private:
  AdView& view_;
};

AdView::AdView() : AdView(Rect{}) {}
AdView::AdView(const Rect& frame) : View(frame) { initView(); }

AdView::~AdView() { stopAutoScroll(); }

void AdView::initView() {
  const Rect b = bounds();
  scrollView_ = std::make_shared<views::ScrollView>(b);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setPagingEnabled(true);
  scrollView_->setDirectionalLockEnabled(true);
  scrolling_ = std::make_shared<Scrolling>(*this);
  scrollView_->setDelegate(scrolling_);
  // The page control covers the bottom 37 points over the scroll view: in a banner 150 high it
  // starts at y 113.
  pageControl_ = std::make_shared<views::PageControl>(Rect{0, b.height() - 37, b.width(), 37});
  pageControl_->setCurrentPageIndicatorTintColor(views::Color::red());
  pageControl_->setPageIndicatorTintColor(views::Color::white());
  addSubview(scrollView_);
  addSubview(pageControl_);
}

std::uint64_t AdView::index() const { return static_cast<std::uint64_t>(pageControl_->currentPage()); }

void AdView::setCurrentPageColor(const views::Color& current, const views::Color& tint) {
  pageControl_->setCurrentPageIndicatorTintColor(current);
  pageControl_->setPageIndicatorTintColor(tint);
}

void AdView::addAds(const std::vector<std::shared_ptr<views::View>>& ads) {
  count_ = ads.size();
  const views::Size size = frame().size;
  scrollView_->setContentSize({size.width * static_cast<double>(count_), size.height});
  pageControl_->setNumberOfPages(static_cast<int>(count_));
  const Rect sb = scrollView_->frame();
  // The banner must already be owned by a shared_ptr here; otherwise this pointer is empty and
  // taps on the pages do nothing.
  const std::weak_ptr<View> weak = weak_from_this();
  for (std::size_t i = 0; i < ads.size(); ++i) {
    const auto& ad = ads[i];
    // Only the centre is set, so each ad keeps its own size. At a width of 320, the second ad is
    // centred at 1.5 * 320 = 480.
    ad->setCenter({(static_cast<double>(i) + 0.5) * sb.width(), sb.height() / 2});
    scrollView_->addSubview(ad);
    // The page may outlive the banner: its tap holds the banner weakly.
    ad->addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& g) {
      auto self = weak.lock();
      if (self && g.state() == views::kGestureRecognized) static_cast<AdView&>(*self).onTap();
    }));
  }
}

void AdView::onTap() {
  // Reports the page control's current page, not the position of the tapped view in the list.
  if (auto d = delegate()) d->adViewDidSelectedIndex(*this, index());
}

void AdView::startAutoScrollWithTime(double seconds) {
  // A second start is ignored and the first interval stays; call stopAutoScroll before choosing
  // another.
  if (timer_) return;
  // The timer holds the banner weakly, so a banner let go without stopAutoScroll is not kept alive by it.
  auto weak = foundation::weak_this(this);
  const auto interval = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds));
  timer_ = dispatch::Timer::start(dispatch::mainQueue(), interval, [weak] {
    if (auto self = weak.lock()) self->scrollAdView();
  });
}

void AdView::stopAutoScroll() {
  if (!timer_) return;
  timer_->cancel();
  // Clearing the pointer as well as cancelling lets a later start pass its guard.
  timer_.reset();
}

void AdView::scrollAdView() {
  const std::uint64_t next = index() + 1;
  // Goes back to page 0 after the last one: with three ads, 0, 1, 2, 0. count_ is unsigned, so it
  // is tested first; with no ads, count_ - 1 would wrap to a huge number.
  scrollToIndex(count_ > 0 && next <= count_ - 1 ? next : 0);
}

void AdView::scrollToIndex(std::uint64_t page) {
  scrollView_->setContentOffset({static_cast<double>(page) * frame().width(), 0}, true);
  // Set at once, without waiting for the animated scroll, so index() already gives the target
  // page. The page is not range-checked here.
  pageControl_->setCurrentPage(static_cast<int>(page));
}

void AdView::scrollViewDidEndDecelerating() {
  const double width = frame().width();
  // Guards the division below. A settled offset of 640 at a width of 320 gives page 2, and the
  // cast drops any fraction.
  if (width <= 0) return;
  pageControl_->setCurrentPage(static_cast<int>(scrollView_->contentOffset().x / width));
}
