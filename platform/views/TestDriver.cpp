/*
 * Finds views in one window and drives it with synthetic touches, keys and text. Lookups filter a
 * walk of the laid-out view tree through one rule, visibleRect, and the view-based taps and
 * presses use its result to choose the point they touch. Each gesture sends touches to the window
 * with advance between them, so that time passes while the finger is down, then drains the
 * dispatch queue so that work it queued runs before the call returns. Nothing is cached between
 * calls: the driver holds just its shared pointer to the window, which must not be null.
 */
#include "platform/views/TestDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/views/Control.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TextInput.h"

namespace views {

TestDriver::TestDriver(std::shared_ptr<Window> window) : window_(std::move(window)) {}

// Starts from the view's bounds in window coordinates and cuts them down by each clipping ancestor
// and then by the window. A hidden or nearly transparent ancestor empties the result, but alphas
// are tested one by one, not multiplied: 0.05 inside 0.05 still counts as visible.
Rect TestDriver::visibleRect(const View& view) const {
  if (view.window() != window_.get()) return {};
  Rect r = view.convertRect(view.bounds(), nullptr);
  for (const View* v = &view; v; v = v->superview().get()) {
    if (v->isHidden() || v->alpha() < 0.01) return {};
    if (v != &view && v->clipsToBounds()) r = r.intersection(v->convertRect(v->bounds(), nullptr));
  }
  r = r.intersection(window_->bounds());
  return r;
}

std::vector<std::shared_ptr<View>> TestDriver::visibleViews() const {
  std::vector<std::shared_ptr<View>> out;
  // Pending layout runs first, since the rectangles tested below come from the views' current
  // frames.
  window_->layoutIfNeeded();
  window_->visit([&](View& v) {
    if (v.isHidden() || v.alpha() < 0.01) return false;
    if (!visibleRect(v).isEmpty()) out.push_back(v.shared_from_this());
    return true;
  });
  return out;
}

std::vector<std::shared_ptr<View>> TestDriver::findByText(const std::string& text, bool exact) const {
  std::vector<std::shared_ptr<View>> out;
  for (const auto& v : visibleViews()) {
    const auto t = v->accessibilityText();
    // A view without accessibility text never matches. With `exact` false, an empty `text` matches
    // each visible view that has one.
    if (t && (exact ? *t == text : t->find(text) != std::string::npos)) out.push_back(v);
  }
  return out;
}

std::shared_ptr<View> TestDriver::viewWithText(const std::string& text, bool exact) const {
  auto all = findByText(text, exact);
  return all.empty() ? nullptr : all.front();
}

std::vector<std::shared_ptr<View>> TestDriver::findByTag(std::int64_t tag) const {
  std::vector<std::shared_ptr<View>> out;
  for (const auto& v : visibleViews())
    if (v->tag() == tag) out.push_back(v);
  return out;
}

std::vector<std::shared_ptr<View>> TestDriver::findByClass(const std::string& className) const {
  std::vector<std::shared_ptr<View>> out;
  for (const auto& v : visibleViews())
    if (v->className() == className) out.push_back(v);
  return out;
}

std::vector<std::string> TestDriver::visibleTexts() const {
  struct Item {
    Rect r;
    std::string text;
    std::size_t order;
  };
  std::vector<Item> items;
  for (const auto& v : visibleViews()) {
    const auto t = v->accessibilityText();
    if (t && !t->empty()) items.push_back({visibleRect(*v), *t, items.size()});
  }
  // Rows: items whose vertical centres are within 6 points of the row's first item; rows top to bottom, items in a
  // row left to right.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.r.midY() < b.r.midY(); });
  std::vector<std::string> out;
  // Distance is measured from the row's first item, not from the previous one, so a row cannot
  // creep downwards: with centres at 100, 104 and 108, the first two form a row and 108 starts the
  // next.
  for (std::size_t i = 0; i < items.size();) {
    std::size_t j = i + 1;
    while (j < items.size() && items[j].r.midY() - items[i].r.midY() < 6) ++j;
    std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(j),
                     [](const Item& a, const Item& b) { return a.r.minX() < b.r.minX(); });
    for (std::size_t k = i; k < j; ++k) out.push_back(items[k].text);
    i = j;
  }
  return out;
}

void TestDriver::advance(double seconds) {
  // A negative time counts as zero.
  const auto d = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
  if (dispatch::VirtualTime::isInstalled()) {
    dispatch::VirtualTime::advance(d);
  } else {
    // The condition never holds, so the wait lasts for the whole duration.
    dispatch::runMainUntil([] { return false; }, d);
    dispatch::drain();
  }
}

void TestDriver::settle() {
  // Queued work goes first so that the repaint shows its effects.
  dispatch::drain();
  window_->display();
}

void TestDriver::tap(Point p) {
  window_->sendTouch(TouchPhase::Began, p);
  advance(0.05);
  window_->sendTouch(TouchPhase::Ended, p);
  dispatch::drain();
}

bool TestDriver::tap(const std::shared_ptr<View>& view) {
  if (!view) return false;
  const Rect r = visibleRect(*view);
  if (r.isEmpty()) return false;
  // The visible part's centre, not the view's: a 44-point row at y = 580 in a 600-point-high
  // window is tapped at 590, while its own centre, 602, lies outside.
  tap(r.center());
  return true;
}

bool TestDriver::tapText(const std::string& text, bool exact) { return tap(viewWithText(text, exact)); }

void TestDriver::longPress(Point p, double seconds) {
  window_->sendTouch(TouchPhase::Began, p);
  advance(seconds);
  window_->sendTouch(TouchPhase::Ended, p);
  dispatch::drain();
}

bool TestDriver::longPress(const std::shared_ptr<View>& view, double seconds) {
  if (!view) return false;
  const Rect r = visibleRect(*view);
  if (r.isEmpty()) return false;
  longPress(r.center(), seconds);
  return true;
}

void TestDriver::pan(const std::vector<Point>& path, double seconds) {
  if (path.empty()) return;
  constexpr double kStep = 0.016;
  window_->sendTouch(TouchPhase::Began, path.front());
  // Walk the polyline in steps of equal time.
  double total = 0;
  for (std::size_t i = 1; i < path.size(); ++i) total += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
  // At least one step, so a zero duration still sends a move. For 0.3 s, 18.75 rounds to 19 steps
  // of about 15.8 ms.
  const int steps = std::max(1, static_cast<int>(std::lround(seconds / kStep)));
  std::size_t seg = 1;
  double segStart = 0;
  for (int s = 1; s <= steps && path.size() > 1; ++s) {
    // The distance along the path due at this step. For (0,0), (30,0), (30,10) in 4 steps the
    // total is 40: step 3 wants 30 and lands on (30,0); step 4 wants 40, moves to the second
    // segment with segStart 30 and lands on (30,10).
    const double want = total * s / steps;
    // One step may pass several short segments. The last segment is never passed, which keeps
    // path[seg] in range.
    while (seg + 1 < path.size() &&
           segStart + std::hypot(path[seg].x - path[seg - 1].x, path[seg].y - path[seg - 1].y) < want) {
      segStart += std::hypot(path[seg].x - path[seg - 1].x, path[seg].y - path[seg - 1].y);
      ++seg;
    }
    const Point a = path[seg - 1], b = path[seg];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // Repeated points give a zero-length segment; taking its end avoids a division by zero.
    const double k = len > 0 ? std::clamp((want - segStart) / len, 0.0, 1.0) : 1.0;
    // Time passes before each move, so the last move comes at the end of `seconds` and the lift
    // follows it with no further delay.
    advance(seconds / steps);
    window_->sendTouch(TouchPhase::Moved, {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k});
  }
  window_->sendTouch(TouchPhase::Ended, path.back());
  dispatch::drain();
}

void TestDriver::swipeBack() {
  const Size s = window_->bounds().size;
  // In a 400-point-wide window this drags from x = 2 to x = 300 at mid-height.
  pan({{2, s.height / 2}, {s.width * 0.75, s.height / 2}}, 0.25);
}

bool TestDriver::scrollWheel(Point windowPoint, Point delta) {
  const bool handled = window_->sendWheel(windowPoint, delta);
  dispatch::drain();
  return handled;
}

void TestDriver::type(const std::string& text) {
  window_->sendText(text);
  dispatch::drain();
}

bool TestDriver::pressReturn() {
  const bool handled = window_->sendKey(Key::Return);
  dispatch::drain();
  return handled;
}

bool TestDriver::pressDelete() {
  const bool handled = window_->sendKey(Key::Delete);
  dispatch::drain();
  return handled;
}

bool TestDriver::pressKey(Key key) {
  const bool handled = window_->sendKey(key);
  dispatch::drain();
  return handled;
}

bool TestDriver::composeText(const std::string& text) {
  // The cast gives null both when there is no first responder and when it does not edit text.
  auto* input = dynamic_cast<TextInput*>(window_->firstResponder().get());
  if (!input) return false;
  input->setMarkedText(text);
  dispatch::drain();
  return true;
}

bool TestDriver::commitComposition() {
  auto* input = dynamic_cast<TextInput*>(window_->firstResponder().get());
  if (!input || !input->hasMarkedText()) return false;
  input->unmarkText();
  dispatch::drain();
  return true;
}

bool TestDriver::cancelComposition() {
  auto* input = dynamic_cast<TextInput*>(window_->firstResponder().get());
  if (!input || !input->hasMarkedText()) return false;
  input->cancelMarkedText();
  dispatch::drain();
  return true;
}

Image TestDriver::snapshot() const { return window_->snapshot(); }
bool TestDriver::saveScreenshot(const std::string& path) const { return window_->saveSnapshot(path); }

foundation::Json TestDriver::tree() const {
  window_->layoutIfNeeded();
  // A view appears when it can be seen or holds a view that can (a zero-sized container may hold visible views).
  std::function<std::optional<foundation::Json>(View&)> node = [&](View& v) -> std::optional<foundation::Json> {
    if (v.isHidden() || v.alpha() < 0.01) return std::nullopt;
    foundation::Json children = foundation::Json::array();
    // Children are built before the view itself is judged, because one listed child is enough to
    // keep its parent.
    for (const auto& s : v.subviews())
      if (auto c = node(*s)) children.push_back(std::move(*c));
    // The window is exempt, so a shown window gives a root node even with nothing visible in it.
    if (children.empty() && visibleRect(v).isEmpty() && &v != window_.get()) return std::nullopt;
    // The whole frame, unclipped: a row scrolled half out of sight still reports its full height,
    // so the frame's centre may not be a point that can be tapped.
    const Rect f = v.convertRect(v.bounds(), nullptr);
    foundation::Json j = {{"class", v.className()},
                          {"frame", {f.x(), f.y(), f.width(), f.height()}},
                          {"tag", v.tag()},
                          {"hidden", v.isHidden()}};
    if (auto t = v.accessibilityText()) j["text"] = *t;
    if (const auto* control = dynamic_cast<const Control*>(&v)) {
      j["enabled"] = control->isEnabled();
      j["selected"] = control->isSelected();
      j["firstResponder"] = v.isFirstResponder();
    } else if (v.isFirstResponder()) {
      j["firstResponder"] = true;
    }
    // A scroll view whose content still moves (a drag, a deceleration or an animated scroll): a tap on it now
    // stops the motion instead of reaching the row under it.
    if (const auto* scroll = dynamic_cast<const ScrollView*>(&v);
        scroll && (scroll->isDragging() || scroll->isDecelerating() || scroll->isAnimatingScroll()))
      j["moving"] = true;
    j["children"] = std::move(children);
    return j;
  };
  // A hidden or transparent window gives an empty object.
  return node(*window_).value_or(foundation::Json::object());
}

}  // namespace views
