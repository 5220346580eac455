#pragma once
// The one tab of the home container (KLTMainController): the system-notice list and exactly one role home: the
// teacher home, the parent home or none, a new one at every role change; "KLTShowLoginNotification" takes the stack
// back to its root at once. Main thread only.
#include <cstdint>
#include <memory>

#include "frame/ViewModels.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TabBarController.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBadgeView.h"

class KLTHomeToolViewModel;
class KLTHomeSideViewModel;
class KLTTeacherHomeViewModel;
class KLTParentHomeViewModel;
class KPSideViewController;
class KLTSystemNoticeViewModel;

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
  // While the role home's list shows its failed state and notices are listed, the list is laid over the notice list
  // below its rows, so that its retry takes taps (the notice list takes every touch of the screen while it lists
  // rows); otherwise the notice list is over the role home.
  void placeFailedState();

  std::shared_ptr<KLTTeacherHomeViewModel> teacherViewModel_;
  std::shared_ptr<KLTParentHomeViewModel> parentViewModel_;
  std::shared_ptr<KLTSystemNoticeViewModel> noticeViewModel_;
  KLTViewModelManager modelManager_;
  foundation::ObserverToken loginObserver_;
  std::size_t noticeRefreshes_ = 0;
  std::shared_ptr<views::ScrollViewObserver> noticeSizes_;
  rx::Lifetime lifetime_;
};
