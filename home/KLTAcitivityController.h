#pragma once
// The activities screen ("Mine"/"KLTAcitivityController", spelt so): the first activity's page with the session
// attached, or "TEXT_ACTIVITY_NOACTIVITY"; while the latest fetch has failed it shows the failed state with the
// reason and a button that fetches again (KLTActivityViewModel). Main thread only.
#include <memory>
#include <string>

#include "frame/ViewModels.h"
#include "home/KLTActivityManager.h"
#include "ui/KLTBaseViewController.h"

class KLTAcitivityController : public KLTBaseViewController {
 public:
  ~KLTAcitivityController() override;
  std::string className() const override { return "KLTAcitivityController"; }
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews();
  const std::shared_ptr<KLTActivityViewModel>& activityViewModel() const { return activityViewModel_; }

 private:
  KLTViewModelManager manager_;
  std::shared_ptr<KLTActivityViewModel> activityViewModel_;
};
