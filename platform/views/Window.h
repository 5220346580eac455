#pragma once
// The screen (size and scale, configurable) and the app's window. The window is itself the root view; the app's
// root view (later: its root controller's view) fills it. Its surface is a Qt window when a display exists and an
// offscreen bitmap otherwise; both are painted by the same code, only where something changed: a visible window
// paints from the main queue after a change (a native one on Qt's update request, every frame while animations
// run); any window paints at once through display() or snapshot().
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/views/Gesture.h"
#include "platform/views/Image.h"
#include "platform/views/View.h"

namespace views {

class ViewController;

class Screen {
 public:
  // The main screen: 375 × 667 points at scale 2 unless configured.
  static Screen& main();
  Size size() const { return size_; }
  double scale() const { return scale_; }
  Rect bounds() const { return {0, 0, size_.width, size_.height}; }
  // Sets the size and scale for windows created afterwards (tests and settings).
  void configure(Size size, double scale);

 private:
  Size size_{375, 667};
  double scale_ = 2;
};

class Window : public View {
 public:
  enum class Surface { Automatic, Offscreen, Native };

  // A window of the main screen's size and scale. Automatic uses a native window only when Qt runs on a real
  // display platform (not "offscreen" or "minimal").
  static std::shared_ptr<Window> make(Surface surface = Surface::Automatic);
  static std::shared_ptr<Window> make(Size size, double scale, Surface surface = Surface::Automatic);
  // The key window: the last one made key and visible.
  static Window* keyWindow();
  // Every window alive, oldest first (main thread).
  static std::vector<Window*> windows();

  explicit Window(Size size, double scale, Surface surface);
  ~Window() override;
  std::string className() const override { return "Window"; }

  double scale() const { return scale_; }
  bool isNative() const;
  // Shows the window (a native window appears) and makes it the key window.
  void makeKeyAndVisible();
  bool isVisible() const { return visible_; }
  void setTitle(const std::string& title);

  // The root view slot: the view fills the window and sits below other subviews added later (pop-ups, alerts).
  std::shared_ptr<View> rootView() const { return rootView_; }
  void setRootView(const std::shared_ptr<View>& view);
  // The root controller slot: its view becomes the root view; the old root disappears and the new one appears
  // (will/did). Controllers it presents are shown above it in this window. (Defined with the controllers.)
  std::shared_ptr<ViewController> rootViewController() const { return rootViewController_; }
  void setRootViewController(const std::shared_ptr<ViewController>& controller);

  // First responder of the window.
  std::shared_ptr<View> firstResponder() const { return firstResponder_.lock(); }

  // Touch input in window points (mouse and touch events of the native window arrive here too).
  void sendTouches(TouchPhase phase, const std::vector<std::pair<std::int64_t, Point>>& points);
  void sendTouch(TouchPhase phase, Point p) { sendTouches(phase, {{1, p}}); }
  // A wheel scroll at a window point, offered to the view under it and then to its superviews (see
  // View::wheelScrolled). Returns whether a view handled it.
  bool sendWheel(Point p, Point delta, bool zoomModifier = false);
  // Key input for the first responder (passed up the superviews until one handles it).
  bool sendKey(Key key);
  void sendText(const std::string& text);

  // Lays out and repaints what changed (with animations running, also where the shown animated layers are and were
  // in the frame before). Returns whether it painted.
  bool display();
  // The current picture (after display()).
  Image snapshot();
  bool saveSnapshot(const std::string& path);
  // Number of frames painted so far and the areas of the last one (their union), for tests of the dirty-region
  // logic.
  int framesPainted() const { return frames_; }
  Rect lastPaintedRect() const { return lastPainted_; }
  const std::vector<Rect>& lastPaintedRects() const { return lastPaintedRects_; }
  // Runs `done` once right after the window's first frame is painted, at the end of the display that painted it
  // (posted on the main queue when that frame has been painted already). Several run in the order given.
  void whenFirstFramePainted(std::function<void()> done);
  // Runs `painted` at the end of every display that paints, after the first-frame notices, until it is replaced
  // (an empty function ends it): what times frames sees each one as it is drawn.
  void setFramePaintedObserver(std::function<void()> painted) { framePainted_ = std::move(painted); }

  // Marks a part of the window (in its coordinates) for repaint and schedules a display on the main queue. Separate
  // areas are painted separately (up to a few; beyond that their union is painted).
  void invalidate(const Rect& rect);
  void invalidateAll();
  // True when the next frame repaints the whole window anyway.
  bool isAllDirty() const { return dirty_.size() == 1 && dirty_.front().contains(bounds()); }

  GestureArena& arena() { return arena_; }

  struct Surface_;

 protected:
  void layoutSubviews() override;

 private:
  friend class View;
  void scheduleDisplay();
  void setFirstResponder(const std::shared_ptr<View>& v) { firstResponder_ = v; }

  double scale_;
  Surface mode_;
  std::unique_ptr<Surface_> surface_;
  std::shared_ptr<View> rootView_;
  std::shared_ptr<ViewController> rootViewController_;
  std::weak_ptr<View> firstResponder_;
  GestureArena arena_;
  std::vector<Rect> dirty_;
  // Where the animated layers were in the last frame painted: the next one repaints there as well.
  std::vector<Rect> animated_;
  // Adds an area to repaint without scheduling a display; false when it lies outside the window.
  bool markDirty(const Rect& rect);
  // Marks where the shown animated layers are now and were in the last frame (called by display()).
  void invalidateAnimated();
  bool displayScheduled_ = false;
  bool visible_ = false;
  int frames_ = 0;
  Rect lastPainted_;
  std::vector<Rect> lastPaintedRects_;
  std::vector<std::function<void()>> firstFramePainted_;
  std::function<void()> framePainted_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace views
