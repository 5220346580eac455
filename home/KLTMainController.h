#pragma once
// The home container: the screen a signed-in user lands on and the one every class flow returns to.
//
// KLTMainController is the root of the home navigation controller ("Home"/"KLTHomeNavController"): a tab-bar
// container with its bar hidden whose one tab is KLTHomeControllerV3. It owns the navigation-bar tools (the side
// bar's left item and the class tool at the right) and, at load, a red dot (tag 35224) when the other role has
// unread messages. KLTHomeControllerV3 shows the system-notice list and exactly one role home: the teacher home,
// the parent home or none, a new one at every role change; "KLTShowLoginNotification" takes the stack
// back to its root at once. Main thread only.
#include <cstdint>
#include <memory>

#include "frame/ViewModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/TabBarController.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBadgeView.h"

class KLTHomeToolViewModel;
class KLTHomeSideViewModel;
class KLTTeacherHomeViewModel;
class KLTParentHomeViewModel;
class KPSideViewController;
class KLTSystemNoticeViewModel;

class KLTMainController : public views::TabBarController {
 public:
  static constexpr std::int64_t kBadgeTag = 35224;

  ~KLTMainController() override;
  std::string className() const override { return "KLTMainController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void registerViewModel();
  void comebineViewModel();
  // The dot of the other role's unread messages, once, at load.
  void showMineBadge();
  void hideMineBadge();
  std::int32_t unreadActivityCount() const { return 0; }
  std::int32_t unreadFeedbackCount() const { return 0; }

  const std::shared_ptr<KLTHomeToolViewModel>& toolViewModel() const { return toolViewModel_; }
  const std::shared_ptr<KLTHomeSideViewModel>& sideViewModel() const { return sideViewModel_; }
  const std::shared_ptr<KPBadgeView>& badgeView() const { return badgeView_; }
  std::int32_t unreadCount() const { return unreadCount_; }
  std::shared_ptr<KPSideViewController> sideController() const { return sideController_.lock(); }
  void setSideController(const std::shared_ptr<KPSideViewController>& side) { sideController_ = side; }

 private:
  std::shared_ptr<KPBadgeView> badgeView_;
  std::int32_t unreadCount_ = 0;
  KLTViewModelManager modelManager_;
  std::shared_ptr<KLTHomeToolViewModel> toolViewModel_;
  std::shared_ptr<KLTHomeSideViewModel> sideViewModel_;
  std::weak_ptr<KPSideViewController> sideController_;
};

class KLTHomeControllerV3 : public KLTBaseViewController {
 public:
  ~KLTHomeControllerV3() override;
  std::string className() const override { return "KLTHomeControllerV3"; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // Refuses the navigation controller's back swipe: the home has nothing to go back to.
  bool gestureRecognizerShouldBegin(views::GestureRecognizer& recognizer) override;

  void initModel();
  void initObserver();
  void destoryObserver();
  void closeAllController();
  void chooseRole();
  void useTeacher();
  void useParent();
  void useNone();

  const std::shared_ptr<KLTTeacherHomeViewModel>& teacherViewModel() const { return teacherViewModel_; }
  const std::shared_ptr<KLTParentHomeViewModel>& parentViewModel() const { return parentViewModel_; }
  const std::shared_ptr<KLTSystemNoticeViewModel>& noticeViewModel() const { return noticeViewModel_; }
  // How often a role home has shown its list or its welcome page (each time the notice list is brought up).
  std::size_t noticeRefreshes() const { return noticeRefreshes_; }

 private:
  // The notice list over the role home, refreshed.
  void showNotices();

  std::shared_ptr<KLTTeacherHomeViewModel> teacherViewModel_;
  std::shared_ptr<KLTParentHomeViewModel> parentViewModel_;
  std::shared_ptr<KLTSystemNoticeViewModel> noticeViewModel_;
  KLTViewModelManager modelManager_;
  foundation::ObserverToken loginObserver_;
  std::size_t noticeRefreshes_ = 0;
  rx::Lifetime lifetime_;
};
