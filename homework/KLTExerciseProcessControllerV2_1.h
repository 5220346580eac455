#pragma once
// The exercise progress screen, which nothing in the app opens yet: one class message's sign progress, a progress
// circle, the signed and not-signed members and a full-size percentage, hosted as the three status view models;
// its content is never shorter than the visible area.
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
