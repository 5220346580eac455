/*
 * Holds two login screens: the choice between teacher and parent, and the sign-up form. A chosen
 * role goes to KLTMe, and the successful reply posts a notification that carries the role. The
 * form pairs its fields with tip buttons by position in btnTips: 0 name, 1 account, 2 password.
 * Checks bind an error text to a tip, showOrHideTipsWithinView then decides on its display, and
 * editing a field clears its error.
 */
#include "account/KLTRegisterController.h"

#include "api/ErrorMessages.h"
#include "frame/KLTRootNotifications.h"
#include "frame/StringHelpers.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Storyboard.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPTextField.h"

using namespace views;

namespace {
using foundation::localized;
}  // namespace

// ---- role choice

void KLTRoleChoiceController::viewDidLoad() {
  KLTBaseLoginController::viewDidLoad();
  const double width = view()->bounds().width();
  auto title = std::make_shared<Label>(Rect(0, 120, width, 30));
  title->setText("请选择你的身份");
  title->setFont(Font::system(18));
  title->setTextColor(Color::white());
  title->setTextAlignment(TextAlignment::Center);
  view()->addSubview(title);
  btnTeacher = KLTLoginLook::blueButton(Rect(20, 190, width - 40, 44), "我是老师");
  btnParent = KLTLoginLook::blueButton(Rect(20, 250, width - 40, 44), "我是家长");
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  btnTeacher->addTarget([self] { if (auto s = self()) s->onTeacherClick(); }, ControlEvent::TouchUpInside);
  btnParent->addTarget([self] { if (auto s = self()) s->onParent(); }, ControlEvent::TouchUpInside);
  for (const auto& button : {btnTeacher, btnParent}) {
    KLTLoginLook::styleBlueButton(*button);
    view()->addSubview(button);
  }
}

void KLTRoleChoiceController::viewWillAppear(bool animated) {
  KLTBaseLoginController::viewWillAppear(animated);
  // Set on each appearance, since the bar is shared with the other screens of the navigation
  // stack.
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void KLTRoleChoiceController::onTeacherClick() {
  device::Analytics::shared().event("select_teacher");
  requestChooseRole(KLTUserTypeTeacher);
}

void KLTRoleChoiceController::onParent() {
  device::Analytics::shared().event("select_parents");
  requestChooseRole(KLTUserTypeParent);
}

void KLTRoleChoiceController::requestChooseRole(std::int64_t userType) {
  KPPromptUtil::prompt()->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  di::getBeanFromDIContainer<KLTMe>()->chooseRole(userType).deliverOnMain().subscribe(
      [weak, userType](const foundation::Json&) {
        KPPromptUtil::prompt()->stopProgress();
        // The weak reference means that a screen already gone posts no notification, though the
        // progress indicator is still taken down.
        if (auto s = weak.lock()) s->showMain(userType);
      },
      [](const foundation::Error& error) {
        KPPromptUtil::prompt()->stopProgress();
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTRoleChoiceController::showMain(std::int64_t userType) {
  foundation::NotificationCenter::defaultCenter().post(KLTShowHomeNotification, foundation::Json(userType));
}

// ---- sign-up form

void KLTRegisterController::viewDidLoad() {
  KLTBaseLoginController::viewDidLoad();
  setUseLeftItem(KPLeftItemPop);
  setTitle(localized("TITLE_CONTROLLER_REGISTER"));
  const double width = view()->bounds().width();
  // Three fields of 44 plus two gaps of 1 make 134. The fields start at 0, 45 and 90, so the
  // container's grey shows through at 44 and 89 as separator lines.
  vContainer = std::make_shared<View>(Rect(20, 90, width - 40, 3 * 44 + 2));
  vContainer->setBackgroundColor(KLTColor::grayColor02());
  vContainer->layer().setCornerRadius(4);
  vContainer->setClipsToBounds(true);
  view()->addSubview(vContainer);
  const double inner = width - 40;
  tfName = KLTLoginLook::textField(Rect(0, 0, inner, 44), "姓名", 20);
  tfAccount = KLTLoginLook::textField(Rect(0, 45, inner, 44), "手机号码", 11);
  tfPassword = KLTLoginLook::textField(Rect(0, 90, inner, 44), "密码（6-16位）", 16);
  tfAccount->setKeyboardType(KeyboardType::NumberPad);
  tfPassword->setSecureTextEntry(true);
  // The order of this list fixes the indices of btnTips that initTextField and the checks rely on.
  // Each tip takes its field's frame and is added after it, so it lies on top.
  for (const auto& field : {tfName, tfAccount, tfPassword}) {
    field->layer().setCornerRadius(0);
    vContainer->addSubview(field);
    auto tip = KLTLoginLook::tipButton(field->frame());
    btnTips.push_back(tip);
    vContainer->addSubview(tip);
  }
  btnRegister = KLTLoginLook::blueButton(Rect(20, 250, width - 40, 44), "注册");
  KLTLoginLook::styleBlueButton(*btnRegister);
  auto weak = foundation::weak_this(this);
  btnRegister->addTarget(
      [weak] {
        if (auto s = weak.lock()) s->onRegsiterClick();
      },
      ControlEvent::TouchUpInside);
  view()->addSubview(btnRegister);
  initTextField();
}

void KLTRegisterController::initTextField() {
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  // Must list the fields in the order used for btnTips, because the blocks capture i and use it as
  // the tip's index.
  const std::vector<std::shared_ptr<KPTextField>> fields{tfName, tfAccount, tfPassword};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    fields[i]->setDidBeginBlock([self, i](TextField&) {
      if (auto s = self()) s->showOrHideTipsWithinView(s->btnTips[i]);
    });
    fields[i]->setDidChangeBlock([self, i](TextField&) {
      auto s = self();
      if (!s) return;
      // The old error is unbound first, so that the following call works on the cleared tip and
      // not on a text the user is already correcting.
      s->bindErrorTextInView(*s->btnTips[i], TipsNone);
      s->showOrHideTipsWithinView(s->btnTips[i]);
    });
    fields[i]->setShouldReturnBlock([self](TextField& field) {
      if (auto s = self()) s->textFieldShouldReturn(field);
    });
  }
}

// Return walks from name to account to password, and on the last field closes the keyboard.
bool KLTRegisterController::textFieldShouldReturn(TextField& field) {
  if (&field == tfName.get()) {
    tfAccount->becomeFirstResponder();
  } else if (&field == tfAccount.get()) {
    tfPassword->becomeFirstResponder();
  } else {
    closeKeyboard();
  }
  return true;
}

void KLTRegisterController::closeKeyboard() {
  for (const auto& field : {tfName, tfAccount, tfPassword}) field->resignFirstResponder();
}

void KLTRegisterController::onRegsiterClick() {
  closeKeyboard();
  // Errors of an earlier attempt are cleared before the checks, as checkName binds a text just on
  // failure.
  for (const auto& tip : btnTips) bindErrorTextInView(*tip, TipsNone);
  // The results are stored before they are combined: joining the calls with && would stop at the
  // first failure and leave the later tips without their error text.
  const bool name = checkName();
  const bool account = checkAccount();
  const bool password = checkPassword();
  if (name && account && password) {
    requestRegister();
    return;
  }
  // Goes from top to bottom and stops at the first tip for which the call returns true.
  for (const auto& tip : btnTips)
    if (showOrHideTipsWithinView(tip)) break;
}

bool KLTRegisterController::checkName() {
  // Trimmed for the test, so a name of blanks alone counts as missing.
  if (!Additional::trimString(tfName->text()).empty()) return true;
  bindErrorTextInView(*btnTips[0], TipsNameNone);
  return false;
}

bool KLTRegisterController::checkAccount() {
  return KLTLoginTips::checkPhone(tfAccount->text(), *btnTips[1], tipsString(TipsAccountNone),
                                  tipsString(TipsAccountWrong));
}

bool KLTRegisterController::checkPassword() {
  const std::string text = tfPassword->text();
  // Counted in UTF-16 units, not bytes, so a Chinese character of three UTF-8 bytes counts as 1.
  // "abc12" has length 5 and is wrong, "abc123" passes, and "abc 123" fails for its space.
  const auto length = foundation::str::utf16Length(text);
  std::int64_t type = TipsNone;
  if (text.empty()) {
    type = TipsPasswordNone;
  } else if (length < 6 || length > 16 || text.find(' ') != std::string::npos) {
    type = TipsPasswordWrong;
  }
  // Bound on success too, where TipsNone replaces an earlier error.
  bindErrorTextInView(*btnTips[2], type);
  return type == TipsNone;
}

std::string KLTRegisterController::tipsString(std::int64_t type) {
  static const char* const keys[] = {"Text_Name_Tips_None",    "Text_Name_Tips_Wrong",     "Text_Account_Tips_None",
                                     "Text_Account_Tips_Wrong", "Text_Password_Tips_None", "Text_Password_Tips_Wrong"};
  // The keys follow the order of the tip constants, and type - 1 is the index, so TipsNameNone
  // must be 1 and a new constant needs its key at the same place. A type outside the range gives
  // an empty text instead of reading past the array.
  if (type < TipsNameNone || type > TipsPasswordWrong) return "";
  return localized(keys[type - 1]);
}

void KLTRegisterController::bindErrorTextInView(Button& tip, std::int64_t type) {
  KLTLoginTips::bindErrorText(tip, tipsString(type));
}

bool KLTRegisterController::showOrHideTipsWithinView(const std::shared_ptr<Button>& tip) {
  return tips_.showOrHideTipsWithinView(tip, view());
}

void KLTRegisterController::requestRegister() { device::Analytics::shared().event("register_register2"); }

void KLTRegisterController::showRoleChoice() {
  auto choice = Storyboard::named("Login").instantiate("KLTRoleChoiceController");
  if (auto nav = navigationController()) nav->pushViewController(choice, true);
}

void KLTRegisterController::showNetAlert() {
  auto alert = std::make_shared<KLTAlertView>();
  alert->setTitle(localized("ALERT_TITLE_ERROR"));
  alert->setContent(localized("ALERT_CONTENT_NET_ERROR"));
  alert->setButtonTitles({localized("ALERT_BUTTON_OK")});
  alert->setButtonWithScale(foundation::Json::array({"1"}));
  // Uses the alert passed in; capturing the shared pointer would make the alert own itself and
  // never be freed.
  alert->onButtonTouchUpInside = [](CustomAlertView& a, int) { a.close(); };
  alert->show();
}

void KLTRegisterController::removeTextFieldBlock() {
  for (const auto& field : {tfName, tfAccount, tfPassword}) field->removeBlocks();
}

void KLTRegisterController::pop() {
  KLTBaseLoginController::pop();
  // Drops the editing callbacks once the base has popped, so later field events no longer reach
  // this screen.
  removeTextFieldBlock();
}
