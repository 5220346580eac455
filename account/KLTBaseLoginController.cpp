/*
 * Gives the sign-in screens a common bar and look, and the helpers their forms share. An error
 * travels by way of its tip button: bindErrorText stores the text in the button's user info, and
 * showOrHideTipsWithinView later reads it back for the bubble. The code limit is split in two,
 * refuseWhenSpent to ask and countRequest to add, both working on the app settings. The progress
 * indicator lives in a prompt service shared by all screens, so a request that is cut must check
 * that the indicator showing is still its own.
 */
#include "account/KLTBaseLoginController.h"

#include "frame/AppData.h"
#include "frame/StringHelpers.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/WeakThis.h"
#include "ui/KLTColor.h"
#include "ui/KLTTipStyle.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"
#include "ui/ViewControllerAdditional.h"

using namespace views;

namespace {
const Color kScreenBackground = Color::rgb(36, 64, 96);
}

// Remembers whichever indicator is showing at the moment of the call, which is why it has to
// follow the start of the progress directly. The pointer is weak, so it does not keep a finished
// indicator alive.
rx::Disposable KLTBaseLoginController::stoppingProgressWhenCut(rx::Disposable request) {
  std::weak_ptr<ProgressIndicator> shown = KPPromptUtil::prompt()->progress();
  return rx::Disposable([request, shown] {
    request.dispose();
    // Only the indicator shown for the request: once its reply took that one down, another screen may show its own.
    auto prompt = KPPromptUtil::prompt();
    // The null test comes first because a vanished indicator and a prompt showing none would
    // otherwise compare as equal. If another indicator shows by now, it is left alone.
    if (auto still = shown.lock(); still && prompt->progress() == still) prompt->stopProgress();
  });
}

void KLTBaseLoginController::viewDidLoad() {
  KPBaseViewController::viewDidLoad();
  view()->setBackgroundColor(kScreenBackground);
}

void KLTBaseLoginController::viewWillAppear(bool animated) {
  KPBaseViewController::viewWillAppear(animated);
  KPAdditional::setTransparentNavigation(*this);
}

TextAttributes KLTBaseLoginController::navigationTitleStyle() const {
  TextAttributes attributes;
  attributes.font = Font::system(14);
  attributes.color = Color::white();
  return attributes;
}

std::shared_ptr<BarButtonItem> KLTBaseLoginController::navigationLeftPopItem() {
  auto button = std::make_shared<Button>(Rect(0, 0, 44, 44));
  button->setImage(Image::named("common_back"), ControlState::Normal);
  button->setImage(Image::named("common_back_h"), ControlState::Highlighted);
  KPButton::setFitImageSize(*button);
  auto weak = foundation::weak_this(this);
  button->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->pop();
      },
      ControlEvent::TouchUpInside);
  return BarButtonItem::withView(button);
}

void KLTBaseLoginController::pop() {
  KPBaseViewController::pop();
  // Unlike the cleanup above, this stops the shared indicator without asking whose it is.
  KPPromptUtil::prompt()->stopProgress();
}

// ---- look

namespace KLTLoginLook {

void styleBlueButton(Button& button, bool disabled) {
  KPButton::setBorderWidth(button, 0, std::nullopt, 4);
  KPButton::setNormalColor(button, KLTColor::blueColor01(), KLTColor::blueColor02(), 0);
  // Without `disabled`, this function sets no background for the disabled state.
  if (disabled) KPButton::setBackgroundColor(button, KLTColor::grayColor02(), ControlState::Disabled);
  button.setTitleColor(Color::white(), ControlState::Normal);
  button.setTitleColor(Color::white(), ControlState::Disabled);
  button.setTitleShadowColor(Color::white(), ControlState::Normal);
}

// Sets the frame, title and font but no colours; the blue look comes from a separate
// styleBlueButton call, as on the start screen.
std::shared_ptr<Button> blueButton(const Rect& frame, const std::string& title) {
  auto button = std::make_shared<Button>(frame);
  button->setTitle(title);
  button->setTitleFont(Font::system(16));
  return button;
}

std::shared_ptr<KPTextField> textField(const Rect& frame, const std::string& placeholder, std::int32_t maxLength) {
  auto field = std::make_shared<KPTextField>(frame);
  field->setBackgroundColor(Color::white());
  field->layer().setCornerRadius(4);
  TextAttributes placeholderStyle;
  placeholderStyle.color = KLTColor::grayColor02();
  placeholderStyle.font = Font::system(15);
  field->setAttributedPlaceholder(AttributedString(placeholder, placeholderStyle));
  field->setFont(Font::system(15));
  field->setTextColor(KLTColor::blackColor01());
  // The right inset of 34 keeps the text clear of the tip button, whose left edge lies 32 from the
  // field's right edge.
  field->setEdgeInsets(EdgeInsets{0, 14, 0, 34});
  field->setMaxLength(maxLength);
  return field;
}

std::shared_ptr<Button> tipButton(const Rect& fieldFrame) {
  // Centred on the field's height and ending 10 before its right edge: a field at y 100, 44 high
  // and ending at 300, gets its button at x 268, y 111.
  auto tip = std::make_shared<Button>(Rect(fieldFrame.maxX() - 32, fieldFrame.y() + (fieldFrame.height() - 22) / 2,
                                           22, 22));
  tip->setTitle("!");
  tip->setTitleFont(Font::bold(14));
  tip->setTitleColor(Color::white());
  tip->setBackgroundColor(KLTColor::redColor01());
  // Half of the 22 side, which makes the button a circle.
  tip->layer().setCornerRadius(11);
  KPButton::setFitImageSize(*tip);
  tip->setHidden(true);
  return tip;
}

}  // namespace KLTLoginLook

// ---- tips

void KLTLoginTips::bindErrorText(Button& tip, const std::string& text) {
  tip.setHidden(text.empty());
  KPButton::setUserinfo(tip, text.empty() ? foundation::Json() : foundation::Json(text));
}

bool KLTLoginTips::checkPhone(const std::string& text, Button& tip, const std::string& emptyTip,
                              const std::string& wrongTip) {
  // The empty case is kept apart from the pattern test because it gets its own message.
  const bool valid = !text.empty() && Additional::validatePhoneNumber(text);
  bindErrorText(tip, valid ? std::string() : text.empty() ? emptyTip : wrongTip);
  return valid;
}

bool KLTLoginTips::showOrHideTipsWithinView(const std::shared_ptr<Button>& tip, const std::shared_ptr<View>& in) {
  // Without a button nothing changes, and a bubble already showing stays.
  if (!tip) return false;
  const foundation::Json info = KPButton::userinfo(*tip);
  // bindErrorText leaves a null value for an empty text, so a cleared button fails this test and
  // goes on to the dismissal below.
  if (info.is_string() && !info.get<std::string>().empty()) {
    if (tipsView_ && tipsTargetView_ == tip) {
      // The bubble already there shows the button's current error, not the one it was made with.
      tipsView_->setMessage(info.get<std::string>());
      return true;
    }
    // A bubble at another button goes before the new one is made, which keeps to one at a time.
    if (tipsView_) tipsView_->dismiss(true);
    tipsView_ = KLTTipStyle::bubble(info.get<std::string>());
    tipsView_->presentPointingAt(tip, in, true);
    tipsTargetView_ = tip;
    return true;
  }
  // This takes down the current bubble even when it points at a different button.
  dismiss();
  tip->setHidden(true);
  return false;
}

void KLTLoginTips::dismiss() {
  if (tipsView_) tipsView_->dismiss(true);
  // Bubble and target are cleared together; otherwise the next call for the same button would
  // update a dismissed bubble instead of making a new one.
  tipsView_ = nullptr;
  tipsTargetView_ = nullptr;
}

// ---- daily code limit

namespace KLTLoginLimit {

bool refuseWhenSpent(const std::string& phone) {
  // Counts 0 to 4 pass and 5 is refused, so five requests fit. Asking does not change the count.
  if (KLTAppData::appData().todayLoginTimesForPhone(phone) < kMaxCodesPerDay) return false;
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent("你已经发送了5次验证码，请24小时后再试，或联系我们的客服。");
  alert->setButtonTitles({"好的"});
  alert->buttonTitleColor = KLTColor::redColor01();
  alert->show();
  return true;
}

// Kept apart from the check so that a caller can count after success. With 4 stored it writes 5,
// and the next refuseWhenSpent for that number answers true.
void countRequest(const std::string& phone) {
  auto& settings = KLTAppData::appData();
  settings.setTodayLoginTimes(settings.todayLoginTimesForPhone(phone) + 1, phone);
}

}  // namespace KLTLoginLimit
