/*
 * Derives a screen's navigation look and its way of leaving from one style flag. The status bar,
 * title bar image, shadow and back item each read isBlue() when they are asked for, so a style set
 * later does not recolour a back item already built. A tap on that item asks
 * onLeftItemClickHandler first, then pops or dismisses the screen. The back title is kept apart
 * from its label, so it can be set before or after the item exists.
 */
#include "ui/KLTBaseViewController.h"

#include <cmath>

#include "frame/CollectionHelpers.h"
#include "frame/StringHelpers.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/ViewControllerAdditional.h"

using namespace views;

KLTBaseViewController::KLTBaseViewController() {
  // The status bar shows from the first screen of the app on.
  static const bool shown = [] {
    // Runs once per process, when the first such controller is constructed; later ones leave the
    // status bar as they find it.
    StatusBar::setHidden(false);
    return true;
  }();
  (void)shown;
}

void KLTBaseViewController::setBackTitle(const std::optional<std::string>& title) {
  // Only the cut text is stored, so backTitle() returns the shortened form. Without a label yet,
  // the text waits here until navigationLeftItemPopOrDismiss reads it.
  backTitle_ = title ? std::optional<std::string>(Additional::subStringLimit(*title, kBackTitleLimit)) : std::nullopt;
  if (titleLabel_) titleLabel_->setText(backTitle_.value_or(""));
}

void KLTBaseViewController::viewDidLoad() {
  KPBaseViewController::viewDidLoad();
  alertManager_ = KPPromptUtil::prompt();
}

void KLTBaseViewController::viewWillAppear(bool animated) {
  KPBaseViewController::viewWillAppear(animated);
  shadowImage();
}

void KLTBaseViewController::pop() {
  KPBaseViewController::pop();
  // Asks for the shared service directly because alertManager_ stays null until viewDidLoad has
  // run.
  KPPromptUtil::prompt()->stopProgress();
}

StatusBarStyle KLTBaseViewController::statusBarStyle() const {
  return isBlue() ? StatusBarStyle::LightContent : StatusBarStyle::Default;
}

TextAttributes KLTBaseViewController::navigationTitleStyle() const {
  TextAttributes attributes;
  attributes.font = Font::system(14);
  attributes.color = Color::black();
  return attributes;
}

Image KLTBaseViewController::navigationBackgroundImage() const {
  return KPAdditional::imageWithColor(isBlue() ? KLTColor::blueColor01() : Color::white());
}

void KLTBaseViewController::shadowImage() {
  // A screen outside a navigation controller has no bar to style, so nothing happens.
  if (auto nav = navigationController())
    nav->navigationBar().setShadowImage(Image::named(isBlue() ? "navigation_shadow" : "navigation_shadow1"));
}

std::shared_ptr<BarButtonItem> KLTBaseViewController::navigationLeftPopItem() {
  return navigationLeftItemPopOrDismiss(true);
}

std::shared_ptr<BarButtonItem> KLTBaseViewController::navigationLeftDismissItem() {
  return navigationLeftItemPopOrDismiss(false);
}

std::shared_ptr<BarButtonItem> KLTBaseViewController::navigationLeftItemPopOrDismiss(bool pop) {
  auto container = std::make_shared<View>(Rect(0, 0, Screen::main().size().width - 80, 44));

  auto button = std::make_shared<Button>(Rect(0, 0, 60, 44));
  KPButton::setFitImageSize(*button);
  if (isBlue()) {
    const Image arrow = Image::named("common_icon_back_w");
    button->setImage(arrow, ControlState::Normal);
    button->setImage(arrow, ControlState::Highlighted);
  } else {
    button->setImage(Image::named("common_icon_back"), ControlState::Normal);
  }
  button->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);

  // On a screen 375 points wide the container is 295, which leaves the label 227 points from x =
  // 68, clear of the 60-point button.
  titleLabel_ = std::make_shared<Label>(Rect(68, 0, std::ceil(container->frame().width()) - 68, 44));
  titleLabel_->setFont(Font::system(14));
  titleLabel_->setTextAlignment(TextAlignment::Left);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setText(backTitle_.value_or(""));
  titleLabel_->setTextColor(isBlue() ? Color::white() : Color::rgb(191, 188, 179));

  container->addSubview(button);
  container->addSubview(titleLabel_);

  // The button keeps this closure, so a strong reference could keep the screen alive through its
  // own back item. A tap after the screen has gone does nothing.
  auto weak = foundation::weak_this(this);
  button->addTarget(
      [weak, pop] {
        auto self = weak.lock();
        if (!self) return;
        if (pop)
          self->onLeftPopHandler();
        else
          self->onLeftDismissHandler();
      },
      ControlEvent::TouchUpInside);
  return BarButtonItem::withView(container);
}

void KLTBaseViewController::onLeftPopHandler() {
  // Starts true, so a screen without a handler, or one whose handler ignores the flag, still
  // leaves.
  bool leave = true;
  if (onLeftItemClickHandler) onLeftItemClickHandler(leave);
  if (leave) pop();
}

void KLTBaseViewController::onLeftDismissHandler() {
  bool leave = true;
  if (onLeftItemClickHandler) onLeftItemClickHandler(leave);
  if (leave) dismiss();
}
