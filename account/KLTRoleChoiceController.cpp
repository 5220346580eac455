/*
 * Offers the teacher and the parent role as two buttons and sends the chosen one to the server
 * through KLTMe. Both taps log an analytics event and meet in requestChooseRole, which shows the
 * progress indicator until the reply. Only a successful reply leads on to showMain, which posts
 * the home notification with the role; a failure shows a toast and leaves the screen up for
 * another try.
 */
#include "account/KLTRoleChoiceController.h"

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
  // Each button keeps its closure and the screen keeps its buttons, so a strong pointer here would
  // make a cycle that never frees the screen.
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
  // Repeated at each appearance, because KLTVerifyCodeController, which pushes this screen, shows
  // the bar in its own viewWillAppear.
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

void KLTRoleChoiceController::requestChooseRole(KLTUserType userType) {
  KPPromptUtil::prompt()->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  di::getBeanFromDIContainer<KLTMe>()->chooseRole(userType).deliverOnMain().subscribe(
      [weak, userType](const foundation::Json&) {
        KPPromptUtil::prompt()->stopProgress();
        // If the screen has gone by now, the role is stored but no home notification is posted.
        if (auto s = weak.lock()) s->showMain(userType);
      },
      [](const foundation::Error& error) {
        KPPromptUtil::prompt()->stopProgress();
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTRoleChoiceController::showMain(KLTUserType userType) {
  // The switch is left to the observers of the notification; this screen neither pushes nor closes
  // anything.
  foundation::NotificationCenter::defaultCenter().post(KLTShowHomeNotification, foundation::Json(userType));
}
