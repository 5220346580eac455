#include "timeline/KLTMessageViewModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "api/ErrorMessages.h"
#include "api/KLTMessageService.h"
#include "cards/KLTBaseMessageItem.h"
#include "cards/KLTMessageCardLayout.h"
#include "cards/KLTMessageCellUtil.h"
#include "cards/KLTMessageTimeItem.h"
#include "frame/DateHelpers.h"
#include "frame/ScreenRoutes.h"
#include "msgservice/KLTMessageManager.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Image.h"
#include "platform/views/NavigationController.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "store/KLTMessage.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTReadEntity.h"
#include "store/KLTStoredDeletion.h"
#include "timeline/KLTMessageRowStub.h"
#include "timeline/KLTMessageTipCell.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPRefresh.h"

using foundation::Json;
namespace json = foundation::json;
namespace str = foundation::str;

namespace {

// The stored messages read when the list opens, and in each older window: the first fills a few screens; an older
// window is built within a frame.
constexpr std::size_t kNewestWindow = 30;
constexpr std::size_t kOlderWindow = 20;
// An older window's rows go in a few at a time, in turns a frame apart, so that every frame of a long scroll builds
// a few of them and none builds many. The turns keep their pace whatever time each took (a repeating timer, not a
// delay after each turn), so that a busy frame does not leave the next one without a turn. Twice as many go in a
// turn while the list's top is within a screen of the offset, so that a fast fling does not run out of rows.
constexpr std::size_t kOlderRowsPerTurn = 3;
constexpr auto kOlderRowsInterval = std::chrono::milliseconds(16);
// The next older window is read once the list's top is within this many screen heights of the offset.
constexpr double kReadAheadScreens = 3;

using foundation::localized;

std::vector<views::DataRecord> recordsOf(const std::vector<KLTMessageEntityPtr>& messages) {
  return {messages.begin(), messages.end()};
}

// The list's key of a message: its message_key, else its server id; none when it has neither (its row is then
// never kept across rebuilds nor let go).
std::string rowKeyOf(const views::DataRecord& message) {
  if (auto key = json::identityValue(message.valueForKeyPath("message_key"))) return "k" + *key;
  if (auto oid = json::identityValue(message.valueForKeyPath("oid"))) return "o" + *oid;
  return {};
}

std::uint64_t revisionOf(const KLTMessageEntityPtr& message) {
  return message && message->managedObject() ? message->managedObject()->revision() : 0;
}

std::string joinedClassIds(const std::vector<KLTClassEntityPtr>& classes) {
  std::string ids;
  for (const auto& clazz : classes) {
    if (!clazz) continue;
    if (!ids.empty()) ids += ",";
    ids += clazz->oid().value_or("");
  }
  return ids;
}

double listScreenHeight() { return views::Screen::main().size().height; }

// The list's table, which says before it lays out its rows in view: after its offset or its size changed, and at
// each layout pass. The list makes those rows real there (a place holder becomes its row item, a row without cards
// makes them), so that every cell the table then makes for them shows the card, however far the view moved in one
// step.
class MessageTable : public views::TableView {
 public:
  using TableView::TableView;
  std::function<void()> willLayOutRows;

 protected:
  void contentOffsetDidChange() override {
    if (willLayOutRows) willLayOutRows();
    TableView::contentOffsetDidChange();
  }
  void layoutSubviews() override {
    if (willLayOutRows) willLayOutRows();
    TableView::layoutSubviews();
  }
  void boundsSizeDidChange() override {
    TableView::boundsSizeDidChange();
    if (willLayOutRows) willLayOutRows();
  }
};

}  // namespace

KLTMessageViewModel::~KLTMessageViewModel() = default;

// ---- inputs

void KLTMessageViewModel::setClassIndex(std::int64_t index) {
  classIndex_ = index;
  if (observing_) initData();
}

KLTClassEntityPtr KLTMessageViewModel::chosenClass() const {
  auto student = studentEntity();
  if (!student || classIndex_ < 0) return nullptr;
  const auto classes = student->clazzs();
  return classIndex_ < static_cast<std::int64_t>(classes.size()) ? classes[classIndex_] : nullptr;
}

std::optional<std::string> KLTMessageViewModel::shownClassIds() const {
  if (isTeacher()) {
    auto clazz = classEntity();
    return clazz ? clazz->oid() : std::nullopt;
  }
  if (!isParent()) return std::nullopt;
  auto student = studentEntity();
  if (!student) return std::nullopt;
  if (classIndex_ < 0) return joinedClassIds(student->clazzs());
  auto clazz = chosenClass();
  return clazz ? clazz->oid() : std::nullopt;
}

// ---- building

void KLTMessageViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initView();
  initData();
}

void KLTMessageViewModel::initView() {
  auto screen = controller();
  auto table = std::make_shared<MessageTable>(views::Rect(0, 0, KLTMessageCardLayout::screenWidth(), listScreenHeight()));
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  table->willLayOutRows = [weak] {
    if (auto self = weak.lock()) self->updateNearRows();
  };
  table_ = table;
  setView(table_);
  if (screen) {
    screen->view()->addSubview(table_);
    screen->view()->setBackgroundColor(views::Color::pattern(views::Image::named("message_bg")));
  }
  table_->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  table_->setBackgroundColor(views::Color::clear());
  table_->setTableFooterView(
      std::make_shared<views::View>(views::Rect(0, 0, KLTMessageCardLayout::screenWidth(), 72)));
  auto header = std::make_shared<views::View>(views::Rect(0, 0, KLTMessageCardLayout::screenWidth(), 15));
  header->setBackgroundColor(views::Color::clear());
  table_->setTableHeaderView(header);
  KPRefresh::setIsHeaderStateHidden(*table_, true);
  KPRefresh::setIsHeaderTimeHidden(*table_, true);
  tableManager_ = views::TableFormManager::make(table_, shared_from_this());
  tableManager_->mapItemClass("KLTMessageTipItem", "KLTMessageTipCell");
  tableManager_->mapItemClass("KLTMessageTimeItem", "KLTMessageTimeHeader");
  tableManager_->mapItemClass("KLTBaseMessageToItem", "KLTBaseMessageToCell");
  tableManager_->mapItemClass("KLTBaseMessageFromItem", "KLTBaseMessageFromCell");
  nearRows_.attach(table_, tableManager_);
}

void KLTMessageViewModel::initData() {
  datasource_.clear();
  groupsDay_ = today();
  if (isSingleMode()) {
    KPRefresh::setIsHeaderStateHidden(*table_, true);
    KPRefresh::setIsHeaderTimeHidden(*table_, true);
    MessagesByKey read;
    KLTMessageGroup::addMessagesOrNotices(datasource_, groupRecords({messageEntity()}, read), false);
    refreshTableItem(read);
    KPRefresh::addRefreshTarget<KLTMessageViewModel>(*table_, shared_from_this(), nullptr, nullptr);
  } else {
    refreshTableItem(loadNewestWindow());
    KPRefresh::addRefreshTarget<KLTMessageViewModel>(*table_, shared_from_this(),
                                                     &KLTMessageViewModel::loadEarlierMessage, nullptr);
  }
  isFirst_ = true;
}

void KLTMessageViewModel::refreshTableItem(const MessagesByKey& read) {
  // The rows of the list before: a message whose stored record has not changed since keeps its row item (and
  // the row's subscriptions), so a rebuild builds and frees only the rows of new and changed messages.
  auto previousRows = std::move(keptRows_);
  auto previousLifetimes = std::move(rowLifetimes_);
  keptRows_.clear();
  rowLifetimes_.clear();
  liveItems_.clear();
  tableManager_->removeAllSections();
  section_ = views::TableFormSection::make();
  tableManager_->addSection(section_);
  if (!isSingleMode()) {
    addWelcome();
    section_->addItem(addTipCell(localized("TEXT_HISTORYCLASS_HELP")));
  }
  leadingRows_ = section_->items().size();
  for (std::size_t index = 0; index < datasource_.size(); ++index) {
    const auto& group = datasource_[index];
    addTimeCell(group.key, index);
    for (const auto& message : group.messages)
      if (auto row = rowOf(message, read, previousRows, previousLifetimes)) section_->addItem(row);
  }
  table_->reloadData();
  updateNearRows();
}

std::shared_ptr<views::TableFormItem> KLTMessageViewModel::rowOf(const views::DataRecord& record,
                                                                 const MessagesByKey& read, KeptRows& previousRows,
                                                                 RowLifetimes& previousLifetimes) {
  const auto key = rowKeyOf(record);
  auto message = record.object<KLTMessageEntity>();
  if (!message && !key.empty())
    if (auto found = read.find(key); found != read.end()) message = found->second;
  KeptRow previous;
  if (!key.empty())
    if (auto found = previousRows.find(key); found != previousRows.end()) {
      previous = std::move(found->second);
      previousRows.erase(found);  // a message listed twice gets a second row
    }
  const auto student = studentEntity();
  const auto studentId = student ? student->oid() : std::nullopt;
  auto keep = [&]() -> std::shared_ptr<views::TableFormItem> {
    auto row = previous.row;
    if (auto item = std::dynamic_pointer_cast<KLTBaseMessageItem>(row)) {
      if (auto lifetime = previousLifetimes.find(item.get()); lifetime != previousLifetimes.end()) {
        rowLifetimes_.emplace(item.get(), std::move(lifetime->second));
        previousLifetimes.erase(lifetime);
      }
      liveItems_.push_back(item);
    }
    keptRows_.insert_or_assign(key, std::move(previous));
    return row;
  };
  const KLTMessageRowMarks* marks = nullptr;
  if (previous.row && previous.studentId == studentId) {
    if (auto item = std::dynamic_pointer_cast<KLTBaseMessageItem>(previous.row)) {
      // The row item's message is the stored message as it is now (one object per stored message while held).
      auto shown = item->datasource().object<KLTMessageEntity>();
      if (!message) message = shown;
      if (shown && shown == message && shown->managedObject() && previous.revision == revisionOf(shown) &&
          KLTMessageCellUtil::messageShowType(views::DataRecord(shown)) == KLTMessageShowTypeNormal)
        return keep();
    } else if (auto stub = std::dynamic_pointer_cast<KLTMessageRowStub>(previous.row)) {
      // A far row stays far unless what was read says it is no longer a card; it is made from the store when near.
      if (!message || KLTMessageCellUtil::messageShowType(views::DataRecord(message)) == KLTMessageShowTypeNormal)
        return keep();
      marks = &stub->marks();
    } else if (!message) {
      return keep();  // a tip
    }
  }
  if (!message) return nullptr;
  return newRow(message, key, marks);
}

std::shared_ptr<views::TableFormItem> KLTMessageViewModel::newRow(const KLTMessageEntityPtr& message,
                                                                  const std::string& key,
                                                                  const KLTMessageRowMarks* marks) {
  const views::DataRecord record(message);
  const auto student = studentEntity();
  KeptRow kept{nullptr, revisionOf(message), student ? student->oid() : std::nullopt};
  const auto showType = KLTMessageCellUtil::messageShowType(record);
  if (showType == KLTMessageShowTypeRevoked) {
    kept.row = addTipCell(KLTMessageCellUtil::messageContentText(record).value_or(""));
  } else if (showType == KLTMessageShowTypeNormal) {
    auto item = addMessageCell(record);
    if (marks) item->restoreMarks(*marks);
    liveItems_.push_back(item);
    kept.row = item;
  }
  auto row = kept.row;
  if (row && !key.empty()) keptRows_.insert_or_assign(key, std::move(kept));
  return row;
}

void KLTMessageViewModel::addWelcome() {
  std::string text;
  if (isTeacher()) {
    auto clazz = classEntity();
    auto number = clazz ? clazz->clazz_number() : std::nullopt;
    const std::int64_t value = json::int64Value(number).value_or(0);
    text = str::format(localized("TEXT_TEACHERCLASS_WELCOME"), {value});
  } else if (isParent() && classIndex_ >= 0) {
    if (auto clazz = chosenClass())
      text = str::format(localized("TEXT_PARENTCLASS_WELCOME"), {clazz->clazz_name().value_or("")});
  }
  if (!text.empty()) section_->addItem(addTipCell(text));
}

std::shared_ptr<KLTMessageTimeItem> KLTMessageViewModel::timeCell(const std::string& day, std::size_t index) {
  auto item = std::make_shared<KLTMessageTimeItem>();
  item->setDatasource(day);
  item->setMarginTop(index == 0 ? 0 : 72);
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  return item;
}

void KLTMessageViewModel::addTimeCell(const std::string& day, std::size_t index) {
  section_->addItem(timeCell(day, index));
}

std::shared_ptr<KLTMessageTipItem> KLTMessageViewModel::addTipCell(const std::string& text) {
  auto item = std::make_shared<KLTMessageTipItem>();
  item->setDatasource(text);
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  return item;
}

rx::Lifetime& KLTMessageViewModel::lifetimeOf(const std::shared_ptr<KLTBaseMessageItem>& item) {
  auto& lifetime = rowLifetimes_[item.get()];
  if (!lifetime) lifetime = std::make_unique<rx::Lifetime>();
  return *lifetime;
}

std::shared_ptr<KLTBaseMessageItem> KLTMessageViewModel::addMessageCell(const views::DataRecord& message) {
  auto entity = message.object<KLTMessageEntity>();
  std::shared_ptr<KLTBaseMessageItem> item;
  // The row makes its cards once it comes near the view (nearRows_).
  if (isTeacher() && entity && entity->isSender()) {
    item = std::make_shared<KLTBaseMessageToItem>();
    item->setDefersSubCards(true);
    item->setDatasource(message);
    revokeOperate(item);
  } else {
    item = std::make_shared<KLTBaseMessageFromItem>();
    auto student = studentEntity();
    item->setStudentId(student ? student->oid() : std::nullopt);
    item->setDefersSubCards(true);
    item->setDatasource(message);
  }
  item->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  setupOperations(item);
  return item;
}

// ---- far rows

void KLTMessageViewModel::updateNearRows() {
  // A change of the rows below moves the offset, whose scroll asks again: the outer call goes on from there.
  if (updatingRows_) return;
  updatingRows_ = true;
  updateRowItems();
  nearRows_.update();
  updatingRows_ = false;
}

void KLTMessageViewModel::updateRowItems() {
  // Not before the list has first appeared: it is built at its top and then moves to its newest message.
  if (!appeared_ || !table_ || !section_ || isSingleMode()) return;
  const views::Rect view = table_->bounds();
  if (view.height() <= 0) return;
  const auto sectionIndex = section_->index().value_or(0);
  auto rowsWithin = [&](double screens) {
    const double margin = view.height() * screens;
    return table_->indexPathsForRowsInRect({view.x(), view.y() - margin, view.width(), view.height() + 2 * margin});
  };
  // Row items beyond the keeping margin go (but for those a cell still shows: they go at a later update).
  std::unordered_set<const views::TableFormItem*> kept;
  for (const auto& path : rowsWithin(kKeepScreens))
    if (path.section == sectionIndex) kept.insert(tableManager_->itemAt(path).get());
  std::vector<std::weak_ptr<KLTBaseMessageItem>> live;
  live.reserve(liveItems_.size());
  for (auto& weak : liveItems_) {
    auto item = weak.lock();
    if (!item || item->section() != section_) continue;
    if (kept.count(item.get()) || !releaseRow(item)) live.push_back(std::move(weak));
  }
  liveItems_ = std::move(live);
  // Far rows coming near read their messages off the main thread, in one read for all of them; those about to show
  // read theirs at once (a read under way may wait behind a save on the store's queue).
  std::vector<std::shared_ptr<KLTMessageRowStub>> now, soon;
  std::unordered_set<const views::TableFormItem*> nearNow;
  for (const auto& path : rowsWithin(kReadNowScreens))
    if (auto stub = std::dynamic_pointer_cast<KLTMessageRowStub>(tableManager_->itemAt(path))) {
      nearNow.insert(stub.get());
      now.push_back(std::move(stub));
    }
  for (const auto& path : rowsWithin(kReadScreens))
    if (auto stub = std::dynamic_pointer_cast<KLTMessageRowStub>(tableManager_->itemAt(path));
        stub && !stub->requested && !nearNow.count(stub.get())) {
      stub->requested = true;
      soon.push_back(std::move(stub));
    }
  if (!soon.empty()) {
    std::vector<std::int64_t> ids;
    for (const auto& stub : soon) ids.push_back(stub->objectId());
    std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
    KLTMessageEntity::findByObjectIdsAsync(std::move(ids), [weak, soon](std::vector<KLTMessageEntityPtr> messages) {
      auto self = weak.lock();
      if (!self) return;
      self->remakeRows(soon, messages);
      self->updateNearRows();
    });
  }
  if (!now.empty()) {
    std::vector<std::int64_t> ids;
    for (const auto& stub : now) ids.push_back(stub->objectId());
    remakeRows(now, KLTMessageEntity::findByObjectIds(ids));
  }
}

bool KLTMessageViewModel::releaseRow(const std::shared_ptr<KLTBaseMessageItem>& item) {
  auto message = item->datasource().object<KLTMessageEntity>();
  const auto* stored = message ? message->managedObject().get() : nullptr;
  const auto key = rowKeyOf(item->datasource());
  // A message not saved yet has no row to read it back from.
  if (!stored || stored->objectId() <= 0 || key.empty() || item->holdsSubCards()) return false;
  auto kept = keptRows_.find(key);
  if (kept == keptRows_.end() || kept->second.row != item) return false;
  const auto index = section_->indexOfItem(*item);
  if (!index) return false;
  const views::IndexPath path{section_->index().value_or(0), static_cast<std::int64_t>(*index)};
  auto stub =
      std::make_shared<KLTMessageRowStub>(key, stored->objectId(), item->marks(), table_->rectForRow(path).height());
  section_->replaceItem(*index, stub);
  kept->second.row = std::move(stub);
  rowLifetimes_.erase(item.get());
  return true;
}

void KLTMessageViewModel::remakeRows(const std::vector<std::shared_ptr<KLTMessageRowStub>>& stubs,
                                     const std::vector<KLTMessageEntityPtr>& messages) {
  for (const auto& stub : stubs) stub->requested = false;
  // Nothing read (no store): the rows stay as they are.
  if (!section_ || !table_ || messages.size() != stubs.size()) return;
  struct Remade {
    std::size_t index;
    std::shared_ptr<KLTMessageRowStub> stub;
    KLTMessageEntityPtr message;
  };
  std::vector<Remade> remade;
  for (std::size_t i = 0; i < stubs.size(); ++i) {
    if (stubs[i]->section() != section_) continue;  // made already, or gone with a rebuild
    if (auto index = section_->indexOfItem(*stubs[i])) remade.push_back({*index, stubs[i], messages[i]});
  }
  if (remade.empty()) return;
  // From the last row up, so that a row taken out leaves the places of those still to come as they were.
  std::sort(remade.begin(), remade.end(), [](const Remade& a, const Remade& b) { return a.index > b.index; });
  const auto sectionIndex = section_->index().value_or(0);
  std::vector<views::IndexPath> reloaded, deleted;
  for (const auto& [index, stub, message] : remade) {
    const views::IndexPath path{sectionIndex, static_cast<std::int64_t>(index)};
    auto row = message ? newRow(message, stub->key(), &stub->marks()) : nullptr;
    if (!row) {
      // Deleted, or no longer shown: the row leaves the list.
      section_->removeItemAt(index);
      if (auto kept = keptRows_.find(stub->key()); kept != keptRows_.end() && kept->second.row == stub)
        keptRows_.erase(kept);
      removeFromGroups(stub->key());
      deleted.push_back(path);
      continue;
    }
    section_->replaceItem(index, row);
    if (tableManager_->heightForRow(*table_, path) != stub->cellHeight()) reloaded.push_back(path);
  }
  if (reloaded.empty() && deleted.empty()) return;
  table_->beginUpdates();
  if (!reloaded.empty()) table_->reloadRows(reloaded);
  if (!deleted.empty()) table_->deleteRows(deleted);
  table_->endUpdatesKeepingRowsInView();
}

// ---- store and server

std::optional<std::string> KLTMessageViewModel::storedClassIds() const {
  if (isTeacher()) return shownClassIds();
  if (isParent() && studentEntity() && (classIndex_ < 0 || chosenClass())) return shownClassIds();
  return std::nullopt;
}

std::vector<views::DataRecord> KLTMessageViewModel::loadClassMessageInDatabase() const {
  const auto ids = storedClassIds();
  if (!ids) return {};
  return recordsOf(KLTMessageEntity::findByUserIdSince(KLTSignedInUser::userId(), ids, windowStart_));
}

KLTMessageViewModel::MessagesByKey KLTMessageViewModel::loadNewestWindow() {
  dropOlderWindow();
  windowStart_.reset();
  MessagesByKey read;
  const auto ids = storedClassIds();
  if (!ids) return read;
  const auto window = KLTMessageEntity::findWindowByUserId(KLTSignedInUser::userId(), ids, std::nullopt, kNewestWindow);
  windowStart_ = window.start;
  KLTMessageGroup::addMessagesOrNotices(datasource_, groupRecords(window.messages, read), true);
  return read;
}

KLTMessageViewModel::MessagesByKey KLTMessageViewModel::loadDataInDatabase() {
  MessagesByKey read;
  const auto ids = storedClassIds();
  if (!ids) return read;
  KLTMessageGroup::addMessagesOrNotices(
      datasource_, groupRecords(KLTMessageEntity::findByUserIdSince(KLTSignedInUser::userId(), ids, windowStart_), read),
      true);
  return read;
}

std::vector<views::DataRecord> KLTMessageViewModel::groupRecords(const std::vector<KLTMessageEntityPtr>& messages,
                                                                 MessagesByKey& read) {
  std::vector<views::DataRecord> records;
  records.reserve(messages.size());
  for (const auto& message : messages) {
    if (!message) continue;
    const views::DataRecord record(message);
    const auto key = rowKeyOf(record);
    if (key.empty()) {
      records.push_back(record);
      continue;
    }
    Json kept = Json::object();
    for (const char* name : {"message_key", "oid", "created_at"})
      if (auto value = record.valueForKeyPath(name)) kept[name] = std::move(*value);
    records.emplace_back(std::move(kept));
    read.emplace(key, message);
  }
  return records;
}

void KLTMessageViewModel::removeFromGroups(const std::string& key) {
  if (key.empty()) return;
  for (auto& group : datasource_) {
    auto found = std::find_if(group.messages.begin(), group.messages.end(),
                              [&](const views::DataRecord& message) { return rowKeyOf(message) == key; });
    if (found == group.messages.end()) continue;
    group.messages.erase(found);
    return;
  }
}

void KLTMessageViewModel::dropOlderWindow() {
  olderRequest_ = 0;
  olderPending_.clear();
  olderRowsTimer_.reset();  // its end stops it
}

void KLTMessageViewModel::readAheadIfNeeded() {
  // Not before the list has first appeared: it is loaded at its top and then moves to its newest message.
  if (!appeared_ || !table_ || isLoadingOlderWindow()) return;
  const double fromTop = table_->contentOffset().y - table_->minimumContentOffset().y;
  if (fromTop < table_->bounds().height() * kReadAheadScreens) loadOlderWindow();
}

void KLTMessageViewModel::loadOlderWindow() {
  if (isSingleMode() || !windowStart_ || isLoadingOlderWindow()) return;
  const auto ids = storedClassIds();
  if (!ids) return;
  const auto request = olderRequest_ = ++lastRequest_;
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  KLTMessageEntity::findWindowByUserIdAsync(
      KLTSignedInUser::userId(), ids, windowStart_, kOlderWindow, [weak, request](const KLTMessageEntity::Window& window) {
        auto self = weak.lock();
        // Dropped after a rebuild: it may have stored messages that this read did not see.
        if (!self || self->olderRequest_ != request) return;
        self->olderRequest_ = 0;
        // Nothing older is stored: the list holds every stored message, and a rebuild reads them all.
        if (window.messages.empty()) {
          self->windowStart_.reset();
          return;
        }
        self->olderPending_ = window.messages;
        self->olderPendingStart_ = window.start;
        self->insertOlderRows();
      });
}

void KLTMessageViewModel::insertOlderRows() {
  if (olderPending_.empty() || !section_) {
    olderRowsTimer_.reset();
    return;
  }
  // The newest of the window's messages first, a few per turn, never parting messages of one instant (the list
  // holds every message since its start); the ones without a time all at once, at the very end.
  auto timeOf = [&](std::size_t i) { return olderPending_[i] ? olderPending_[i]->created_at() : std::nullopt; };
  const bool nearTop = table_->contentOffset().y - table_->minimumContentOffset().y < table_->bounds().height();
  std::size_t take = std::min(kOlderRowsPerTurn * (nearTop ? 2 : 1), olderPending_.size());
  while (take < olderPending_.size() && (!timeOf(take - 1) || timeOf(take) == timeOf(take - 1))) ++take;
  const auto start = take < olderPending_.size() ? timeOf(take - 1) : olderPendingStart_;
  const std::vector<KLTMessageEntityPtr> messages(olderPending_.begin(),
                                                  olderPending_.begin() + static_cast<std::ptrdiff_t>(take));
  olderPending_.erase(olderPending_.begin(), olderPending_.begin() + static_cast<std::ptrdiff_t>(take));
  windowStart_ = start;
  insertOlderRows(messages);
  if (olderPending_.empty()) {
    olderRowsTimer_.reset();
    readAheadIfNeeded();
    return;
  }
  if (olderRowsTimer_) return;
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  olderRowsTimer_ = dispatch::Timer::start(dispatch::mainQueue(), kOlderRowsInterval, [weak] {
    if (auto self = weak.lock()) self->insertOlderRows();
  });
}

void KLTMessageViewModel::insertOlderRows(const std::vector<KLTMessageEntityPtr>& messages) {
  const bool hadGroups = !datasource_.empty();
  const std::string firstDay = hadGroups ? datasource_.front().key : std::string();
  const std::size_t groupsBefore = datasource_.size();
  const std::size_t firstSizeBefore = hadGroups ? datasource_.front().messages.size() : 0;
  MessagesByKey read;
  if (groupsDay_ == today()) KLTMessageGroup::addOlderMessages(datasource_, groupRecords(messages, read));
  const std::size_t added = datasource_.size() - groupsBefore;
  if (groupsDay_ != today() || (hadGroups && datasource_[added].key != firstDay)) {
    // The day texts have moved on since the groups were made: every group is made again, the rows in view staying
    // where they are as the new rows arrive above them.
    const double fromBottom = table_->contentSize().height - table_->contentOffset().y;
    datasource_.clear();
    groupsDay_ = today();
    refreshTableItem(loadDataInDatabase());
    table_->shiftContentOffset({0, table_->contentSize().height - fromBottom - table_->contentOffset().y});
    return;
  }
  // Rows of the new days' groups go above the first day's time row; the first day's new (older) messages go
  // right below it, and its time row takes the margin of a later day when new days came before it.
  KeptRows noRows;
  RowLifetimes noLifetimes;
  const auto section = section_->index().value_or(0);
  std::vector<views::IndexPath> inserted;
  std::size_t at = leadingRows_;
  auto insert = [&](const std::shared_ptr<views::TableFormItem>& row) {
    if (!row) return;
    section_->insertItem(row, at);
    inserted.push_back({section, static_cast<std::int64_t>(at++)});
  };
  for (std::size_t index = 0; index < added; ++index) {
    insert(timeCell(datasource_[index].key, index));
    for (const auto& message : datasource_[index].messages) insert(rowOf(message, read, noRows, noLifetimes));
  }
  table_->beginUpdates();
  if (hadGroups) {
    const auto& first = datasource_[added];
    if (added > 0) {
      if (auto time = std::dynamic_pointer_cast<KLTMessageTimeItem>(section_->items()[at])) time->setMarginTop(72);
      table_->reloadRows({{section, static_cast<std::int64_t>(leadingRows_)}});
    }
    ++at;
    for (std::size_t i = 0; i < first.messages.size() - firstSizeBefore; ++i)
      insert(rowOf(first.messages[i], read, noRows, noLifetimes));
  }
  table_->insertRows(inserted);
  table_->endUpdatesKeepingRowsInView();
  updateNearRows();
}

void KLTMessageViewModel::loadEarlierMessage() {
  if (!isTeacher() && !isParent()) return;
  const auto ids = shownClassIds();
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  if (!ids || ids->empty() || !service) {
    KPRefresh::endRefresh(*table_);
    return;
  }
  auto earliest = KLTMessage::earliestMessage(ids);
  const auto createdAt = earliest ? earliest->created_at().value_or(0) : 0;
  const double endTime = createdAt > 0 ? static_cast<double>(createdAt) / 1000.0 : foundation::Clock::nowSeconds();
  auto student = isParent() ? studentEntity() : nullptr;
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  service->get_clazz_messages(
      ids, userType_, student ? student->oid() : std::nullopt, std::nullopt, endTime,
      [weak](const Json& reply) {
        auto stored = KLTMessage::receiveMessages(reply);
        if (auto manager = di::getBeanFromDIContainer<KLTMessageManager>(); manager && stored)
          manager->handleMessages(*stored);
        if (auto self = weak.lock()) KPRefresh::endRefresh(*self->table_);
      },
      [weak](const foundation::Error& error) {
        if (auto self = weak.lock()) KPRefresh::endRefresh(*self->table_);
        // The pull-down ends either way; a failure says why (the network's own text, or the server's).
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTMessageViewModel::updateVisibleCellData() {
  for (const auto& path : table_->indexPathsForVisibleRows())
    if (auto item = std::dynamic_pointer_cast<KLTBaseMessageItem>(tableManager_->itemAt(path)))
      item->loadMessageExtraInfo();
}

// ---- notifications

std::string KLTMessageViewModel::today() {
  const auto fields = foundation::Clock::localFields(foundation::Clock::nowMs());
  return std::to_string(fields.year) + "-" + std::to_string(fields.month) + "-" + std::to_string(fields.day);
}

void KLTMessageViewModel::viewDidLoad() {
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  auto& center = foundation::NotificationCenter::defaultCenter();
  willSendToken_ = center.addObserver(KLTWillSendMessageNotification, [weak](const foundation::Notification& note) {
    auto self = weak.lock();
    const auto* message = std::any_cast<KLTMessageEntityPtr>(&note.object);
    if (self && message && *message) self->willSendMessage(*message);
  });
  didReceiveToken_ = center.addObserver(KLTDidReceiveMessageNotification, [weak](const foundation::Notification&) {
    if (auto self = weak.lock()) self->didReceiveMessages();
  });
  observing_ = true;
}

void KLTMessageViewModel::willSendMessage(const KLTMessageEntityPtr& message) {
  if (isSingleMode()) {
    // Only the shown message belongs here; the list is rebuilt from it.
    KLTMessageDayGroups shown;
    KLTMessageGroup::addMessagesOrNotices(shown, {views::DataRecord(messageEntity())}, false);
    if (KLTMessageGroup::containMessageOrNotice(shown, views::DataRecord(message))) initData();
    return;
  }
  // A message of a class this list does not show stays out of it.
  const auto ids = shownClassIds();
  const auto clazz = message->clazz_id();
  if (!ids || !clazz) return;
  const auto shown = str::split(*ids, ",");
  if (std::find(shown.begin(), shown.end(), *clazz) == shown.end()) return;
  // One older than the list's window shows among its neighbours once the user scrolls to them.
  if (windowStart_ && message->created_at().value_or(0) < *windowStart_) return;
  // Whether the message was listed is judged on the rows shown so far: the rebuild below reads the store, which
  // already holds the new message.
  MessagesByKey read;
  const auto records = groupRecords({message}, read);
  const bool wasListed = !records.empty() && KLTMessageGroup::containMessageOrNotice(datasource_, records.front());
  // Day texts are relative to today: groups built on an earlier day are rebuilt before a new one joins them.
  if (groupsDay_ != today()) {
    datasource_.clear();
    groupsDay_ = today();
    read.merge(loadDataInDatabase());
  }
  KLTMessageGroup::addMessagesOrNotices(datasource_, records, false);
  refreshTableItem(read);
  if (!wasListed && section_ && !section_->items().empty()) scrollToMessageCell(section_->items().back());
}

void KLTMessageViewModel::didReceiveMessages() {
  if (isSingleMode()) {
    initData();
    return;
  }
  // An older window read before this point may have missed what was just stored: it is read again.
  dropOlderWindow();
  datasource_.clear();
  groupsDay_ = today();
  refreshTableItem(loadDataInDatabase());
  if (isTeacher() || isParent()) {
    if (auto ids = shownClassIds(); ids && !ids->empty())
      KLTReadEntity::clearUnreadMessageCountByUserId(KLTSignedInUser::userId(), ids);
  }
  readAheadIfNeeded();
}

void KLTMessageViewModel::viewDidAppear(bool animated) {
  KLTViewModel::viewDidAppear(animated);
  if (isFirst_) {
    scrollToBootom();
    isFirst_ = false;
  }
  appeared_ = true;
  // The table has its final size now: the margin follows it.
  updateNearRows();
  readAheadIfNeeded();
}

void KLTMessageViewModel::viewDealloc() {
  willSendToken_.reset();
  didReceiveToken_.reset();
  datasource_.clear();
  if (tableManager_) tableManager_->removeAllSections();
  nearRows_.clear();
  keptRows_.clear();
  rowLifetimes_.clear();
  liveItems_.clear();
  dropOlderWindow();
  observing_ = false;
}

// ---- scrolling

void KLTMessageViewModel::scrollToMessageCell(const std::shared_ptr<views::TableFormItem>& item) {
  scrollTarget_.reset();
  auto path = item ? item->indexPath() : std::nullopt;
  if (!path) return;
  scrollTarget_ = item;
  scrollTargetTurns_ = 1;
  table_->scrollToRow(*path, views::TableViewScrollPosition::Bottom, true);
}

double KLTMessageViewModel::offsetShowingAtBottom(const views::IndexPath& path) {
  const double y = table_->rectForRow(path).maxY() + table_->contentInset().bottom - table_->bounds().height();
  const double lowest = table_->minimumContentOffset().y;
  return std::clamp(y, lowest, std::max(lowest, table_->maximumContentOffset().y));
}

void KLTMessageViewModel::scrollViewDidEndScrollingAnimation(views::ScrollView&) {
  auto item = scrollTarget_.lock();
  auto path = item ? item->indexPath() : std::nullopt;
  if (!path || item->manager() != tableManager_) {
    scrollTarget_.reset();
    return;
  }
  // The scroll aimed at where the row was when it started; rows that changed height meanwhile moved it.
  if (std::abs(table_->contentOffset().y - offsetShowingAtBottom(*path)) < 0.5) {
    scrollTarget_.reset();
    return;
  }
  // On from here, and at once once a few scrolls have not caught the row up.
  const bool animated = scrollTargetTurns_++ < 3;
  if (!animated) scrollTarget_.reset();
  table_->scrollToRow(*path, views::TableViewScrollPosition::Bottom, animated);
}

void KLTMessageViewModel::scrollToBootom() {
  scrollTarget_.reset();
  table_->layoutIfNeeded();
  const double bottom = table_->contentSize().height + table_->contentInset().bottom - table_->bounds().height();
  table_->setContentOffset({0, std::max(-table_->contentInset().top, bottom)}, false);
}

void KLTMessageViewModel::scrollToCommentCell(const std::shared_ptr<views::View>& view) {
  if (!view) return;
  scrollTarget_.reset();
  const auto rect = view->convertRect(view->bounds(), table_.get());
  const double y = rect.y() + std::ceil(rect.height()) - std::ceil(table_->bounds().height());
  table_->setContentOffset({0, y}, true);
}

void KLTMessageViewModel::scrollViewDidScroll(views::ScrollView&) {
  // The rows near the view followed the offset already, before the table laid them out (MessageTable).
  readAheadIfNeeded();
}

void KLTMessageViewModel::scrollViewWillBeginDragging(views::ScrollView& scrollView) {
  scrollTarget_.reset();
  if (onScrollHandler) onScrollHandler(scrollView);
}

void KLTMessageViewModel::scrollViewWillEndDragging(views::ScrollView& scrollView, views::Point,
                                                    views::Point& targetContentOffset) {
  if (!isTeacher()) return;
  const double y = scrollView.contentOffset().y;
  const double t = targetContentOffset.y;
  const double threshold = listScreenHeight() * 0.125;
  if (y - t > threshold) {
    if (onScrollUpHandler) onScrollUpHandler(scrollView);
  } else if (t - y > threshold) {
    if (onScrollDownHandler) onScrollDownHandler(scrollView);
  }
}

// ---- row operations

void KLTMessageViewModel::setupOperations(const std::shared_ptr<KLTBaseMessageItem>& item) {
  item->addScrollObserver(*tableManager_);
  wireWhenActive(item);
}

void KLTMessageViewModel::wireWhenActive(const std::shared_ptr<KLTBaseMessageItem>& item) {
  if (item->active()) {
    wireOperations(item);
    return;
  }
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  std::weak_ptr<KLTBaseMessageItem> weakItem = item;
  lifetimeOf(item).add(item->activeSignal()
                           .filter([](bool active) { return active; })
                           .take(1)
                           .subscribe([weak, weakItem](bool) {
                             auto self = weak.lock();
                             auto row = weakItem.lock();
                             if (self && row) self->wireOperations(row);
                           }));
}

void KLTMessageViewModel::wireOperations(const std::shared_ptr<KLTBaseMessageItem>& item) {
  nomarlOperate(item);
  homeworkOperate(item);
  commentOperate(item);
  confirmOperate(item);
}

void KLTMessageViewModel::nomarlOperate(const std::shared_ptr<KLTBaseMessageItem>& item) {
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  if (auto signal = item->showSenderInfoSignal())
    lifetimeOf(item).add(signal->subscribe([weak, item](const views::DataRecord&) {
      if (auto self = weak.lock()) self->gotoUserInfo(item->datasource());
    }));
  if (auto signal = item->showMessageViewerSignal())
    lifetimeOf(item).add(signal->subscribe([weak, item](const views::DataRecord&) {
      if (auto self = weak.lock()) self->gotoViewer(item->datasource());
    }));
  if (auto signal = item->showConfirmReportSignal())
    lifetimeOf(item).add(signal->subscribe([weak, item](const rx::Unit&) {
      if (auto self = weak.lock()) self->gotoConfirmInfo(item->datasource(), 0);
    }));
}

void KLTMessageViewModel::homeworkOperate(const std::shared_ptr<KLTBaseMessageItem>& item) {
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  if (auto signal = item->showHomeworkDetailSignal())
    lifetimeOf(item).add(signal->subscribe([weak, item](const Json& attachment) {
      if (auto self = weak.lock()) self->gotoHomework(item->datasource(), attachment);
    }));
}

void KLTMessageViewModel::confirmOperate(const std::shared_ptr<KLTBaseMessageItem>& item) {
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  if (auto signal = item->showConfirmDetailSignal())
    lifetimeOf(item).add(signal->subscribe([weak, item](const views::DataRecord&) {
      if (auto self = weak.lock()) self->gotoConfirmInfo(item->datasource(), 1);
    }));
  if (auto signal = item->confirmMessageSignal())
    lifetimeOf(item).add(signal->subscribe([weak](const views::DataRecord& message) {
      if (auto self = weak.lock()) self->gotoConfirmController(message);
    }));
}

void KLTMessageViewModel::commentOperate(const std::shared_ptr<KLTBaseMessageItem>& item) {
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  if (auto signal = item->commentAtMessageSignal())
    lifetimeOf(item).add(signal->subscribe([weak, item](const views::DataRecord& message) {
      auto self = weak.lock();
      if (!self) return;
      if (self->onCommentClickHandler) self->onCommentClickHandler(message);
      self->scrollToMessageCell(item);
    }));
  if (auto signal = item->commentAtCommentSignal())
    lifetimeOf(item).add(signal->subscribe([weak](const KLTCommentClick& click) {
      auto self = weak.lock();
      const auto& [message, comment, view] = click;
      if (!self || !comment || comment->from_user_id() == KLTSignedInUser::userId()) return;
      if (self->onCommentAtClickHandler) self->onCommentAtClickHandler(message, comment);
      self->scrollToCommentCell(view);
    }));
}

void KLTMessageViewModel::revokeOperate(const std::shared_ptr<KLTBaseMessageItem>& item) {
  std::weak_ptr<KLTMessageViewModel> weak = shared_from_this();
  if (auto signal = item->messageShowTypeChangedSignal())
    lifetimeOf(item).add(signal->subscribe([weak, item](std::int64_t showType) {
      if (auto self = weak.lock(); self && showType == KLTMessageShowTypeRevoked) self->replaceCellType(item);
    }));
  if (auto signal = item->revokeMessageSignal())
    lifetimeOf(item).add(signal->subscribe([weak, item](const rx::Unit&) {
      if (auto self = weak.lock()) self->requestRevokeClassMsg(item);
    }));
}

void KLTMessageViewModel::requestRevokeClassMsg(const std::shared_ptr<KLTBaseMessageItem>& item) {
  auto message = item ? item->datasource().object<KLTMessageEntity>() : nullptr;
  if (!message) return;
  const auto state = message->state().value_or(-1);
  if (state == KLTMessageSendStateFailed) {
    // A message that never reached the server is taken back for good: out of the groups, its row and the store.
    const auto key = rowKeyOf(item->datasource());
    removeFromGroups(key);
    if (auto kept = keptRows_.find(key); kept != keptRows_.end() && kept->second.row == item) keptRows_.erase(kept);
    item->deleteRow(views::TableViewRowAnimation::None);
    updateNearRows();
    KLTStoredDeletion::deleteSync(*message);
    return;
  }
  if (state != KLTMessageSendStateSent || isSingleMode()) return;
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  if (!service) return;
  KPPromptUtil::prompt()->startProgress(std::string());
  service->delete_clazz_message(
      message->oid(),
      [](const Json& reply) {
        KPPromptUtil::prompt()->stopProgress();
        auto revoked = KLTMessage::revokeMessage(json::textValue(reply, "oid"), json::textValue(reply, "content"));
        if (auto manager = di::getBeanFromDIContainer<KLTMessageManager>()) manager->handleRevokedMessage(revoked);
      },
      [](const foundation::Error& error) {
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTMessageViewModel::replaceCellType(const std::shared_ptr<KLTBaseMessageItem>& item) {
  auto section = item ? item->section() : nullptr;
  if (!section) return;
  auto index = section->indexOfItem(*item);
  if (!index) return;
  auto tip = addTipCell(KLTMessageCellUtil::messageContentText(item->datasource()).value_or(""));
  section->replaceItem(*index, tip);
  if (auto kept = keptRows_.find(rowKeyOf(item->datasource())); kept != keptRows_.end() && kept->second.row == item)
    kept->second.row = tip;
  table_->reloadData();
  updateNearRows();
}

void KLTMessageViewModel::push(const std::shared_ptr<views::ViewController>& screen) {
  auto owner = controller();
  if (auto navigation = owner ? owner->navigationController() : nullptr) navigation->pushViewController(screen, true);
}

void KLTMessageViewModel::gotoUserInfo(const views::DataRecord& message) {
  if (onPushControllerHandler) onPushControllerHandler();
  routes::ContactDetail detail;
  detail.classId = json::textValue(message.valueForKeyPath("clazz_id"));
  detail.userId = json::textValue(message.valueForKeyPath("send_user_id"));
  push(routes::screen(detail));
}

void KLTMessageViewModel::gotoViewer(const views::DataRecord& message) {
  if (onPushControllerHandler) onPushControllerHandler();
  push(routes::screen(routes::MessageViewers{message.object<KLTMessageEntity>()}));
}

void KLTMessageViewModel::gotoConfirmInfo(const views::DataRecord& message, std::int64_t index) {
  if (onPushControllerHandler) onPushControllerHandler();
  auto entity = message.object<KLTMessageEntity>();
  if (!entity || entity->state() != KLTMessageSendStateSent) return;
  push(routes::screen(routes::ConfirmInfo{entity, studentEntity(), userType_, index}));
}

void KLTMessageViewModel::gotoHomework(const views::DataRecord& message, const Json& attachment) {
  if (onPushControllerHandler) onPushControllerHandler();
  auto entity = message.object<KLTMessageEntity>();
  if (!entity || entity->state() != KLTMessageSendStateSent) return;

  routes::HomeworkViewer viewer;
  viewer.clazzId = entity->clazz_id();
  viewer.messageId = entity->oid();
  if (auto student = studentEntity()) {
    viewer.studentName = student->name();
    viewer.studentId = student->oid();
  }
  viewer.userType = userType_;
  // The homework's id and book name are texts; an id of another type names no homework.
  viewer.homeworkId = json::textValue(foundation::valueForKeyPath(attachment, "data.homework_id"));
  viewer.bookName = json::textValue(foundation::valueForKeyPath(attachment, "data.book_name"));
  push(routes::screen(viewer));
}

void KLTMessageViewModel::gotoConfirmController(const views::DataRecord& message) {
  if (onPushControllerHandler) onPushControllerHandler();
  push(routes::screen(routes::UserConfirm{message.object<KLTMessageEntity>(), studentEntity(), userType_}));
}
