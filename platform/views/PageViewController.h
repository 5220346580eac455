#pragma once
// Pages side by side, one shown at a time: a horizontal drag (or setViewControllers, animated) slides to the page
// before or after, which a data source supplies. The delegate hears when a page transition driven by the finger
// ends, and whether it completed. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/views/ViewController.h"

namespace views {

class PageViewController;

class PageViewControllerDataSource {
 public:
  virtual ~PageViewControllerDataSource() = default;
  // The neighbours of a page; null at the ends.
  virtual std::shared_ptr<ViewController> viewControllerBefore(PageViewController&, ViewController& page) = 0;
  virtual std::shared_ptr<ViewController> viewControllerAfter(PageViewController&, ViewController& page) = 0;
};

class PageViewControllerDelegate {
 public:
  virtual ~PageViewControllerDelegate() = default;
  // A drag starts to bring in `pending`.
  virtual void willTransitionTo(PageViewController&, const std::vector<std::shared_ptr<ViewController>>& /*pending*/) {}
  // A drag ended and its animation finished; `completed` says whether the new page stayed.
  virtual void didFinishAnimating(PageViewController&, bool /*finished*/,
                                  const std::vector<std::shared_ptr<ViewController>>& /*previous*/,
                                  bool /*completed*/) {}
};

enum class PageDirection { Forward, Reverse };

class PageViewController : public ViewController {
 public:
  static constexpr double kTransitionDuration = 0.3;

  PageViewController();

  // Shows the first controller of `controllers` (the others are ignored); Forward slides it in from the right,
  // Reverse from the left. `completion` runs with true when the page is in place (at once when not animated).
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, PageDirection direction,
                          bool animated, std::function<void(bool finished)> completion = {});
  // The page shown (none before the first setViewControllers).
  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return pages_; }
  std::shared_ptr<ViewController> currentPage() const { return pages_.empty() ? nullptr : pages_.front(); }

  std::shared_ptr<PageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<PageViewControllerDataSource>& d) { dataSource_ = d; }
  std::shared_ptr<PageViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<PageViewControllerDelegate>& d) { delegate_ = d; }
  // Whether a drag turns pages (on by default).
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool isTransitioning() const { return static_cast<bool>(pendingDone_); }

  void loadView() override;
  std::shared_ptr<ViewController> shownChildViewController() const override { return currentPage(); }

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  class ContainerView;
  struct HorizontalOnly;
  void layoutContainer();
  void handlePan(GestureRecognizer& g);
  // Slides from the current page to `next` (`forward`: next comes from the right).
  void slideTo(std::shared_ptr<ViewController> next, bool forward, bool animated, double fromOffset,
               std::function<void()> after);
  void finishTransition();

  std::vector<std::shared_ptr<ViewController>> pages_;
  std::weak_ptr<PageViewControllerDataSource> dataSource_;
  std::weak_ptr<PageViewControllerDelegate> delegate_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<GestureRecognizerDelegate> panGate_;
  bool scrollEnabled_ = true;
  std::function<void()> pendingDone_;
  std::vector<std::shared_ptr<View>> movingViews_;
  std::uint64_t token_ = 0;
  // The drag in progress: the neighbour it brings in (fetched once per direction).
  struct Drag {
    bool active = false;
    std::shared_ptr<ViewController> before, after;
    bool askedBefore = false, askedAfter = false;
    double offset = 0;
  } drag_;
};

}  // namespace views
