#include "home/KLTMainController.h"

#include "ui/KLTLayoutView.h"
#include "ui/KPSideViewController.h"
#include "home/KLTHomeShared.h"
#include "home/KLTHomeSideViewModel.h"
#include "home/KLTHomeToolViewModel.h"
#include "home/KLTParentHome.h"
#include "home/KLTTeacherHome.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "status/KLTSystemNoticeViewModel.h"
#include "store/KLTMe.h"

namespace {
const views::Color kMainMenuDotColor = views::Color::rgb(225, 42, 41);
}

// ---- KLTMainController

KLTMainController::~KLTMainController() {
  modelManager_.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

void KLTMainController::viewDidLoad() {
  views::TabBarController::viewDidLoad();
  setTabBarHidden(true);
  showMineBadge();
  registerViewModel();
  comebineViewModel();
  modelManager_.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTMainController::viewWillAppear(bool animated) {
  views::TabBarController::viewWillAppear(animated);
  modelManager_.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTMainController::registerViewModel() {
  auto self = foundation::shared_this(this);
  toolViewModel_ = KLTViewModel::viewModel<KLTHomeToolViewModel>({});
  modelManager_.registerViewModel(toolViewModel_);
  toolViewModel_->addToViewController(self);
  sideViewModel_ = KLTViewModel::viewModel<KLTHomeSideViewModel>({});
  modelManager_.registerViewModel(sideViewModel_);
  sideViewModel_->addToViewController(self);
}

void KLTMainController::comebineViewModel() {
  std::weak_ptr<KLTHomeToolViewModel> tool = toolViewModel_;
  sideViewModel_->onSideShow = [tool] {
    if (auto t = tool.lock()) t->closeTool();
  };
}

void KLTMainController::showMineBadge() {
  auto messages = di::getBeanFromDIContainer<KLTMessageManager>();
  const auto other = messages ? messages->other_unread_message_count() : 0;
  unreadCount_ = static_cast<std::int32_t>(other + unreadActivityCount() + unreadFeedbackCount());
  auto nav = navigationController();
  if (!nav) return;
  auto bar = std::static_pointer_cast<views::View>(nav->navigationBar().shared_from_this());
  auto existing = bar->viewWithTag(kBadgeTag);
  if (existing && unreadCount_ < 1) {
    if (auto badge = std::dynamic_pointer_cast<KPBadgeView>(existing)) badge->hideAnimated(true);
    else existing->removeFromSuperview();
  } else if (!existing && unreadCount_ >= 1) {
    badgeView_ = std::make_shared<KPBadgeView>();
    badgeView_->setType(KPBadgeTypeDot);
    badgeView_->setLimitSize({8, 8});
    badgeView_->setBackgroundColor(kMainMenuDotColor);
    badgeView_->setTag(kBadgeTag);
    const double s = views::Screen::main().scale();
    badgeView_->showAtPoint({20 / s + 16 / s, 16 / s + 16 / s}, bar);
  }
}

void KLTMainController::hideMineBadge() {
  auto nav = navigationController();
  if (!nav) return;
  if (auto badge = std::dynamic_pointer_cast<KPBadgeView>(nav->navigationBar().viewWithTag(kBadgeTag)))
    badge->hideAnimated(false);
}

// ---- KLTHomeControllerV3

KLTHomeControllerV3::~KLTHomeControllerV3() {
  destoryObserver();
  modelManager_.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

void KLTHomeControllerV3::loadView() { setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds())); }

void KLTHomeControllerV3::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleBlue);
  KLTBaseViewController::viewDidLoad();
  initModel();
  initObserver();
  modelManager_.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTHomeControllerV3::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController())
    nav->interactivePopGestureRecognizer()->setDelegate(
        foundation::shared_this(this));
  modelManager_.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTHomeControllerV3::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  modelManager_.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}

bool KLTHomeControllerV3::gestureRecognizerShouldBegin(views::GestureRecognizer& recognizer) {
  auto nav = navigationController();
  return !(nav && &recognizer == nav->interactivePopGestureRecognizer().get());
}

void KLTHomeControllerV3::initModel() {
  noticeViewModel_ = KLTViewModel::viewModel<KLTSystemNoticeViewModel>({});
  noticeViewModel_->addToViewController(foundation::shared_this(this));
  modelManager_.registerViewModel(noticeViewModel_);
}

void KLTHomeControllerV3::initObserver() {
  auto weak = foundation::weak_this(this);
  if (auto me = di::getBeanFromDIContainer<KLTMe>()) {
    lifetime_ += me->didChangeRole().takeUntil(lifetime_).subscribe([weak](const foundation::Json& role) {
      auto self = weak.lock();
      if (self && !role.is_null()) self->chooseRole();
    });
  }
  loginObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTShowLoginNotification, [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->closeAllController();
      });
}

void KLTHomeControllerV3::destoryObserver() { loginObserver_ = {}; }

void KLTHomeControllerV3::closeAllController() {
  if (auto nav = navigationController()) nav->popToRootViewController(false);
}

void KLTHomeControllerV3::chooseRole() {
  const auto role = KLTMe::signedInUserType();
  if (role == KLTUserTypeParent) useParent();
  else if (role == KLTUserTypeTeacher) useTeacher();
  else useNone();
}

namespace {

// Hides and unregisters a role home that is held; the field keeps it.
template <class M>
void retire(const std::shared_ptr<M>& model, KLTViewModelManager& manager) {
  if (!model) return;
  manager.unregisterViewModel(model);
  model->hide();
}

}  // namespace

void KLTHomeControllerV3::useTeacher() {
  retire(parentViewModel_, modelManager_);
  teacherViewModel_ = KLTViewModel::viewModel<KLTTeacherHomeViewModel>({});
  modelManager_.registerViewModel(teacherViewModel_);
  teacherViewModel_->addToViewController(foundation::shared_this(this));
  auto weak = foundation::weak_this(this);
  lifetime_ += teacherViewModel_->showListOrEmptySignal().takeUntil(lifetime_).subscribe([weak](rx::Unit) {
    if (auto self = weak.lock()) self->showNotices();
  });
  teacherViewModel_->show();
}

void KLTHomeControllerV3::useParent() {
  retire(teacherViewModel_, modelManager_);
  parentViewModel_ = KLTViewModel::viewModel<KLTParentHomeViewModel>({});
  modelManager_.registerViewModel(parentViewModel_);
  parentViewModel_->addToViewController(foundation::shared_this(this));
  auto weak = foundation::weak_this(this);
  lifetime_ += parentViewModel_->showListOrEmptySignal().takeUntil(lifetime_).subscribe([weak](rx::Unit) {
    if (auto self = weak.lock()) self->showNotices();
  });
  parentViewModel_->show();
}

void KLTHomeControllerV3::useNone() {
  retire(teacherViewModel_, modelManager_);
  retire(parentViewModel_, modelManager_);
}

void KLTHomeControllerV3::showNotices() {
  ++noticeRefreshes_;
  if (!noticeViewModel_) return;
  if (auto list = noticeViewModel_->view()) view()->bringSubviewToFront(list);
  noticeViewModel_->showSystemNotice();
}
