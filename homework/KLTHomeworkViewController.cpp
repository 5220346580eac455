/*
 * Hosts the homework screen by passing its entry values to two view models and relaying its
 * life-cycle calls to them. viewDidLoad builds both through registerViewModel; after that,
 * appearing, disappearing and destruction reach them through the shared manager. The operation
 * model works on top of the viewer model, to which it holds a reference.
 */
#include "homework/KLTHomeworkViewController.h"

#include "frame/KLTUserType.h"
#include "homework/KLTHomeworkOperationViewModel.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "homework/KLTHomeworkViewerViewModel.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"

KLTHomeworkViewController::~KLTHomeworkViewController() {
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTHomeworkViewController::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTHomeworkViewController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  // A missing child's name puts an empty string into the parent's title, while a missing book name
  // is passed on as no title.
  if (userType == KLTUserTypeParent)
    setBackTitle(foundation::str::format(KLTHomeworkText::localized("TITLE_CONTROLLER_STUDENTHOMEWORK"),
                                         {student_name.value_or("")}));
  else
    setBackTitle(book_name);
  view()->setBackgroundColor(views::Color::white());
  registerViewModel();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

// Copies the entry values once, before addToViewController, so a later change to the controller's
// fields does not reach the models. The viewer model must be made first, because the operation
// model is given it before being attached.
void KLTHomeworkViewController::registerViewModel() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  viewerViewModel = KLTViewModel::viewModel<KLTHomeworkViewerViewModel>({});
  viewerViewModel->clazz_id = clazz_id;
  viewerViewModel->student_id = student_id;
  viewerViewModel->student_name = student_name;
  viewerViewModel->userType = userType;
  viewerViewModel->homework_id = homework_id;
  viewerViewModel->book_name = book_name;
  viewerViewModel->message_id = message_id;
  viewerViewModel->isPreview = isPreview;
  viewerViewModel->homeworkattachment = homeworkattachment;
  auto self = foundation::shared_this(this);
  viewerViewModel->addToViewController(self);
  modelManager_->registerViewModel(viewerViewModel);

  operationViewModel = KLTViewModel::viewModel<KLTHomeworkOperationViewModel>({});
  operationViewModel->homeworkViewerViewModel = viewerViewModel;
  operationViewModel->userType = userType;
  operationViewModel->addToViewController(self);
  modelManager_->registerViewModel(operationViewModel);
}

void KLTHomeworkViewController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  // The manager exists once viewDidLoad has run; the check covers a call that comes earlier.
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewWillAppear(animated); });
}

void KLTHomeworkViewController::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewDidDisappear(animated); });
}
