/*
 * Attaches at most one tap and one long-press recogniser and passes their events to two public
 * handler slots. The slots are read when the event arrives, so a handler may be set or swapped
 * before or after the matching add call.
 */
#include "ui/KPGestureView.h"

#include "platform/foundation/WeakThis.h"

using namespace views;

void KPGestureView::addOnClickAction() {
  if (tap_) return;
  tap_ = std::make_shared<TapGestureRecognizer>(foundation::guard(this, [this](GestureRecognizer&) { onTaped(); }));
  addGestureRecognizer(tap_);
}

void KPGestureView::addOnLongPressAction() {
  if (longPress_) return;
  longPress_ = std::make_shared<LongPressGestureRecognizer>(
      foundation::guard(this, [this](GestureRecognizer& r) { onLongPressed(r); }));
  addGestureRecognizer(longPress_);
}

void KPGestureView::removeClickaction() {
  if (tap_) removeGestureRecognizer(tap_.get());
  // Emptying tap_ lets a later addOnClickAction attach a new recogniser; onClickHandler itself
  // stays set.
  tap_.reset();
}

void KPGestureView::removeLongPressAction() {
  if (longPress_) removeGestureRecognizer(longPress_.get());
  longPress_.reset();
}

// A handler may take this view away: the view and a copy of the handler stay alive until it returns.
void KPGestureView::onTaped() {
  auto keep = shared_from_this();
  if (auto handler = onClickHandler) handler(*this);
}

void KPGestureView::onLongPressed(GestureRecognizer& recognizer) {
  if (recognizer.state() != GestureState::Began || !onLongPressHandler) return;
  auto keep = shared_from_this();
  auto handler = onLongPressHandler;
  handler(*this);
}
