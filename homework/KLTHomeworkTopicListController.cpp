/*
 * Lists one chapter's topics for setting homework and hands the chosen ones to a publisher. The
 * controller copies its entry values into the view model, which builds one row per chapter or
 * topic node. A choice made in a row is read back from the shared tree, which redraws the table
 * and updates the publish button. Tapping a topic row pushes the detail pager; publishing works on
 * the book's tree, not on the chapter's.
 */
#include "homework/KLTHomeworkTopicListController.h"

#include <algorithm>

#include "homework/KLTBookCharpterRows.h"
#include "homework/KLTHomeworkTopicDetailController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/device/Analytics.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"

using foundation::Json;
using views::Rect;

// The publish button must exist before loadSelectTopics runs, because that call enables or
// disables it through btnPublish.
void KLTHomeworkTopicListViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // Views.
  table = std::make_shared<views::TableView>(controller->view()->bounds());
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table->setTableFooterView(std::make_shared<views::View>(Rect(0, 0, KLTHomeworkText::screenWidth(), 72)));
  controller->view()->addSubview(table);
  KLTHomeworkLayout::fill(*controller->view(), table);
  setView(table);
  tableManager = views::TableFormManager::make(table);
  tableManager->mapItemClass("KLTBookCharpterLevelLastItem", "KLTBookCharpterLevelLast");
  tableManager->mapItemClass("KLTBookCharpterLevelTopicItem", "KLTBookCharpterLevelTopic");
  tableManager->addSection(views::TableFormSection::make());
  btnPublish = KLTPublishButton::make(*controller->view());
  // Data.
  bookCharpters.clear();
  if (charpterModel) {
    if (charpterModel->topics && !charpterModel->topics->empty()) {
      bookCharpters = *charpterModel->topics;
    } else {
      bookCharpters = charpterModel->getLastCharpterLevel();
    }
  }
  charpterData(bookCharpters, *tableManager->sections().front());
  table->reloadData();
  loadSelectTopics();
  // Observer.
  std::weak_ptr<KLTHomeworkTopicListViewModel> weak = weak_from_this();
  // The model owns the button and the button owns this handler, so a strong capture would keep the
  // model alive for good.
  btnPublish->addTarget(
      [weak](views::Control&, views::ControlEvent) {
        auto self = weak.lock();
        if (!self) return;
        device::Analytics::shared().event("title-sure");
        self->showTimeChoice();
      },
      views::ControlEvent::TouchUpInside);
}

// Flattens the tree depth first, so a chapter's row is followed by its descendants before the next
// sibling: chapter A with topics 1 and 2, then chapter B, gives the rows A, 1, 2, B. Topic nodes
// end the descent and null nodes are skipped.
void KLTHomeworkTopicListViewModel::charpterData(const std::vector<KLTBookCharpterModelPtr>& nodes,
                                                 views::TableFormSection& section) {
  for (const auto& node : nodes) {
    if (!node) continue;
    if (node->isTopic) {
      section.addItem(charpterItem(node, true));
      continue;
    }
    section.addItem(charpterItem(node, false));
    if (node->topics && !node->topics->empty()) charpterData(*node->topics, section);
  }
}

std::shared_ptr<KLTBookCharpterItem> KLTHomeworkTopicListViewModel::charpterItem(const KLTBookCharpterModelPtr& node,
                                                                                 bool topic) {
  std::shared_ptr<KLTBookCharpterItem> item;
  if (topic) {
    item = std::make_shared<KLTBookCharpterLevelTopicItem>();
  } else {
    item = std::make_shared<KLTBookCharpterLevelLastItem>();
  }
  item->setDatasource(node);
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  std::weak_ptr<KLTHomeworkTopicListViewModel> weak = weak_from_this();
  // The handler holds the node itself but the model weakly, since the model owns the table that
  // holds the row. A tapped chapter row just loses its highlight.
  item->selectionHandler = [weak, topic, node](const std::shared_ptr<views::TableFormItem>& row) {
    if (topic) {
      if (auto self = weak.lock()) self->gotoTopicDetail(node);
    }
    row->deselectRow(true);
  };
  item->charpterHandler = [weak](const std::shared_ptr<KLTBookCharpterItem>&) {
    auto self = weak.lock();
    if (!self) return;
    self->table->reloadData();
    self->loadSelectTopics();
  };
  return item;
}

// Rebuilds the list from the tree instead of adjusting it, so it cannot drift from the choices. A
// selected topic without a pid is kept as an empty string and still counts towards enabling the
// button.
void KLTHomeworkTopicListViewModel::loadSelectTopics() {
  selectTopics.clear();
  if (charpterModel) {
    for (const auto& t : charpterModel->getSelectTopics()) selectTopics.push_back(t->pid.value_or(""));
  }
  btnPublish->setEnabled(!selectTopics.empty());
}

std::vector<KLTBookCharpterModelPtr> KLTHomeworkTopicListViewModel::loadAllTopics() {
  return charpterModel ? charpterModel->getAllTopics() : std::vector<KLTBookCharpterModelPtr>{};
}

void KLTHomeworkTopicListViewModel::gotoTopicDetail(const KLTBookCharpterModelPtr& topic) {
  auto owner = controller();
  auto navigation = owner ? owner->navigationController() : nullptr;
  if (!navigation) return;
  const auto all = loadAllTopics();
  auto detail = std::make_shared<KLTHomeworkTopicDetailController>();
  detail->mode = KLTTopicDetailModeHomework;
  for (const auto& t : all) detail->topics.emplace_back(t);
  // Finds the tapped topic by pointer, not by pid, which works while both come from the same tree:
  // the second of five gives index 1. A topic that is not found opens the pager on the first.
  const auto at = std::find(all.begin(), all.end(), topic);
  detail->index = at == all.end() ? 0 : static_cast<std::uint64_t>(at - all.begin());
  detail->userType = KLTUserTypeTeacher;
  navigation->pushViewController(detail, true);
}

// Creates the publisher on first use and keeps it, so the time choice and a publish request go
// through the same object. The entry values are copied in on each call, so later changes to them
// reach it.
std::shared_ptr<KLTHomeworkPublisher> KLTHomeworkTopicListViewModel::publisher() {
  if (!publisher_) publisher_ = std::make_shared<KLTHomeworkPublisher>();
  publisher_->classObj = classObj;
  publisher_->bookModel = bookModel;
  publisher_->bookCharpterModel = bookCharpterModel;
  publisher_->selectedHomeworkAttachements = selectedHomeworkAttachements;
  return publisher_;
}

std::shared_ptr<KLTTimeChoiceView> KLTHomeworkTopicListViewModel::showTimeChoice() {
  device::Analytics::shared().event("Invite_Homework_time");
  return publisher()->showTimeChoice(0);
}

std::optional<Json> KLTHomeworkTopicListViewModel::requestPublish(std::int64_t minutes) {
  return publisher()->requestPublish(minutes);
}

// ---- controller ----

KLTHomeworkTopicListController::~KLTHomeworkTopicListController() {
  // The manager is made in viewDidLoad, so it is still null when the view was never loaded.
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTHomeworkTopicListController::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTHomeworkTopicListController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(charpterModel ? charpterModel->title : std::nullopt);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  modelManager_ = std::make_shared<KLTViewModelManager>();
  contentViewModel_ = KLTViewModel::viewModel<KLTHomeworkTopicListViewModel>({});
  // The entry values go in before addToViewController, which already builds the rows from
  // charpterModel; set afterwards, the table would stay empty.
  contentViewModel_->classObj = classObj;
  contentViewModel_->bookModel = bookModel;
  contentViewModel_->charpterModel = charpterModel;
  contentViewModel_->bookCharpterModel = bookCharpterModel;
  contentViewModel_->selectedHomeworkAttachements = selectedHomeworkAttachements;
  contentViewModel_->addToViewController(foundation::shared_this(this));
  modelManager_->registerViewModel(contentViewModel_);
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}
