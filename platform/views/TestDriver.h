#pragma once
// Drives a window the way a person would, for tests (unit, screen and end-to-end) and the automation server: finds
// views by text, tag or class, reads the visible texts in reading order, taps, long-presses, pans, swipes back,
// types, advances time and saves screenshots. Time passes on the virtual clock when one is installed, else for real.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/JsonFwd.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"

namespace views {

class TestDriver {
 public:
  explicit TestDriver(std::shared_ptr<Window> window);
  Window& window() const { return *window_; }

  // --- finding (visible views only) ---
  // Views whose text equals `text` (or contains it when `exact` is false), in tree order.
  std::vector<std::shared_ptr<View>> findByText(const std::string& text, bool exact = true) const;
  std::shared_ptr<View> viewWithText(const std::string& text, bool exact = true) const;
  std::vector<std::shared_ptr<View>> findByTag(std::int64_t tag) const;
  // By class name as View::className() gives it ("Label", "ImageView", an app class …).
  std::vector<std::shared_ptr<View>> findByClass(const std::string& className) const;
  template <class T>
  std::vector<std::shared_ptr<T>> findAll() const {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& v : visibleViews())
      if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
    return out;
  }
  // Every visible view, in tree order (back to front).
  std::vector<std::shared_ptr<View>> visibleViews() const;
  // The non-empty texts of visible views, top to bottom and left to right within a row.
  std::vector<std::string> visibleTexts() const;
  // The part of a view that can be seen, in window coordinates (empty when hidden, transparent, outside the window
  // or clipped away by an ancestor).
  Rect visibleRect(const View& view) const;
  bool isVisible(const View& view) const { return !visibleRect(view).isEmpty(); }

  // --- input ---
  // Taps the centre of the view's visible part; false when it cannot be seen.
  bool tap(const std::shared_ptr<View>& view);
  void tap(Point windowPoint);
  bool tapText(const std::string& text, bool exact = true);
  bool longPress(const std::shared_ptr<View>& view, double seconds = 0.8);
  void longPress(Point windowPoint, double seconds = 0.8);
  // Presses at the first point, moves through the others in steps of about 16 ms spread over `seconds`, lifts at
  // the last.
  void pan(const std::vector<Point>& path, double seconds = 0.3);
  // An edge pan from the left edge across most of the window (the back gesture).
  void swipeBack();
  // Navigation (through the window's root controller, its presentations and containers): taps the item of the
  // topmost visible navigation bar whose title (or custom view's text) is `title`; presses that bar's back button
  // (or, when the screen has left items of its own, the first enabled control of its first left item, else the item). False when there is none.
  bool tapBarItem(const std::string& title);
  bool pressBack();
  // The title of the controller a person sees (its navigation item's title), or nothing without a root controller.
  std::optional<std::string> topControllerTitle() const;
  // Turns the mouse wheel over a window point by `delta` points (positive scrolls the content up and left).
  bool scrollWheel(Point windowPoint, Point delta);
  void type(const std::string& text);
  bool pressReturn();
  bool pressDelete();
  // Any key (arrows, escape, tab …) for the first responder; whether a view handled it.
  bool pressKey(Key key);
  // Input-method composition in the first responder (when it edits text): shows `text` as marked text (replacing a
  // composition in progress), commits the composition as it stands, or drops it. False when nothing edits text (or,
  // for commit and cancel, nothing is being composed).
  bool composeText(const std::string& text);
  bool commitComposition();
  bool cancelComposition();

  // Lets `seconds` pass (virtual clock if installed, else real time) with the main queue running.
  void advance(double seconds);
  // Runs what is queued and repaints.
  void settle();

  Image snapshot() const;
  bool saveScreenshot(const std::string& path) const;

  // The visible tree: {class, frame [x, y, w, h] in window coordinates, tag, hidden, text?, children}; controls also
  // carry enabled, selected and firstResponder, and any other view that is the first responder carries
  // firstResponder: true. A scroll view whose content still moves carries moving: true.
  foundation::Json tree() const;

 private:
  std::shared_ptr<Window> window_;
};

}  // namespace views
