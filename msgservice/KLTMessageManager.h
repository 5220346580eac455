#pragma once
// The message manager: turns newly stored class messages into read state (latest summary and time, unread count
// of the class), keeps the unread count of the user's other role for the badges, announces arrivals with
// KLTDidReceiveMessageNotification, and handles the business JSON of push-client custom messages (fetching and
// storing class messages, handing notices to the notice keeper). An eager container singleton.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frame/BaseClasses.h"
#include "frame/KLTUserType.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"
#include "store/KLTMe.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTReadEntity.h"
#include "store/KLTSystemNoticeEntity.h"

// Posted on the main queue with no object when class messages were stored.
inline constexpr char KLTDidReceiveMessageNotification[] = "KLTDidReceiveMessageNotification";

// KLTBusinessType: main type × 100 + service type of a pushed event.
enum KLTBusinessType : std::int64_t {
  KLTBusinessTypeClassExitByTeacher = 2000,
  KLTBusinessTypeMemberKickOut = 2001,
  KLTBusinessTypeClassDismiss = 2002,
  KLTBusinessTypeClassExitByMember = 2005,
  KLTBusinessTypeMemberSendJoin = 2010,
  KLTBusinessTypeRefuseJoin = 2011,
  KLTBusinessTypeAcceptJoin = 2012,
  KLTBusinessTypeJoinClassByContact = 2020,
  KLTBusinessTypeMessagePublish = 3001,
  KLTBusinessTypeMessageRevoke = 3002,
  KLTBusinessTypeOther = 5000,
};

// True for the business types stored as system notices.
bool isSystemNoticeBusinessType(std::int64_t type);

// The message and class ids of a class-message event and the ids of its message-service message; nothing
// unless both "n_data.message_id" and "n_data.clazz_id" are non-empty texts.
struct KLTMessageEventIds {
  std::string messageId, clazzId;
  KLTUserType userType = KLTUserTypeNone;
  std::optional<std::string> fromId, toId, groupId;
  static std::optional<KLTMessageEventIds> from(const std::optional<foundation::Json>& businessJson);
};

class KLTMessageManager : public BaseManager, public std::enable_shared_from_this<KLTMessageManager> {
 public:
  using NoticeAnnouncement = std::pair<std::vector<KLTSystemNoticeEntityPtr>, std::int64_t>;

  ~KLTMessageManager() override;
  void injectDependencies(di::Container& c) override;
  // Starts the role observation.
  void awakeFromContainer() override;

  std::shared_ptr<KLTMe> me;

  // One push-client custom message (business JSON text): no version check, no sound.
  void handlePushMsg(const std::optional<std::string>& text);
  // Read state for freshly stored messages, the last element first; posts the did-receive notification once.
  // Runs on the caller's thread.
  void handleMessages(const std::vector<KLTMessageEntityPtr>& messages);
  // handleMessages for messages stored in a block on the store's queue, run in that block (storage queue) for the
  // user they were stored for: the read states are written there as handleMessages writes them, one message after
  // the other. Answers the rest, for the main queue: the other role's unread count as it stood after each message
  // (unless the user or the role changed meanwhile), then the did-receive notification. Nothing for no messages.
  std::function<void()> handleMessagesOnStorageQueue(const std::vector<KLTMessageEntityPtr>& messages,
                                                     const std::optional<std::string>& userId);
  // Stores the reply's messages (KLTMessage::receiveMessagesInBackground) and handles them in the same block on the
  // store's queue; the main thread only takes the counts and the notification. One reply at a time: a reply that
  // comes while another is under way waits until that one's notification was posted, so that a screen reading the
  // store as it hears of one list does not wait on the store's queue behind the writing of the next. Any thread.
  void receiveMessagesInBackground(foundation::Json reply);
  // The signed-in user revoked the message (it is stored revoked): the class's latest-message text, when it is
  // this message's or older, becomes the revoked message's summary, so the revoked text is not previewed again.
  // The unread count, the polling point and the did-receive notification are left alone. Caller's thread.
  void handleRevokedMessage(const KLTMessageEntityPtr& message);
  // Fetch and store one class message of an event, then handleMessages with it. Errors are ignored.
  void loadMessageDetail(const foundation::Json& businessJson);
  void loadMessageDetail(const std::string& messageId, const std::string& clazzId, KLTUserType userType,
                         const std::optional<std::string>& fromId, const std::optional<std::string>& toId,
                         const std::optional<std::string>& groupId);
  // The new-event sound and vibration as the settings allow, on the caller's thread.
  void soundAndVibrate();
  void addObserver();
  // The argument is not used: the role is read from the current user.
  void loadUnreadCountInOtherUserType(KLTUserType userType);

  std::int64_t other_unread_message_count() const { return otherUnread_.get(); }
  void setOther_unread_message_count(std::int64_t count) { otherUnread_.set(count); }
  // Each set value (equal or not) on the setting thread; nothing at subscription.
  rx::Signal<std::int64_t> didChangeOtherUnreadMessageCount() const { return otherUnread_.changes(); }

  // ---- unread sums
  std::int64_t unreadMessageCountCurrentType() const;
  std::int64_t unreadMessageCountOtherType() const;
  // The user's read records of the teacher / parent classes; nothing when there are no such classes.
  std::optional<std::vector<KLTReadEntityPtr>> unreadTeacherMessage(const std::optional<std::string>& userId) const;
  std::optional<std::vector<KLTReadEntityPtr>> unreadParentMessage(const std::optional<std::string>& userId) const;

  // ---- extra information of a message (KLTMessageManagerExtraInfo.cpp)
  // Each checks its arguments when called and answers no signal when they do not hold (no request is made). A
  // returned signal is cold: every subscription sends one request; the reply is handled on a background-priority
  // global queue, what it carries is written into the stored message on the store queue, and the reply itself
  // reaches the subscriber on the main thread as one value, without completion. A request error is the signal's
  // error and stores nothing. A reply without a usable "messages" list (missing or empty) is a value that stores
  // nothing, except that it clears the comments; one whose "messages" is of another kind changes nothing. The
  // message's ids are read at subscription time.
  //
  // GET "get_comments" with the message id; the comments are upserted by "oid" and joined to the message's
  // comments (older ones kept) before the value is sent. A reply that lists no message, or lists it without
  // comments or with an empty list, clears the stored comments; a reply of another shape leaves them as they are.
  std::optional<rx::Signal<foundation::Json>> loadMessageComments(const KLTMessageEntityPtr& message);
  // The ids (texts under "oid") of the "comments" list that a "get_comments" reply gives for its first message, read one
  // comment at a time; no id when it lists no message or the message has no comments; none for a reply of another
  // shape.
  static std::optional<std::set<std::string>> repliedCommentIds(const foundation::Json& reply);
  // What a "get_message_confirm_data" reply says of its message's confirmation list:
  // - Nothing: it lists no message ("messages" missing or empty), a valid reply that carries nothing;
  // - List: its first message's list, to store, where `list` is nothing when the message has no list or an empty
  //   one (no child to count: the stored list is cleared);
  // - Bad: a reply of another shape (a list that is not one of records that each name their child, "student_id" a
  //   text), which says nothing about the confirmations, so nothing stored may change on it.
  struct ConfirmStudents {
    enum class Says { Nothing, List, Bad } says;
    std::optional<foundation::Json> list = std::nullopt;
  };
  static ConfirmStudents repliedConfirmStudents(const foundation::Json& reply);
  // The count under `key` ("look_student_count", "look_count") of a reply's first message: an integer of 0 or
  // more, else none.
  static std::optional<std::int64_t> repliedCount(const foundation::Json& reply, const char* key);
  // GET "get_clazz_message_view": the viewed count ("look_student_count"); a reply without a usable count stores
  // nothing.
  std::optional<rx::Signal<foundation::Json>> loadMessageLooks(const KLTMessageEntityPtr& message);
  // PUT "message_is_look": the child's viewed mark, unless the child is already among `look_student_ids` (an
  // absent list counts as empty). The extended list is stored, and the reply's "look_count" when it is a usable
  // count.
  std::optional<rx::Signal<foundation::Json>> sendMessageLook(const KLTMessageEntityPtr& message,
                                                              const std::optional<std::string>& studentId);
  // GET "get_message_is_confirm": the child's confirm status, unless it is stored as 1 or 2 already. Only a
  // status of the contract's (-1, 0, 1, 2) is stored.
  std::optional<rx::Signal<foundation::Json>> loadMessageConfirmStatus(const KLTMessageEntityPtr& message,
                                                                       const std::optional<std::string>& studentId);
  // GET "get_message_confirm_data": the confirmation list, unless everyone counted has confirmed. A reply that
  // lists the message (repliedConfirmStudents) sets the stored list; without a list or with an empty one it clears
  // it.
  std::optional<rx::Signal<foundation::Json>> loadMessageConfirmInfo(const KLTMessageEntityPtr& message);
  // PUT "confirm_clazz_messages" ("confirm_message" only with a text); then the child's status is stored as 1.
  std::optional<rx::Signal<foundation::Json>> sendMessageConfirm(const KLTMessageEntityPtr& message,
                                                                 const std::optional<std::string>& studentId,
                                                                 const std::optional<std::string>& content);

  // ---- older operations
  // The old receive callback is no longer kept: it always reads as nothing and setting it has no effect.
  std::function<void()> msgDidReceive() const { return nullptr; }
  void setMsgDidReceive(std::function<void()>) {}
  // Stores the notice for the signed-in user and announces it with its "n_utype".
  void saveSystemNotice(const foundation::Json& notice);
  // Does nothing itself; each call is sent by didReceiveSystemNotice (on the main thread).
  void handleSystemNotices(const std::vector<KLTSystemNoticeEntityPtr>& notices, KLTUserType userType);
  rx::Signal<NoticeAnnouncement> didReceiveSystemNotice() const { return noticeCalls_.signal().deliverOnMain(); }

 private:
  std::int64_t sumFor(KLTUserType role, bool current) const;
  // The user's read records of the current (or the other) role's classes; nothing without such classes or role.
  std::optional<std::vector<KLTReadEntityPtr>> recordsFor(KLTUserType role, bool current,
                                                          const std::optional<std::string>& userId) const;

  // The next waiting reply handed on, or the end of the replies under way (any thread).
  void receiveNextReply();
  // Whether a block was queued for the reply (none for a reply without messages).
  bool receiveNow(foundation::Json reply);

  rx::Property<std::int64_t> otherUnread_{0};
  std::mutex repliesMutex_;
  bool receiving_ = false;          // under repliesMutex_
  std::deque<foundation::Json> waitingReplies_;  // under repliesMutex_
  rx::Subject<NoticeAnnouncement> noticeCalls_;
  rx::Lifetime lifetime_;
};

// Posts KLTDidReceiveMessageNotification at most once in 2 s (on the steady dispatch clock). A container
// singleton: the time of its last post belongs to the container's instance, so a new container starts afresh.
class KLTNotificationManager : public di::Injectable, public std::enable_shared_from_this<KLTNotificationManager> {
 public:
  // The default container's instance posts, when more than 2 s passed since its last post. Any thread; the check
  // and the post run on the main queue.
  static void noticeDidReceiveMessage();
  void postDidReceiveMessage();

 private:
  // Main queue only.
  std::optional<dispatch::TimePoint> lastPost_;
};
