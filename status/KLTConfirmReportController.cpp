#include "status/KLTConfirmReportController.h"

#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/KLTLayoutView.h"

void KLTConfirmReportController::loadView() { setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds())); }

void KLTConfirmReportController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  registerViewModel();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTConfirmReportController::registerViewModel() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  reportViewModel = KLTViewModel::viewModel<KLTConfireReportViewModel>(messageObj);
  reportViewModel->studentObj = studentObj;
  reportViewModel->userType = userType;
  reportViewModel->addToViewController(foundation::shared_this(this));
  modelManager_->registerViewModel(reportViewModel);
  auto weak = foundation::weak_this(this);
  lifetime_ += reportViewModel->gotoMessageConfirmDetailSignal().subscribe([weak](const std::vector<std::string>&) {
    if (auto self = weak.lock()) self->showConfirmDetail();
  });
}
