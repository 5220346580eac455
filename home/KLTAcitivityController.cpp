/*
 * Hosts the activity page: it makes the view model, passes life-cycle calls to it through the
 * manager and lays out its web view and spinner.
 */
#include "home/KLTAcitivityController.h"

#include "platform/foundation/WeakThis.h"

KLTAcitivityController::~KLTAcitivityController() {
  manager_.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

void KLTAcitivityController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle("活动");
  KLTBaseViewController::viewDidLoad();
  activityViewModel_ = KLTViewModel::viewModel<KLTActivityViewModel>({});
  // Creates the web view and spinner, so it must precede the layout call; the model's viewDidLoad
  // comes last because it may start loading at once.
  activityViewModel_->addToViewController(foundation::shared_this(this));
  manager_.registerViewModel(activityViewModel_);
  viewDidLayoutSubviews();
  manager_.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTAcitivityController::viewDidLayoutSubviews() {
  auto web = activityViewModel_ ? activityViewModel_->webView() : nullptr;
  if (!web) return;
  web->setFrame(view()->bounds());
  const auto b = web->bounds();
  // Centres the 20-point spinner, then lifts it 32 points: bounds of 320 by 480 put its origin at
  // 150, 198.
  activityViewModel_->indicator()->setFrame({b.size.width / 2 - 10, b.size.height / 2 - 32 - 10, 20, 20});
}

void KLTAcitivityController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  viewDidLayoutSubviews();
  manager_.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}
