/*
 * Turns raw touches into control events and state changes. One touch at a time is followed by its
 * id: touchesBegan claims it, touchesMoved and touchesEnded look for that id, and touchesEnded or
 * touchesCancelled releases it. Along the way the virtual tracking hooks let a subclass follow the
 * finger, and sendActions delivers events to matching targets first, then to the event source.
 * Changes of enabled, selected and highlighted end in stateDidChange, which asks for layout and
 * redraw.
 */
#include "platform/views/Control.h"

#include <algorithm>

#include "platform/views/Gesture.h"

namespace views {

Control::Control() = default;
Control::Control(const Rect& frame) : View(frame) {}
Control::~Control() = default;

ControlState Control::state() const {
  ControlState s = ControlState::Normal;
  if (highlighted_) s = s | ControlState::Highlighted;
  if (!enabled_) s = s | ControlState::Disabled;
  if (selected_) s = s | ControlState::Selected;
  return s;
}

void Control::setEnabled(bool e) {
  if (enabled_ == e) return;
  enabled_ = e;
  if (!e && tracking_) cancelTracking();
  // Covers a highlight set without a touch; assigned directly so that the stateDidChange below
  // announces it together with the disabling.
  if (!e) highlighted_ = false;
  stateDidChange();
}

void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  stateDidChange();
}

void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateDidChange();
}

void Control::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
  hAlign_ = a;
  setNeedsLayout();
  setNeedsDisplay();
}

void Control::setContentVerticalAlignment(ContentVerticalAlignment a) {
  vAlign_ = a;
  setNeedsLayout();
  setNeedsDisplay();
}

void Control::stateDidChange() {
  setNeedsLayout();
  setNeedsDisplay();
}

// ---- target-actions ------------------------------------------------------------------------------------------

Control::ActionId Control::addTarget(Action action, ControlEvent events) {
  // Ids count up from 1 and are not reused, so a stale id passed to removeTarget matches nothing.
  const ActionId id = nextId_++;
  targets_.push_back({id, events, std::move(action)});
  return id;
}

Control::ActionId Control::addTarget(std::function<void()> action, ControlEvent events) {
  return addTarget([a = std::move(action)](Control&, ControlEvent) { a(); }, events);
}

void Control::removeTarget(ActionId id) {
  std::erase_if(targets_, [id](const Target& t) { return t.id == id; });
}

void Control::removeTargets(ControlEvent events) {
  const auto keep = static_cast<ControlEvent>(~static_cast<std::uint32_t>(events));
  // Clearing bits keeps an action registered for its other events: taking TouchDown from TouchDown
  // | TouchCancel (0x101) leaves 0x100.
  for (auto& t : targets_) t.events = t.events & keep;
  std::erase_if(targets_, [](const Target& t) { return !any(t.events); });
}

ControlEvent Control::allControlEvents() const {
  ControlEvent all{};
  for (const auto& t : targets_) all = all | t.events;
  return all;
}

void Control::sendActions(ControlEvent event) {
  // Keep the control alive and iterate over a copy: an action may remove targets or release the control's owner.
  std::shared_ptr<View> self = weak_from_this().lock();
  // Matches are collected before the first one runs, so an action removed by an earlier one still
  // runs this time, and one added waits for the next send.
  std::vector<Action> due;
  for (const auto& t : targets_)
    if (any(t.events & event)) due.push_back(t.action);
  for (const auto& a : due) a(*this, event);
  events_.send(event, this);
}

// ---- tracking --------------------------------------------------------------------------------------------------

bool Control::isPointInsideTracking(Point p) const { return bounds().insetBy(-margin_, -margin_).contains(p); }

bool Control::beginTracking(const Touch&) { return true; }
bool Control::continueTracking(const Touch&) { return true; }
void Control::endTracking(const Touch&) {}
void Control::cancelTracking() {
  tracking_ = false;
  trackedTouch_ = -1;
  setHighlighted(false);
}

void Control::touchesBegan(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) {
  // While one touch is tracked, further ones are swallowed, not passed on to View.
  if (!enabled_ || tracking_ || touches.empty()) {
    if (!enabled_) View::touchesBegan(touches, event);
    return;
  }
  const Touch& t = *touches.front();
  // An action may drop the last outside reference; this one keeps the members readable until the
  // method returns. shared_from_this throws if no shared_ptr owns the control.
  std::shared_ptr<View> self = shared_from_this();
  trackedTouch_ = t.id;
  tracking_ = true;
  touchInside_ = true;
  setHighlighted(true);
  // Sent as one combined mask, so an action registered for both bits runs once.
  sendActions(t.tapCount > 1 ? (ControlEvent::TouchDown | ControlEvent::TouchDownRepeat) : ControlEvent::TouchDown);
  // An action may have disabled the control, which cancels tracking, so the flag is checked again
  // before the hook.
  if (tracking_ && !beginTracking(t)) {
    tracking_ = false;
    trackedTouch_ = -1;
  }
}

void Control::touchesMoved(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) {
  if (!tracking_) {
    if (!enabled_) View::touchesMoved(touches, event);
    return;
  }
  for (const auto& t : touches) {
    if (t->id != trackedTouch_) continue;
    std::shared_ptr<View> self = shared_from_this();
    // With the default margin of 70, a point 50 outside an edge still counts as inside.
    const bool inside = isPointInsideTracking(t->locationInView(this));
    const bool was = touchInside_;
    // Stored before the actions run, so isTouchInside() already answers for the new position.
    touchInside_ = inside;
    setHighlighted(inside);
    if (inside != was) sendActions(inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit);
    sendActions(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
    if (tracking_ && !continueTracking(*t)) {
      tracking_ = false;
      trackedTouch_ = -1;
    }
  }
}

void Control::touchesEnded(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) {
  if (trackedTouch_ < 0) {
    if (!enabled_) View::touchesEnded(touches, event);
    return;
  }
  for (const auto& t : touches) {
    if (t->id != trackedTouch_) continue;
    std::shared_ptr<View> self = shared_from_this();
    const bool inside = isPointInsideTracking(t->locationInView(this));
    const bool wasTracking = tracking_;
    // Tracking ends before the hook and the actions, so they see a finished touch; touchInside_
    // keeps its answer until the events are out.
    tracking_ = false;
    trackedTouch_ = -1;
    touchInside_ = inside;
    if (wasTracking) endTracking(*t);
    setHighlighted(false);
    if (inside) {
      sendActions(ControlEvent::TouchUpInside);
      if (sendsPrimaryActionOnTap()) sendActions(ControlEvent::PrimaryActionTriggered);
    } else {
      sendActions(ControlEvent::TouchUpOutside);
    }
    touchInside_ = false;
    return;
  }
}

void Control::touchesCancelled(const std::vector<std::shared_ptr<Touch>>& touches, const TouchEvent& event) {
  if (trackedTouch_ < 0) {
    if (!enabled_) View::touchesCancelled(touches, event);
    return;
  }
  std::shared_ptr<View> self = shared_from_this();
  cancelTracking();
  touchInside_ = false;
  sendActions(ControlEvent::TouchCancel);
}

}  // namespace views
