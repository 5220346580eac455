#pragma once
// The exercise operation screen, which nothing in the app opens yet: a page container whose one page is the
// homework screen for one child, with a collapsed top bar of two tab buttons that do nothing; a notice that its
// message was revoked brings up a dialog that leaves the screen.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Button.h"
#include "platform/views/DataRecord.h"
#include "platform/views/PageViewController.h"
#include "platform/views/ScrollView.h"
#include "ui/KLTBaseViewController.h"

class KLTProcessViewModel;
class KLTSignMemberModel;
class KLT100PercentViewModel;

// Posted with the id (text) of a revoked class message as its object.
inline constexpr char KLTDidReceiveRevokeMessageNotification[] = "KLTDidReceiveRevokeMessageNotification";

class KLTExerciseOperationController : public KLTBaseViewController,
                                       public views::PageViewControllerDataSource,
                                       public views::PageViewControllerDelegate {
 public:
  std::string className() const override { return "KLTExerciseOperationController"; }

  views::DataRecord messageObj;
  views::DataRecord studentObj;
  foundation::Json homeworkAttachment;
  KLTUserType userType = KLTUserTypeNone;
  std::int64_t index = 0;

  // The outlets of the scene, provided in code.
  std::shared_ptr<views::View> vTop;
  std::shared_ptr<views::Button> btnContent, btnProcess;
  std::vector<std::shared_ptr<views::ViewController>> viewControllers;
  std::shared_ptr<views::PageViewController> pageController;

  ~KLTExerciseOperationController() override;
  void viewDidLoad() override;
  void onContentClick() {}
  void onProcessClick() {}
  double topBarHeight() const { return 0; }

  std::shared_ptr<views::ViewController> viewControllerBefore(views::PageViewController&,
                                                              views::ViewController& page) override;
  std::shared_ptr<views::ViewController> viewControllerAfter(views::PageViewController&,
                                                             views::ViewController& page) override;

 private:
  void onRevoke(const foundation::Notification& notification);
  foundation::ObserverToken revokeObserver_;
};
