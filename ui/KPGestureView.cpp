#include "ui/KPGestureView.h"

#include "platform/foundation/WeakThis.h"

using namespace views;

void KPGestureView::addOnClickAction() {
  if (tap_) return;
  auto weak = foundation::weak_this(this);
  tap_ = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->onTaped();
  });
  addGestureRecognizer(tap_);
}

void KPGestureView::addOnLongPressAction() {
  if (longPress_) return;
  auto weak = foundation::weak_this(this);
  longPress_ = std::make_shared<LongPressGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto self = weak.lock()) self->onLongPressed(r);
  });
  addGestureRecognizer(longPress_);
}

void KPGestureView::removeClickaction() {
  if (tap_) removeGestureRecognizer(tap_.get());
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
