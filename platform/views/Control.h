#pragma once
// The base of interactive views that report what the user does through target-actions: a control has a state
// (normal, highlighted, selected, disabled — combinable bits), tracks a touch from down to up (inside or outside
// its bounds widened by a margin) and sends control events to the actions registered for them. Every event is
// also announced on an rx event source, so `control->events().signal(ControlEvent::ValueChanged)` observes it.
// A disabled control ignores touches (they pass to its superview).
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rx/Hook.h"
#include "platform/views/View.h"

namespace views {

enum class ControlState : std::uint32_t {
  Normal = 0,
  Highlighted = 1u << 0,
  Disabled = 1u << 1,
  Selected = 1u << 2,
};
constexpr ControlState operator|(ControlState a, ControlState b) {
  return static_cast<ControlState>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr ControlState operator&(ControlState a, ControlState b) {
  return static_cast<ControlState>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool any(ControlState s) { return static_cast<std::uint32_t>(s) != 0; }

// Control events, combinable into masks for addTarget.
enum class ControlEvent : std::uint32_t {
  TouchDown = 1u << 0,
  TouchDownRepeat = 1u << 1,  // a second (or later) quick tap
  TouchDragInside = 1u << 2,
  TouchDragOutside = 1u << 3,
  TouchDragEnter = 1u << 4,
  TouchDragExit = 1u << 5,
  TouchUpInside = 1u << 6,
  TouchUpOutside = 1u << 7,
  TouchCancel = 1u << 8,
  ValueChanged = 1u << 12,
  PrimaryActionTriggered = 1u << 13,
  EditingDidBegin = 1u << 16,
  EditingChanged = 1u << 17,
  EditingDidEnd = 1u << 18,
  EditingDidEndOnExit = 1u << 19,
  AllTouchEvents = 0x0FFFu,
  AllEditingEvents = 0x000F0000u,
  AllEvents = 0xFFFFFFFFu,
};
constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) {
  return static_cast<ControlEvent>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr ControlEvent operator&(ControlEvent a, ControlEvent b) {
  return static_cast<ControlEvent>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool any(ControlEvent e) { return static_cast<std::uint32_t>(e) != 0; }
// A fired event reaches the signal of every mask that contains it (found by rx::EventSource through lookup).
inline bool eventMatches(ControlEvent fired, ControlEvent wanted) { return any(fired & wanted); }

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
 public:
  // An action gets the control that sent it and the event.
  using Action = std::function<void(Control& sender, ControlEvent event)>;
  using ActionId = std::uint64_t;

  Control();
  explicit Control(const Rect& frame);
  ~Control() override;
  std::string className() const override { return "Control"; }

  // --- state ---
  ControlState state() const;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  bool isTracking() const { return tracking_; }
  // Whether the current touch is inside the control (its bounds widened by the tracking margin).
  bool isTouchInside() const { return touchInside_; }
  ContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
  void setContentHorizontalAlignment(ContentHorizontalAlignment a);
  ContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
  void setContentVerticalAlignment(ContentVerticalAlignment a);

  // --- target-actions ---
  // Runs `action` for every event in `events`; the id removes it again. Actions run in the order added.
  ActionId addTarget(Action action, ControlEvent events);
  // An action that ignores its arguments.
  ActionId addTarget(std::function<void()> action, ControlEvent events);
  void removeTarget(ActionId id);
  // Removes `events` from every action (an action left with no events goes).
  void removeTargets(ControlEvent events);
  // The union of the events some action listens to.
  ControlEvent allControlEvents() const;
  // Runs the actions registered for `event` (each matching action once) and announces it on events().
  void sendActions(ControlEvent event);

  // Every event the control sends, with the control as payload.
  const rx::EventSource<ControlEvent, Control*>& events() const { return events_; }

  // How far outside the bounds a dragged touch still counts as inside (70 points by default).
  double trackingMargin() const { return margin_; }
  void setTrackingMargin(double m) { margin_ = m; }

  // --- tracking (override to follow a touch; call the base to keep the default events) ---
  // Return false to stop tracking this touch.
  virtual bool beginTracking(const Touch& touch);
  virtual bool continueTracking(const Touch& touch);
  virtual void endTracking(const Touch& touch);
  virtual void cancelTracking();

  void touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;
  void touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) override;

 protected:
  // Called after enabled, selected or highlighted changed; redraws by default.
  virtual void stateDidChange();
  // Whether a touch-up inside also sends PrimaryActionTriggered (buttons do).
  virtual bool sendsPrimaryActionOnTap() const { return false; }
  bool isPointInsideTracking(Point p) const;

 private:
  struct Target {
    ActionId id;
    ControlEvent events;
    Action action;
  };
  std::vector<Target> targets_;
  ActionId nextId_ = 1;
  rx::EventSource<ControlEvent, Control*> events_;
  std::int64_t trackedTouch_ = -1;
  double margin_ = 70;
  ContentHorizontalAlignment hAlign_ = ContentHorizontalAlignment::Center;
  ContentVerticalAlignment vAlign_ = ContentVerticalAlignment::Center;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
};

}  // namespace views
