#include "classes/KLTClassToolView.h"

#include <cmath>

#include "frame/KLTUserType.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/KPButton.h"

using views::Rect;

namespace {
const views::Color kPanelColor = views::Color::rgb(47, 171, 247);
const views::Color kPressedColor = views::Color::rgb(44, 160, 231);
}  // namespace

std::shared_ptr<KLTClassToolView> KLTClassToolView::initWithRoleType(std::int64_t roleType) {
  auto view = std::make_shared<KLTClassToolView>();
  view->setClipsToBounds(true);
  view->roleType_ = roleType;
  view->setFrame(views::Screen::main().bounds());
  view->initViews();
  return view;
}

void KLTClassToolView::initViews() {
  const double width = views::Screen::main().size().width;
  // The clear layer that catches taps outside the panel.
  backgroundView_ = std::make_shared<views::View>(
      Rect{0, 0, std::ceil(frame().size.width), std::ceil(frame().size.height)});
  backgroundView_->setBackgroundColor(views::Color::clear());
  auto weak = foundation::weak_this(this);
  tap_ = std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& g) {
    auto self = weak.lock();
    if (self && g.state() == views::GestureState::Ended) self->onTaped(g);
  });
  backgroundView_->addGestureRecognizer(tap_);
  addSubview(backgroundView_);

  const double height = roleType_ == KLTUserTypeParent ? 76 : 120;
  toolView_ = std::make_shared<views::View>(Rect{0, -height, std::ceil(frame().size.width), height});
  toolView_->setBackgroundColor(kPanelColor);
  toolView_->setClipsToBounds(true);
  addSubview(toolView_);
  auto join = makeRow(kJoinTag, 16, "class_join_icon", "加入班级");
  join->addTarget([weak] {
    if (auto self = weak.lock())
      if (auto b = std::dynamic_pointer_cast<views::Button>(self->toolView_->viewWithTag(kJoinTag)))
        self->joinClick(*b);
  }, views::ControlEvent::TouchUpInside);
  if (roleType_ == KLTUserTypeTeacher) {
    auto create = makeRow(kCreateTag, 60, "class_create_icon", "创建班级");
    create->addTarget([weak] {
      if (auto self = weak.lock())
        if (auto b = std::dynamic_pointer_cast<views::Button>(self->toolView_->viewWithTag(kCreateTag)))
          self->createClick(*b);
    }, views::ControlEvent::TouchUpInside);
  }

  shadowImage_ = std::make_shared<views::ImageView>(Rect{0, 0, width, 3});
  shadowImage_->setBackgroundColor(views::Color::clear());
  shadowImage_->setImage(views::Image::named("navigation_shadow"));
  addSubview(shadowImage_);
}

std::shared_ptr<views::Button> KLTClassToolView::makeRow(std::int64_t tag, double y, const std::string& image,
                                                         const std::string& title) {
  auto button = std::make_shared<views::Button>(Rect{0, y, views::Screen::main().size().width, 44});
  button->setTag(tag);
  button->setContentHorizontalAlignment(views::ContentHorizontalAlignment::Left);
  button->setTitleFont(views::Font::system(13));
  button->setTitleColor(views::Color::white());
  button->setImageEdgeInsets({12, 10, 12, 0});
  button->setTitleEdgeInsets({0, 17, 0, 0});
  button->setImage(views::Image::named(image));
  KPButton::setFitImageSize(*button);
  KPButton::setBackgroundColor(*button, kPanelColor, views::ControlState::Normal);
  KPButton::setBackgroundColor(*button, kPressedColor, views::ControlState::Highlighted);
  button->setTitle(title);
  toolView_->addSubview(button);
  return button;
}

void KLTClassToolView::showInView(const std::shared_ptr<views::View>& view, bool animated) {
  if (!view) return;
  view->addSubview(shared_from_this());
  if (animated) {
    auto weak = foundation::weak_this(this);
    views::View::animate(kDuration, [weak] {
      if (auto self = weak.lock()) self->dropDown();
    });
  } else {
    dropDown();
  }
}

void KLTClassToolView::hideWithAnimate(bool animated) {
  onJoinClick = nullptr;
  onCreateClick = nullptr;
  onBackgroundTouch = nullptr;
  if (!animated) {
    removeFromSuperview();
    return;
  }
  auto weak = foundation::weak_this(this);
  views::View::animate(
      kDuration,
      [weak] {
        if (auto self = weak.lock()) self->pullUp();
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->removeFromSuperview();
      });
}

void KLTClassToolView::dropDown() {
  auto panel = toolView_->frame();
  toolView_->setFrame({panel.origin.x, 0, std::ceil(panel.size.width), std::ceil(panel.size.height)});
  auto shadow = shadowImage_->frame();
  shadowImage_->setFrame({shadow.origin.x, toolView_->frame().size.height + toolView_->frame().origin.y,
                          std::ceil(shadow.size.width), std::ceil(shadow.size.height)});
  if (onToolShow) onToolShow(*this);
  setIsShow(true);
}

void KLTClassToolView::pullUp() {
  auto panel = toolView_->frame();
  toolView_->setFrame({panel.origin.x, -std::ceil(panel.size.height), panel.size.width, panel.size.height});
  auto shadow = shadowImage_->frame();
  shadowImage_->setFrame({shadow.origin.x, -std::ceil(shadow.size.height), shadow.size.width, shadow.size.height});
  if (onToolClose) onToolClose(*this);
  setIsShow(false);
}

void KLTClassToolView::joinClick(views::Button& button) {
  if (onJoinClick) onJoinClick(button);
  hideWithAnimate(true);
}

void KLTClassToolView::createClick(views::Button& button) {
  if (onCreateClick) onCreateClick(button);
  hideWithAnimate(true);
}

void KLTClassToolView::onTaped(views::GestureRecognizer& recognizer) {
  if (onBackgroundTouch) onBackgroundTouch(recognizer);
  hideWithAnimate(true);
}
