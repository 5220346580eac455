/*
 * Builds and presents a modal dialog from the container view and button titles set beforehand.
 * Each show() makes a fresh box, has addButtonsToView fill its bottom row, then adds the alert to
 * the key window and animates it in. Subclasses can override the button step to restyle the row.
 * Taps are only reported through the callback; closing is left to its receiver.
 */
#include "ui/CustomAlertView.h"

#include <cmath>

#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/KPButton.h"
#include "ui/KLTColor.h"

using namespace views;

CustomAlertView::CustomAlertView() : View(Screen::main().bounds()) {}

std::shared_ptr<View> CustomAlertView::makeDialog() {
  const Size screen = Screen::main().size();
  const double pixel = 1 / Screen::main().scale();
  const Size inner = container_ ? container_->frame().size : Size{300, 150};
  // One device pixel is added for the separator line. At scale 2, a container 100.2 high gives 101
  // + 0.5 + 44 = 145.5.
  const double buttonsHeight = titles_.empty() ? 0 : pixel + kButtonHeight;
  const Size box{std::ceil(inner.width), std::ceil(inner.height) + buttonsHeight};

  auto dialog = std::make_shared<View>(
      Rect((screen.width - box.width) / 2, (screen.height - box.height) / 2, box.width, box.height));
  dialog->setBackgroundColor(Color::white());
  dialog->layer().setCornerRadius(kCornerRadius);
  dialog->setClipsToBounds(true);
  if (container_) dialog->addSubview(container_);
  if (!titles_.empty()) {
    auto line = std::make_shared<View>(Rect(0, box.height - buttonsHeight, box.width, pixel));
    line->setBackgroundColor(KLTColor::grayColor02());
    dialog->addSubview(line);
  }
  return dialog;
}

void CustomAlertView::addButtonsToView(const std::shared_ptr<View>& box) {
  buttons_.clear();
  if (titles_.empty()) return;
  const double width = box->bounds().width() / static_cast<double>(titles_.size());
  const double y = box->bounds().height() - kButtonHeight;
  // The alert owns its buttons, so a strong capture in their targets would form a cycle and keep
  // the alert alive.
  auto weak = foundation::weak_this(this);
  for (std::size_t i = 0; i < titles_.size(); ++i) {
    auto button = std::make_shared<Button>(Rect(width * static_cast<double>(i), y, width, kButtonHeight));
    button->setTag(static_cast<std::int64_t>(i));
    button->setTitle(titles_[i]);
    button->setTitleColor(KLTColor::blueColor01());
    button->setTitleFont(Font::system(16));
    KPButton::setBackgroundColor(*button, KLTColor::grayColor01(), ControlState::Highlighted);
    const int index = static_cast<int>(i);
    button->addTarget(
        [weak, index] {
          // The locked pointer keeps the alert alive through the callback, even if the callback
          // closes it and drops the last other reference.
          auto self = weak.lock();
          if (self && self->onButtonTouchUpInside) self->onButtonTouchUpInside(*self, index);
        },
        ControlEvent::TouchUpInside);
    box->addSubview(button);
    buttons_.push_back(button);
  }
}

void CustomAlertView::show() {
  Window* window = Window::keyWindow();
  if (!window) return;
  // A repeated show() replaces the earlier box instead of stacking a second one over it.
  if (dialog_) dialog_->removeFromSuperview();
  dialog_ = makeDialog();
  addButtonsToView(dialog_);
  addSubview(dialog_);

  setFrame(window->bounds());
  setBackgroundColor(Color::clear());
  // The alert must already be owned by a shared pointer, or shared_from_this throws.
  window->addSubview(shared_from_this());
  // Dimming animates the background colour, not the alert's alpha, which would fade the white box
  // as well.
  View::animate(0.2, [this] { setBackgroundColor(Color::black().withAlpha(0.4)); });
  dialog_->setAlpha(0.5);
  dialog_->setTransform(AffineTransform::scale(1.2));
  View::animate(0.2, [this] {
    dialog_->setAlpha(1);
    dialog_->setTransform(AffineTransform::identity());
  });
}

void CustomAlertView::close() { removeFromSuperview(); }
