/*
 * Shows the confirmation block of a message card as one of three views stacked in the same place:
 * a progress bar, a "confirmed" panel or a button. Loading the card builds them hidden, and this
 * must happen before the card appears, because showing a state dereferences them. On appearing,
 * the card takes the message and child from its part, reduces them to a state number and unhides
 * the matching view. The button is shared by the confirm, expired and unknown states, which swap
 * its look and action. Most taps go back to the part; an expired request shows a toast, and an
 * unknown state asks the message manager to load.
 */
#include "cards/KLTMessageConfirmCard.h"

#include <cmath>
#include <limits>

#include "cards/KLTMessageCardLayout.h"
#include "cards/KLTMessageCellUtil.h"
#include "cards/KLTMessageConfirmItem.h"
#include "cards/KLTSignProgressModels.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Image.h"
#include "platform/views/Painter.h"
#include "store/KLTMe.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {
// Used for the row height and for the option views, so the two have to change together.
constexpr double kHeight = 36;
// Equals what messageConfirmStatus answers when no state is stored for the child; the two must
// stay the same value.
constexpr std::int64_t kUnknownState = std::numeric_limits<std::int64_t>::max();

using foundation::localized;

// The buttons belong to the card, so an action holding the card strongly would keep it alive in a
// cycle. The weak handle is locked for the length of the call, and a tap after the card is gone
// does nothing.
template <class T>
std::function<void()> weakCall(T* owner, void (T::*member)()) {
  return [weak = foundation::weak_this(owner), member] {
    if (auto self = weak.lock()) (self.get()->*member)();
  };
}
}  // namespace

// ---- percentage bar ---------------------------------------------------------------------------------------------

KLTMessageCellPercentView::KLTMessageCellPercentView(const Rect& frame) : View(frame) { initViews(); }

void KLTMessageCellPercentView::initViews() {
  const double w = std::ceil(frame().width()), h = std::ceil(frame().height());
  labSign_ = std::make_shared<views::Label>(Rect{0, 0, w, h});
  labSign_->setTextColor(views::Color::white());
  labSign_->setTextAlignment(views::TextAlignment::Center);
  labSign_->setFont(views::Font::system(14));
  labSign_->setUserInteractionEnabled(false);
  addSubview(labSign_);
  // Leaves 4 points at the right edge (12 − 8) and, in a 36-point bar, 4 above and 4 below (36 − 4
  // − 28).
  arcImgView_ = std::make_shared<views::ImageView>(Rect{w - 12, 4, 8, 28});
  arcImgView_->setImage(views::Image::named("homework_exercise_process_arc"));
  arcImgView_->setContentMode(views::ContentMode::ScaleAspectFit);
  arcImgView_->setUserInteractionEnabled(false);
  addSubview(arcImgView_);
  // Added last, so it lies over the label and the arc and takes taps across the whole bar.
  button_ = std::make_shared<views::Button>(Rect{0, 0, w, h});
  addSubview(button_);
}

void KLTMessageCellPercentView::setPercent(float p) {
  // A share of nothing (every child expired) is not a number; it shows as an empty bar.
  if (std::isnan(p) || p < 0) p = 0;
  // Text and bar come from the same p: the label gets whole percents from percentOf, while
  // drawRect later reads percent_ for the width.
  percent_ = p;
  labSign_->setText(processText_ + std::to_string(KLTSignProgress::percentOf(p)) + "%");
}

void KLTMessageCellPercentView::addTarget(std::function<void()> action, views::ControlEvent events) {
  button_->addTarget(std::move(action), events);
}

Rect KLTMessageCellPercentView::filledRect(const Rect& rect, float percent) {
  // The width is rounded up before it is scaled: 300.4 at 0.5 gives 301 * 0.5 = 150.5.
  return {rect.x(), rect.y(), std::ceil(rect.width()) * percent, std::ceil(rect.height())};
}

// The grey must be filled first, since it covers the full bounds and the green share is painted
// over it. The rectangle passed in is not used; the bar is painted whole.
void KLTMessageCellPercentView::drawRect(views::Painter& painter, const Rect&) {
  const Rect r = bounds();
  painter.setFillColor(KLTColor::grayColor02());
  painter.fillRect(r);
  painter.setFillColor(KLTColor::greenColor02());
  painter.fillRect(filledRect(r, percent_));
}

// ---- card -------------------------------------------------------------------------------------------------------

double KLTMessageConfirmCard::heightWithSubItem(const KLTBaseMessageSubItem&) { return kHeight; }

void KLTMessageConfirmCard::cardDidLoad() {
  KLTBaseMessageSubCard::cardDidLoad();
  initViews();
}

void KLTMessageConfirmCard::initViews() {
  createNoticeProcess();
  createNoticeReadOption();
  createNoticeUnReadOption();
}

void KLTMessageConfirmCard::createNoticeProcess() {
  // The panel and the button view use this same frame, so switching between states does not move
  // the block.
  vNoticeProcess_ = std::make_shared<KLTMessageCellPercentView>(Rect{14, 0, KLTMessageCardLayout::columnWidth(), kHeight});
  vNoticeProcess_->setProcessText(localized("TEXT_MESSAGE_FINISHRATE"));
  vNoticeProcess_->addTarget(weakCall(this, &KLTMessageConfirmCard::onProcessClick),
                             views::ControlEvent::TouchUpInside);
  vNoticeProcess_->layer().setBorderWidth(0);
  vNoticeProcess_->layer().setCornerRadius(2);
  vNoticeProcess_->setClipsToBounds(true);
  vNoticeProcess_->setHidden(true);
  addSubview(vNoticeProcess_);
}

void KLTMessageConfirmCard::createNoticeReadOption() {
  const Rect frame{14, 0, KLTMessageCardLayout::columnWidth(), kHeight};
  vReadNoticeOption_ = std::make_shared<views::View>(frame);
  vReadNoticeOption_->setBackgroundColor(views::Color::white());
  vReadNoticeOption_->layer().setBorderWidth(0);
  vReadNoticeOption_->layer().setCornerRadius(2);
  const double lineWidth = std::ceil(frame.width());
  const double imageW = 32, imageH = 26, labelW = 46, gap = 8;
  // Centres icon, gap and label as one group: they take 32 + 8 + 46 = 86 points, so on a 300-point
  // line the icon starts at (300 − 86) * 0.5 = 107.
  const double x0 = (lineWidth - (imageW + labelW + gap)) * 0.5;
  auto image = std::make_shared<views::ImageView>(Rect{x0, (kHeight - imageH) * 0.5, imageW, imageH});
  image->setImage(views::Image::named("message_signed"));
  image->setContentMode(views::ContentMode::ScaleAspectFit);
  image->setUserInteractionEnabled(false);
  vReadNoticeOption_->addSubview(image);
  auto label = std::make_shared<views::Label>(Rect{x0 + imageW + gap, 0, labelW, kHeight});
  label->setFont(views::Font::system(14));
  label->setTextColor(KLTColor::grayColor03());
  label->setText(localized("TEXT_MESSAGE_CONFIRM_DONE"));
  label->setUserInteractionEnabled(false);
  vReadNoticeOption_->addSubview(label);
  // Covers the icon and the label, so a tap anywhere on the panel reaches onInfoClick.
  auto button = std::make_shared<views::Button>(Rect{0, 0, lineWidth, kHeight});
  button->addTarget(weakCall(this, &KLTMessageConfirmCard::onInfoClick), views::ControlEvent::TouchUpInside);
  vReadNoticeOption_->addSubview(button);
  vReadNoticeOption_->setHidden(true);
  addSubview(vReadNoticeOption_);
}

void KLTMessageConfirmCard::createNoticeUnReadOption() {
  const Rect frame{14, 0, KLTMessageCardLayout::columnWidth(), kHeight};
  vUnReadNoticeOption_ = std::make_shared<views::View>(frame);
  vUnReadNoticeOption_->setBackgroundColor(views::Color::white());
  auto button = std::make_shared<views::Button>(Rect{0, 0, std::ceil(frame.width()), kHeight});
  button->setTitle(localized("TEXT_MESSAGE_CONFIRM_NOT"));
  button->setTitleFont(views::Font::system(14));
  // confirmButton() finds the button by this tag, so it must stay unique within the view.
  button->setTag(kConfirmButtonTag);
  button->setBackgroundImage(views::Image::solid(KLTColor::blueColor01(), {1, 1}), views::ControlState::Normal);
  button->setBackgroundImage(views::Image::solid(KLTColor::blueColor02(), {1, 1}), views::ControlState::Highlighted);
  button->layer().setCornerRadius(2);
  // The background images are square, so the rounded corners show on them only with clipping.
  button->setClipsToBounds(true);
  // The handle is kept so that styleButton can remove this action; otherwise a tap would run the
  // old action along with the new one.
  buttonAction_ = button->addTarget(weakCall(this, &KLTMessageConfirmCard::onReadClick),
                                    views::ControlEvent::TouchUpInside);
  vUnReadNoticeOption_->addSubview(button);
  vUnReadNoticeOption_->setHidden(true);
  addSubview(vUnReadNoticeOption_);
}

std::shared_ptr<views::Button> KLTMessageConfirmCard::confirmButton() const {
  // Null before the button view is built or when the tagged view is not a button, so callers have
  // to test the result.
  return vUnReadNoticeOption_ ? std::dynamic_pointer_cast<views::Button>(vUnReadNoticeOption_->viewWithTag(kConfirmButtonTag))
                              : nullptr;
}

void KLTMessageConfirmCard::cardWillAppear() {
  KLTBaseMessageSubCard::cardWillAppear();
  auto part = itemAs<KLTMessageConfirmItem>();
  // Without a part of this type the block stays as it was.
  if (part) showConfirmOption(part->datasource(), part->studentId());
}

void KLTMessageConfirmCard::showConfirmOption(const views::DataRecord& message,
                                              const std::optional<std::string>& studentId) {
  // For a teacher the stored child state is not read. kTeacherState has to differ from each value
  // tested below, or the teacher would not get the progress bar.
  const std::int64_t v = KLTSignedInUser::userType() == KLTUserTypeTeacher
                             ? kTeacherState
                             : KLTMessageCellUtil::messageConfirmStatus(message, studentId);
  shownState_ = v;
  // The unknown value needs its own test: it would otherwise fall through to the last branch and
  // show the progress bar. Of the rest, −1 is expired, 0 waits for confirmation, and 1 and 2 are
  // confirmed.
  if (v == kUnknownState)
    setUnknownOption();
  else if (v == -1)
    setUnreadOption(true);
  else if (v == 0)
    setUnreadOption(false);
  else if (v == 1 || v == 2)
    setReadOption();
  else
    setProcessOption(message);
}

void KLTMessageConfirmCard::showOnly(const std::shared_ptr<views::View>& view) {
  // The bar is cast to the base type because the list needs a single element type. Views are
  // compared by address, so whichever one is passed is shown and the others are hidden.
  for (const auto& v : {std::static_pointer_cast<views::View>(vNoticeProcess_), vReadNoticeOption_, vUnReadNoticeOption_})
    v->setHidden(v != view);
}

void KLTMessageConfirmCard::setReadOption() { showOnly(vReadNoticeOption_); }

void KLTMessageConfirmCard::setUnreadOption(bool notNeed) {
  // State −1 arrives as true and state 0 as false; both end in the same button.
  styleButton(notNeed ? ButtonStyle::Expired : ButtonStyle::Confirm);
}

void KLTMessageConfirmCard::setUnknownOption() { styleButton(ButtonStyle::Unknown); }

void KLTMessageConfirmCard::styleButton(ButtonStyle style) {
  showOnly(vUnReadNoticeOption_);
  auto button = confirmButton();
  if (!button) return;
  // One action at a time: the previous state's action goes before the new one is added.
  if (buttonAction_) button->removeTarget(*buttonAction_);
  buttonStyle_ = style;
  // The button is reused, so what the Unknown style changes is put back before the switch. Without
  // this, going from Unknown to Confirm would keep the border, the title and the grey title
  // colour.
  button->setEnabled(true);
  button->layer().setCornerRadius(4);
  button->layer().setBorderWidth(0);
  button->setTitle(localized("TEXT_MESSAGE_CONFIRM_NOT"));
  button->setTitleColor(std::nullopt);
  // The Confirm case keeps this action; the other two replace it.
  void (KLTMessageConfirmCard::*action)() = &KLTMessageConfirmCard::onReadClick;
  switch (style) {
    case ButtonStyle::Confirm:
      button->setBackgroundImage(views::Image::solid(KLTColor::blueColor01(), {1, 1}), views::ControlState::Normal);
      button->setBackgroundImage(views::Image::solid(KLTColor::blueColor02(), {1, 1}),
                                 views::ControlState::Highlighted);
      break;
    case ButtonStyle::Expired: {
      // One grey serves both control states, so a press does not change the look. The button stays
      // enabled, which lets the tap reach onDisableClick.
      const auto grey = views::Image::solid(KLTColor::grayColor02(), {1, 1});
      button->setBackgroundImage(grey, views::ControlState::Normal);
      button->setBackgroundImage(grey, views::ControlState::Highlighted);
      action = &KLTMessageConfirmCard::onDisableClick;
      break;
    }
    case ButtonStyle::Unknown:
      // Neither the blue of a request that may be confirmed nor the grey of an expired one: an outlined button
      // that says the state is not known yet and asks again when tapped.
      button->setBackgroundImage(views::Image::solid(views::Color::white(), {1, 1}), views::ControlState::Normal);
      button->setBackgroundImage(views::Image::solid(KLTColor::grayColor01(), {1, 1}),
                                 views::ControlState::Highlighted);
      button->layer().setBorderWidth(1);
      button->layer().setBorderColor(KLTColor::grayColor02());
      button->setTitle(localized("TEXT_MESSAGE_CONFIRM_UNKNOWN"));
      button->setTitleColor(KLTColor::grayColor03());
      action = &KLTMessageConfirmCard::onUnknownClick;
      break;
  }
  // Runs after the switch has settled the action; the stored handle is what the next restyling
  // removes.
  buttonAction_ = button->addTarget(weakCall(this, action), views::ControlEvent::TouchUpInside);
}

void KLTMessageConfirmCard::setProcessOption(const views::DataRecord& message) {
  showOnly(vNoticeProcess_);
  // Three of four counted children give 0.75, which fills three quarters of the bar.
  vNoticeProcess_->setPercent(KLTMessageCellUtil::messageConfirmPercent(message));
  vNoticeProcess_->showProcess();
}

void KLTMessageConfirmCard::onInfoClick() {
  // The part is looked up at the tap rather than captured when the button is made, so the tap goes
  // to the item the card holds now; without one it does nothing.
  if (auto part = itemAs<KLTMessageConfirmItem>()) part->onInfoClick();
}

void KLTMessageConfirmCard::onReadClick() {
  if (auto part = itemAs<KLTMessageConfirmItem>()) part->onReadClick();
}

void KLTMessageConfirmCard::onProcessClick() {
  if (auto part = itemAs<KLTMessageConfirmItem>()) part->onProcessClick();
}

// The tap ends here: the part is not told and no request is made.
void KLTMessageConfirmCard::onDisableClick() { KPPromptUtil::prompt()->showToast("当前通知已失效，下次通知可正常反馈。"); }

void KLTMessageConfirmCard::onUnknownClick() {
  auto part = itemAs<KLTMessageConfirmItem>();
  if (!part) return;
  // No state is known for the child yet (never loaded, or no child): ask again; the answer redraws the block.
  auto manager = di::getBeanFromDIContainer<KLTMessageManager>();
  // A null signal means there is nothing to subscribe to. Both handlers are empty because the
  // result is not used here; after a failure this method leaves the button alone, so another tap
  // can ask again.
  if (auto signal = manager->loadMessageConfirmStatus(part->message(), part->studentId()))
    signal->subscribe([](const foundation::Json&) {}, [](const foundation::Error&) {});
}
