/*
 * Turns one message into an ordered list of parts and then drives those parts as a group.
 * setDatasource stores the message and createSubItems walks the part table, asking each entry
 * whether the message has it, making the part and choosing its top margin from the groups already
 * placed. Height, loading, releasing, marks and extra information then run over the same
 * subArray_. Signal getters mostly look a part up by type and pass on its signal, while copy,
 * revoke and report use hooks of the row itself. createSubItems appends, so a second call would
 * add a second set of parts.
 */
#include "cards/KLTBaseMessageItem.h"

#include <algorithm>
#include <cmath>

#include "cards/KLTMessageCardParts.h"
#include "cards/KLTMessageCellUtil.h"
#include "cards/KLTMessageCommentItem.h"
#include "cards/KLTMessageConfirmItem.h"
#include "cards/KLTMessageFooterCard.h"
#include "cards/KLTMessageFormateCard.h"
#include "cards/KLTMessageHeaderCard.h"
#include "cards/KLTMessageHomeworkCard.h"
#include "cards/KLTMessageImageCard.h"
#include "cards/KLTMessageTextCards.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/WeakThis.h"

using foundation::Json;
using views::DataRecord;

// ---- the parts a card can have, in card order

namespace {

// Each instantiation is a plain function with the signature KLTMessageCardPart::make expects. The
// deferral flag is read at the moment of making, so changing it later does not touch parts already
// made.
template <class Item>
std::shared_ptr<KLTBaseMessageSubItem> makePart(const KLTBaseMessageItem& row, const char* cardClass,
                                                const DataRecord& message) {
  return KLTBaseMessageSubItem::itemWithSubCardClass<Item>(cardClass, message, !row.defersSubCards());
}

// The confirm part acts for the row's child (a parent's), or for nobody.
std::shared_ptr<KLTBaseMessageSubItem> makeConfirmPart(const KLTBaseMessageItem& row, const char* cardClass,
                                                       const DataRecord& message) {
  auto part = KLTBaseMessageSubItem::itemWithSubCardClass<KLTMessageConfirmItem>(cardClass, message,
                                                                                 !row.defersSubCards());
  // The id is set only once the part has been built, so work done during building cannot see it. A
  // row without a child writes an explicit JSON null.
  part->setValueForKey("studentId", row.studentId() ? Json(*row.studentId()) : Json(nullptr));
  return part;
}

bool hasTitle(const DataRecord& message) { return !KLTMessageCellUtil::messageTitleText(message).empty(); }
// A missing text and an empty one both count as no content, so neither leaves an empty card in the
// row.
bool hasContent(const DataRecord& message) {
  auto text = KLTMessageCellUtil::messageContentText(message);
  return text && !text->empty();
}
// JSON null, a value of another type and an empty array all mean the part is left out.
bool presentList(const Json& list) { return list.is_array() && !list.empty(); }
bool hasList(const DataRecord& message) { return presentList(KLTMessageCellUtil::messageFormates(message)); }
bool hasPictures(const DataRecord& message) { return presentList(KLTMessageCellUtil::messageImages(message)); }
bool hasHomework(const DataRecord& message) { return presentList(KLTMessageCellUtil::messageHomeworks(message)); }
bool needsConfirm(const DataRecord& message) { return KLTMessageCellUtil::messageNeedConfirmStatus(message) != 0; }

using Group = KLTCardGroup;

}  // namespace

// Built on the first call and shared by all rows. Entry order is card order, and the order of
// margin rules within an entry matters too: homework lists pictures (8) before text (14), so the
// nearer neighbour wins. The trailing false keeps footer and comments off system messages.
const std::vector<KLTMessageCardPart>& KLTMessageCardParts() {
  static const std::vector<KLTMessageCardPart> parts = {
      {"KLTMessageHeaderCard", makePart<KLTMessageHeaderItem>, nullptr, Group::header},
      {"KLTMessageTitleCard", makePart<KLTMessageTitleItem>, hasTitle, Group::title},
      {"KLTMessageContentCard", makePart<KLTMessageContentItem>, hasContent, Group::textOrList},
      {"KLTMessageFormateCard", makePart<KLTMessageFormateItem>, hasList, Group::textOrList},
      {"KLTMessageImageCard", makePart<KLTMessageImageItem>, hasPictures, Group::pictures, {{{{Group::textOrList}, 14}}}},
      {"KLTMessageHomeworkCard", makePart<KLTMessageHomeworkItem>, hasHomework, Group::homework,
       {{{{Group::pictures}, 8}, {{Group::textOrList}, 14}}}},
      {"KLTMessageConfirmCard", makeConfirmPart, needsConfirm, Group::confirm,
       {{{{Group::textOrList, Group::pictures, Group::homework}, 14}}}},
      {"KLTMessageFooterCard", makePart<KLTMessageFooterItem>, nullptr, Group::footer, {{{{Group::title}, 14}}}, false},
      {"KLTMessageCommentCard", makePart<KLTMessageCommentItem>, nullptr, Group::comment, {}, false},
  };
  return parts;
}

KLTBaseMessageItem::~KLTBaseMessageItem() { activeSubject_.sendCompleted(); }

void KLTBaseMessageItem::setDatasource(views::DataRecord datasource) {
  // Stored before the parts are built, so a part that reaches back to the row finds the message
  // already there.
  views::TableFormItem::setDatasource(datasource);
  createSubItems(datasource);
}

void KLTBaseMessageItem::createSubItems(const views::DataRecord& message) {
  const bool system = KLTMessageCellUtil::isSystemMessage(message);
  KLTCardGroups earlier;
  for (const auto& row : KLTMessageCardParts()) {
    if (system && !row.onSystemMessage) continue;
    if (row.has && !row.has(message)) continue;
    auto part = row.make(*this, row.cardClass, message);
    // Set after make has returned: nothing that runs inside make can reach the row through
    // messageItem().
    part->setMessageItem(foundation::shared_this(this));
    // The first matching rule wins, and with no match the part keeps its own margin. After header,
    // title, text and pictures the bits are 1+2+4+8 = 15, so homework meets pictures (8) and gets
    // a margin of 8. Without pictures the bits are 7: the first rule fails, text (4) matches and
    // the margin is 14.
    for (const auto& rule : row.marginTop) {
      if (!earlier.meets(rule.after)) continue;
      part->setMarginTop(rule.top);
      break;
    }
    subArray_.push_back(part);
    // Added after the margin is chosen, so a part never matches itself. Skipped parts do not get
    // this far, so margins depend only on parts the card really has.
    earlier.add(row.group);
  }
  // The list cannot be empty here: the header entry has no predicate and is kept for system
  // messages.
  if (system) subArray_.back()->setMarginBottom(kKLTSystemMessageBottomMargin);
}

// Only the data changes. The choice of parts is not made again, so a message that has gained
// pictures gets no picture part from this call.
void KLTBaseMessageItem::setSubItemsWithDatasource(const views::DataRecord& datasource) {
  for (const auto& part : subArray_) part->setDatasource(datasource);
}

void KLTBaseMessageItem::loadSubCards() {
  for (const auto& part : subArray_) part->loadSubCard();
}

bool KLTBaseMessageItem::releaseSubCards() {
  // Checked in a pass of its own before anything is dropped, so the row releases all its cards or
  // none. In a single loop, a shown third card would leave the first two already gone.
  for (const auto& part : subArray_)
    if (part->subCard() && part->subCard()->superview()) return false;
  for (const auto& part : subArray_) part->releaseSubCard();
  return true;
}

bool KLTBaseMessageItem::holdsSubCards() const {
  return std::any_of(subArray_.begin(), subArray_.end(), [](const auto& part) { return part->subCard() != nullptr; });
}

// A part the card does not have leaves its marks at their defaults: no time, and comments folded.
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
      // With the fold state unchanged the cached height still holds, so it is kept and the
      // measuring is saved.
      if (comments->isExpand() == marks.commentsExpanded) continue;
      comments->setIsExpand(marks.commentsExpanded);
      // Any negative height tells heightWithSubItems to measure the part again; until that runs,
      // the row's cellHeight is still the old one.
      comments->setSubCardHeight(-1);
    }
  }
}

// The fraction is dropped after each part, not once at the end, so the result can be smaller than
// the truncated sum. Two parts of 20.6 and 10.6 without margins give 20, then 30.6 cut to 30,
// while the plain sum 31.2 would give 31. Code that works out part positions has to cut in the
// same way to agree with the row height.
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

// Nothing is measured here; the row height stays as heightWithSubItems last stored it.
void KLTBaseMessageItem::reloadData() {
  for (const auto& part : subArray_) part->reloadData();
}

// Null while the row has no section, the section no manager, or the manager no table.
std::shared_ptr<views::TableView> KLTBaseMessageItem::tableView() const {
  auto sec = section();
  auto manager = sec ? sec->manager() : nullptr;
  return manager ? manager->tableView() : nullptr;
}

void KLTBaseMessageItem::loadMessageExtraInfo() {
  if (!KLTMessageCellUtil::isValidate(datasource())) return;
  for (const auto& part : subArray_) part->loadExtraInfo();
}

void KLTBaseMessageItem::setActive(bool active) {
  // The flag is stored before it is announced, so a subscriber that reads active() sees the value
  // it was sent. setActive(true) on a message that fails isValidate stores and sends false.
  active_ = active && KLTMessageCellUtil::isValidate(datasource());
  activeSubject_.sendNext(active_);
}

bool KLTBaseMessageItem::isSystem() const { return KLTMessageCellUtil::isSystemMessage(datasource()); }

// Returns the first part in card order that is an Item. System messages are turned away before the
// search because they do have parts, such as the header, whose signals must not be offered.
template <class Item>
std::shared_ptr<Item> KLTBaseMessageItem::firstSubItem() const {
  if (isSystem()) return nullptr;
  for (const auto& part : subArray_) {
    if (auto found = std::dynamic_pointer_cast<Item>(part)) return found;
  }
  return nullptr;
}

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
// The hook belongs to the row and not to a part, so only the system check decides whether there is
// a signal.
std::optional<rx::Signal<rx::Unit>> KLTBaseMessageItem::copyedMessageSignal() const {
  return isSystem() ? std::nullopt : std::optional(copyHook_.signal());
}
std::optional<rx::Signal<rx::Unit>> KLTBaseMessageItem::revokeMessageSignal() const {
  return isSystem() ? std::nullopt : std::optional(revokeHook_.signal());
}
std::optional<rx::Signal<std::int64_t>> KLTBaseMessageItem::messageShowTypeChangedSignal() const {
  auto entity = datasource().object<KLTMessageEntity>();
  if (isSystem() || !entity) return std::nullopt;
  // A cleared value and one that cannot be read as an integer both arrive as 0, so subscribers
  // cannot tell them from a stored 0.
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
  auto weak = foundation::weak_this(this);
  // The handler holds the row weakly: the row owns the subscription through lifetime_, and a
  // strong reference could keep the row alive through its own subscription.
  auto handler = [weak](views::ScrollView* scrollView) {
    if (auto self = weak.lock()) self->updateVisible(scrollView);
  };
  lifetime_ += rx::Signal<views::ScrollView*>::merge({manager.scrollViewDidEndDeceleratingSignal(),
                                                      manager.scrollViewDidEndScrollingAnimationSignal()})
                   .subscribe(handler);
}

void KLTBaseMessageItem::updateVisible(views::ScrollView* scrollView) {
  // Without a scroll view the last known visibility stays.
  if (!scrollView) return;
  // One scroll can end while the next is already under way. The row then counts as not visible
  // until a later end event finds the view at rest.
  if (scrollView->isDragging() || scrollView->isDecelerating()) {
    visible_ = false;
    return;
  }
  bool shown = false;
  if (auto* table = dynamic_cast<views::TableView*>(scrollView)) {
    for (const auto& cell : table->visibleCells()) {
      auto formCell = std::dynamic_pointer_cast<views::TableFormCell>(cell);
      // Compared by address, so a cell showing another row item made for the same message does not
      // count. A scroll view that is not a table leaves the row not visible.
      if (formCell && formCell->item().get() == this) shown = true;
    }
  }
  visible_ = shown;
}
