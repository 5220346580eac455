#include "ui/KPBadgeView.h"

#include <algorithm>
#include <chrono>

#include "frame/StringHelpers.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "ui/Border.h"

using namespace views;

KPBadgeView::KPBadgeView() { setTextAlignment(TextAlignment::Center); }

KPBadgeView::KPBadgeView(const Rect& frame) : Label(frame) { setTextAlignment(TextAlignment::Center); }

Rect KPBadgeView::contentBounds() {
  Border::setBorderWidth(*this, 0, std::nullopt, limitSize_.height / 2);
  if (type_ == KPBadgeTypeDot) return {0, 0, limitSize_.width, limitSize_.height};
  const double textWidth = Additional::sizeWithFont(text(), font(), limitSize_).width;
  return {0, 0, std::max(textWidth + 5, limitSize_.height), limitSize_.height};
}

void KPBadgeView::setText(const std::string& text) {
  Label::setText(text);
  setBounds(contentBounds());
}

void KPBadgeView::showAtPoint(Point point, const std::shared_ptr<View>& view, double hideDuring) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  setCenter(point);
  setBounds(contentBounds());
  if (view) view->addSubview(shared_from_this());
  if (hideDuring <= 0) return;
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->after(
      std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(hideDuring)), [weak] {
        if (auto self = weak.lock()) self->hideAnimated(true);
      });
}

void KPBadgeView::hideAnimated(bool animated) {
  if (!animated) {
    removeFromSuperview();
    return;
  }
  auto self = shared_from_this();
  View::animate(
      kFadeDuration,
      [this] {
        setAlpha(0);
        layoutIfNeeded();
      },
      [self](bool finished) {
        if (finished) self->removeFromSuperview();
      });
}
