#include "home/KLTParentHome.h"

#include <algorithm>

#include "api/KLTStudentService.h"
#include "home/KLTHomeShared.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KPPromptUtil.h"

namespace {
using foundation::localized;

bool inAnyClass(const KLTStudentEntityPtr& child) { return child && !child->clazzs().empty(); }
}  // namespace

// ---- KLTHomeStudentItem

KLTHomeStudentItem::~KLTHomeStudentItem() { destoryObserver(); }

void KLTHomeStudentItem::addObserver() {
  destoryObserver();
  if (readEntities.empty()) return;
  auto reload = KLTHome::reloadRowLater(foundation::weak_this(this));
  for (const auto& read : readEntities) {
    if (!read) continue;
    kvos_.push_back(read->signalForKey("unread_comment_count").subscribe(reload));
    kvos_.push_back(read->signalForKey("unread_message_count").subscribe(reload));
  }
  if (auto child = student()) kvos_.push_back(child->signalForKey("name").subscribe(reload));
}

void KLTHomeStudentItem::destoryObserver() {
  for (auto& d : kvos_) d.dispose();
  kvos_.clear();
}

// ---- KLTHomeStudentCell

void KLTHomeStudentCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
  ivIcon = std::make_shared<views::ImageView>(views::Image::named("home_child_icon"));
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(15));
  labName->setTextColor(KLTColor::blackColor01());
  contentView().addSubview(ivIcon);
  contentView().addSubview(labName);
}

void KLTHomeStudentCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const double w = contentView().bounds().size.width;
  ivIcon->setFrame({14, 7, 30, 30});
  labName->setFrame({66, 12, w - 80, 20});
}

void KLTHomeStudentCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  auto row = std::dynamic_pointer_cast<KLTHomeStudentItem>(item());
  if (!row) return;
  if (row->onShow) row->onShow(row);
  showName(row->student());
  setBadgeView(*row);
}

void KLTHomeStudentCell::showName(const KLTStudentEntityPtr& child) {
  // A child without a name shows the format with an empty text, not a null marker.
  const auto name = child ? child->name() : std::nullopt;
  labName->setText(foundation::str::format(localized("TEXT_CHILDCLASS_NAME"), {name.value_or("")}));
}

void KLTHomeStudentCell::setBadgeView(const KLTHomeStudentItem& item) {
  std::int64_t m = 0, c = 0;
  for (const auto& read : item.readEntities) {
    if (!read) continue;
    m += read->unread_message_count().value_or(0);
    c += read->unread_comment_count().value_or(0);
  }
  KLTHome::showUnreadBadge(labBadge, shared_from_this(), m, c, {50, 12}, {51, 12});
}

// ---- KLTParentClassView

KLTParentClassView::KLTParentClassView() : KLTRoleClassView(KLTUserTypeParent) {
  manager->mapItemClass("KLTHomeStudentItem", "KLTHomeStudentCell");
}

void KLTParentClassView::reloadDatasource(const KLTClass::StudentList& children) {
  endRefresh();
  hideFailed();
  if (children && !children->empty()) {
    datasource = *children;
    initTableData(datasource);
  }
  table->reloadData();
}

void KLTParentClassView::initTableData(const std::vector<KLTStudentEntityPtr>& children) {
  auto section = manager->sections().front();
  section->removeAllItems();
  messageAsks->reset();
  childRows_.clear();
  std::vector<std::shared_ptr<views::TableFormItem>> items;
  for (const auto& child : children) {
    if (!inAnyClass(child)) continue;
    auto childItem = createStudentItem(child);
    childRows_[child.get()] = childItem;
    items.push_back(childItem);
    const auto classes = child->clazzs();
    for (std::size_t i = 0; i < classes.size(); ++i) {
      auto classItem = createClassItem(classes[i]);
      classItem->isFullSp = i + 1 == classes.size();
      classItem->belongToStudent = child;
      items.push_back(classItem);
      childItem->classRows.push_back(classItem);
    }
  }
  section->addItems(items);
  // Children whose classes' read states were all known already follow them at once.
  for (const auto& item : items)
    if (auto child = std::dynamic_pointer_cast<KLTHomeStudentItem>(item)) completeChild(*child);
}

bool KLTParentClassView::completeChild(KLTHomeStudentItem& child) {
  if (child.readsLoaded) return false;
  const bool complete = std::all_of(child.classRows.begin(), child.classRows.end(),
                                    [](const std::shared_ptr<KLTHomeClassItem>& row) { return row->readLoaded; });
  if (!complete) return false;
  child.readsLoaded = true;
  child.readEntities.clear();
  for (const auto& row : child.classRows) child.readEntities.push_back(row->readEntity);
  child.addObserver();
  return true;
}

void KLTParentClassView::rowShows(const std::shared_ptr<KLTHomeClassItem>& item) {
  messageAsks->ask(item->clazzId());
  if (item->readLoaded || item->readPending) return;
  auto weak = foundation::weak_this(this);
  KLTHome::loadReadStates(rowsAround(item), [weak](const std::vector<std::shared_ptr<KLTHomeClassItem>>& loaded) {
    if (auto self = weak.lock()) self->readsArrived(loaded);
  });
}

void KLTParentClassView::childShows(const std::shared_ptr<KLTHomeStudentItem>& child) {
  if (child->readsLoaded) return;
  auto weak = foundation::weak_this(this);
  KLTHome::loadReadStates(child->classRows, [weak](const std::vector<std::shared_ptr<KLTHomeClassItem>>& loaded) {
    if (auto self = weak.lock()) self->readsArrived(loaded);
  });
}

void KLTParentClassView::readsArrived(const std::vector<std::shared_ptr<KLTHomeClassItem>>& rows) {
  rememberReads(rows);
  std::vector<std::shared_ptr<KLTHomeStudentItem>> children;
  for (const auto& row : rows) {
    auto found = childRows_.find(row->belongToStudent.get());
    auto child = found != childRows_.end() ? found->second.lock() : nullptr;
    if (child && !child->readsLoaded && std::find(children.begin(), children.end(), child) == children.end())
      children.push_back(child);
  }
  for (const auto& child : children)
    if (completeChild(*child)) child->reloadRow();
  KLTHome::reloadShownRows(*table, rows);
}

std::shared_ptr<KLTHomeStudentItem> KLTParentClassView::createStudentItem(const KLTStudentEntityPtr& child) {
  auto item = std::make_shared<KLTHomeStudentItem>();
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  item->setDatasource(child);
  auto weakView = foundation::weak_this(this);
  item->selectionHandler = [weakView](const std::shared_ptr<views::TableFormItem>& tapped) {
    tapped->deselectRow(true);
    auto self = weakView.lock();
    auto row = std::static_pointer_cast<KLTHomeStudentItem>(tapped);
    if (!self || !self->onSelectHandler) return;
    for (const auto& read : row->readEntities) KLTHome::clearUnread(read);
    self->onSelectHandler(nullptr, row->student());
  };
  item->onShow = [weakView](const std::shared_ptr<KLTHomeStudentItem>& row) {
    if (auto self = weakView.lock()) self->childShows(row);
  };
  return item;
}

std::shared_ptr<KLTHomeClassItem> KLTParentClassView::createClassItem(const KLTClassEntityPtr& clazz) {
  auto item = std::make_shared<KLTHomeClassItem>();
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  // No store call here: the read state comes as the row nears the screen (a known one at once).
  item->setDatasource(clazz);
  if (auto id = clazz ? clazz->oid() : std::nullopt) {
    if (auto known = knownReads_.find(*id); known != knownReads_.end()) item->setReadEntity(known->second);
  }
  item->isFullSp = false;
  item->list = weak_from_this();
  item->onShow = &KLTParentClassView::showRow;
  item->selectionHandler = &KLTParentClassView::tapRow;
  return item;
}

void KLTParentClassView::showRow(const std::shared_ptr<KLTHomeClassItem>& row) {
  if (auto self = std::static_pointer_cast<KLTParentClassView>(row->list.lock())) self->rowShows(row);
}

void KLTParentClassView::tapRow(const std::shared_ptr<views::TableFormItem>& tapped) {
  KLTHome::openTappedClassRow<KLTParentClassView>(tapped, [](KLTParentClassView& list, const KLTHomeClassItem& row) {
    list.onSelectHandler(row.clazz(), row.belongToStudent);
  });
}

// ---- KLTParentHomeViewModel

void KLTParentHomeViewModel::connectEmptyView() {
  emptyView_->onJoinHandler = [weak = this->weak()] {
    if (auto self = weak.lock()) self->showJoinClass();
  };
}

void KLTParentHomeViewModel::connectListView() {
  listView_->onSelectHandler = [weak = this->weak()](const KLTClassEntityPtr& clazz, const KLTStudentEntityPtr& child) {
    if (auto self = weak.lock()) self->gotoMessage(clazz, child);
  };
}

void KLTParentHomeViewModel::showJoinClass() {
  device::Analytics::shared().event("Pnew-joinclass");
  if (auto controller = this->controller()) KLTHome::pushJoinClass(*controller, 2);
}

bool KLTParentHomeViewModel::hasRows(const KLTClass::StudentList& children) {
  return children && std::any_of(children->begin(), children->end(), inAnyClass);
}

void KLTParentHomeViewModel::gotoMessage(const KLTClassEntityPtr& clazz, const KLTStudentEntityPtr& student) {
  KLTHome::pushMessages(controller(), clazz, student);
}

void KLTParentHomeViewModel::loadClasses() {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  const auto session = me ? me->sessionId() : std::nullopt;
  if (!session || session->empty()) {
    if (auto controller = this->controller())
      if (auto nav = controller->navigationController()) nav->popToRootViewController(false);
    return;
  }
  if (KLTSignedInUser::userType() != KLTUserTypeParent) return;
  auto service = di::getBeanFromDIContainer<KLTStudentService>();
  if (!service) return;
  KPPromptUtil::prompt()->startProgress("");
  auto weak = foundation::weak_this(this);
  auto answers = KLTHome::classListAnswers(
      "students",
      [](foundation::Json&& reply) {
        // The child and class records of a long list are made off the main thread.
        if (auto classes = di::getBeanFromDIContainer<KLTClass>())
          classes->refreshParentClassesInBackground(std::move(reply));
      },
      [weak](const std::string& reason) {
        auto self = weak.lock();
        if (self) self->loadFailed(reason);
        return self != nullptr;
      });
  service->getStudentNum(KLTUserTypeParent, std::move(answers.success), std::move(answers.failure));
}

void KLTParentHomeViewModel::loadMessage(const KLTStudentEntityPtr& student) {
  if (!student) return;
  std::string ids;
  for (const auto& clazz : student->clazzs()) {
    if (!clazz || !clazz->oid()) continue;
    if (!ids.empty()) ids += ",";
    ids += *clazz->oid();
  }
  if (ids.empty()) return;
  KLTHome::loadClassMessages(ids, student->oid());
}
