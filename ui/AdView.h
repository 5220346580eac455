#pragma once
// A banner that shows caller-supplied views one page at a time in a horizontally paging scroll view, with page dots
// at the bottom. It can advance by itself on a timer (from the last page back to the first) and tells its delegate
// which page was tapped.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/View.h"

namespace dispatch {
class Timer;
}
namespace views {
class GestureRecognizer;
class PageControl;
class ScrollView;
}  // namespace views

class AdView;

class AdViewDelegate {
 public:
  virtual ~AdViewDelegate() = default;
  virtual void adViewDidSelectedIndex(AdView& /*view*/, std::uint64_t /*index*/) {}
};

class AdView : public views::View {
 public:
  AdView();
  explicit AdView(const views::Rect& frame);
  ~AdView() override;
  std::string className() const override { return "AdView"; }

  // The current page (the page control's); setting it scrolls there.
  std::uint64_t index() const;
  void setIndex(std::uint64_t index) { scrollToIndex(index); }
  std::uint64_t count() const { return count_; }
  void setCurrentPageColor(const views::Color& current, const views::Color& tint);
  // Adds one page per view (centred in its page, keeping its size) on top of any earlier pages.
  void addAds(const std::vector<std::shared_ptr<views::View>>& ads);
  void onTap();
  // Starts advancing a page every `seconds`; a running timer keeps its interval.
  void startAutoScrollWithTime(double seconds);
  void stopAutoScroll();
  void scrollAdView();
  void scrollToIndex(std::uint64_t page);
  void scrollViewDidEndDecelerating();

  std::shared_ptr<AdViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<AdViewDelegate>& d) { delegate_ = d; }
  const std::shared_ptr<views::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<views::PageControl>& pageControl() const { return pageControl_; }
  const std::shared_ptr<dispatch::Timer>& timer() const { return timer_; }

 private:
  class Scrolling;
  void initView();

  std::weak_ptr<AdViewDelegate> delegate_;
  std::uint64_t count_ = 0;
  std::shared_ptr<views::ScrollView> scrollView_;
  std::shared_ptr<views::PageControl> pageControl_;
  std::shared_ptr<dispatch::Timer> timer_;
  std::shared_ptr<Scrolling> scrolling_;
};
