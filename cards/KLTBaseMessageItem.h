#pragma once
// One class message of the timeline as a table row: the item takes the message (a stored message, or a message
// dictionary with the same keys) as its datasource, decides once which parts the card has and in which order
// (header, title, content, numbered list, pictures, homework, confirm, footer, comments), computes the row height
// from the parts' cached heights and offers one signal per user action on the card.
//
// KLTBaseMessageFromItem (shown by KLTBaseMessageFromCell) is a message the signed-in user did not send as teacher;
// KLTBaseMessageToItem (KLTBaseMessageToCell) one the signed-in teacher sent. The parts do not depend on the kind.
//
// The parts make their cards when they are built, unless the item is told to defer them (a long list that keeps
// cards only for the rows near its view): then each part makes its card when a cell shows the row or the list
// brings the row near (loadSubCards), and the list lets rows far from the view drop them (releaseSubCards). The
// signals below come from the parts, so they keep working across cards dropped and made again.
//
// Set studentId first (a parent's child), then setDatasource (once), then subscribe. Every signal getter but
// activeSignal answers nothing for a system message, and the part getters also when the part is absent. Signals
// end when the item goes away. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cards/KLTBaseMessageSubItem.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Signal.h"
#include "platform/views/DataRecord.h"
#include "platform/views/TableFormManager.h"

class KLTMessageHeaderItem;
class KLTMessageHomeworkItem;
class KLTMessageConfirmItem;
class KLTMessageFooterItem;
class KLTMessageCommentItem;

// A comment tap: the message, the comment, the view that was tapped.
using KLTCommentClick = std::tuple<views::DataRecord, KLTCommentEntityPtr, std::shared_ptr<views::View>>;
// A comment long press: the message, the comment.
using KLTCommentPress = std::tuple<views::DataRecord, KLTCommentEntityPtr>;

// What a row's parts keep across their cards and hand on to a row item made again for the same message: when the
// footer and the comments last asked for their extra information (they ask again only 120 s later), and whether
// the comments are unfolded (the row's height follows).
struct KLTMessageRowMarks {
  std::optional<dispatch::TimePoint> footerLoaded, commentsLoaded;
  bool commentsExpanded = false;
  bool operator==(const KLTMessageRowMarks&) const = default;
};

class KLTBaseMessageItem : public views::TableFormItem {
 public:
  using SubItems = std::vector<std::shared_ptr<KLTBaseMessageSubItem>>;

  KLTBaseMessageItem() = default;
  ~KLTBaseMessageItem() override;

  // The child for whom a parent reads the timeline; none for a teacher.
  const std::optional<std::string>& studentId() const { return studentId_; }
  void setStudentId(std::optional<std::string> id) { studentId_ = std::move(id); }

  // Parts built from now on make their cards only when asked (see above). Set before setDatasource.
  void setDefersSubCards(bool defers) { defersSubCards_ = defers; }
  bool defersSubCards() const { return defersSubCards_; }
  // Stores the message and builds the parts (once per item).
  void setDatasource(views::DataRecord datasource);
  const views::DataRecord& datasource() const { return views::TableFormItem::datasource(); }

  const SubItems& subItems() const { return subArray_; }
  SubItems& subArray() { return subArray_; }
  // The parts the message has, in the order and with the margins of KLTMessageCardParts (once per item).
  void createSubItems(const views::DataRecord& message);
  // Sets every part's datasource, in order.
  void setSubItemsWithDatasource(const views::DataRecord& datasource);
  // Every part makes its card if it holds none.
  void loadSubCards();
  // Every part lets go of its card, keeping its data and height; false (and nothing dropped) while a cell shows one.
  bool releaseSubCards();
  // Whether some part holds a card.
  bool holdsSubCards() const;

  // The parts' marks, and the marks of a row item this one takes the place of (an unfolded or folded comment list is
  // measured again).
  KLTMessageRowMarks marks() const;
  void restoreMarks(const KLTMessageRowMarks& marks);

  // The sum over the parts of (height + margins), cut to a whole number at every step; parts whose cached height
  // is negative are measured again and cached. Also stored as cellHeight.
  double heightWithSubItems();
  // Reloads the row without animation.
  void reloadCell();
  // Every part refreshes its card in place.
  void reloadData();
  // The table that shows the row, or null.
  std::shared_ptr<views::TableView> tableView() const;
  // For a sent message, every part loads its extra information.
  void loadMessageExtraInfo();

  bool active() const { return active_; }
  // YES makes the item active only when the message is sent; NO clears it. Every call is announced.
  void setActive(bool active);
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }

  // ---- signals
  // Each set of `active` (not the value at subscription).
  rx::Signal<bool> activeSignal() const { return activeSubject_.signal(); }
  std::optional<rx::Signal<views::DataRecord>> showSenderInfoSignal() const;
  std::optional<rx::Signal<views::DataRecord>> commentAtMessageSignal() const;
  std::optional<rx::Signal<KLTCommentClick>> commentAtCommentSignal() const;
  std::optional<rx::Signal<KLTCommentPress>> commentLongPressSignal() const;
  std::optional<rx::Signal<views::DataRecord>> showConfirmDetailSignal() const;
  std::optional<rx::Signal<views::DataRecord>> confirmMessageSignal() const;
  std::optional<rx::Signal<foundation::Json>> showHomeworkDetailSignal() const;
  // Hooks whose calls are the copy, revoke and report events.
  void onMessageCopy() { copyHook_(); }
  void onMessageRevoke() { revokeHook_(); }
  void onMessageReportShow() { reportHook_(); }
  std::optional<rx::Signal<rx::Unit>> copyedMessageSignal() const;
  std::optional<rx::Signal<rx::Unit>> revokeMessageSignal() const;
  // The new show type each time the stored message's show type is set (none for a dictionary).
  std::optional<rx::Signal<std::int64_t>> messageShowTypeChangedSignal() const;
  std::optional<rx::Signal<views::DataRecord>> showMessageViewerSignal() const;
  std::optional<rx::Signal<rx::Unit>> showConfirmReportSignal() const;
  // When a scroll of the manager's table ends (deceleration or scrolling animation), `visible` becomes whether
  // the row's cell is on screen (NO while the table is still dragged or decelerating). Until the item goes away.
  void addScrollObserver(const views::TableFormManager& manager);

 private:
  template <class Item>
  std::shared_ptr<Item> firstSubItem() const;
  bool isSystem() const;
  void updateVisible(views::ScrollView* scrollView);

  std::optional<std::string> studentId_;
  bool defersSubCards_ = false;
  SubItems subArray_;
  bool active_ = false;
  bool visible_ = false;
  rx::Subject<bool> activeSubject_;
  rx::Hook<> copyHook_, revokeHook_, reportHook_;
  rx::Lifetime lifetime_;
};

class KLTBaseMessageFromItem : public KLTBaseMessageItem {
 public:
  std::string className() const override { return "KLTBaseMessageFromItem"; }
};

class KLTBaseMessageToItem : public KLTBaseMessageItem {
 public:
  std::string className() const override { return "KLTBaseMessageToItem"; }
};
