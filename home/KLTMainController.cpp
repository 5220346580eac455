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
