/*
 * Lets the user type the sign-in code one character per field, verifies it and leads on to the
 * home screen or the role choice. Typing moves the keyboard forward, backspace moves it back, and
 * filling the last field submits. The code goes out with phone, value and encryption; a resend
 * replaces the last two. A countdown in timeCounter, ticked by a timer service, locks the resend
 * button; it pauses when the screen disappears, and pop hands the remaining count to the delegate.
 */
#include "account/KLTVerifyCodeController.h"

#include "api/ErrorMessages.h"
#include "frame/KLTRootNotifications.h"
#include "msgservice/KLTLoopingService.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"

using namespace views;

namespace {
// Also serves as a sign of state: fixPopTimeCounterNumber compares the button's title with it to
// tell whether the countdown is over.
constexpr char kRetryTitle[] = "重发验证码";

std::string sentToast(const std::string& phone) { return "验证码已发送至" + phone; }

std::string verifyCodeErrorText(const foundation::Error& error) { return KPAddition::errorMessage(error).value_or(""); }
}  // namespace

void KLTCodeTextField::deleteBackward() {
  // The base class deletes first, so the handler sees the text as it is after the backspace.
  views::TextField::deleteBackward();
  if (onDeleteBackward) onDeleteBackward(*this);
}

void KLTVerifyCodeController::viewDidLoad() {
  KLTBaseLoginController::viewDidLoad();
  setUseLeftItem(KPLeftItemPop);
  setTitle(foundation::Bundle::main().localizedString("TITLE_CONTROLLER_LOGIN"));

  const double width = view()->bounds().width();
  const double side = 50, gap = 16;
  // Centres the row. If kCodeLength were 4, a width of 320 would give (320 - 200 - 48) / 2 = 36 on
  // either side.
  const double left = (width - kCodeLength * side - (kCodeLength - 1) * gap) / 2;
  for (std::int64_t tag = 0; tag < kCodeLength; ++tag) {
    auto field = std::make_shared<KLTCodeTextField>(Rect(left + tag * (side + gap), 110, side, side));
    // The tag is the position in the code; finding the neighbouring fields and spotting the last
    // one rely on it.
    field->setTag(tag);
    field->setBackgroundColor(Color::white());
    field->layer().setCornerRadius(4);
    field->setFont(Font::system(24));
    field->setTextAlignment(TextAlignment::Center);
    field->setKeyboardType(KeyboardType::NumberPad);
    codeTextFields.push_back(field);
    view()->addSubview(field);
  }
  btnLogin = KLTLoginLook::blueButton(Rect(20, 190, width - 40, 44), kRetryTitle);
  view()->addSubview(btnLogin);

  bindRetryEvent();
  bindTextFieldSignal();
  resetFirstResponderToFirst();
}

void KLTVerifyCodeController::bindRetryEvent() {
  KLTLoginLook::styleBlueButton(*btnLogin, true);
  auto weak = foundation::weak_this(this);
  btnLogin->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->reTrySendVerifyCode();
      },
      ControlEvent::TouchUpInside);
}

void KLTVerifyCodeController::bindTextFieldSignal() {
  for (std::int64_t tag = 0; tag < kCodeLength; ++tag) addSignalWithTextTag(tag);
}

void KLTVerifyCodeController::addSignalWithTextTag(std::int64_t tag) {
  auto field = textFieldWithTag(static_cast<std::uint64_t>(tag));
  if (!field) return;
  // As delegate the screen limits each field to one character and resets currentTextFieldEdit when
  // an empty field gains the keyboard.
  field->setDelegate(foundation::shared_this(this));
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  field->addTarget(
      [self](Control& sender, ControlEvent) {
        if (auto s = self()) s->textDidChange(static_cast<TextField&>(sender));
      },
      ControlEvent::EditingChanged);
  field->onDeleteBackward = [self](KLTCodeTextField&) {
    if (auto s = self()) s->didDeleteBackward();
  };
}

void KLTVerifyCodeController::textDidChange(TextField& field) {
  // Tells didDeleteBackward that this key press changed the text. A deletion that lands here
  // leaves length 0 and moves nothing.
  currentTextFieldEdit = true;
  if (foundation::str::utf16Length(field.text()) != 1) return;
  if (field.tag() == kCodeLength - 1) {
    submitVerifyData();
    return;
  }
  if (auto next = textFieldWithTag(static_cast<std::uint64_t>(field.tag() + 1))) {
    // Cleared before it takes the keyboard: the field then has room for a digit, and
    // textFieldDidBeginEditing finds it empty and resets currentTextFieldEdit.
    next->setText("");
    next->becomeFirstResponder();
  }
}

void KLTVerifyCodeController::didDeleteBackward() {
  auto field = getFirstResponderTextField();
  // A backspace in a field holding "5" empties it and sets currentTextFieldEdit through
  // textDidChange, so the keyboard stays and the flag is cleared below. The next backspace changes
  // nothing, finds the flag false, clears the previous field and moves there. The first field, tag
  // 0, has nowhere to go back to.
  if (field && field->text().empty() && !currentTextFieldEdit && field->tag() > 0) {
    if (auto previous = textFieldWithTag(static_cast<std::uint64_t>(field->tag() - 1))) {
      previous->setText("");
      previous->becomeFirstResponder();
    }
  }
  currentTextFieldEdit = false;
}

bool KLTVerifyCodeController::textFieldShouldChangeCharacters(TextField& field, TextRange range,
                                                              const std::string& replacement) {
  // The length after the edit must be below 2. With "5" in the field, typing 3 at the cursor gives
  // 1 - 0 + 1 = 2 and is refused; with the 5 selected it gives 1 - 1 + 1 = 1 and passes. Pasting
  // two or more characters is refused too.
  const auto length = static_cast<std::int64_t>(foundation::str::utf16Length(field.text())) - range.length +
                      static_cast<std::int64_t>(foundation::str::utf16Length(replacement));
  return length < 2;
}

void KLTVerifyCodeController::textFieldDidBeginEditing(TextField& field) {
  if (field.text().empty()) currentTextFieldEdit = false;
}

std::shared_ptr<KLTCodeTextField> KLTVerifyCodeController::textFieldWithTag(std::uint64_t tag) const {
  for (const auto& field : codeTextFields)
    if (static_cast<std::uint64_t>(field->tag()) == tag) return field;
  return nullptr;
}

std::shared_ptr<KLTCodeTextField> KLTVerifyCodeController::getFirstResponderTextField() const {
  for (const auto& field : codeTextFields)
    if (field->isFirstResponder()) return field;
  return nullptr;
}

void KLTVerifyCodeController::resetFirstResponderToFirst() {
  for (const auto& field : codeTextFields) field->setText("");
  if (auto first = textFieldWithTag(0)) first->becomeFirstResponder();
}

void KLTVerifyCodeController::closeKeyboard() {
  if (auto field = getFirstResponderTextField()) field->resignFirstResponder();
}

void KLTVerifyCodeController::submitVerifyData() {
  std::string code;
  for (const auto& field : codeTextFields) code += field->text();
  // The last field can be filled while an earlier one is empty; then nothing is sent.
  if (foundation::str::utf16Length(code) != kCodeLength) return;
  closeKeyboard();
  KPPromptUtil::prompt()->startProgress(std::nullopt, view());
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  auto request = di::getBeanFromDIContainer<KLTMe>()
                     ->verifyLogin(phone, code, value, encryption)
                     .deliverOnMain()
                     .subscribe(
                         [self](const foundation::Json& reply) {
                           auto s = self();
                           if (!s) return;
                           // The sign-in is through, so the resend countdown is no longer needed.
                           s->invalidateTimer();
                           KPPromptUtil::prompt()->stopProgress();
                           // A reply that is no object, or has no numeric user_status, counts as
                           // status 0 and goes on without activation.
                           const auto status =
                               reply.is_object() ? reply.value("user_status", foundation::Json()) : foundation::Json();
                           s->login_end_user_status(status.is_number() ? status.get<std::int64_t>() : 0);
                         },
                         [self](const foundation::Error& error) {
                           KPPromptUtil::prompt()->stopProgress();
                           auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
                           alert->setContent(verifyCodeErrorText(error));
                           alert->setButtonTitles({"确定"});
                           alert->onSelectHandler = [self](std::int64_t) {
                             if (auto s = self()) s->resetFirstResponderToFirst();
                           };
                           alert->show();
                         });
  lifetime_ += stoppingProgressWhenCut(request);
}

void KLTVerifyCodeController::login_end_user_status(std::int64_t status) {
  // Only status 41 needs the extra activation request; its success then joins the common path in
  // enterMainPage.
  if (status == 41) {
    activationAccount();
  } else {
    enterMainPage();
  }
}

void KLTVerifyCodeController::activationAccount() {
  KPPromptUtil::prompt()->startProgress(std::nullopt);
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  di::getBeanFromDIContainer<KLTMe>()
      ->activationAccountWithName(std::nullopt)
      .deliverOnMain()
      .subscribe(
          [weak](const foundation::Json&) {
            KPPromptUtil::prompt()->stopProgress();
            if (auto s = weak.lock()) s->enterMainPage();
          },
          [](const foundation::Error& error) {
            KPPromptUtil::prompt()->stopProgress();
            KPPromptUtil::prompt()->showToast(verifyCodeErrorText(error));
          });
}

void KLTVerifyCodeController::enterMainPage() {
  // A user without a stored role counts as KLTUserTypeNone. Any value below 1 leads to the role
  // choice, and the others go straight home.
  const auto type = di::getBeanFromDIContainer<KLTMe>()->currentUserType().value_or(KLTUserTypeNone);
  if (type < 1) {
    showRoleChoice();
  } else {
    showMain(type);
  }
}

void KLTVerifyCodeController::showRoleChoice() {
  auto choice = Storyboard::named("Login").instantiate("KLTRoleChoiceController");
  if (auto nav = navigationController()) nav->pushViewController(choice, true);
}

void KLTVerifyCodeController::showMain(KLTUserType userType) {
  foundation::NotificationCenter::defaultCenter().post(KLTShowHomeNotification, foundation::Json(userType));
}

void KLTVerifyCodeController::reTrySendVerifyCode() {
  if (KLTLoginLimit::refuseWhenSpent(phone)) return;
  KPPromptUtil::prompt()->startProgress(std::nullopt, view());
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  // Copied so that the count and the toast use the number that was asked for, even if the screen
  // has gone by the reply.
  const std::string number = phone;
  auto request = di::getBeanFromDIContainer<KLTMe>()->getLoginVerify(number).deliverOnMain().subscribe(
      [self, number](const foundation::Json& reply) {
        // Only a successful request is counted; the error branch leaves the count alone.
        KLTLoginLimit::countRequest(number);
        KPPromptUtil::prompt()->stopProgress();
        KPPromptUtil::prompt()->showToast(sentToast(number));
        auto s = self();
        if (!s) return;
        s->scheduDelayTimer();
        auto text = [&reply](const char* key) { return foundation::json::textValue(reply, key).value_or(""); };
        // submitVerifyData sends these with the code, so they must come from the latest request. A
        // missing key gives an empty text.
        s->value = text("value");
        s->encryption = text("encryption");
      },
      [self](const foundation::Error& error) {
        KPPromptUtil::prompt()->stopProgress();
        KPPromptUtil::prompt()->showToast(verifyCodeErrorText(error));
        if (auto s = self()) s->resetFirstResponderToFirst();
      });
  lifetime_ += stoppingProgressWhenCut(request);
}

void KLTVerifyCodeController::scheduDelayTimer() {
  // The timer is filed under the class name, so the former one is removed first and one
  // removeLooping call is enough to stop it.
  invalidateTimer();
  auto weak = foundation::weak_this(this);
  di::getBeanFromDIContainer<KLTTimerService>()->addLoopingWithName(className(), 1.0, [weak] {
    // Hops to the main queue because timeUpdateAction changes the button.
    dispatch::mainQueue()->async([weak] {
      if (auto self = weak.lock()) self->timeUpdateAction();
    });
  });
}

void KLTVerifyCodeController::invalidateTimer() {
  di::getBeanFromDIContainer<KLTTimerService>()->removeLooping(className());
}

void KLTVerifyCodeController::timeUpdateAction() {
  // From 2, a tick gives 1 and the title shows 1秒; the next gives 0, which stops the timer, sets
  // timeCounter back to kCountdown and unlocks the button.
  --timeCounter;
  if (timeCounter > 0) {
    loginBtnDisEnable(timeCounter);
    return;
  }
  invalidateTimer();
  timeCounter = kCountdown;
  loginBtnEnable();
}

void KLTVerifyCodeController::loginBtnEnable() {
  btnLogin->setEnabled(true);
  btnLogin->setTitle(kRetryTitle);
}

void KLTVerifyCodeController::loginBtnDisEnable(std::int64_t seconds) {
  btnLogin->setEnabled(false);
  btnLogin->setTitle(std::string(kRetryTitle) + "<" + std::to_string(seconds) + "秒>");
}

std::int64_t KLTVerifyCodeController::fixPopTimeCounterNumber(std::int64_t counter) const {
  // kCountdown is also the value left after a countdown has run out. The plain retry title is read
  // as no wait left and gives 0, a count that viewWillAppear treats as over; any other count goes
  // back unchanged.
  if (counter != kCountdown) return counter;
  return btnLogin->titleForState(ControlState::Normal) == std::optional<std::string>(kRetryTitle) ? 0 : kCountdown;
}

void KLTVerifyCodeController::viewWillAppear(bool animated) {
  KLTBaseLoginController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
  if (timeCounter <= 0) {
    invalidateTimer();
    timeCounter = kCountdown;
    loginBtnEnable();
    return;
  }
  // A full count is taken as a code just sent and gets the toast; a partial one resumes without
  // it.
  if (timeCounter == kCountdown) KPPromptUtil::prompt()->showToast(sentToast(phone));
  scheduDelayTimer();
}

void KLTVerifyCodeController::viewDidAppear(bool animated) {
  KLTBaseLoginController::viewDidAppear(animated);
  // A field can take the keyboard only once the screen is in the window.
  if (!getFirstResponderTextField()) {
    if (auto first = textFieldWithTag(0)) first->becomeFirstResponder();
  }
}

void KLTVerifyCodeController::viewWillDisappear(bool animated) {
  KLTBaseLoginController::viewWillDisappear(animated);
  // timeCounter keeps its value, so the countdown goes on from there at the next appearance; time
  // spent away is not counted.
  invalidateTimer();
}

void KLTVerifyCodeController::pop() {
  // The delegate gets the count before the base class pops the screen; if the delegate has gone,
  // the screen just pops.
  if (auto d = delegate.lock()) d->verifyCodeControllerBackWithDownCounter(*this, fixPopTimeCounterNumber(timeCounter));
  KLTBaseLoginController::pop();
}
