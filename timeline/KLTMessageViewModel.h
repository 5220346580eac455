#pragma once
// The message list of the class message screen: a table of the stored class messages of the shown class (teacher),
// of a child's chosen class or all its classes (parent), or of one message (single-message mode), kept in day groups.
// Rows: a welcome tip and a history help tip (class mode), then per day a time row and one card per message (a tip
// row in place of a revoked message). The list follows messages that start sending and new stored messages, pages
// older messages from the server on a pull-down, clears the shown classes' unread counts, reports drags to the
// screen, and runs the cards' operations (opening screens, comments, revoking).
//
// A long history is read a window at a time: the list opens with the newest stored messages and, as the user
// scrolls toward the oldest of them, reads the next older window off the main thread and puts its rows above the
// others without moving the rows in view. It holds every stored message created since its window's start; its
// rebuilds (new messages stored, a new day) read that span again, and a window read before a rebuild is dropped and
// read again, since the rebuild may have stored what it missed.
//
// Only the message rows within two screens of the view hold their card views (KLTNearRowCards): the others keep
// their parts' data and heights and make their cards again when the user scrolls back to them. Rows beyond five
// screens let go of their row items and stored messages too (KLTMessageRowStub keeps their heights, keys and row
// ids): the day groups keep of each message only its key and time, and a row coming within four screens reads its
// message back on the store's queue and makes its row item again (at once, from the store, when it is within a
// screen before that read is in), with the marks its parts kept, so that its extra information is asked again only
// 120 s after the last time. A change made to a message while its row was far shows when the row is made again: a
// changed message shows as it is stored now, a revoked one becomes its tip, a deleted one leaves the list, and the
// rows in view stay where they are.
//
// Set the inputs, attach (builds the table and loads the rows), then viewDidLoad (starts observing). Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cards/KLTMessageGroup.h"
#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "timeline/KLTNearRowCards.h"

class KLTBaseMessageItem;
class KLTMessageRowStub;
class KLTMessageTimeItem;
class KLTMessageTipItem;

class KLTMessageViewModel : public KLTViewModel,
                            public views::TableViewDelegate,
                            public std::enable_shared_from_this<KLTMessageViewModel> {
 public:
  using ScrollHandler = std::function<void(views::ScrollView&)>;

  ~KLTMessageViewModel() override;

  // ---- inputs
  KLTUserType userType() const { return userType_; }
  void setUserType(KLTUserType userType) { userType_ = userType; }
  KLTMessageEntityPtr messageEntity() const { return messageEntity_.lock(); }
  void setMessageEntity(const KLTMessageEntityPtr& message) { messageEntity_ = message; }
  KLTClassEntityPtr classEntity() const { return classEntity_.lock(); }
  void setClassEntity(const KLTClassEntityPtr& clazz) { classEntity_ = clazz; }
  KLTStudentEntityPtr studentEntity() const { return studentEntity_.lock(); }
  void setStudentEntity(const KLTStudentEntityPtr& student) { studentEntity_ = student; }
  // A parent's class: its position in the child's classes, or negative for all of them. Once the model has loaded
  // its view, every set (the same value too) reloads the list.
  std::int64_t classIndex() const { return classIndex_; }
  void setClassIndex(std::int64_t index);
  // Kept for the screen's layout; nothing reads it.
  const views::EdgeInsets& edgetInsets() const { return edgetInsets_; }
  void setEdgetInsets(const views::EdgeInsets& insets) { edgetInsets_ = insets; }

  // ---- handlers
  ScrollHandler onScrollHandler;      // a drag of the list begins
  ScrollHandler onScrollUpHandler;    // teacher: a drag toward older messages ended
  ScrollHandler onScrollDownHandler;  // teacher: a drag toward newer messages ended
  std::function<void(const views::DataRecord& message)> onCommentClickHandler;
  std::function<void(const views::DataRecord& message, const KLTCommentEntityPtr& comment)> onCommentAtClickHandler;
  std::function<void()> onAlertShowHandler;

  // ---- view model
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDealloc() override;

  // ---- list
  const std::shared_ptr<views::TableView>& table() const { return table_; }
  const std::shared_ptr<views::TableFormManager>& tableManager() const { return tableManager_; }
  // The day groups of the listed messages, each message as its "message_key", "oid" and "created_at" (a message
  // with neither key nor id as itself).
  const KLTMessageDayGroups& datasource() const { return datasource_; }
  // The rows that hold their card views.
  const KLTNearRowCards& nearRows() const { return nearRows_; }
  // The rows beyond this many screens of the view let go of their row items; those coming within kReadScreens read
  // their messages back off the main thread, and those within kReadNowScreens before that read is in, at once.
  static constexpr double kKeepScreens = 5;
  static constexpr double kReadScreens = 4;
  static constexpr double kReadNowScreens = 1;
  // The message rows that hold a row item.
  std::size_t itemRows() const { return liveItems_.size(); }
  void initData();
  // The stored messages read for a rebuild, by the list's key of each (see rowKeyOf in the source).
  using MessagesByKey = std::unordered_map<std::string, KLTMessageEntityPtr>;
  // Rebuilds the rows from the day groups: a row whose message has not changed keeps its row item (or its place
  // holder, when far), the others are made from `read` or from the message their row item shows.
  void refreshTableItem(const MessagesByKey& read = {});
  std::shared_ptr<KLTBaseMessageItem> addMessageCell(const views::DataRecord& message);
  std::shared_ptr<KLTMessageTipItem> addTipCell(const std::string& text);
  // The ids of the shown classes joined by ","; nothing when no class is shown.
  std::optional<std::string> shownClassIds() const;
  // The stored messages of the shown classes that the list holds (those created since the window's start), newest
  // first.
  std::vector<views::DataRecord> loadClassMessageInDatabase() const;
  // The created_at from which on the list holds the stored messages; nothing when it holds all of them.
  std::optional<std::int64_t> windowStart() const { return windowStart_; }
  // Reads the next older window of stored messages off the main thread and puts its rows above the others, keeping
  // the rows in view where they are. Nothing while one is being read, in single-message mode, or when the list holds
  // every stored message. Scrolling within a few screens of the list's top asks for it.
  void loadOlderWindow();
  // An older window is being read, or its rows are going in.
  bool isLoadingOlderWindow() const { return olderRequest_ != 0 || !olderPending_.empty(); }
  // The pull-down: asks the server for the messages before the oldest stored sent one (or now).
  void loadEarlierMessage();
  // Every visible message row loads its extra information again (each sent message's parts ask for theirs).
  void updateVisibleCellData();

  // ---- notifications
  void willSendMessage(const KLTMessageEntityPtr& message);
  void didReceiveMessages();

  // ---- scrolling
  // Scrolls until the row's bottom is at the view's bottom (as far as the list goes): the rows in view may change
  // height while the scroll runs (their comments come in), and the scroll then goes on to where the row is now. A
  // drag of the user's, or another scroll of the list's, ends it.
  void scrollToMessageCell(const std::shared_ptr<views::TableFormItem>& item);
  void scrollToBootom();
  void scrollToCommentCell(const std::shared_ptr<views::View>& view);
  void scrollViewDidScroll(views::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(views::ScrollView& scrollView) override;
  void scrollViewDidEndScrollingAnimation(views::ScrollView& scrollView) override;
  void scrollViewWillEndDragging(views::ScrollView& scrollView, views::Point velocity,
                                 views::Point& targetContentOffset) override;

  // ---- row operations
  // Revokes a sent message through the server (class mode only), or takes back a failed one for good.
  void requestRevokeClassMsg(const std::shared_ptr<KLTBaseMessageItem>& item);
  // Puts a tip row with the message's display content in place of the card.
  void replaceCellType(const std::shared_ptr<KLTBaseMessageItem>& item);
  void gotoUserInfo(const views::DataRecord& message);
  void gotoViewer(const views::DataRecord& message);
  // Only for a sent message; index 1 opens the detail page, 0 the report.
  void gotoConfirmInfo(const views::DataRecord& message, std::int64_t index);
  void gotoConfirmController(const views::DataRecord& message);
  // Only for a sent message: the homework viewer of the attachment.
  void gotoHomework(const views::DataRecord& message, const foundation::Json& attachment);

 private:
  bool isSingleMode() const { return !messageEntity_.expired(); }
  bool isTeacher() const { return userType_ == KLTUserTypeTeacher; }
  bool isParent() const { return userType_ == KLTUserTypeParent; }
  KLTClassEntityPtr chosenClass() const;
  void initView();
  // The ids of the classes whose stored messages the list reads; nothing when it reads none.
  std::optional<std::string> storedClassIds() const;
  // Groups the newest window (at opening) / every stored message since the window's start (rebuilds).
  // Both answer the messages read, for the rows.
  MessagesByKey loadNewestWindow();
  MessagesByKey loadDataInDatabase();
  // The messages' records for the day groups, the messages by key into `read`.
  static std::vector<views::DataRecord> groupRecords(const std::vector<KLTMessageEntityPtr>& messages,
                                                     MessagesByKey& read);
  // Takes the message of that key out of the day groups.
  void removeFromGroups(const std::string& key);
  // After each scroll and each change of the rows: the row items beyond kKeepScreens go, the rows within
  // kReadScreens read their messages back, then the rows near the view make their cards (nearRows_).
  void updateNearRows();
  void updateRowItems();
  // Puts a place holder in place of the row item; false when it keeps it (a card of it is shown, it has no stored
  // row yet, or it is not the list's row of its message).
  bool releaseRow(const std::shared_ptr<KLTBaseMessageItem>& item);
  // The rows of the messages read back for the place holders (in the same order): row items, tips of revoked
  // messages, no row for a message gone; the rows in view stay where they are.
  void remakeRows(const std::vector<std::shared_ptr<KLTMessageRowStub>>& stubs,
                  const std::vector<KLTMessageEntityPtr>& messages);
  void readAheadIfNeeded();
  // The offset that puts the row's bottom at the view's bottom, within the list's offsets.
  double offsetShowingAtBottom(const views::IndexPath& path);
  // Forgets the older window being read or put in (a rebuild may have stored what it missed).
  void dropOlderWindow();
  // Puts the next few rows of the older window read in the list, and the rest on a later turn.
  void insertOlderRows();
  void insertOlderRows(const std::vector<KLTMessageEntityPtr>& messages);
  std::shared_ptr<KLTMessageTimeItem> timeCell(const std::string& day, std::size_t index);
  void addTimeCell(const std::string& day, std::size_t index);
  void addWelcome();
  void setupOperations(const std::shared_ptr<KLTBaseMessageItem>& item);
  // The row's operations, at once when the row is active, else once it becomes active (one subscription, which
  // ends then: a long list holds thousands of rows).
  void wireWhenActive(const std::shared_ptr<KLTBaseMessageItem>& item);
  void wireOperations(const std::shared_ptr<KLTBaseMessageItem>& item);
  void nomarlOperate(const std::shared_ptr<KLTBaseMessageItem>& item);
  void commentOperate(const std::shared_ptr<KLTBaseMessageItem>& item);
  void confirmOperate(const std::shared_ptr<KLTBaseMessageItem>& item);
  void homeworkOperate(const std::shared_ptr<KLTBaseMessageItem>& item);
  // Calls the push handler, then pushes the screen on the list's navigation stack.
  void push(const std::shared_ptr<views::ViewController>& screen);
  void revokeOperate(const std::shared_ptr<KLTBaseMessageItem>& item);
  // The local calendar day of now, to notice that the day texts of the groups have gone stale.
  static std::string today();

  KLTUserType userType_ = KLTUserTypeNone;
  std::weak_ptr<KLTMessageEntity> messageEntity_;
  std::weak_ptr<KLTClassEntity> classEntity_;
  std::weak_ptr<KLTStudentEntity> studentEntity_;
  std::int64_t classIndex_ = 0;
  bool observing_ = false;
  bool isFirst_ = false;
  bool appeared_ = false;

  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<views::TableFormManager> tableManager_;
  std::shared_ptr<views::TableFormSection> section_;
  KLTNearRowCards nearRows_;
  KLTMessageDayGroups datasource_;
  std::string groupsDay_;
  foundation::ObserverToken willSendToken_, didReceiveToken_;
  // The row of each listed message by its key: a row item kept across rebuilds while its stored record stays at the
  // same revision (and the same child), a place holder of a far row, or a revoked message's tip.
  struct KeptRow {
    std::shared_ptr<views::TableFormItem> row;
    std::uint64_t revision = 0;
    std::optional<std::string> studentId;
  };
  using KeptRows = std::pmr::unordered_map<std::string, KeptRow>;
  // The subscriptions to each row item's signals; they end when the row leaves the list at a rebuild or goes far.
  using RowLifetimes = std::pmr::unordered_map<const KLTBaseMessageItem*, std::unique_ptr<rx::Lifetime>>;
  // The row of a listed message (a day group's record): the one of the previous build when its message is
  // unchanged, else one made by its show type: a tip (revoked), a row item (normal), or none.
  std::shared_ptr<views::TableFormItem> rowOf(const views::DataRecord& record, const MessagesByKey& read,
                                              KeptRows& previousRows, RowLifetimes& previousLifetimes);
  // A new row for the message by its show type, entered under the key; null for no row.
  std::shared_ptr<views::TableFormItem> newRow(const KLTMessageEntityPtr& message, const std::string& key,
                                               const KLTMessageRowMarks* marks);
  rx::Lifetime& lifetimeOf(const std::shared_ptr<KLTBaseMessageItem>& item);
  // The two maps below grow by a row at a time as older rows go in while the user scrolls, and each now and then
  // rehashes all it holds within one frame. Their entries come from a pool of their own, close together, so that
  // rehashing thousands takes a fraction of a millisecond; scattered among the rows' items on the heap, each entry
  // is a cache miss and a rehash of 5,000 took milliseconds.
  std::pmr::unsynchronized_pool_resource rowEntries_;
  KeptRows keptRows_{&rowEntries_};
  RowLifetimes rowLifetimes_{&rowEntries_};
  std::optional<std::int64_t> windowStart_;
  // The older window being read (0: none), and the last one asked for.
  std::uint64_t olderRequest_ = 0, lastRequest_ = 0;
  // The older window read and not yet in the list (newest first), and its start.
  std::vector<KLTMessageEntityPtr> olderPending_;
  std::optional<std::int64_t> olderPendingStart_;
  // The turns that put the pending rows in the list, while there are some.
  std::shared_ptr<dispatch::Timer> olderRowsTimer_;
  // The tip rows above the first day group.
  std::size_t leadingRows_ = 0;
  // The row items in the list (and some that have left it, dropped at the next update).
  std::vector<std::weak_ptr<KLTBaseMessageItem>> liveItems_;
  bool updatingRows_ = false;
  // The row scrollToMessageCell scrolls to, until the list ends its scroll there; and the scrolls made for it.
  std::weak_ptr<views::TableFormItem> scrollTarget_;
  int scrollTargetTurns_ = 0;
  views::EdgeInsets edgetInsets_;
};
