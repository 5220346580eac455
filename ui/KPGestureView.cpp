#include "ui/KPGestureView.h"

using namespace views;

void KPGestureView::addOnClickAction() {
  if (tap_) return;
  std::weak_ptr<View> weak = weak_from_this();
  tap_ = std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = std::static_pointer_cast<KPGestureView>(weak.lock())) self->onTaped();
  });
  addGestureRecognizer(tap_);
}

void KPGestureView::addOnLongPressAction() {
  if (longPress_) return;
  std::weak_ptr<View> weak = weak_from_this();
  longPress_ = std::make_shared<LongPressGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto self = std::static_pointer_cast<KPGestureView>(weak.lock())) self->onLongPressed(r);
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

void KPGestureView::onTaped() {
  if (onClickHandler) onClickHandler(*this);
}

void KPGestureView::onLongPressed(GestureRecognizer& recognizer) {
  if (recognizer.state() == GestureState::Began && onLongPressHandler) onLongPressHandler(*this);
}
