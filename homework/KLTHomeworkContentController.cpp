/*
 * Drives a book's chapter list from load to publish. Adding the view model to its controller
 * builds the table and the publish button, then asks for the content; the reply becomes the tree
 * in charpterModel. Rows mirror that tree: opening or closing a chapter inserts or removes rows in
 * the table's one section and sets isExpanded on the node. The selection lives in the tree too, so
 * selectTopics and the button's state are rebuilt from it when the screen appears or a row calls
 * its charpterHandler. The controller has to fill in class, book and callback before adding the
 * view model, because the load starts inside that call.
 */
#include "homework/KLTHomeworkContentController.h"

#include "api/ErrorMessages.h"
#include "api/KLTBooksService.h"
#include "homework/KLTBookCharpterRows.h"
#include "homework/KLTBookEntity.h"
#include "homework/KLTHomeworkTopicListController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "store/KLTLocalEntity.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
namespace json = foundation::json;
using KLTBookRecord::splitIds;
using views::Rect;

// ---- view model ----

void KLTHomeworkContentViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // A service set beforehand is kept. This has to come before loadBookContent, which uses the
  // service without a check.
  if (!booksService) booksService = di::getBeanFromDIContainer<KLTBooksService>();
  initViews();
  selectTopics.clear();
  // The view model holds btnPublish and the button holds this handler, so a strong capture would
  // keep both alive in a cycle.
  std::weak_ptr<KLTHomeworkContentViewModel> weak = weak_from_this();
  btnPublish->addTarget(
      [weak](views::Control&, views::ControlEvent) {
        auto self = weak.lock();
        if (!self) return;
        device::Analytics::shared().event("title-sure");
        self->showTimeChoice();
      },
      views::ControlEvent::TouchUpInside);
  loadBookContent();
}

void KLTHomeworkContentViewModel::initViews() {
  auto c = controller();
  table = std::make_shared<views::TableView>(c->view()->bounds());
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  // The blank footer, 72 high, lets the last row scroll up that far from the table's end.
  table->setTableFooterView(std::make_shared<views::View>(Rect(0, 0, KLTHomeworkText::screenWidth(), 72)));
  c->view()->addSubview(table);
  KLTHomeworkLayout::fill(*c->view(), table);
  setView(table);
  tableManager = views::TableFormManager::make(table);
  tableManager->mapItemClass("KLTBookCharpterLevel1Item", "KLTBookCharpterLevel1");
  tableManager->mapItemClass("KLTBookCharpterLevel2Item", "KLTBookCharpterLevel2");
  // The one section that filling, expanding and shrinking reach through sections().front(), so it
  // must exist before the first reply.
  tableManager->addSection(views::TableFormSection::make());
  btnPublish = KLTPublishButton::make(*c->view());
}

// A topic list opened from here works on the same nodes, so on return the rows are redrawn and the
// selection is counted again.
void KLTHomeworkContentViewModel::viewWillAppear(bool animated) {
  KLTViewModel::viewWillAppear(animated);
  reloadAll();
}

void KLTHomeworkContentViewModel::reloadAll() {
  table->reloadData();
  loadSelectTopics();
}

// Serves the first load and also the button of the failed state, which calls it again with the
// same book id.
void KLTHomeworkContentViewModel::loadBookContent() {
  auto c = controller();
  KPPromptUtil::prompt()->startProgress(std::string());
  std::weak_ptr<KLTHomeworkContentViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  booksService->booksContent(json::textValue(bookModel, "oid"))
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            auto self = weak.lock();
            // Comes before the self check; returning first would leave the indicator up when the
            // screen has gone.
            KPPromptUtil::prompt()->stopProgress();
            if (!self) return;
            // A reply without chapters is a book without any: an empty list, nothing to publish.
            if (!KLTBookEntity::readable(reply)) return self->loadFailed(KPAddition::badReplyError().description);
            KLTLoadFailed::hide(*self->table, self->failedView_);
            self->charpterModel = KLTBookEntity::bookCharpter(reply);
            self->initCharpterData();
          },
          [weak](const foundation::Error& error) {
            auto self = weak.lock();
            KPPromptUtil::prompt()->stopProgress();
            if (self) self->loadFailed(KPAddition::errorMessage(error).value_or(""));
          });
}

void KLTHomeworkContentViewModel::loadFailed(const std::string& reason) {
  auto owner = controller();
  if (!owner) return;
  KPPromptUtil::prompt()->showToast(reason, 1, {}, owner->view(), views::Point{0, -32});
  // A tree from an earlier load is still usable, so the failed state must not cover its rows.
  if (charpterModel) return;
  std::weak_ptr<KLTHomeworkContentViewModel> weak = weak_from_this();
  KLTLoadFailed::show(*table, failedView_, reason, [weak] {
    if (auto self = weak.lock()) self->loadBookContent();
  });
}

bool KLTHomeworkContentViewModel::showsFailed() const { return table && KLTLoadFailed::shows(*table, failedView_); }

// The level picks the item class, and with it the cell through the mapping in initViews, as well
// as the click method that a tap reaches. Both handlers hold the view model weakly, since it owns
// the rows through tableManager.
std::shared_ptr<KLTBookCharpterItem> KLTHomeworkContentViewModel::makeItem(const KLTBookCharpterModelPtr& node,
                                                                           bool level1) {
  std::shared_ptr<KLTBookCharpterItem> item;
  if (level1) {
    item = std::make_shared<KLTBookCharpterLevel1Item>();
  } else {
    item = std::make_shared<KLTBookCharpterLevel2Item>();
  }
  item->setDatasource(node);
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  std::weak_ptr<KLTHomeworkContentViewModel> weak = weak_from_this();
  item->selectionHandler = [weak, level1](const std::shared_ptr<views::TableFormItem>& row) {
    // Done before the checks, so that the highlight goes even when the view model no longer
    // exists.
    row->deselectRow(true);
    auto self = weak.lock();
    auto charpter = std::dynamic_pointer_cast<KLTBookCharpterItem>(row);
    if (!self || !charpter) return;
    if (level1) {
      self->onCharpterLevel1Click(charpter);
    } else {
      self->onCharpterLevel2Click(charpter);
    }
  };
  // The row passed in is ignored: redrawing the whole table keeps chapter and sub-chapter rows in
  // step, and the recount does the same for the publish button.
  item->charpterHandler = [weak](const std::shared_ptr<KLTBookCharpterItem>&) {
    if (auto self = weak.lock()) self->reloadAll();
  };
  return item;
}

// Needs a tree with at least one chapter; without one it returns before touching the section or
// the button.
void KLTHomeworkContentViewModel::initCharpterData() {
  if (!charpterModel || !charpterModel->contentChilds || charpterModel->contentChilds->empty()) return;
  const auto history =
      KLTLocalEntity::loadHistoryHomework(json::textValue(bookModel, "oid"), classObj ? classObj->oid() : std::nullopt);
  std::optional<std::vector<std::string>> published;
  // Stays unset when there is no history, and the loop below then opens no chapter.
  if (history && !history->empty()) published = splitIds(*history);
  auto section = tableManager->sections().front();
  section->removeAllItems();
  std::vector<std::shared_ptr<KLTBookCharpterItem>> opened;
  for (const auto& chapter : *charpterModel->contentChilds) {
    auto item = makeItem(chapter, true);
    section->addItem(item);
    if (published && KLTLocalEntity::checkHistoryHomework(chapter, published)) opened.push_back(item);
  }
  table->reloadData();
  // Runs after all chapters are in the section, because expanding asks an item for its index path.
  // With A, B and C at rows 0 to 2 and two sub-chapters under A, opening A moves C to row 4, so
  // C's own rows start at 5.
  for (const auto& item : opened) onCharpterLevel1Click(item);
  loadSelectTopics();
}

// selectTopics is a flat copy of the pids of the topics selected in the tree. A topic without a
// pid adds an empty string, which still counts and enables the button.
void KLTHomeworkContentViewModel::loadSelectTopics() {
  selectTopics.clear();
  if (charpterModel) {
    for (const auto& topic : charpterModel->getSelectTopics()) selectTopics.push_back(topic->pid.value_or(""));
  }
  btnPublish->setEnabled(!selectTopics.empty());
}

void KLTHomeworkContentViewModel::onCharpterLevel1Click(const std::shared_ptr<KLTBookCharpterItem>& item) {
  auto c = item->node();
  if (!c) return;
  // Sub-chapters win: a chapter that has both sub-chapters and topics expands and does not open
  // its topic list.
  if (c->hasSub) {
    if (c->isExpanded) {
      shrinkCharpterLevel2(item);
    } else {
      expandCharpterLevel2(item);
    }
  } else if (c->hasTopic) {
    gotoTopicContent(c);
  }
}

// Inserts the children straight below their chapter: for a chapter at row 3 with two children they
// go to rows 4 and 5. An item without an index path or a node without a child list changes
// nothing, and isExpanded stays as it was.
void KLTHomeworkContentViewModel::expandCharpterLevel2(const std::shared_ptr<KLTBookCharpterItem>& item) {
  auto c = item->node();
  auto at = item->indexPath();
  if (!c || !at || !c->contentChilds) return;
  auto section = tableManager->sections().front();
  std::size_t row = static_cast<std::size_t>(at->row) + 1;
  for (const auto& child : *c->contentChilds) section->insertItem(makeItem(child, false), row++);
  c->isExpanded = true;
  table->reloadData();
}

void KLTHomeworkContentViewModel::shrinkCharpterLevel2(const std::shared_ptr<KLTBookCharpterItem>& item) {
  auto c = item->node();
  auto at = item->indexPath();
  if (!c || !at) return;
  auto section = tableManager->sections().front();
  const std::size_t count = c->contentChilds ? c->contentChilds->size() : 0;
  const std::size_t row = static_cast<std::size_t>(at->row) + 1;
  // The index stays put because each removal moves the next row up: for a chapter at row 3 with
  // two children, row 4 is removed twice. This relies on the children still lying directly below
  // the chapter, in the number that was inserted; the size check stops at the section's end.
  for (std::size_t i = 0; i < count && row < section->items().size(); ++i) section->removeItemAt(row);
  c->isExpanded = false;
  table->reloadData();
}

void KLTHomeworkContentViewModel::onCharpterLevel2Click(const std::shared_ptr<KLTBookCharpterItem>& item) {
  gotoTopicContent(item->node());
}

void KLTHomeworkContentViewModel::gotoTopicContent(const KLTBookCharpterModelPtr& charpter) {
  if (!charpter || !charpter->hasTopic) return;
  auto owner = controller();
  auto navigation = owner ? owner->navigationController() : nullptr;
  if (!navigation) return;
  auto list = std::make_shared<KLTHomeworkTopicListController>();
  list->bookModel = bookModel;
  list->classObj = classObj;
  // The list gets the tapped chapter and the whole tree, so that what is picked there is found by
  // loadSelectTopics here.
  list->charpterModel = charpter;
  list->bookCharpterModel = charpterModel;
  list->selectedHomeworkAttachements = selectedHomeworkAttachements;
  navigation->pushViewController(list, true);
}

// One publisher is made on first use and kept, but its fields are filled again on each call, since
// charpterModel is null until a load succeeds and is replaced by a later one.
std::shared_ptr<KLTHomeworkPublisher> KLTHomeworkContentViewModel::publisher() {
  if (!publisher_) publisher_ = std::make_shared<KLTHomeworkPublisher>();
  publisher_->classObj = classObj;
  publisher_->bookModel = bookModel;
  publisher_->bookCharpterModel = charpterModel;
  publisher_->selectedHomeworkAttachements = selectedHomeworkAttachements;
  return publisher_;
}

std::shared_ptr<KLTTimeChoiceView> KLTHomeworkContentViewModel::showTimeChoice() {
  return publisher()->showTimeChoice(4);
}

std::optional<Json> KLTHomeworkContentViewModel::requestPublish(std::int64_t minutes) {
  return publisher()->requestPublish(minutes);
}

// ---- controller ----

KLTHomeworkContentController::~KLTHomeworkContentController() {
  // The manager is made in viewDidLoad, so it is null if the view was never loaded.
  if (manager_) manager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTHomeworkContentController::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTHomeworkContentController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(json::textValue(bookModel, "name"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  manager_ = std::make_shared<KLTViewModelManager>();
  contentViewModel_ = std::make_shared<KLTHomeworkContentViewModel>();
  contentViewModel_->classObj = classObj_;
  contentViewModel_->bookModel = bookModel;
  contentViewModel_->selectedHomeworkAttachements = selectedHomeworkAttachements;
  contentViewModel_->addToViewController(foundation::shared_this(this));
  // Registered after addToViewController, so the viewDidLoad call below reaches a model whose
  // table and button already exist.
  manager_->registerViewModel(contentViewModel_);
  manager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTHomeworkContentController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (manager_) manager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewWillAppear(animated); });
}
