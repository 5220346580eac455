/*
 * Turns one message record into an ordered list of parts and keeps the row's height, active flag
 * and visible flag. setDatasource decides which parts exist; heightWithSubItems then measures them
 * and stores the total that the cell uses for its frames. The parts' cards can be loaded late and
 * released while off screen, and marks and restoreMarks carry the footer's and comments' state
 * across to another set of parts. Events reach the outside as optional signals, taken from a part
 * or from the row's own hooks and withheld for system messages.
 */
#include "timeline/KLTBaseMessageItem.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"
#include "status/KLTMessageConfirmItem.h"
#include "timeline/KLTMessageCellUtil.h"
#include "timeline/KLTMessageCommentItem.h"
#include "timeline/KLTMessageFooterCard.h"
#include "timeline/KLTMessageFormateCard.h"
#include "timeline/KLTMessageHeaderCard.h"
#include "timeline/KLTMessageHomeworkCard.h"
#include "timeline/KLTMessageImageCard.h"
#include "timeline/KLTMessageTextCards.h"

using foundation::Json;

namespace {

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }
bool present(const std::string& text) { return !text.empty(); }
// Anything but a non-empty array counts as absent, so null or an object produces no part.
bool present(const Json& list) { return list.is_array() && !list.empty(); }

}  // namespace

KLTBaseMessageItem::~KLTBaseMessageItem() { activeSubject_.sendCompleted(); }

// The base class stores the record first, so datasource() is already right while the parts are
// being made. createSubItems appends to the list, so call this once per item; existing parts take
// a new record through setSubItemsWithDatasource.
void KLTBaseMessageItem::setDatasource(views::DataRecord datasource) {
  views::TableFormItem::setDatasource(datasource);
  createSubItems(datasource);
}

// shared_this needs the item to be owned by a shared_ptr already, so parts cannot be made from the
// constructor. defersSubCards_ is read here, at creation, and must therefore be set before
// setDatasource to have an effect.
template <class Item>
std::shared_ptr<Item> KLTBaseMessageItem::makePart(const char* cardClass, const views::DataRecord& message) {
  auto part = KLTBaseMessageSubItem::itemWithSubCardClass<Item>(cardClass, message, !defersSubCards_);
  part->setMessageItem(foundation::shared_this(this));
  return part;
}

std::shared_ptr<KLTMessageHeaderItem> KLTBaseMessageItem::createHeader(const views::DataRecord& message) {
  return makePart<KLTMessageHeaderItem>("KLTMessageHeaderCard", message);
}
std::shared_ptr<KLTMessageFooterItem> KLTBaseMessageItem::createFooter(const views::DataRecord& message) {
  return makePart<KLTMessageFooterItem>("KLTMessageFooterCard", message);
}
std::shared_ptr<KLTMessageTitleItem> KLTBaseMessageItem::createTitle(const views::DataRecord& message) {
  return makePart<KLTMessageTitleItem>("KLTMessageTitleCard", message);
}
std::shared_ptr<KLTMessageContentItem> KLTBaseMessageItem::createContent(const views::DataRecord& message) {
  return makePart<KLTMessageContentItem>("KLTMessageContentCard", message);
}
std::shared_ptr<KLTMessageFormateItem> KLTBaseMessageItem::createFormate(const views::DataRecord& message) {
  return makePart<KLTMessageFormateItem>("KLTMessageFormateCard", message);
}
std::shared_ptr<KLTMessageImageItem> KLTBaseMessageItem::createImage(const views::DataRecord& message) {
  return makePart<KLTMessageImageItem>("KLTMessageImageCard", message);
}
std::shared_ptr<KLTMessageHomeworkItem> KLTBaseMessageItem::createHomework(const views::DataRecord& message) {
  return makePart<KLTMessageHomeworkItem>("KLTMessageHomeworkCard", message);
}
std::shared_ptr<KLTMessageConfirmItem> KLTBaseMessageItem::createConfirm(const views::DataRecord& message) {
  auto part = KLTBaseMessageSubItem::itemWithSubCardClass<KLTMessageConfirmItem>("KLTMessageConfirmCard", message,
                                                                                 !defersSubCards_);
  // The part gets the student before it is tied to the row, with JSON null standing for no
  // student. studentId_ is read only now, so it has to be set before setDatasource.
  part->setValueForKey("studentId", studentId_ ? Json(*studentId_) : Json(nullptr));
  part->setMessageItem(foundation::shared_this(this));
  return part;
}
std::shared_ptr<KLTMessageCommentItem> KLTBaseMessageItem::createComment(const views::DataRecord& message) {
  return makePart<KLTMessageCommentItem>("KLTMessageCommentCard", message);
}

// The order of the pushes is the order on screen, and the flags record what came before so that
// later parts can set their gap. A message with a title, text and pictures gives header, title,
// content, image with 14 above, footer with 14 above, and comment.
void KLTBaseMessageItem::createSubItems(const views::DataRecord& message) {
  subArray_.push_back(createHeader(message));
  bool title = false, textOrList = false, pictures = false, homework = false;
  if (present(KLTMessageCellUtil::messageTitleText(message))) {
    subArray_.push_back(createTitle(message));
    title = true;
  }
  if (present(KLTMessageCellUtil::messageContentText(message))) {
    subArray_.push_back(createContent(message));
    textOrList = true;
  }
  if (present(KLTMessageCellUtil::messageFormates(message))) {
    subArray_.push_back(createFormate(message));
    textOrList = true;
  }
  if (present(KLTMessageCellUtil::messageImages(message))) {
    auto part = createImage(message);
    // A title alone does not count: pictures straight after the title keep their own margin.
    if (textOrList) part->setMarginTop(14);
    subArray_.push_back(part);
    pictures = true;
  }
  if (present(KLTMessageCellUtil::messageHomeworks(message))) {
    auto part = createHomework(message);
    // Pictures come directly before homework when both exist, so they decide the gap first: 8
    // after pictures, 14 after text or a list.
    if (pictures) part->setMarginTop(8);
    else if (textOrList) part->setMarginTop(14);
    subArray_.push_back(part);
    homework = true;
  }
  if (KLTMessageCellUtil::messageNeedConfirmStatus(message) != 0) {
    auto part = createConfirm(message);
    if (textOrList || pictures || homework) part->setMarginTop(14);
    subArray_.push_back(part);
  }
  if (KLTMessageCellUtil::isSystemMessage(message)) {
    // The header is pushed unconditionally, so back() has an element even when nothing else was
    // present. With no footer below, the last part carries the closing margin itself.
    subArray_.back()->setMarginBottom(14);
    return;
  }
  auto footer = createFooter(message);
  if (title) footer->setMarginTop(14);
  subArray_.push_back(footer);
  subArray_.push_back(createComment(message));
}

// Hands the record to the parts that exist. It adds or drops none, even if the new record would
// call for others, and leaves the row's own datasource() as it was.
void KLTBaseMessageItem::setSubItemsWithDatasource(const views::DataRecord& datasource) {
  for (const auto& part : subArray_) part->setDatasource(datasource);
}

void KLTBaseMessageItem::loadSubCards() {
  for (const auto& part : subArray_) part->loadSubCard();
}

// All or nothing: the first loop refuses if a single card is still hosted in a view, before
// anything is released. A row holding no cards also returns true.
bool KLTBaseMessageItem::releaseSubCards() {
  for (const auto& part : subArray_)
    if (part->subCard() && part->subCard()->superview()) return false;
  for (const auto& part : subArray_) part->releaseSubCard();
  return true;
}

bool KLTBaseMessageItem::holdsSubCards() const {
  return std::any_of(subArray_.begin(), subArray_.end(), [](const auto& part) { return part->subCard() != nullptr; });
}

// A system row has neither footer nor comments, so its marks keep their default values.
KLTMessageRowMarks KLTBaseMessageItem::marks() const {
  KLTMessageRowMarks marks;
  for (const auto& part : subArray_) {
    if (auto footer = std::dynamic_pointer_cast<KLTMessageFooterItem>(part)) marks.footerLoaded = footer->latestDate();
    if (auto comments = std::dynamic_pointer_cast<KLTMessageCommentItem>(part)) {
      marks.commentsLoaded = comments->latestDate();
      marks.commentsExpanded = comments->isExpand();
    }
  }
  return marks;
}

void KLTBaseMessageItem::restoreMarks(const KLTMessageRowMarks& marks) {
  for (const auto& part : subArray_) {
    if (auto footer = std::dynamic_pointer_cast<KLTMessageFooterItem>(part)) footer->setLatestDate(marks.footerLoaded);
    if (auto comments = std::dynamic_pointer_cast<KLTMessageCommentItem>(part)) {
      comments->setLatestDate(marks.commentsLoaded);
      if (comments->isExpand() == marks.commentsExpanded) continue;
      comments->setIsExpand(marks.commentsExpanded);
      // Expanding or folding changes the height, and a negative one makes heightWithSubItems
      // measure the part again. When the state already matches, the stored height is kept.
      comments->setSubCardHeight(-1);
    }
  }
}

// A stored height of 0 or more is reused and only a negative one is measured. The running total is
// cut to a whole number after each part, so heights of 40.6 and 20.7 without margins give 40, then
// 60, not 61. The result is also stored as the cell height.
double KLTBaseMessageItem::heightWithSubItems() {
  std::int64_t total = 0;
  for (const auto& part : subArray_) {
    double h = part->subCardHeight();
    if (h < 0) h = part->measureSubCard();
    part->setSubCardHeight(h);
    total = static_cast<std::int64_t>(std::trunc(static_cast<double>(total) + h + part->marginTop() +
                                                 part->marginBottom()));
  }
  setCellHeight(static_cast<double>(total));
  return static_cast<double>(total);
}

void KLTBaseMessageItem::reloadCell() { reloadRow(); }

void KLTBaseMessageItem::reloadData() {
  for (const auto& part : subArray_) part->reloadData();
}

// Null as long as the item has no section, or its section no manager.
std::shared_ptr<views::TableView> KLTBaseMessageItem::tableView() const {
  auto sec = section();
  auto manager = sec ? sec->manager() : nullptr;
  return manager ? manager->tableView() : nullptr;
}

void KLTBaseMessageItem::loadMessageExtraInfo() {
  if (!KLTMessageCellUtil::isValidate(datasource())) return;
  for (const auto& part : subArray_) part->loadExtraInfo();
}

// An invalid message cannot become active: asking for true stores and sends false. Subscribers are
// told on each call, changed or not.
void KLTBaseMessageItem::setActive(bool active) {
  active_ = active && KLTMessageCellUtil::isValidate(datasource());
  activeSubject_.sendNext(active_);
}

bool KLTBaseMessageItem::isSystem() const { return KLTMessageCellUtil::isSystemMessage(datasource()); }

// Returns null for system messages even though they do have a header, which is what closes the
// part signals below for them.
template <class Item>
std::shared_ptr<Item> KLTBaseMessageItem::firstSubItem() const {
  if (isSystem()) return nullptr;
  for (const auto& part : subArray_) {
    if (auto found = std::dynamic_pointer_cast<Item>(part)) return found;
  }
  return nullptr;
}

// An empty optional means there is nothing to subscribe to, so callers must test it before use.
std::optional<rx::Signal<views::DataRecord>> KLTBaseMessageItem::showSenderInfoSignal() const {
  auto part = firstSubItem<KLTMessageHeaderItem>();
  return part ? std::optional(part->didSenderNameClick()) : std::nullopt;
}
std::optional<rx::Signal<views::DataRecord>> KLTBaseMessageItem::commentAtMessageSignal() const {
  auto part = firstSubItem<KLTMessageFooterItem>();
  return part ? std::optional(part->didCommentClick()) : std::nullopt;
}
std::optional<rx::Signal<KLTCommentClick>> KLTBaseMessageItem::commentAtCommentSignal() const {
  auto part = firstSubItem<KLTMessageCommentItem>();
  return part ? std::optional(part->didCommentAtClick()) : std::nullopt;
}
std::optional<rx::Signal<KLTCommentPress>> KLTBaseMessageItem::commentLongPressSignal() const {
  auto part = firstSubItem<KLTMessageCommentItem>();
  return part ? std::optional(part->didCommentLongPress()) : std::nullopt;
}
// Also empty for ordinary messages that need no confirmation, because createSubItems made no
// confirm part for them.
std::optional<rx::Signal<views::DataRecord>> KLTBaseMessageItem::showConfirmDetailSignal() const {
  auto part = firstSubItem<KLTMessageConfirmItem>();
  return part ? std::optional(part->didShowConfirmInfo()) : std::nullopt;
}
std::optional<rx::Signal<views::DataRecord>> KLTBaseMessageItem::confirmMessageSignal() const {
  auto part = firstSubItem<KLTMessageConfirmItem>();
  return part ? std::optional(part->didConfirmMessage()) : std::nullopt;
}
std::optional<rx::Signal<Json>> KLTBaseMessageItem::showHomeworkDetailSignal() const {
  auto part = firstSubItem<KLTMessageHomeworkItem>();
  return part ? std::optional(part->didShowHomeworkDetail()) : std::nullopt;
}
// Comes from the row's own hook and not from a part, so it depends only on the message not being a
// system one.
std::optional<rx::Signal<rx::Unit>> KLTBaseMessageItem::copyedMessageSignal() const {
  return isSystem() ? std::nullopt : std::optional(copyHook_.signal());
}
std::optional<rx::Signal<rx::Unit>> KLTBaseMessageItem::revokeMessageSignal() const {
  return isSystem() ? std::nullopt : std::optional(revokeHook_.signal());
}
std::optional<rx::Signal<std::int64_t>> KLTBaseMessageItem::messageShowTypeChangedSignal() const {
  auto entity = datasource().object<KLTMessageEntity>();
  if (isSystem() || !entity) return std::nullopt;
  // A missing value, or one that cannot be read as an integer, is reported as 0.
  return entity->didChangeMessageShowType().map([](const std::optional<Json>& value) -> std::int64_t {
    return value ? foundation::json::int64Value(*value).value_or(0) : 0;
  });
}
std::optional<rx::Signal<views::DataRecord>> KLTBaseMessageItem::showMessageViewerSignal() const {
  auto part = firstSubItem<KLTMessageFooterItem>();
  return part ? std::optional(part->didViewCountClick()) : std::nullopt;
}
std::optional<rx::Signal<rx::Unit>> KLTBaseMessageItem::showConfirmReportSignal() const {
  return isSystem() ? std::nullopt : std::optional(reportHook_.signal());
}

void KLTBaseMessageItem::addScrollObserver(const views::TableFormManager& manager) {
  // The subscription is kept in the item's own lifetime_, so its handler holds the item weakly to
  // avoid keeping it alive.
  auto weak = foundation::weak_this(this);
  auto handler = [weak](views::ScrollView* scrollView) {
    if (auto self = weak.lock()) self->updateVisible(scrollView);
  };
  lifetime_ += rx::Signal<views::ScrollView*>::merge({manager.scrollViewDidEndDeceleratingSignal(),
                                                      manager.scrollViewDidEndScrollingAnimationSignal()})
                   .subscribe(handler);
}

// A null view leaves the flag unchanged. A list that is moving again by the time the signal
// arrives counts as not visible. Otherwise the row is visible only if one of the table's visible
// cells shows this very item, compared by address; a scroll view that is not a table gives false.
void KLTBaseMessageItem::updateVisible(views::ScrollView* scrollView) {
  if (!scrollView) return;
  if (scrollView->isDragging() || scrollView->isDecelerating()) {
    visible_ = false;
    return;
  }
  bool shown = false;
  if (auto* table = dynamic_cast<views::TableView*>(scrollView)) {
    for (const auto& cell : table->visibleCells()) {
      auto formCell = std::dynamic_pointer_cast<views::TableFormCell>(cell);
      if (formCell && formCell->item().get() == this) shown = true;
    }
  }
  visible_ = shown;
}
