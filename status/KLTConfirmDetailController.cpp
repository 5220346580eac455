/*
 * Hosts the confirm detail lists: once the view is loaded, the controller creates the view model,
 * gives it the message and the child, attaches and registers it, and only then passes viewDidLoad
 * on to the registered models.
 */
#include "status/KLTConfirmDetailController.h"

#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/KLTLayoutView.h"

void KLTConfirmDetailController::loadView() {
  // The page's table keeps the root's bounds through every layout (the pager sizes the page).
  setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds()));
}

void KLTConfirmDetailController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  KLTBaseViewController::viewDidLoad();
  registerViewModel();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTConfirmDetailController::registerViewModel() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  confirmViewModel = KLTViewModel::viewModel<KLTConfirmDetailViewModel>(messageObj);
  // The child is set before the attach, so the view model already has it when addToViewController
  // runs.
  confirmViewModel->studentEntity = studentObj;
  confirmViewModel->addToViewController(foundation::shared_this(this));
  modelManager_->registerViewModel(confirmViewModel);
}
