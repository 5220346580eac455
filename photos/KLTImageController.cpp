/*
 * Hosts the photo upload sheet: the controller owns the navigation bar, the closing and the view's
 * life cycle, while an upload view model supplies the content view and handles the images. The
 * model exists only once viewDidLoad has run, so the entry points that take images load the view
 * first. Appearance events go to the base class and then to the registered models; pop tells the
 * models first.
 */
#include "photos/KLTImageController.h"

#include "photos/KLTUploadImage.h"
#include <algorithm>

#include "msgservice/KLTSenderPool.h"
#include "photos/KPLayoutView.h"
#include "photos/KPPhotoAlerts.h"
#include "photos/KPPhotoGallery.h"
#include "photos/KPPhotoLibrary.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTMessage.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/ViewControllerAdditional.h"

std::shared_ptr<KLTImageController> KLTImageController::controllerWithData(foundation::Json classData) {
  auto controller = std::make_shared<KLTImageController>();
  controller->classData = std::move(classData);
  return controller;
}

KLTImageController::~KLTImageController() {
  // The destructor's body runs before the members are destroyed, so the models are still alive for
  // this call.
  viewModelManager.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

// viewDidLoad casts this view to KPLayoutView without a check, so the type here and the cast there
// must change together.
void KLTImageController::loadView() { setView(std::make_shared<KPLayoutView>(views::Screen::main().bounds())); }

void KLTImageController::viewDidLoad() {
  setUseLeftItem(KPLeftItemDismiss);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(KPPhotoText("TITLE_CONTROLLER_PHOTOUPLOAD"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  uploadModel = KLTViewModel::viewModel<KLTUploadImageViewModel>(classData);
  // shared_from_this needs a controller that a shared_ptr already owns, as controllerWithData
  // provides.
  uploadModel->addToViewController(shared_from_this());
  viewModelManager.registerViewModel(uploadModel);
  uploadModel->view()->setFrame(view()->bounds());
  view()->addSubview(uploadModel->view());
  std::weak_ptr<views::View> modelView = uploadModel->view();
  std::static_pointer_cast<KPLayoutView>(view())->layout = [modelView](const views::Rect& b) {
    if (auto v = modelView.lock()) v->setFrame(b);
  };
  std::weak_ptr<KLTUploadImageViewModel> weakModel = uploadModel;
  // The close button asks first; only the dialog's exit closes the sheet.
  onLeftItemClickHandler = [weakModel](bool& leave) {
    // Set before the model is looked up, so the sheet stays open even if the model is gone.
    leave = false;
    if (auto model = weakModel.lock()) model->onCancelHandle();
  };
  // Comes after registerViewModel, as only registered models are reached.
  viewModelManager.doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTImageController::reloadController(const std::vector<KPPhotoImagePtr>& images) {
  // Images may arrive before the sheet is shown; without this call uploadModel would still be
  // null.
  loadViewIfNeeded();
  uploadModel->reloadSelectImages(images);
}

void KLTImageController::appendController(const std::vector<KPPhotoImagePtr>& images) {
  loadViewIfNeeded();
  uploadModel->addCaptureImages(images);
}

void KLTImageController::dismiss() { dismissBlock({}); }

void KLTImageController::dismissBlock(std::function<void()> block) {
  // The owner hears of the closing before the dismissal starts; the block goes on to the dismissal
  // helper.
  if (onDismiss) onDismiss();
  KPAdditional::dismissBlock(*this, std::move(block));
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTImageController::navigationRightCustomerItems() {
  // The model is still null while the base class's viewDidLoad runs, so a request that early gets
  // an empty list.
  return uploadModel ? uploadModel->navigationRightItem() : std::vector<std::shared_ptr<views::BarButtonItem>>{};
}

void KLTImageController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  viewModelManager.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}
void KLTImageController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  viewModelManager.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}
void KLTImageController::viewWillDisappear(bool animated) {
  KLTBaseViewController::viewWillDisappear(animated);
  viewModelManager.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillDisappear(animated); });
}
void KLTImageController::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  viewModelManager.doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidDisappear(animated); });
}
void KLTImageController::pop() {
  viewModelManager.doAllViewModelFunctions([](KLTViewModel& m) { m.pop(); });
  KLTBaseViewController::pop();
}
