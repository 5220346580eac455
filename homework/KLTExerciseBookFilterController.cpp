/*
 * Builds the chooser screen from four view models and relays the attachments they produce to the
 * opener. viewDidLoad creates them through registerViewModel and then passes on its own event;
 * appearing, disappearing and destruction reach them through manager_ in the same way. The
 * navigation and list view models share one callback that ends in publish. setClassObj has to be
 * called before the view loads, because the class is handed over when the view models are made.
 */
#include "homework/KLTExerciseBookFilterController.h"

#include "classes/KLTLocationModel.h"
#include "homework/KLTBookFilter.h"
#include "homework/KLTBookListViewModel.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/View.h"

using foundation::Json;
using views::Rect;

// manager_ is null when the view was never loaded, and then there is nothing to end.
KLTExerciseBookFilterController::~KLTExerciseBookFilterController() {
  if (manager_) manager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTExerciseBookFilterController::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTExerciseBookFilterController::viewDidLoad() {
  setUseLeftItem(KPLeftItemDismiss);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(KLTHomeworkText::localized("TEXT_EXERCISE_NAME"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // Must come before the call below: it creates manager_, and the list asks for its first page in
  // its own viewDidLoad, which needs the table and the filter.
  registerViewModel();
  manager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTExerciseBookFilterController::registerViewModel() {
  auto self = foundation::shared_this(this);
  auto weak = foundation::weak_this(this);
  // The view models owned by this controller keep this callback, so a strong pointer here would be
  // a cycle that keeps the chooser alive.
  auto forward = [weak](const Json& attachment) {
    if (auto chooser = weak.lock()) chooser->publish(attachment);
  };
  manager_ = std::make_shared<KLTViewModelManager>();

  navViewModel_ = KLTViewModel::viewModel<KLTBookFilterNavViewModel>(classObj_);
  navViewModel_->selectedHomeworkAttachements = forward;
  navViewModel_->addToViewController(self);
  manager_->registerViewModel(navViewModel_);

  filterViewModel_ = KLTViewModel::viewModel<KLTBookFilterViewModel>(classObj_);
  filterViewModel_->addToViewController(self);
  manager_->registerViewModel(filterViewModel_);

  table_ = std::make_shared<views::TableView>();
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  view()->addSubview(table_);
  // The filter bar is taken here once, so it has to exist by now, after addToViewController.
  std::weak_ptr<views::View> bar = filterViewModel_->filterView, list = table_;
  // The bar gets the top 37 points and the list the rest: with a height of 600 the list starts at
  // 37 and is 563 high. Both numbers must change together.
  KLTHomeworkLayout::onLayout(*view(), [bar, list](const Rect& bounds) {
    if (auto b = bar.lock()) b->setFrame(Rect(bounds.x(), bounds.y(), bounds.width(), 37));
    if (auto t = list.lock()) t->setFrame(Rect(bounds.x(), bounds.y() + 37, bounds.width(), bounds.height() - 37));
  });

  listViewModel_ = KLTViewModel::viewModel<KLTBookListViewModel>(classObj_);
  listViewModel_->addToViewController(self);
  listViewModel_->createBookListManager(table_);
  // Has to be set before the list's viewDidLoad, where it subscribes to the filter; set later,
  // filter changes would not reload the list.
  listViewModel_->filterViewModel = filterViewModel_;
  manager_->registerViewModel(listViewModel_);
  listViewModel_->selectedHomeworkAttachements = forward;

  // The location line itself is not shown here: the list only follows the address it finds.
  locationModel_ = KLTViewModel::viewModel<KLTLocationModel>({});
  locationModel_->addToViewController(self);
  manager_->registerViewModel(locationModel_);
}

void KLTExerciseBookFilterController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (manager_) manager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewWillAppear(animated); });
}

void KLTExerciseBookFilterController::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  if (manager_)
    manager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewDidDisappear(animated); });
}

void KLTExerciseBookFilterController::publish(const Json& homeworkAttachment) {
  // The shared pointer is handed to the opener and also keeps the chooser alive during the
  // callback, in which the opener may dismiss it.
  auto self = foundation::shared_this(this);
  if (selectedHomeworkAttachements) selectedHomeworkAttachements(self, homeworkAttachment);
}
