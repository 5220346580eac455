#pragma once
// Touches and gesture recognisers. The window turns mouse and touch events (or the test driver's synthetic ones)
// into touches, hit-tests the view under the first finger, and hands the touches first to the recognisers of that
// view and its ancestors (screen-edge pans first, then from the view up), then to the view itself. When a recogniser recognises, the others of the sequence fail
// (unless a delegate lets them run together) and, by default, the view gets touchesCancelled. Timing (long press,
// multi-tap windows, swipe limits) reads the dispatch clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/views/Geometry.h"

namespace views {

class View;
class Window;
class GestureArena;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
 public:
  std::int64_t id = 0;
  TouchPhase phase = TouchPhase::Began;
  Point windowLocation;
  Point previousWindowLocation;
  double timestamp = 0;  // seconds on the dispatch clock
  int tapCount = 1;  // 2 for the second of two quick taps at the same place, and so on
  std::weak_ptr<View> view;  // the hit view of the sequence
  Window* window = nullptr;

  // The location in `v`'s bounds (null: window coordinates).
  Point locationInView(const View* v) const;
  Point previousLocationInView(const View* v) const;
};

struct TouchEvent {
  std::vector<std::shared_ptr<Touch>> allTouches;
  double timestamp = 0;
};

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };
inline constexpr GestureState kGestureRecognized = GestureState::Ended;

class GestureRecognizer;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  // Asked when the recogniser is about to begin (or to recognise); false makes it fail.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
  virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) {
    return false;
  }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action = {});
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  // Actions run on every state change to Began, Changed, Ended (recognised) and Cancelled.
  void addTarget(Action action);
  void removeAllTargets() { actions_.clear(); }

  GestureState state() const { return state_; }
  View* view() const { return view_; }
  bool isEnabled() const { return enabled_; }
  // Turning a recogniser off cancels a running gesture.
  void setEnabled(bool e);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<GestureRecognizerDelegate>& d) { delegate_ = d; }
  // This recogniser recognises only once `other` has failed (e.g. a single tap waiting for a double tap).
  void requireToFail(const std::shared_ptr<GestureRecognizer>& other) { requiredToFail_.push_back(other); }

  // The centroid of the current (or last) touches in `v` (null: window coordinates).
  Point locationInView(const View* v) const;
  int numberOfTouches() const { return static_cast<int>(touches_.size()); }
  const std::vector<std::shared_ptr<Touch>>& touches() const { return touches_; }

  virtual const char* kind() const { return "GestureRecognizer"; }

  // Touch input from the arena; subclasses override the hooks below.
  void handleTouches(TouchPhase phase, const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event);
  // Back to Possible with its per-gesture data cleared (after a sequence ended).
  void resetState();

 protected:
  virtual void touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {}
  virtual void touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {}
  virtual void touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) {}
  virtual void touchesCancelled(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&);
  virtual void reset() {}
  // Moves to a new state; Began and Ended from Possible first ask the delegate and the arena.
  void setState(GestureState s);
  // Seconds on the dispatch clock.
  static double clockSeconds();
  // Runs `fn` after `seconds` on the main queue unless the recogniser was reset or destroyed meanwhile, or
  // cancelTimers() was called.
  void after(double seconds, std::function<void()> fn);
  void cancelTimers() { ++generation_; }

 private:
  friend class View;
  friend class GestureArena;
  void fireActions();
  Point locationOf(const std::vector<std::shared_ptr<Touch>>& ts, const View* v) const;

  std::vector<Action> actions_;
  GestureState state_ = GestureState::Possible;
  View* view_ = nullptr;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<std::weak_ptr<GestureRecognizer>> requiredToFail_;
  std::vector<std::shared_ptr<Touch>> touches_;
  Point lastWindowLocation_;
  GestureArena* arena_ = nullptr;
  std::uint64_t generation_ = 0;
  bool pendingRecognition_ = false;
  GestureState pendingState_ = GestureState::Possible;
};

// Recognises a number of taps with a number of fingers; fails when a finger moves more than 10 points or the next
// tap does not start within 0.35 s.
class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;
  const char* kind() const override { return "Tap"; }

 protected:
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void reset() override;

 private:
  int taps_ = 0;
  int maxTouches_ = 0;
  int down_ = 0;
  Point start_;
};

// Begins once the fingers have stayed down for minimumPressDuration within allowableMovement; then Changed on
// moves and Ended on lift.
class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double minimumPressDuration = 0.5;
  double allowableMovement = 10;
  int numberOfTouchesRequired = 1;
  const char* kind() const override { return "LongPress"; }

 protected:
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void reset() override;

 private:
  Point start_;
  int down_ = 0;
};

// Begins when the fingers moved 10 points; translation is measured from where they went down.
class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int minimumNumberOfTouches = 1;
  int maximumNumberOfTouches = 1 << 20;
  const char* kind() const override { return "Pan"; }

  Point translationInView(const View* v) const;
  void setTranslation(Point t, const View* v);
  // Points per second over the last 100 ms of movement.
  Point velocityInView(const View* v) const;

 protected:
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void reset() override;
  // Whether the pan may begin now that it moved past the threshold; edge pans narrow it.
  virtual bool shouldStartPan(Point /*startWindow*/, Point /*currentWindow*/) const { return true; }
  Point startWindow_;

 private:
  struct Sample {
    Point p;
    double t;
  };
  Point current_;
  Point offsetWindow_;  // setTranslation adjusts where the translation counts from
  std::vector<Sample> samples_;
};

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

// Recognises a quick straight stroke: 50 points in one of the allowed directions within 0.5 s, staying within
// half that distance off the axis.
class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  unsigned direction = SwipeRight;
  int numberOfTouchesRequired = 1;
  double minimumDistance = 50;
  double maximumDuration = 0.5;
  const char* kind() const override { return "Swipe"; }

 protected:
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;

 private:
  Point start_;
  double startTime_ = 0;
};

enum RectEdge : unsigned { EdgeTop = 1, EdgeLeft = 2, EdgeBottom = 4, EdgeRight = 8 };

// A pan that starts within 20 points of a window edge and moves away from it (mostly across the edge).
class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;
  unsigned edges = EdgeLeft;
  double edgeWidth = 20;
  const char* kind() const override { return "ScreenEdgePan"; }

 protected:
  void touchesBegan(const std::vector<std::shared_ptr<Touch>>&, const TouchEvent&) override;
  bool shouldStartPan(Point startWindow, Point currentWindow) const override;
};

// The recognisers and views taking part in touch sequences of one window (the window owns one).
class GestureArena {
 public:
  explicit GestureArena(Window* window) : window_(window) {}
  ~GestureArena();
  // One touch event: new touches (Began) hit-test on the window; the others continue their sequences.
  void dispatch(TouchPhase phase, const std::vector<std::pair<std::int64_t, Point>>& points);
  // Cancels every touch in progress (e.g. the window goes away).
  void cancelAll();
  bool hasActiveTouches() const { return !touches_.empty(); }

 private:
  friend class GestureRecognizer;
  void recognizerWantsState(GestureRecognizer& r, GestureState s);
  void recognizerStateChanged(GestureRecognizer& r, GestureState old);
  void resolveWaiting();
  void resetFinished();
  void deliverToView(TouchPhase phase, const std::vector<std::shared_ptr<Touch>>& ts);

  Window* window_;
  std::vector<std::shared_ptr<Touch>> touches_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::weak_ptr<View> hitView_;  // weak: the arena must not keep a removed view (or its window) alive
  bool viewCancelled_ = false;
  TouchEvent event_;
  // Where and when the last sequence ended, for tap counts.
  Point lastTapPoint_;
  double lastTapTime_ = -1;
  int lastTapCount_ = 0;
};

}  // namespace views
