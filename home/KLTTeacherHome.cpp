#include "home/KLTTeacherHome.h"

#include <algorithm>
#include <cmath>

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "api/KLTMessageService.h"
#include "frame/DateHelpers.h"
#include "home/KLTClassListArrival.h"
#include "home/KLTHomeShared.h"
#include "msgservice/KLTPollingServices.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Clock.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/ImageView.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"
#include "store/KLTMe.h"
#include "store/KLTMessage.h"
#include "ui/KLTColor.h"
#include "ui/KPPromptUtil.h"

using views::Rect;

namespace {
const views::Color kTeacherBadgeColor = views::Color::rgb(219, 61, 51);
using foundation::localized;
}  // namespace

namespace KLTHome {

void clearUnread(const KLTReadEntityPtr& read) {
  if (!read) return;
  read->updateSync([&] { read->setUnread_message_count(0); });
}

bool listsReply(const foundation::Json& reply, const char* key) {
  return reply.is_object() && !foundation::json::listAt(reply, key).wrong();
}

namespace {
// Whom a load is for: the signed-in user's id ("" when the record names none); nothing while nobody is signed in.
std::optional<std::string> signedInUser() {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  const auto session = me ? me->sessionId() : std::nullopt;
  if (!session || session->empty()) return std::nullopt;
  return KLTSignedInUser::userId().value_or("");
}
}  // namespace

void loadReadStates(const std::vector<std::shared_ptr<KLTHomeClassItem>>& rows,
                    std::function<void(const std::vector<std::shared_ptr<KLTHomeClassItem>>&)> then) {
  std::vector<std::shared_ptr<KLTHomeClassItem>> wanted;
  std::vector<std::string> ids;
  for (const auto& row : rows) {
    if (!row || row->readLoaded || row->readPending) continue;
    row->readPending = true;
    wanted.push_back(row);
    if (auto id = row->clazzId()) ids.push_back(*id);
  }
  if (wanted.empty()) return;
  KLTReadEntity::findOrInsertByUserIdAsync(
      KLTSignedInUser::userId(), std::move(ids),
      [wanted, then = std::move(then)](const std::unordered_map<std::string, KLTReadEntityPtr>& found) {
        for (const auto& row : wanted) {
          const auto id = row->clazzId();
          const auto it = id ? found.find(*id) : found.end();
          row->setReadEntity(it != found.end() ? it->second : nullptr);
        }
        if (then) then(wanted);
      });
}

void reloadShownRows(views::TableView& table, const std::vector<std::shared_ptr<KLTHomeClassItem>>& rows) {
  std::set<const views::TableFormItem*> changed;
  for (const auto& row : rows) changed.insert(row.get());
  std::vector<views::IndexPath> paths;
  for (const auto& cell : table.visibleCells()) {
    auto shown = std::dynamic_pointer_cast<views::TableFormCell>(cell);
    auto item = shown ? shown->item() : nullptr;
    if (!item || !changed.count(item.get())) continue;
    if (auto path = table.indexPathForCell(*cell)) paths.push_back(*path);
  }
  if (!paths.empty()) table.reloadRows(paths);
}

ClassListAnswers classListAnswers(const char* key, std::function<void(foundation::Json&&)> install,
                                  std::function<bool(const std::string&)> failed) {
  auto fail = [failed = std::move(failed)](const std::string& reason) {
    if (!failed(reason)) KPPromptUtil::prompt()->showToast(reason);
  };
  return {[key, install = std::move(install), fail, askedBy = signedInUser()](foundation::Json&& reply) {
            KPPromptUtil::prompt()->stopProgress();
            if (!listsReply(reply, key)) return fail(KPAddition::badReplyError().description);
            // The list of a user who has left (signed out while it came) is no one's to show.
            const auto now = signedInUser();
            if (!now || now != askedBy) return;
            install(std::move(reply));
          },
          [fail](const foundation::Error& error) {
            KPPromptUtil::prompt()->stopProgress();
            fail(KPAddition::errorMessage(error).value_or(""));
          }};
}

void loadClassMessages(const std::string& clazzIds, const std::optional<std::string>& studentId) {
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  if (!service || clazzIds.empty()) return;
  std::optional<double> begin;
  if (auto latest = KLTMessage::latestMessage(clazzIds)) {
    const auto created = latest->created_at().value_or(0);
    if (created > 0) begin = static_cast<double>(created) / 1000.0;
  }
  const double now = static_cast<double>(foundation::Clock::nowMs()) / 1000.0;
  service->get_clazz_messages(
      clazzIds, KLTSignedInUser::userType(), studentId, begin, now,
      [](const foundation::Json& reply) { KLTMessage::receiveMessages(reply); }, [](const foundation::Error&) {});
}

}  // namespace KLTHome

// ---- KLTHomeMessageAsks

void KLTHomeMessageAsks::ask(const std::optional<std::string>& clazzId) {
  if (!clazzId || clazzId->empty() || !asked_.insert(*clazzId).second) return;
  waiting_.push_back(*clazzId);
  if (waiting_.size() > 1) return;
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->async([weak] {
    if (auto self = weak.lock()) self->flush();
  });
}

void KLTHomeMessageAsks::flush() {
  std::vector<std::string> ids;
  ids.swap(waiting_);
  auto looping = di::getBeanFromDIContainer<KLTLoopingManager>();
  auto service = looping ? looping->messageLoopingService : nullptr;
  if (!service || ids.empty()) return;
  // The poll's own per-class fetch, on its queue: its store look-ups stay off the main thread.
  service->queue()->async([service, ids = std::move(ids), role = role_] {
    service->loadLatestMessage(ids, std::nullopt, role);
  });
}

// ---- KLTBadgeView

KLTBadgeView::KLTBadgeView() { initViews(); }
KLTBadgeView::KLTBadgeView(const Rect& frame) : views::View(frame) { initViews(); }

void KLTBadgeView::initViews() {
  setUserInteractionEnabled(false);
  labNum = std::make_shared<views::Label>();
  labNum->setFont(views::Font::bold(11));
  labNum->setTextColor(views::Color::white());
  labNum->setTextAlignment(views::TextAlignment::Center);
  addSubview(labNum);
  setBackgroundColor(kTeacherBadgeColor);
}

void KLTBadgeView::layoutSubviews() {
  labNum->setFrame({0, 0, std::ceil(bounds().size.width), std::ceil(bounds().size.height)});
}

void KLTBadgeView::adjustLayout(const Rect& rect) { labNum->setFrame(rect); }

void KLTBadgeView::setBadgeNum(std::int32_t num) {
  badgeNum_ = num;
  if (num <= 0) {
    setHidden(true);
    return;
  }
  setHidden(false);
  labNum->setText(num >= 10 ? "N" : std::to_string(num));
}

// ---- KLTHomeClassItem

KLTHomeClassItem::~KLTHomeClassItem() { destoryObserver(); }

void KLTHomeClassItem::setClass(const KLTClassEntityPtr& clazz) {
  setDatasource(clazz);
  addObserver();
}

void KLTHomeClassItem::addObserver() {
  destoryObserver();
  auto reload = KLTHome::reloadRowLater(foundation::weak_this(this));
  if (auto clazz = this->clazz()) {
    observing_.push_back(clazz->signalForKey("clazz_name").subscribe(reload));
    observing_.push_back(clazz->signalForKey("create_time").subscribe(reload));
  }
  if (readEntity) {
    observing_.push_back(readEntity->signalForKey("unread_comment_count").subscribe(reload));
    observing_.push_back(readEntity->signalForKey("unread_message_count").subscribe(reload));
    // The latest message may change without the counts: a revoke, the user's own message.
    observing_.push_back(readEntity->signalForKey("latest_message_content").subscribe(reload));
    observing_.push_back(readEntity->signalForKey("latest_message_time").subscribe(reload));
  }
}

void KLTHomeClassItem::destoryObserver() {
  for (auto& d : observing_) d.dispose();
  observing_.clear();
}

std::optional<std::string> KLTHomeClassItem::clazzId() const {
  auto clazz = this->clazz();
  return clazz ? clazz->oid() : std::nullopt;
}

void KLTHomeClassItem::observeIfNeeded() {
  if (observing_.empty()) addObserver();
}

void KLTHomeClassItem::setReadEntity(KLTReadEntityPtr read) {
  readEntity = std::move(read);
  readLoaded = true;
  readPending = false;
  // A row that already follows its records follows the new read state too.
  if (!observing_.empty()) addObserver();
}

// ---- KLTHomeClassCell

double KLTHomeClassCell::heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
  return kHeight;
}

void KLTHomeClassCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(views::Color::rgb(249, 248, 247));
  auto& content = contentView();
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(15));
  labName->setTextColor(KLTColor::blackColor01());
  labTime = std::make_shared<views::Label>();
  labTime->setFont(views::Font::system(11));
  labTime->setTextColor(KLTColor::grayColor03());
  labTime->setTextAlignment(views::TextAlignment::Right);
  labContent = std::make_shared<views::Label>();
  labContent->setFont(views::Font::system(13));
  labContent->setTextColor(views::Color::rgb(153, 153, 153));
  vSp = std::make_shared<KPSeperatorView>();
  vSp->setSpDirection(4);
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{labName, labTime, labContent, vSp})
    content.addSubview(v);
}

void KLTHomeClassCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  const double w = contentView().bounds().size.width;
  labName->setFrame({14, 9, w - 14 - 110, 20});
  labTime->setFrame({w - 114, 9, 100, 16});
  labContent->setFrame({14, 31, w - 28, 17});
  vSp->setFrame({spLeading_, kHeight - 1, w - spLeading_, 1});
  placeBadge();
}

void KLTHomeClassCell::placeBadge() {
  if (!labBadge || !labBadge->superview()) return;
  constexpr double kGap = 3;
  const auto name = labName->frame();
  const double badgeWidth = labBadge->bounds().width();
  const double room = std::max(0.0, name.width() - badgeWidth - kGap);
  labName->setFrame({name.x(), name.y(), room, name.height()});
  // Where the drawn name ends: a name cut with "…" ends before the room it was given.
  const double textWidth = std::min(room, labName->layoutForSize({room, name.height()}, 1)->usedRect().maxX());
  const double y = labBadge->type() == KPBadgeTypeDot ? 15 : 14;
  labBadge->setCenter({name.x() + textWidth + kGap + badgeWidth / 2, y});
}

void KLTHomeClassCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  auto classItem = std::dynamic_pointer_cast<KLTHomeClassItem>(item());
  if (!classItem) return;
  classItem->observeIfNeeded();
  if (classItem->onShow) classItem->onShow(classItem);
  spLeading_ = classItem->isFullSp ? 0 : 14;
  setNeedsLayout();
  showName(*classItem);
  showTime(*classItem);
  showContent(*classItem);
  showBadge(*classItem);
}

void KLTHomeClassCell::showName(const KLTHomeClassItem& item) {
  auto clazz = item.clazz();
  labName->setText(clazz ? clazz->clazz_name().value_or("") : "");
}

void KLTHomeClassCell::showTime(const KLTHomeClassItem& item) {
  auto clazz = item.clazz();
  const double seconds = clazz ? static_cast<double>(clazz->create_time().value_or(0)) / 1000.0 : 0;
  labTime->setText(seconds > 0 ? KLTTimeDisplay::displayTimeOrDate(seconds) : "");
}

void KLTHomeClassCell::showContent(const KLTHomeClassItem& item) {
  // The read state is on its way: no text rather than a "no message" that may be wrong.
  if (!item.readLoaded) {
    labContent->setText("");
    return;
  }
  auto content = item.readEntity ? item.readEntity->latest_message_content() : std::nullopt;
  if (!content || content->empty()) {
    labContent->setText(localized("TEXT_NOMESSAGE"));
    return;
  }
  labContent->setText(*content);
  labTime->setText(KLTTimeDisplay::displayTimeOrDate(item.readEntity->latest_message_time().value_or(0) / 1000.0));
}

void KLTHomeClassCell::showBadge(const KLTHomeClassItem& item) {
  auto drop = [this] {
    if (labBadge) labBadge->hideAnimated(false);
    labBadge.reset();
  };
  if (KLTSignedInUser::userType() != KLTUserTypeTeacher) {
    drop();
    return;
  }
  const auto m = item.readEntity ? item.readEntity->unread_message_count().value_or(0) : 0;
  const auto c = item.readEntity ? item.readEntity->unread_comment_count().value_or(0) : 0;
  KLTHome::showUnreadBadge(labBadge, shared_from_this(), m, c, {48, 14}, {48, 15});
  if (labBadge) setNeedsLayout();
}

// ---- KLTTeacherClassView

KLTTeacherClassView::KLTTeacherClassView() : KLTRoleClassView(KLTUserTypeTeacher) {
  // Every row is a class row of one height: with it as the estimate the table asks the height of the rows it shows
  // only, not of every class of a long list, and its offsets are the same.
  table->setEstimatedRowHeight(KLTHomeClassCell::kHeight);
}

void KLTTeacherClassView::reloadDatasource(const KLTClass::ClassList& classes) {
  endRefresh();
  hideFailed();
  arriving_ = false;
  if (classes && !classes->empty()) {
    datasource = classes;
    // The rows of a list that arrived are already the list's: they keep their read states and asks.
    const auto& rows = manager->sections().front()->items();
    bool same = rows.size() == classes->size();
    for (std::size_t i = 0; same && i < rows.size(); ++i) {
      auto row = std::dynamic_pointer_cast<KLTHomeClassItem>(rows[i]);
      same = row && row->clazz() == (*classes)[i];
    }
    if (!same) initTableData(*datasource);
  }
  table->reloadData();
}

void KLTTeacherClassView::showArriving(const std::vector<KLTClassEntityPtr>& classes, std::size_t from) {
  if (from == 0) {
    hideFailed();
    initTableData(classes);
    arriving_ = true;
    table->reloadData();
    return;
  }
  const auto shown = manager->sections().front()->items().size();
  if (!arriving_ || shown != from) return;
  appendRows(classes);
  // Added below the rows there are: the rows on the screen stay as they are drawn.
  const auto rows = manager->sections().front()->items().size();
  std::vector<views::IndexPath> added;
  added.reserve(rows - shown);
  for (auto row = shown; row < rows; ++row) added.push_back({0, static_cast<std::int64_t>(row)});
  table->insertRows(added);
}

void KLTTeacherClassView::dropArriving(const KLTClass::ClassList& stored) {
  if (!arriving_) return;
  arriving_ = false;
  if (stored && !stored->empty()) {
    datasource = stored;
    initTableData(*stored);
  } else {
    manager->sections().front()->removeAllItems();
    messageAsks->reset();
  }
  table->reloadData();
}

void KLTTeacherClassView::rowShows(const std::shared_ptr<KLTHomeClassItem>& item) {
  const auto id = item->clazzId();
  messageAsks->ask(id);
  if (item->readLoaded || item->readPending) return;
  // The read state this view looked up before (a list loaded again) shows at once.
  if (const auto known = id ? knownReads_.find(*id) : knownReads_.end(); known != knownReads_.end()) {
    item->setReadEntity(known->second);
    return;
  }
  auto weak = foundation::weak_this(this);
  KLTHome::loadReadStates(rowsAround(item), [weak](const std::vector<std::shared_ptr<KLTHomeClassItem>>& loaded) {
    auto self = weak.lock();
    if (!self) return;
    self->rememberReads(loaded);
    KLTHome::reloadShownRows(*self->table, loaded);
  });
}

void KLTTeacherClassView::showRow(const std::shared_ptr<KLTHomeClassItem>& row) {
  if (auto self = std::static_pointer_cast<KLTTeacherClassView>(row->list.lock())) self->rowShows(row);
}

void KLTTeacherClassView::tapRow(const std::shared_ptr<views::TableFormItem>& tapped) {
  KLTHome::openTappedClassRow<KLTTeacherClassView>(
      tapped, [](KLTTeacherClassView& list, const KLTHomeClassItem& row) { list.onSelectHandler(row.clazz()); });
}

void KLTTeacherClassView::initTableData(const std::vector<KLTClassEntityPtr>& classes) {
  manager->sections().front()->removeAllItems();
  messageAsks->reset();
  appendRows(classes);
}

void KLTTeacherClassView::appendRows(const std::vector<KLTClassEntityPtr>& classes) {
  auto section = manager->sections().front();
  const std::weak_ptr<views::View> self = weak_from_this();
  std::vector<std::shared_ptr<views::TableFormItem>> items;
  items.reserve(classes.size());
  for (const auto& clazz : classes) {
    if (!clazz) continue;
    auto item = std::make_shared<KLTHomeClassItem>();
    item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    // No store call here, nor a read of the class: a row gets its read state as it comes near the screen (a
    // known one at once, rowShows).
    item->setDatasource(clazz);
    item->list = self;
    item->onShow = &KLTTeacherClassView::showRow;
    item->isFullSp = false;
    item->selectionHandler = &KLTTeacherClassView::tapRow;
    items.push_back(std::move(item));
  }
  section->addItems(items);
}

// ---- KLTTeacherHomeViewModel

void KLTTeacherHomeViewModel::connectEmptyView() {
  auto weak = this->weak();
  emptyView_->onCreateHandler = [weak] {
    if (auto self = weak.lock()) self->showCreateClass();
  };
  emptyView_->onJoinHandler = [weak] {
    if (auto self = weak.lock()) self->showJoinClass();
  };
}

void KLTTeacherHomeViewModel::connectListView() {
  listView_->onSelectHandler = [weak = this->weak()](const KLTClassEntityPtr& clazz) {
    if (auto self = weak.lock()) self->gotoMessage(clazz);
  };
  listView_->knowReads(std::exchange(firstReads_, {}));
}

void KLTTeacherHomeViewModel::showCreateClass() {
  device::Analytics::shared().event("Tnew-createclass");
  createClass();
}

void KLTTeacherHomeViewModel::createClass() {
  if (auto controller = this->controller()) KLTHome::pushCreateClass(*controller, KLTHome::stepByName());
}

void KLTTeacherHomeViewModel::showJoinClass() {
  device::Analytics::shared().event("Tnew-joinclass");
  joinClass();
}

void KLTTeacherHomeViewModel::joinClass() {
  if (auto controller = this->controller()) KLTHome::pushJoinClass(*controller, KLTHome::stepByName());
}

void KLTTeacherHomeViewModel::gotoMessage(const KLTClassEntityPtr& clazz) {
  KLTHome::pushMessages(controller(), clazz);
}

void KLTTeacherHomeViewModel::loadClasses() {
  auto me = di::getBeanFromDIContainer<KLTMe>();
  const auto session = me ? me->sessionId() : std::nullopt;
  if (!session || session->empty()) {
    if (auto controller = this->controller())
      if (auto nav = controller->navigationController()) nav->popToRootViewController(false);
    return;
  }
  if (KLTSignedInUser::userType() != KLTUserTypeTeacher) return;
  auto service = di::getBeanFromDIContainer<KLTClassService>();
  if (!service) return;
  KPPromptUtil::prompt()->startProgress("");
  auto weak = foundation::weak_this(this);
  // A list still arriving gives way: what it showed is no reply's.
  if (auto given = std::exchange(arriving_, nullptr)) given->failed();
  auto failed = [weak](const std::string& reason) {
    auto self = weak.lock();
    if (self) self->loadFailed(reason);
    return self != nullptr;
  };
  if (shown()) {
    // The rows shown stay until the whole reply is in and valid; its records are made off the main thread.
    auto answers = KLTHome::classListAnswers(
        "clazzs",
        [](foundation::Json&& reply) {
          if (auto classes = di::getBeanFromDIContainer<KLTClass>())
            classes->refreshTeacherClassesInBackground(std::move(reply));
        },
        std::move(failed));
    service->getCurrentUserClassList(KLTUserTypeTeacher, std::move(answers.success), std::move(answers.failure));
    return;
  }
  KLTClassListArrival::Screen screen;
  screen.add = [weak](const std::vector<KLTClassEntityPtr>& classes, std::size_t from,
                      std::unordered_map<std::string, KLTReadEntityPtr> reads) {
    if (auto self = weak.lock()) self->showArriving(classes, from, std::move(reads));
  };
  screen.drop = [weak] {
    if (auto self = weak.lock()) self->dropArriving();
  };
  screen.install = [](std::vector<KLTClassEntityPtr> whole) {
    if (auto classes = di::getBeanFromDIContainer<KLTClass>()) classes->installTeacherClasses(std::move(whole));
  };
  auto arriving = KLTClassListArrival::make(KLTSignedInUser::userId(), screenful() + 1, std::move(screen));
  arriving_ = arriving;
  auto answers = KLTHome::classListAnswers(
      "clazzs", [arriving](foundation::Json&&) { arriving->ended(); },
      [arriving, failed = std::move(failed)](const std::string& reason) {
        arriving->failed();
        return failed(reason);
      });
  service->getCurrentUserClassList(KLTUserTypeTeacher, arriving->sink(), std::move(answers.success),
                                   std::move(answers.failure));
}

void KLTTeacherHomeViewModel::showArriving(const std::vector<KLTClassEntityPtr>& classes, std::size_t from,
                                           std::unordered_map<std::string, KLTReadEntityPtr> reads) {
  knowReads(std::move(reads));
  if (from > 0) {
    if (listView_) listView_->showArriving(classes, from);
    return;
  }
  initListView();
  if (!listView_) return;
  listView_->showArriving(classes, 0);
  // The list shows: the notice list comes over it, as whenever it shows.
  announceListShown();
}

void KLTTeacherHomeViewModel::dropArriving() {
  if (!listView_ || !listView_->showsArriving()) return;
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  auto stored = classes ? classes->teacherClasses() : nullptr;
  listView_->dropArriving(stored);
  if (shown() && (!stored || stored->empty())) showEmpty();
}

std::size_t KLTTeacherHomeViewModel::screenful() {
  auto controller = this->controller();
  const double height = controller && controller->view() ? controller->view()->bounds().height() : 0;
  return static_cast<std::size_t>(std::max(1.0, std::ceil(height / KLTHomeClassCell::kHeight)));
}

void KLTTeacherHomeViewModel::knowReads(std::unordered_map<std::string, KLTReadEntityPtr> reads) {
  if (reads.empty()) return;
  if (listView_) listView_->knowReads(reads);
  else firstReads_.merge(reads);
}

void KLTTeacherHomeViewModel::loadMessage(const KLTClassEntityPtr& clazz) {
  if (clazz && clazz->oid()) KLTHome::loadClassMessages(*clazz->oid(), std::nullopt);
}
