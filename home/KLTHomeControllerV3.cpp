/*
 * Stacks a system-notice panel and the signed-in user's role home on one screen and decides which
 * of them gets the touches. viewDidLoad builds the notices and the observers, then passes itself
 * on to the registered view models, as the appearance calls do after it. A role value runs through
 * chooseRole to useTeacher, useParent or useNone, which retire the home of the other role and show
 * a new one or none. Whenever that home reports its list or its empty page, showNotices raises and
 * refreshes the panel and placeFailedState settles the final order.
 */
#include "home/KLTHomeControllerV3.h"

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

KLTHomeControllerV3::~KLTHomeControllerV3() {
  destoryObserver();
  modelManager_.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

void KLTHomeControllerV3::loadView() { setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds())); }

// The forwarding at the end reaches only models registered by then, so it has to stay after
// initModel and initObserver.
void KLTHomeControllerV3::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleBlue);
  KLTBaseViewController::viewDidLoad();
  initModel();
  initObserver();
  modelManager_.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTHomeControllerV3::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  // Set at each appearance because the recognizer belongs to the navigation controller, which the
  // screens pushed on it share.
  if (auto nav = navigationController())
    nav->interactivePopGestureRecognizer()->setDelegate(
        foundation::shared_this(this));
  modelManager_.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTHomeControllerV3::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  modelManager_.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}

// Compared by address: only the back swipe is refused, while any other recognizer, or a home
// outside a navigation controller, gets true.
bool KLTHomeControllerV3::gestureRecognizerShouldBegin(views::GestureRecognizer& recognizer) {
  auto nav = navigationController();
  return !(nav && &recognizer == nav->interactivePopGestureRecognizer().get());
}

namespace {

// Calls `changed` when a scroll view's content or frame size changes.
class SizeWatch : public views::ScrollViewObserver {
 public:
  // `changed` is called unchecked, so it must not be empty.
  explicit SizeWatch(std::function<void()> changed) : changed_(std::move(changed)) {}
  void scrollViewDidChangeGeometry(views::ScrollView&) override { changed_(); }

 private:
  std::function<void()> changed_;
};

}  // namespace

void KLTHomeControllerV3::initModel() {
  noticeViewModel_ = KLTViewModel::viewModel<KLTSystemNoticeViewModel>({});
  noticeViewModel_->addToViewController(foundation::shared_this(this));
  modelManager_.registerViewModel(noticeViewModel_);
  // The notice rows come and go (new notices, answered ones): the failed state follows where they end.
  noticeSizes_ = std::make_shared<SizeWatch>([weak = foundation::weak_this(this)] {
    // The controller keeps the watch in noticeSizes_; a strong capture here would make the two
    // hold each other.
    if (auto self = weak.lock()) self->placeFailedState();
  });
  if (noticeViewModel_->table) noticeViewModel_->table->addObserver(noticeSizes_);
}

void KLTHomeControllerV3::initObserver() {
  auto weak = foundation::weak_this(this);
  if (auto me = di::getBeanFromDIContainer<KLTMe>()) {
    lifetime_ += me->didChangeRole().takeUntil(lifetime_).subscribe([weak](const foundation::Json& role) {
      auto self = weak.lock();
      // The value only triggers the choice, as chooseRole reads the user type itself. A null role
      // is ignored, so the home on screen stays.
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
  const auto role = KLTSignedInUser::userType();
  if (role == KLTUserTypeParent) useParent();
  else if (role == KLTUserTypeTeacher) useTeacher();
  else useNone();
}

namespace {

// Hides and unregisters a role home that is held; the field keeps it.
template <class M>
void retire(const std::shared_ptr<M>& model, KLTViewModelManager& manager) {
  // Can run twice on one home, since the field keeps it: teacher, then parent, then none retires
  // the teacher home at both later steps. Unregistering and hiding must therefore bear repetition.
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
  // Shown last, so that a signal sent from within show() already finds the subscription and brings
  // up the notices.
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
  // Counted before the check, so a report counts even when there is no notice model.
  ++noticeRefreshes_;
  if (!noticeViewModel_) return;
  if (auto list = noticeViewModel_->view()) view()->bringSubviewToFront(list);
  noticeViewModel_->showSystemNotice();
  placeFailedState();
}

void KLTHomeControllerV3::placeFailedState() {
  auto panel = noticeViewModel_ ? noticeViewModel_->view() : nullptr;
  const auto& notices = noticeViewModel_ ? noticeViewModel_->table : nullptr;
  std::shared_ptr<KLTRoleClassView> list;
  for (std::shared_ptr<KLTRoleClassView> shown :
       {teacherViewModel_ ? std::shared_ptr<KLTRoleClassView>(teacherViewModel_->listView()) : nullptr,
        parentViewModel_ ? std::shared_ptr<KLTRoleClassView>(parentViewModel_->listView()) : nullptr}) {
    // A retired home stays in its field, so being set does not mean being shown; the list's
    // superview tells.
    if (shown && shown->superview() == view()) list = shown;
  }
  if (!panel || !notices || !list) return;
  if (list->showsFailed() && notices->frame().height() > 0) {
    // The table's frame is in the panel's coordinates, hence the sum: a panel at y 10 whose table
    // ends at 120 gives 130 plus the shadow height.
    list->setTopClearance(panel->frame().y() + notices->frame().maxY() + KLTSystemNoticeViewModel::kShadowHeight);
    // The clearance doubles as the mark that the list was raised. It is undone once, when the
    // failure or the notices go; with no clearance set, the many size changes leave the view order
    // alone.
    view()->bringSubviewToFront(list);
  } else if (list->topClearance() > 0) {
    list->setTopClearance(0);
    view()->bringSubviewToFront(panel);
  }
}
