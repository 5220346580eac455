/*
 * Builds and runs a panel of action buttons that slides over the bottom edge of a host view.
 * awakeFromNib creates the subviews that layoutSubviews positions, so it has to run before the
 * first layout. Showing parks the frame below the host and shifts the transform up; hiding shifts
 * it back down. The isShow property follows both, and addObserver turns its changes into
 * notifications. A tap goes to the weakly held delegate and then to the matching handler, except
 * that an open tip uses up a tap on the three square buttons.
 */
#include "composer/KLTMessagePanel.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Gesture.h"
#include "platform/views/Keyboard.h"
#include "ui/KLTColor.h"
#include "ui/KLTPopoverView.h"
#include "ui/ViewPop.h"

using views::Rect;

namespace {

constexpr double kBarHeight = 44;
// Used twice, as the bubble's arrow padding and as its shift left of the bar's middle; the two
// must stay equal or the arrow misses its target.
constexpr double kArrowOffset = 16;

std::shared_ptr<views::Button> actionButton(const std::string& title, const views::Color& color) {
  auto button = std::make_shared<views::Button>();
  button->setTitle(title);
  button->setTitleColor(KLTColor::blackColor01());
  button->setTitleFont(views::Font::system(13));
  button->setBackgroundColor(color);
  button->layer().setCornerRadius(6);
  return button;
}

}  // namespace

KLTMessagePanel::KLTMessagePanel() : views::View(Rect(0, 0, 320, kDefaultHeight)) {}

void KLTMessagePanel::awakeFromNib() {
  setBackgroundColor(views::Color::rgb(250, 249, 247));
  homeworkBar = std::make_shared<views::View>();
  homeworkBar->setBackgroundColor(views::Color::rgb(227, 239, 247));
  addSubview(homeworkBar);
  btnQuickHomework = actionButton("快速布置作业", views::Color::clear());
  homeworkBar->addSubview(btnQuickHomework);
  popAnimationView = std::make_shared<views::View>();
  // The pulse view lies over the centre of the quick-homework button, so it must let touches
  // through.
  popAnimationView->setUserInteractionEnabled(false);
  homeworkBar->addSubview(popAnimationView);
  btnImage = actionButton("图片", views::Color::rgb(255, 236, 214));
  btnHomework = actionButton("练习", views::Color::rgb(220, 242, 226));
  btnNotice = actionButton("通知", views::Color::rgb(227, 239, 247));
  for (const auto& b : {btnImage, btnHomework, btnNotice}) addSubview(b);
  vInfo = std::make_shared<views::View>();
  vInfo->setHidden(true);
  labInfo = std::make_shared<views::Label>();
  labInfo->setFont(views::Font::system(12));
  labInfo->setTextColor(KLTColor::grayColor03());
  vInfo->addSubview(labInfo);
  addSubview(vInfo);

  auto action = [this](void (KLTMessagePanel::*handler)(views::Button&), views::Button* button) {
    button->addTarget([this, handler, button] { (this->*handler)(*button); }, views::ControlEvent::TouchUpInside);
  };
  action(&KLTMessagePanel::onQuickHomeworkClick, btnQuickHomework.get());
  action(&KLTMessagePanel::onImageClick, btnImage.get());
  action(&KLTMessagePanel::onExerciseClick, btnHomework.get());
  action(&KLTMessagePanel::onNoticeClick, btnNotice.get());
}

void KLTMessagePanel::layoutSubviews() {
  views::View::layoutSubviews();
  const double w = bounds().width();
  homeworkBar->setFrame(Rect(0, bounds().height() - kBarHeight, w, kBarHeight));
  btnQuickHomework->setFrame(homeworkBar->bounds());
  popAnimationView->setFrame(Rect(w / 2 - 10, kBarHeight / 2 - 10, 20, 20));
  // Squares shrink below 72 only when the gaps would otherwise fall under 20. At w = 320, (320 -
  // 80) / 3 is 80, so side is 72, gap is 26 and the squares start at 26, 124 and 222; at w = 260
  // side is 60 and gap 20.
  const double side = std::min(72.0, (w - 4 * 20) / 3);
  const double gap = (w - 3 * side) / 4;
  double x = gap;
  for (const auto& b : {btnImage, btnHomework, btnNotice}) {
    b->setFrame(Rect(x, 40, side, side));
    x += side + gap;
  }
  vInfo->setFrame(Rect(0, 8, w, 24));
  labInfo->setFrame(Rect(14, 0, w - 28, 24));
  if (auto pop = viewWithTag(kPopoverTag)) {
    // The arrow's tip points at the middle of the homework bar, just above it.
    const auto size = pop->intrinsicContentSize();
    // At least 32 and otherwise at most half the panel: in a 320-wide panel the bubble starts at
    // 144 and ends by 304.
    const double width = std::max(32.0, std::min(size.width, w / 2));
    const double height = std::max(32.0, size.height);
    pop->setFrame(Rect(homeworkBar->frame().midX() - kArrowOffset, homeworkBar->frame().minY() - height, width, height));
  }
}

foundation::Json KLTMessagePanel::userInfo() const {
  return foundation::Json{{KLTMessagePanelFrameEndUserInfoKey, views::Keyboard::frameToJson(frame())},
                          {KLTMessagePanelAnimationDurationUserInfoKey, kAnimationDuration}};
}

// Adds to the current transform instead of replacing it, so shifts pile up: the -216 of a show
// needs the +216 of a hide to get back to the parked place.
void KLTMessagePanel::moveBy(double dy) { setTransform(transform().translated(0, dy)); }

void KLTMessagePanel::showInView(const std::shared_ptr<views::View>& view, bool popOver, bool animated) {
  if (!view) return;
  const auto host = view->bounds();
  // The height is kept from the current frame. The width has to be set before loadPopover, which
  // lays out the tip from it.
  setFrame(Rect(frame().x(), std::ceil(host.height()), std::ceil(host.width()), frame().height()));
  view->addSubview(shared_from_this());
  if (popOver) {
    loadPopover();
  } else {
    removePopover();
  }
  foundation::NotificationCenter::defaultCenter().post(KLTMessagePanelWillShowNotification, {}, userInfo());
  // Rounded up so that a height of 215.5 moves by 216 and the whole panel clears the edge; hide
  // rounds the same way, so the two shifts cancel.
  const double distance = std::ceil(frame().height());
  if (!animated) {
    moveBy(-distance);
    isShow_.set(true);
    return;
  }
  views::View::animate(kAnimationDuration, [&] {
    moveBy(-distance);
    view->layoutIfNeeded();
    isShow_.set(true);
  });
}

void KLTMessagePanel::hide(bool animated) {
  foundation::NotificationCenter::defaultCenter().post(KLTMessagePanelWillHideNotification, {}, userInfo());
  const double distance = std::ceil(frame().height());
  auto change = [&] {
    moveBy(distance);
    if (auto host = superview()) host->layoutIfNeeded();
    isShow_.set(false);
  };
  if (animated) {
    views::View::animate(kAnimationDuration, change);
  } else {
    change();
  }
}

void KLTMessagePanel::remove() {
  removeFromSuperview();
  delegate_.reset();
}

void KLTMessagePanel::loadPopover() {
  removePopover();
  auto pop = std::make_shared<KLTPopoverView>(Rect(0, 0, bounds().width() / 2, 40), KLTPopoverDirectionBottom);
  pop->setArcPaddingInDirection(kArrowOffset);
  pop->setTextEdgeInsets({16, 16, 16, 16});
  pop->setPopMessage("试试发作业。");
  pop->setTag(kPopoverTag);
  addSubview(pop);
  // The handler is stored in the bubble itself, so a strong capture of the bubble would be a
  // cycle.
  std::weak_ptr<views::View> weakPop = pop;
  std::weak_ptr<views::View> weakPulse = popAnimationView;
  pop->tapHandler = [weakPop, weakPulse] {
    if (auto p = weakPop.lock()) p->removeFromSuperview();
    if (auto pulse = weakPulse.lock()) ScaleAnimation::stopCircleAnimation(*pulse);
  };
  if (popAnimationView) ScaleAnimation::startCircleAnimation(*popAnimationView);
  // The frame given above is provisional; laying out at once puts the bubble in its place over the
  // bar.
  setNeedsLayout();
  layoutIfNeeded();
}

void KLTMessagePanel::removePopover() {
  auto pop = std::dynamic_pointer_cast<KLTPopoverView>(viewWithTag(kPopoverTag));
  if (!pop) return;
  pop->removeFromSuperview();
  if (popAnimationView) ScaleAnimation::stopCircleAnimation(*popAnimationView);
}

bool KLTMessagePanel::hasPopover() const {
  return std::dynamic_pointer_cast<KLTPopoverView>(const_cast<KLTMessagePanel*>(this)->viewWithTag(kPopoverTag)) !=
         nullptr;
}

void KLTMessagePanel::addObserver() {
  // Each call adds another subscription, so a second call would post the notifications twice.
  lifetime_ += isShow_.changes().subscribe([](bool shown) {
    foundation::NotificationCenter::defaultCenter().post(shown ? KLTMessagePanelDidShowNotification
                                                               : KLTMessagePanelDidHideNotification);
  });
}

void KLTMessagePanel::touchesEnded(const std::vector<std::shared_ptr<views::Touch>>&, const views::TouchEvent&) {
  removePopover();
}

void KLTMessagePanel::onQuickHomeworkClick(views::Button& sender) {
  // Unlike the other three buttons, this one acts even while the tip is open, and leaves the tip
  // in place.
  if (auto d = delegate()) d->panelDidSelectedQuickHomework(*this, sender);
  if (onQuickExerciseClickHandler) onQuickExerciseClickHandler(*this, homeworkHistoryObj);
}

void KLTMessagePanel::onImageClick(views::Button& sender) {
  // With the tip open, the first tap only closes it and neither delegate nor handler hears of it;
  // the next tap acts.
  if (hasPopover()) return removePopover();
  if (auto d = delegate()) d->panelDidSelectedImage(*this, sender);
  if (onImageClickHandler) onImageClickHandler(*this);
}

void KLTMessagePanel::onExerciseClick(views::Button& sender) {
  if (hasPopover()) return removePopover();
  if (auto d = delegate()) d->panelDidSelectedHomework(*this, sender);
  if (onExerciseClickHandler) onExerciseClickHandler(*this);
}

void KLTMessagePanel::onNoticeClick(views::Button& sender) {
  if (hasPopover()) return removePopover();
  if (auto d = delegate()) d->panelDidSelectedNotice(*this, sender);
  if (onNoteClickHandler) onNoteClickHandler(*this);
}
