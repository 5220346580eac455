#include "home/KLTParentHome.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/SmallServices.h"
#include "home/KLTHomeShared.h"
#include "home/KLTRoleHomeObservation.h"
#include "msgservice/KLTPollingServices.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"
#include "store/KLTMe.h"
#include "timeline/KLTMessageController.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {
const views::Color kParentBadgeColor = views::Color::rgb(219, 61, 51);
using foundation::localized;

bool inAnyClass(const KLTStudentEntityPtr& child) { return child && !child->clazzs().empty(); }
}  // namespace

// ---- KLTParentHomeEmptyView

KLTParentHomeEmptyView::KLTParentHomeEmptyView() {
  setBackgroundColor(views::Color::white());
  ivPicture = std::make_shared<views::ImageView>(views::Image::named("home_welcome_image"));
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(16));
  labName->setTextAlignment(views::TextAlignment::Center);
  btnJoin = std::make_shared<views::Button>();
  btnJoin->setTitle(localized("TEXT_HOME_JOIN_CLASS"));
  btnJoin->setTitleColor(views::Color::white());
  btnJoin->setTitleFont(views::Font::system(15));
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{ivPicture, labName, btnJoin}) addSubview(v);
  awakeFromNib();
}

void KLTParentHomeEmptyView::awakeFromNib() {
  initViews();
  auto* self = this;  // the button lives inside the view
  btnJoin->addTarget([self] { self->onJoinClick(); }, views::ControlEvent::TouchUpInside);
}

void KLTParentHomeEmptyView::initViews() {
  KPButton::setNormalColor(*btnJoin, KLTColor::blueColor01(), KLTColor::blueColor02(), 2);
  labName->setTextColor(KLTColor::greenColor01());
}

void KLTParentHomeEmptyView::layoutSubviews() {
  const double w = bounds().size.width;
  ivPicture->setFrame({(w - 80) / 2, 70, 80, 80});
  labName->setFrame({14, 170, w - 28, 24});
  btnJoin->setFrame({40, 220, w - 80, 44});
}

void KLTParentHomeEmptyView::setName(const std::optional<std::string>& name) {
  name_ = name;
  labName->setText(KLTHome::welcomeText(name));
}

void KLTParentHomeEmptyView::onJoinClick() {
  if (onJoinHandler) onJoinHandler();
}

// ---- KLTHomeStudentItem

KLTHomeStudentItem::~KLTHomeStudentItem() { destoryObserver(); }

void KLTHomeStudentItem::addObserver() {
  destoryObserver();
  if (readEntities.empty()) return;
  auto weak = foundation::weak_this(this);
  auto reload = [weak](const std::optional<foundation::Json>&) {
    dispatch::mainQueue()->async([weak] {
      if (auto self = weak.lock()) self->reloadRow();
    });
  };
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
  if (m <= 0 && c <= 0) {
    if (labBadge) labBadge->hideAnimated(false);
    labBadge.reset();
    return;
  }
  if (!labBadge) {
    labBadge = std::make_shared<KPBadgeView>();
    labBadge->setFont(views::Font::system(10));
    labBadge->setTextColor(views::Color::white());
    labBadge->setTextAlignment(views::TextAlignment::Center);
    labBadge->setBackgroundColor(kParentBadgeColor);
  }
  auto self = shared_from_this();
  if (m > 0) {
    labBadge->setType(KPBadgeTypeText);
    labBadge->setLimitSize({50, 15});
    labBadge->setText(m >= 10 ? "N" : std::to_string(m));
    labBadge->showAtPoint({50, 12}, self);
  } else {
    labBadge->setType(KPBadgeTypeDot);
    labBadge->setLimitSize({8, 8});
    labBadge->setText("");
    labBadge->showAtPoint({51, 12}, self);
  }
}

// ---- KLTParentClassView

KLTParentClassView::KLTParentClassView() {
  table = std::make_shared<views::TableView>(Rect{}, views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  addSubview(table);
  manager = views::TableFormManager::make(table);
  manager->mapItemClass("KLTHomeClassItem", "KLTHomeClassCell");
  manager->mapItemClass("KLTHomeStudentItem", "KLTHomeStudentCell");
  manager->addSection(views::TableFormSection::make());
  auto* self = this;  // the header lives inside the view's table
  KLTHome::installPullDown(*table, [self] {
    if (self->onRefresh) self->onRefresh();
  });
}

void KLTParentClassView::layoutSubviews() { table->setFrame(bounds()); }

void KLTParentClassView::reloadDatasource(const KLTClass::StudentList& children) {
  endRefresh();
  hideFailed();
  if (children && !children->empty()) {
    datasource = *children;
    initTableData(datasource);
  }
  table->reloadData();
}

void KLTParentClassView::showFailed(const std::string& reason) {
  auto* self = this;  // the cover lives inside the view's table
  KLTHome::showFailed(*table, failedView_, reason, [self] {
    if (self->onRefresh) self->onRefresh();
  });
}

void KLTParentClassView::hideFailed() { KLTLoadFailed::hide(*table, failedView_); }
bool KLTParentClassView::showsFailed() const { return KLTLoadFailed::shows(*table, failedView_); }
void KLTParentClassView::endRefresh() { KLTHome::endRefresh(*table); }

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
  constexpr std::size_t kBefore = 15, kAfter = 30;
  const auto& rows = manager->sections().front()->items();
  const auto at = std::find(rows.begin(), rows.end(), item);
  if (at == rows.end()) return;
  const auto index = static_cast<std::size_t>(at - rows.begin());
  std::vector<std::shared_ptr<KLTHomeClassItem>> window;
  for (std::size_t i = index > kBefore ? index - kBefore : 0; i < std::min(rows.size(), index + kAfter); ++i)
    if (auto row = std::dynamic_pointer_cast<KLTHomeClassItem>(rows[i])) window.push_back(row);
  auto weak = foundation::weak_this(this);
  KLTHome::loadReadStates(window, [weak](const std::vector<std::shared_ptr<KLTHomeClassItem>>& loaded) {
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
  std::vector<std::shared_ptr<KLTHomeStudentItem>> children;
  for (const auto& row : rows) {
    if (auto id = row->clazzId(); id && row->readEntity) knownReads_[*id] = row->readEntity;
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

void KLTParentHomeViewModel::initEmptyView() {
  auto controller = this->controller();
  if (!controller) return;
  if (listView_) listView_->removeFromSuperview();
  if (!emptyView_) emptyView_ = std::make_shared<KLTParentHomeEmptyView>();
  auto root = controller->view();
  if (emptyView_->superview() != root) {
    KLTHome::addFilling(*root, emptyView_);
    auto weak = foundation::weak_this(this);
    emptyView_->onJoinHandler = [weak] {
      if (auto self = weak.lock()) self->showJoinClass();
    };
  }
  root->bringSubviewToFront(emptyView_);
}

void KLTParentHomeViewModel::initEmptyData() {
  if (emptyView_) emptyView_->setName(KLTHome::nameOrPhone());
}

void KLTParentHomeViewModel::initListView() {
  auto controller = this->controller();
  if (!controller) return;
  if (emptyView_) emptyView_->removeFromSuperview();
  if (!listView_) {
    listView_ = std::make_shared<KLTParentClassView>();
    auto weak = foundation::weak_this(this);
    listView_->onSelectHandler = [weak](const KLTClassEntityPtr& clazz, const KLTStudentEntityPtr& child) {
      if (auto self = weak.lock()) self->gotoMessage(clazz, child);
    };
    listView_->onRefresh = [weak] {
      if (auto self = weak.lock()) self->loadClasses();
    };
  }
  auto root = controller->view();
  if (listView_->superview() != root) KLTHome::addFilling(*root, listView_);
  root->bringSubviewToFront(listView_);
}

void KLTParentHomeViewModel::initListData(const KLTClass::StudentList& children) {
  if (listView_) listView_->reloadDatasource(children);
}

void KLTParentHomeViewModel::showJoinClass() {
  device::Analytics::shared().event("Pnew-joinclass");
  if (auto controller = this->controller()) KLTHome::pushJoinClass(*controller, 2);
}

void KLTParentHomeViewModel::addObserver() {
  auto weak = foundation::weak_this(this);
  if (auto classes = di::getBeanFromDIContainer<KLTClass>()) {
    lifetime_ += classes->didChangeParentClasses()
                     .takeUntil(destroyHook_.signal())
                     .subscribe([weak](const KLTClass::StudentList&) {
                       if (auto self = weak.lock()) self->showListOrEmpty();
                     });
  }
  observeReloadAndName(weak, reloadToken_, destroyHook_, lifetime_);
}

void KLTParentHomeViewModel::show() {
  addObserver();
  loadClasses();
}

void KLTParentHomeViewModel::hide() {
  destoryObserver();
  if (emptyView_) emptyView_->removeFromSuperview();
  if (listView_) listView_->removeFromSuperview();
}

void KLTParentHomeViewModel::showListOrEmpty() {
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  auto children = classes ? classes->parentClasses() : nullptr;
  bool any = false;
  if (children)
    for (const auto& child : *children) any = any || inAnyClass(child);
  if (any) showList(children);
  else showEmpty();
  shown_ = true;
  showListOrEmptyHook_();
}

void KLTParentHomeViewModel::showEmpty() {
  initEmptyView();
  initEmptyData();
}

void KLTParentHomeViewModel::showList(const KLTClass::StudentList& children) {
  initListView();
  initListData(children);
}

void KLTParentHomeViewModel::gotoMessage(const KLTClassEntityPtr& clazz, const KLTStudentEntityPtr& student) {
  auto controller = this->controller();
  auto nav = controller ? controller->navigationController() : nullptr;
  if (!nav) return;
  auto screen = std::make_shared<KLTMessageController>();
  screen->setClassEntity(clazz);
  screen->setStudentEntity(student);
  nav->pushViewController(screen, true);
}

void KLTParentHomeViewModel::loadClasses() {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  const auto session = me ? me->sessionId() : std::nullopt;
  if (!session || session->empty()) {
    if (auto controller = this->controller())
      if (auto nav = controller->navigationController()) nav->popToRootViewController(false);
    return;
  }
  if (KLTMe::signedInUserType() != KLTUserTypeParent) return;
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

void KLTParentHomeViewModel::loadFailed(const std::string& reason) {
  if (KLTHome::failedLoadIsToast(shown_)) {
    if (listView_) listView_->endRefresh();
    KPPromptUtil::prompt()->showToast(reason);
    return;
  }
  initListView();
  if (listView_) listView_->showFailed(reason);
  showListOrEmptyHook_();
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
