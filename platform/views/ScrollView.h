#pragma once
// A view that shows a part of a larger content area. The content offset is the bounds origin: subviews are placed
// in content coordinates and move when the offset changes. Dragging (a pan recogniser of the scroll view), the
// mouse wheel and code change the offset; after a drag the content decelerates exponentially (rate 0.998 per ms,
// 0.99 per ms when paging) and an offset past an edge springs back. Motion runs on the dispatch clock, so tests
// finish it with dispatch::VirtualTime::advance.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/views/Gesture.h"
#include "platform/views/View.h"

namespace views {

class ScrollView;

// Told about scrolling, dragging and zooming. Every operation is optional.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  // The content offset changed (by a drag, a deceleration, the wheel, an animation or code).
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  // The finger lifted. `velocity` is in points per millisecond (positive: the offset grows); `targetContentOffset`
  // holds where the content will come to rest and may be changed: the scroll then ends exactly there (kept within
  // the scrollable range).
  virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point& /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  // An animated setContentOffset / scrollRectToVisible / zoom came to its end.
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  // The view that zooming scales; none (the default) turns zooming off.
  virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
  virtual void scrollViewWillBeginZooming(ScrollView&, View* /*view*/) {}
  virtual void scrollViewDidZoom(ScrollView&) {}
  virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

// Follows a scroll view beside its delegate: extensions that ride on any scroll view (pull-to-refresh) watch it
// without taking the one delegate slot from its owner. Every operation is optional.
class ScrollViewObserver {
 public:
  virtual ~ScrollViewObserver() = default;
  // The content offset changed (after the subclass and before the delegate hear of it).
  virtual void scrollViewDidScroll(ScrollView&) {}
  // The finger lifted; called after the delegate's scrollViewWillEndDragging, so an observer has the last word on
  // where the content comes to rest (the target is then kept within the scrollable range as it is when the
  // observer returns).
  virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/, Point& /*targetContentOffset*/) {}
  // The content size, the content inset or the bounds size changed.
  virtual void scrollViewDidChangeGeometry(ScrollView&) {}
};

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);
  ~ScrollView() override;
  std::string className() const override { return "ScrollView"; }

  // --- content ---
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  // Sets the offset as given (no clamping when not animated); animated moves there over 0.3 s and then tells the
  // delegate scrollViewDidEndScrollingAnimation (the target is kept within the scrollable range).
  void setContentOffset(Point offset, bool animated = false);
  // Extra room around the content that scrolling can reach.
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(const EdgeInsets& inset);
  // The scrollable range of the offset: from {-left, -top} to the content's far edge (with insets) minus the bounds.
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;
  // Scrolls the least distance that shows `rect` (content coordinates); nothing when it is already visible.
  void scrollRectToVisible(const Rect& rect, bool animated);
  // Moves the offset by `delta` together with a drag or a scroll motion under way, which go on from there: for
  // content added or taken away before what is shown, so that what the person sees stays where it is. `carried`
  // subviews move by `delta` with it and so keep their place on the screen, without being drawn again (a table's
  // rows in view when rows come above them).
  void shiftContentOffset(Point delta, const std::vector<std::shared_ptr<View>>& carried = {});

  // --- behaviour ---
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  // Drags come to rest on multiples of the bounds size, one page at most per drag, in the direction of the flick.
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool paging) { pagingEnabled_ = paging; }
  // A drag that starts mostly along one axis stays on it.
  bool isDirectionalLockEnabled() const { return directionalLock_; }
  void setDirectionalLockEnabled(bool lock) { directionalLock_ = lock; }
  // Past an edge a drag follows at half speed and springs back on release; without bounces it stops at the edge.
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  // Lets an axis be dragged (and bounce) even when the content fits.
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  // Per millisecond factor of the velocity while decelerating (0 < rate < 1).
  double decelerationRate() const { return decelerationRate_; }
  void setDecelerationRate(double rate);

  // --- indicators ---
  // Thin bars along the right and bottom edges, shown while the content moves.
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool s);
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool s);
  // Shows the indicators for a moment.
  void flashScrollIndicators();
  // The indicator bars (for tests and custom colours).
  View& verticalScrollIndicator() const { return *vIndicator_; }
  View& horizontalScrollIndicator() const { return *hIndicator_; }

  // --- state ---
  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  // True while an animated offset or zoom change runs.
  bool isAnimatingScroll() const { return motion_ != Motion::None && !decelerating_; }
  // Stops a deceleration or scroll animation where it is.
  void stopScrolling();
  PanGestureRecognizer& panGestureRecognizer() const { return *pan_; }

  // --- zoom ---
  double minimumZoomScale() const { return minZoom_; }
  void setMinimumZoomScale(double s);
  double maximumZoomScale() const { return maxZoom_; }
  void setMaximumZoomScale(double s);
  double zoomScale() const { return zoom_; }
  // Scales the delegate's zooming view (kept within the minimum and maximum), keeps the middle of the visible part
  // in place and makes the content size the scaled view's size. Nothing without a zooming view.
  void setZoomScale(double scale, bool animated = false);
  // Zooms so that `rect` (in the zooming view's own coordinates) fills the bounds as far as the scale limits allow,
  // centred.
  void zoomToRect(const Rect& rect, bool animated);
  bool isZooming() const { return zooming_; }
  // Whether a zoom may pass the limits for a moment; kept for callers, zooming here always stays within them.
  bool bouncesZoom() const { return bouncesZoom_; }
  void setBouncesZoom(bool b) { bouncesZoom_ = b; }

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<ScrollViewDelegate>& d) { delegate_ = d; }
  // Observers are held weakly and told in the order added; adding one twice has no effect.
  void addObserver(const std::shared_ptr<ScrollViewObserver>& observer);
  void removeObserver(const ScrollViewObserver* observer);

  bool wheelScrolled(Point location, Point delta, bool zoomModifier) override;
  // A finger put on decelerating content stops it there.
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;

 protected:
  void layoutSubviews() override;
  // Called after every offset change, before the delegate hears of it; containers lay out their visible content
  // here.
  virtual void contentOffsetDidChange() {}
  // An animated offset change (setContentOffset, scrollRectToVisible) ended: `reached` when it came to its target,
  // before the delegate hears of it; not when it was stopped or replaced.
  virtual void scrollAnimationDidEnd(bool /*reached*/) {}
  // Makes the animated offset change under way end at `target` instead (kept within the scrollable range), going
  // on smoothly from where it is now. Nothing when none runs.
  void retargetScrollAnimation(Point target);
  // Whether a drag that has moved by `translation` may start scrolling. By default a drag must go mostly along an
  // axis this view can scroll, so that a sideways drag on a vertical list is left to a swipe or an outer view.
  virtual bool dragShouldBegin(Point translation) const;
  // Stops a deceleration where it is; true when there was one. Subclasses that handle touches call it first and
  // take such a touch as a stop, not a tap.
  bool catchMovingContent();
  void boundsSizeDidChange() override;

 private:
  enum class Motion { None, Decelerate, Animate };
  struct PanGate;
  void setup();
  void handlePan(PanGestureRecognizer& pan);
  bool canScrollHorizontally() const;
  bool canScrollVertically() const;
  Point clamped(Point offset) const;
  // Sets the offset (moving `carried` subviews with it), moves the indicators and tells the subclass and the delegate.
  void applyOffset(Point offset, const std::vector<std::shared_ptr<View>>& carried = {});
  void startMotion(Motion kind, Point target, double rate, double targetZoom = 0);
  void tick(std::uint64_t generation);
  void finishMotion(bool natural);
  void updateIndicators();
  void setIndicatorsVisible(bool visible);
  void applyZoom(double scale, Point offset);
  std::shared_ptr<View> zoomingView();
  // The live observers, copied so that one may add or remove observers while being told.
  std::vector<std::shared_ptr<ScrollViewObserver>> liveObservers();
  void geometryDidChange();

  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::vector<std::weak_ptr<ScrollViewObserver>> observers_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<PanGate> panGate_;
  std::shared_ptr<View> vIndicator_, hIndicator_;
  Size contentSize_;
  EdgeInsets inset_;
  bool scrollEnabled_ = true;
  bool pagingEnabled_ = false;
  bool directionalLock_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool alwaysBounceHorizontal_ = false;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  bool bouncesZoom_ = true;
  double decelerationRate_ = 0.998;

  // Drag state.
  bool tracking_ = false;
  bool dragging_ = false;
  bool decelerating_ = false;
  Point dragStartOffset_;
  int lockedAxis_ = 0;  // 0 none, 1 horizontal, 2 vertical

  // Motion (deceleration or animation) state.
  Motion motion_ = Motion::None;
  std::uint64_t generation_ = 0;
  double motionStart_ = 0;  // seconds on the dispatch clock
  Point motionFrom_, motionTo_;
  double motionRate_ = 0.998;
  double zoomFrom_ = 1, zoomTo_ = 0;  // zoomTo_ 0: the motion leaves the zoom alone
  std::uint64_t indicatorGeneration_ = 0;

  // Zoom.
  double minZoom_ = 1, maxZoom_ = 1, zoom_ = 1;
  bool zooming_ = false;
};

}  // namespace views
