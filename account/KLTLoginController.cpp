/*
 * Asks for a mobile number, requests a login code for it and opens the code screen with the
 * server's reply. A tap on the button runs through onLoginClick, which checks the number and then
 * either requests a new code or reopens the code screen with the stored reply. historyPhone,
 * verifyDictionary and timeCounter together describe the last successful request and are cleared
 * together. The code screen passes its remaining seconds and newest values back through the
 * delegate call, and the countdown goes on from there while this screen is visible.
 */
#include "account/KLTLoginController.h"

#include "account/KLTAccountMainController.h"
#include "account/KLTAppHelperController.h"
#include "account/KLTRegisterController.h"
#include "api/ErrorMessages.h"
#include "frame/StringHelpers.h"
#include "msgservice/KLTLoopingService.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPLabel.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"
#include "ui/ViewControllerAdditional.h"

using namespace views;

namespace {

using foundation::localized;

// Emptiness is tested first, so the validator is never asked about an empty text.
bool isNonEmptyValidPhone(const std::string& text) { return !text.empty() && Additional::validatePhoneNumber(text); }

}  // namespace

void KLTLoginController::viewDidLoad() {
  KLTBaseLoginController::viewDidLoad();
  setUseLeftItem(KPLeftItemPop);
  setTitle(localized("TITLE_CONTROLLER_LOGIN"));
  resetVerifyCodeCounterInfo();

  const double width = view()->bounds().width();
  const Rect fieldFrame(20, 100, width - 40, 44);
  tfAccount = KLTLoginLook::textField(fieldFrame, "请输入手机号码", 11);
  tfAccount->setKeyboardType(KeyboardType::NumberPad);
  view()->addSubview(tfAccount);
  // The field callbacks and the click handler index btnTips[0] directly, so the vector must be
  // filled before any of them can run.
  btnTips = {KLTLoginLook::tipButton(fieldFrame)};
  view()->addSubview(btnTips[0]);

  btnLogin = KLTLoginLook::blueButton(Rect(20, 164, width - 40, 44), "发送验证码");
  KLTLoginLook::styleBlueButton(*btnLogin, true);
  btnLogin->setEnabled(false);
  // The button belongs to this screen, so its handler holds the screen weakly; a strong capture
  // would keep both alive in a cycle.
  auto weak = foundation::weak_this(this);
  btnLogin->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onLoginClick();
      },
      ControlEvent::TouchUpInside);
  view()->addSubview(btnLogin);

  initTextField();
  tfAccount->setText(loadDefaultAccount());
  // The number just filled in may already be valid, so the button is set from it here instead of
  // waiting for the first edit.
  updateLoginButton();
  loadTextAccessoryView();
}

void KLTLoginController::initTextField() {
  auto weak = foundation::weak_this(this);
  // Each callback locks the screen for its own duration and does nothing once the screen is gone.
  auto self = [weak] { return weak.lock(); };
  tfAccount->setDidBeginBlock([self](TextField&) {
    if (auto s = self()) s->showOrHideTipsWithinView(s->btnTips[0]);
  });
  tfAccount->setDidChangeBlock([self](TextField&) {
    auto s = self();
    if (!s) return;
    // An edit makes the earlier error out of date, so it is cleared before the tip is evaluated
    // again.
    s->bindErrorTextInView(*s->btnTips[0], TipsNone);
    s->showOrHideTipsWithinView(s->btnTips[0]);
    s->updateLoginButton();
  });
  tfAccount->setShoudEndBlock([self](TextField&) {
    if (auto s = self()) s->closeKeyboard();
  });
}

void KLTLoginController::loadTextAccessoryView() {
  const double width = Screen::main().size().width;
  const std::string text = localized("TITLE_CONTROLLER_CHANGE_PHONE");
  const std::string licence = localized("TITLE_CONTROLLER_CHANGE_PHONE_USER_LICENSE_TEXT");
  auto label = std::make_shared<KPLabel>(Rect(14, 0, width - 28, 0));
  TextAttributes base;
  base.font = Font::system(11);
  base.color = Color::white();
  AttributedString attributed(text, base);
  // A negative location means the licence wording does not occur in the text, which then stays
  // white throughout. The range length is counted in UTF-16 units rather than bytes: a Chinese
  // character takes three bytes in UTF-8 but usually one unit here, so size() would overshoot.
  if (const auto at = Additional::locationOfString(text, licence); at >= 0) {
    TextAttributes blue;
    blue.color = KLTColor::blueColor01();
    attributed.addAttributes(TextRange{at, static_cast<std::int64_t>(foundation::str::utf16Length(licence))}, blue);
  }
  label->setAttributedText(attributed);
  label->setTextAlignment(TextAlignment::Center);
  label->setNumberOfLines(0);
  // The label was created with zero height; its real height comes from measuring the wrapped text
  // at the width it will have. A measured height of 26 gives a bar of 42, with 8 free above and
  // below the label.
  const double labelHeight = label->sizeThatFits(Size{width - 28, 10000}).height;
  label->setFrame(Rect(14, 8, width - 28, labelHeight));
  auto weak = foundation::weak_this(this);
  label->addClickableStrings(std::vector<std::string>{licence}, [weak](KPLabel&, const std::optional<std::string>& s) {
    if (!s) return;
    if (auto self = weak.lock()) self->userLicenseAction();
  });
  auto bar = std::make_shared<View>(Rect(0, 0, width, labelHeight + 16));
  bar->setBackgroundColor(Color::black().withAlpha(0.1));
  bar->addSubview(label);
  tfAccount->setInputAccessoryView(bar);
}

// An invite launch takes precedence over defaultAccount: when its parameters carry no "phone", the
// result is empty even if defaultAccount is set. Both sources go through the same textValue
// conversion at the end, and a value it cannot turn into text also gives an empty field.
std::string KLTLoginController::loadDefaultAccount() const {
  std::optional<foundation::Json> number;
  auto me = di::getBeanFromDIContainer<KLTMe>();
  const auto params = me ? me->launchParams() : std::nullopt;
  // The fallback values make a missing key compare unequal, so incomplete launch parameters lead
  // to the defaultAccount branch.
  if (params && params->is_object() && params->value("isOpenKolumtaUrl", foundation::Json(false)) == true &&
      params->value("openUrlLastCommponent", foundation::Json()) == "invite") {
    const auto query = params->value("openUrlParams", foundation::Json::object());
    if (query.is_object() && query.contains("phone")) number = query["phone"];
  } else if (defaultAccount) {
    number = foundation::Json(*defaultAccount);
  }
  return foundation::json::textValue(number).value_or("");
}

bool KLTLoginController::isHistoryPhone() const {
  // An absent or empty stored number never matches, so an empty field is not mistaken for the last
  // requested one.
  return historyPhone && !historyPhone->empty() && *historyPhone == tfAccount->text();
}

void KLTLoginController::updateLoginButton() {
  btnLogin->setEnabled(isNonEmptyValidPhone(tfAccount->text()));
  btnLogin->setTitle(isHistoryPhone() ? "下一步" : "发送验证码");
}

void KLTLoginController::viewWillAppear(bool animated) {
  KLTBaseLoginController::viewWillAppear(animated);
  // verifyCode disables the button before it pushes the code screen; on the way back this line
  // makes it usable again.
  btnLogin->setEnabled(isNonEmptyValidPhone(tfAccount->text()));
  // After a successful request the field gets that request's number back, replacing whatever it
  // held, and the countdown resumes. Without one, the next tap has to request a code, which the
  // title says.
  if (historyPhone && isNonEmptyValidPhone(*historyPhone)) {
    tfAccount->setText(*historyPhone);
    btnLogin->setTitle("下一步");
    startTimer();
  } else {
    btnLogin->setTitle("发送验证码");
  }
  tfAccount->becomeFirstResponder();
}

void KLTLoginController::viewDidAppear(bool animated) {
  KLTBaseLoginController::viewDidAppear(animated);
  // The field can take the keyboard only once the screen is in the window.
  if (!tfAccount->isFirstResponder()) tfAccount->becomeFirstResponder();
}

void KLTLoginController::viewWillDisappear(bool animated) {
  KLTBaseLoginController::viewWillDisappear(animated);
  // The loop sits in a shared service under this class's name and would go on ticking there after
  // the screen has left.
  stopTimer();
}

void KLTLoginController::onLoginClick() {
  closeKeyboard();
  // The previous error is cleared before the check, so the loop below can only present what this
  // check finds. It stops at the first tip that is shown.
  bindErrorTextInView(*btnTips[0], TipsNone);
  if (!checkAccount()) {
    for (const auto& tip : btnTips)
      if (showOrHideTipsWithinView(tip)) break;
    return;
  }
  if (isHistoryPhone()) {
    // The same number needs no new request: the stored reply is reused with the seconds left. If
    // the code screen handed back 40 and 15 ticks passed here, it reopens with 25.
    verifyCode(verifyDictionary, true, timeCounter);
    return;
  }
  getVerifyCode();
}

bool KLTLoginController::checkAccount() {
  return KLTLoginTips::checkPhone(tfAccount->text(), *btnTips[0], tipsString(TipsEmpty), tipsString(TipsWrong));
}

void KLTLoginController::getVerifyCode() {
  const std::string phone = tfAccount->text();
  // This comes before anything is disabled, so a refusal leaves the screen usable.
  if (KLTLoginLimit::refuseWhenSpent(phone)) return;
  device::Analytics::shared().event("register_login2");
  // verifyCode later reads the number from the field while historyPhone takes the one captured
  // here, so the field must not change while the request runs. Both outcomes switch interaction
  // back on.
  view()->setUserInteractionEnabled(false);
  btnLogin->setEnabled(false);
  KPPromptUtil::prompt()->startProgress(std::nullopt, view());
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  auto request = di::getBeanFromDIContainer<KLTMe>()->getLoginVerify(phone).deliverOnMain().subscribe(
      [self, phone](const foundation::Json& reply) {
        // Only a successful reply is counted for the number; the error path leaves the count
        // alone.
        KLTLoginLimit::countRequest(phone);
        KPPromptUtil::prompt()->stopProgress();
        auto s = self();
        if (!s) return;
        // The old record is cleared before the new one is stored; the other way round would wipe
        // the fresh reply and number.
        s->resetVerifyCodeCounterInfo();
        s->verifyDictionary = reply;
        s->historyPhone = phone;
        s->verifyCode(reply, false, 60);
        s->view()->setUserInteractionEnabled(true);
      },
      [self](const foundation::Error& error) {
        KPPromptUtil::prompt()->stopProgress();
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
        if (auto s = self()) {
          s->view()->setUserInteractionEnabled(true);
          // The number passed the check before the request, so the button can be enabled for
          // another try. The success path leaves this to viewWillAppear.
          s->btnLogin->setEnabled(true);
        }
      });
  lifetime_ += stoppingProgressWhenCut(request);
}

void KLTLoginController::verifyCode(const foundation::Json& reply, bool, std::int64_t counter) {
  btnLogin->setEnabled(false);
  auto code = Storyboard::named("Login").instantiate<KLTVerifyCodeController>("KLTVerifyCodeController");
  code->delegate = foundation::shared_this(this);
  code->phone = tfAccount->text();
  // A field the reply lacks becomes an empty text, so the code screen is opened in any case.
  auto text = [&reply](const char* key) { return foundation::json::textValue(reply, key).value_or(""); };
  code->value = text("value");
  code->encryption = text("encryption");
  code->timeCounter = counter;
  if (auto nav = navigationController()) nav->pushViewController(code, true);
}

void KLTLoginController::verifyCodeControllerBackWithDownCounter(KLTVerifyCodeController& controller,
                                                                 std::int64_t counter) {
  // startTimer does not set a starting value, so the countdown continues from the figure stored
  // here.
  timeCounter = counter;
  // A resend on the code screen replaced the pair the server checks the code against; opening the code screen
  // again must send the newest one.
  if (!verifyDictionary.is_object()) verifyDictionary = foundation::Json::object();
  // Only these two entries are overwritten; anything else in the stored reply stays.
  verifyDictionary["value"] = controller.value;
  verifyDictionary["encryption"] = controller.encryption;
}

void KLTLoginController::userLicenseAction() {
  auto page = std::make_shared<KLTAppHelperController>();
  page->type = KLTHelpPageTypeUserLicense;
  page->setBackTitle(localized("USER_LICENSE_TITLE_TEXT"));
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void KLTLoginController::startTimer() {
  // Loops are registered by name, so an earlier one is removed first; two running at once would
  // count down twice as fast.
  stopTimer();
  auto weak = foundation::weak_this(this);
  di::getBeanFromDIContainer<KLTTimerService>()->addLoopingWithName(className(), 1.0, [weak] {
    // The tick is passed to the main queue, so timeCounter is changed on the same queue as the
    // interface code that reads it.
    dispatch::mainQueue()->async([weak] {
      if (auto self = weak.lock()) self->timeUpdateAction();
    });
  });
}

void KLTLoginController::stopTimer() { di::getBeanFromDIContainer<KLTTimerService>()->removeLooping(className()); }

void KLTLoginController::timeUpdateAction() {
  --timeCounter;
  // The loop ends itself when the count runs out: from 60, the sixtieth tick reaches 0 and removes
  // it.
  if (timeCounter <= 0) stopTimer();
}

std::string KLTLoginController::tipsString(std::int64_t type) {
  switch (type) {
    case TipsEmpty: return localized("Text_Account_Tips_None");
    case TipsWrong: return localized("Text_Account_Tips_Wrong");
    default: return "";
  }
}

void KLTLoginController::bindErrorTextInView(Button& tip, std::int64_t type) {
  KLTLoginTips::bindErrorText(tip, tipsString(type));
}

bool KLTLoginController::showOrHideTipsWithinView(const std::shared_ptr<Button>& tip) {
  return tips_.showOrHideTipsWithinView(tip, view());
}

void KLTLoginController::closeKeyboard() { tfAccount->resignFirstResponder(); }

void KLTLoginController::removeTextFieldBlock() { tfAccount->removeBlocks(); }

void KLTLoginController::resetVerifyCodeCounterInfo() {
  historyPhone.reset();
  verifyDictionary = nullptr;
  timeCounter = 60;
}

void KLTLoginController::pop() {
  // The field's blocks are dropped before leaving, so a field that loses the keyboard during the
  // transition no longer calls into this screen.
  removeTextFieldBlock();
  KPAdditional::popToViewControllerClass<KLTAccountMainController>(*this);
}
