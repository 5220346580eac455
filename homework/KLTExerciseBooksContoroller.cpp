/*
 * Puts a search bar over a book list and leaves the work to two view models, one for each, both
 * made from the class in classObj_. viewDidLoad builds them and registers them with manager_,
 * which relays the later lifecycle calls to them. The list model is handed the search model
 * directly, and an attachment it reports travels up through this screen's
 * selectedHomeworkAttachements.
 */
#include "homework/KLTExerciseBooksContoroller.h"

#include "homework/KLTBookFilter.h"
#include "homework/KLTBookListViewModel.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/WeakThis.h"

using foundation::Json;
using views::Rect;

// manager_ exists only once viewDidLoad has run, so a screen destroyed before its view loaded has
// no models to tell.
KLTExerciseBooksContoroller::~KLTExerciseBooksContoroller() {
  if (manager_) manager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTExerciseBooksContoroller::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTExerciseBooksContoroller::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(KLTHomeworkText::localized("TEXT_EXERCISE_NAME"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  auto self = foundation::shared_this(this);
  manager_ = std::make_shared<KLTViewModelManager>();

  searchViewModel_ = KLTViewModel::viewModel<KLTBookSearchViewModel>(classObj_);
  searchViewModel_->addToViewController(self);
  manager_->registerViewModel(searchViewModel_);

  table_ = std::make_shared<views::TableView>();
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  view()->addSubview(table_);
  // Weak captures keep the layout callback from owning the views it places. With bounds 600 points
  // high, the bar takes 36 and the list the other 564.
  std::weak_ptr<views::View> bar = searchViewModel_->searchBar, list = table_;
  KLTHomeworkLayout::onLayout(*view(), [bar, list](const Rect& bounds) {
    if (auto b = bar.lock()) b->setFrame(Rect(bounds.x(), bounds.y(), bounds.width(), 36));
    if (auto t = list.lock()) t->setFrame(Rect(bounds.x(), bounds.y() + 36, bounds.width(), bounds.height() - 36));
  });

  listViewModel_ = KLTViewModel::viewModel<KLTBookListViewModel>(classObj_);
  auto weak = foundation::weak_this(this);
  // The screen's own handler is looked up when an attachment arrives, so it may be set or replaced
  // after loading.
  listViewModel_->selectedHomeworkAttachements = [weak](const Json& attachment) {
    auto screen = weak.lock();
    if (screen && screen->selectedHomeworkAttachements) screen->selectedHomeworkAttachements(attachment);
  };
  listViewModel_->addToViewController(self);
  listViewModel_->createBookListManager(table_);
  // A drag of the list takes the keyboard away.
  lifetime_ += listViewModel_->manager()->scrollViewWillBeginDraggingSignal().subscribe([weak](views::ScrollView*) {
    if (auto screen = weak.lock()) screen->view()->endEditing();
  });
  // Search mode and the search model are set before the viewDidLoad pass below reaches the list
  // model.
  listViewModel_->isSearch = true;
  listViewModel_->searchViewModel = searchViewModel_;
  manager_->registerViewModel(listViewModel_);
  manager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTExerciseBooksContoroller::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (manager_) manager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewWillAppear(animated); });
}

void KLTExerciseBooksContoroller::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  if (manager_)
    manager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewDidDisappear(animated); });
}

void KLTExerciseBooksContoroller::pop() {
  if (searchViewModel_) searchViewModel_->pop();
  KLTBaseViewController::pop();
}
