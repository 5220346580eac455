#pragma once
// Two homework screens that nothing in the app opens yet. The exercise progress screen shows one class message's
// sign progress: a progress circle, the signed and not-signed members and a full-size percentage, hosted as the
// three status view models; its content is never shorter than the visible area. The exercise operation screen is a
// page container whose one page is the homework screen for one child, with a collapsed top bar of two tab buttons
// that do nothing; a notice that its message was revoked brings up a dialog that leaves the screen.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

class KLTExerciseProcessControllerV2_1 : public KLTBaseViewController {
 public:
  static constexpr double kCircleSize = 176;
  std::string className() const override { return "KLTExerciseProcessControllerV2_1"; }

  views::DataRecord messageObj;
  foundation::Json homeworkAttachment;
  std::shared_ptr<KLTProcessViewModel> signProcessModel;
  std::shared_ptr<KLTSignMemberModel> signMemberModel;
  std::shared_ptr<KLT100PercentViewModel> percentModel;
  std::shared_ptr<views::ScrollView> scroll;
  std::shared_ptr<views::View> contentView;
  const std::shared_ptr<KLTViewModelManager>& modelManager() const { return modelManager_; }

  ~KLTExerciseProcessControllerV2_1() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // The visible area's height: screen height − 64 − 39.
  static double visibleHeight();
  double contentHeight() const { return contentHeight_; }

 private:
  void buildViews();
  void registerViewModels();
  void layoutContent();
  std::shared_ptr<KLTViewModelManager> modelManager_;
  double contentHeight_ = 0;
};

class KLTExerciseOperationController : public KLTBaseViewController,
                                       public views::PageViewControllerDataSource,
                                       public views::PageViewControllerDelegate {
 public:
  std::string className() const override { return "KLTExerciseOperationController"; }

  views::DataRecord messageObj;
  views::DataRecord studentObj;
  foundation::Json homeworkAttachment;
  std::int64_t userType = 0;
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
