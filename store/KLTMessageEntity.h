#pragma once
// Class messages and their comments as stored rows. A message is stored once per signed-in user (scoped by
// `user_id`); comments are shared by all users and hang off their message through `commentSet`.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/rx/Signal.h"
#include "platform/rx/Subject.h"
#include "store/KPManagedObject.h"

class KLTMessageEntity;
class KLTCommentEntity;
using KLTMessageEntityPtr = std::shared_ptr<KLTMessageEntity>;
using KLTCommentEntityPtr = std::shared_ptr<KLTCommentEntity>;

// KLTMessageSendState, where a message's sending stands: stored as "state", and the sender pool's word too.
enum KLTMessageSendState : std::int64_t {
  KLTMessageSendStateCreated = -1,  // created on this device and queued
  KLTMessageSendStateSending = 0,
  KLTMessageSendStateSent = 1,  // sent or received
  KLTMessageSendStateFailed = 2,
};

// KLTMessageShowType
enum KLTMessageShowType : std::int64_t {
  KLTMessageShowTypeNormal = 10,
  KLTMessageShowTypeRevoked = 20,
};

// KLTConfirmStatus
enum KLTConfirmStatus : std::int64_t {
  KLTConfirmStatusNone = 0,
  KLTConfirmStatusAsk = 1,  // parents are asked to confirm
};

// KLTMessageKind, how a message shows (`KLTMessageEntity::kind()`); the stored "message_show_type" is a
// KLTMessageShowType.
enum KLTMessageKind : std::uint64_t {
  KLTMessageKindText = 1,
  KLTMessageKindHomework = 2,
  KLTMessageKindRevoked = 3,
  KLTMessageKindImage = 4,
  KLTMessageKindConfirm = 5,
  KLTMessageKindOther = 6,
};

// The title tag of a message text: its first "#…#" (no "#" inside, on one line).
namespace KLTMessageTag {
// The first tag's text without its marks; "" without one.
std::string tagOf(const std::optional<std::string>& content);
// The text without its first tag; "" without a text.
std::string contentWithoutTagOf(const std::optional<std::string>& content);
// The text as a reader should see it: the first tag's marks give way to the title followed by "：" (the title
// alone at the end of the text or before a closing quote or stop), so "#期末安排#周五考试" reads "期末安排：周五考试"; "" without a text.
std::string readableOf(const std::optional<std::string>& content);
}  // namespace KLTMessageTag

// Split of a class-id text at every "," (empty pieces kept).
std::vector<std::string> splitClazzIds(const std::string& clazzIds);

// The sender, receiver and group ids that every chat item keeps.
template <class T>
class KLTIMEntity : public KPEntity<T> {
 public:
  using KPEntity<T>::KPEntity;
  std::optional<std::string> from_id() const { return this->textValue("from_id"); }
  std::optional<std::string> group_id() const { return this->textValue("group_id"); }
  std::optional<std::string> to_id() const { return this->textValue("to_id"); }
  void setFrom_id(std::optional<std::string> v) { this->setAttribute("from_id", asJson(v)); }
  void setGroup_id(std::optional<std::string> v) { this->setAttribute("group_id", asJson(v)); }
  void setTo_id(std::optional<std::string> v) { this->setAttribute("to_id", asJson(v)); }

 protected:
  template <class V>
  static std::optional<foundation::Json> asJson(const std::optional<V>& v) {
    return v ? std::optional<foundation::Json>(foundation::Json(*v)) : std::nullopt;
  }
};

class KLTMessageEntity : public KLTIMEntity<KLTMessageEntity> {
 public:
  static constexpr const char* kEntityName = "KLTMessageEntity";
  using KLTIMEntity::KLTIMEntity;
  ~KLTMessageEntity() override;

  // ---- attributes (read from any thread; written in update blocks)
  std::optional<std::string> clazz_id() const { return textValue("clazz_id"); }
  std::optional<std::string> send_user_name() const { return textValue("send_user_name"); }
  std::optional<std::string> user_id() const { return textValue("user_id"); }
  std::optional<std::int64_t> state() const { return integerValue("state"); }
  std::optional<std::string> send_user_id() const { return textValue("send_user_id"); }
  std::optional<std::int64_t> created_at() const { return integerValue("created_at"); }
  std::optional<std::string> oid() const { return textValue("oid"); }
  std::optional<std::int64_t> read() const { return integerValue("read"); }
  std::optional<foundation::Json> look_student_ids() const { return valueForKey("look_student_ids"); }
  std::optional<std::int64_t> look_student_count() const { return integerValue("look_student_count"); }
  std::optional<std::int64_t> confirm_status() const { return integerValue("confirm_status"); }
  std::optional<std::string> content() const { return textValue("content"); }
  std::optional<foundation::Json> attachment() const { return valueForKey("attachment"); }
  std::optional<std::int64_t> message_confirm_status() const { return integerValue("message_confirm_status"); }
  std::optional<foundation::Json> confirm_students() const { return valueForKey("confirm_students"); }
  std::optional<foundation::Json> comments() const { return valueForKey("comments"); }
  std::optional<std::int64_t> message_show_type() const { return integerValue("message_show_type"); }
  std::optional<std::string> message_key() const { return textValue("message_key"); }
  std::optional<foundation::Json> message_confirm_info() const { return valueForKey("message_confirm_info"); }
  std::optional<std::int64_t> remind_number() const { return integerValue("remind_number"); }

  void setClazz_id(std::optional<std::string> v);  // also `group_id`
  void setSend_user_name(std::optional<std::string> v) { setAttribute("send_user_name", asJson(v)); }
  void setUser_id(std::optional<std::string> v) { setAttribute("user_id", asJson(v)); }
  void setState(std::optional<std::int64_t> v) { setAttribute("state", asJson(v)); }
  void setSend_user_id(std::optional<std::string> v);  // also `from_id`
  void setCreated_at(std::optional<std::int64_t> v) { setAttribute("created_at", asJson(v)); }
  void setOid(std::optional<std::string> v) { setAttribute("oid", asJson(v)); }
  void setLook_student_ids(std::optional<foundation::Json> v) { setAttribute("look_student_ids", std::move(v)); }
  void setLook_student_count(std::optional<std::int64_t> v) { setAttribute("look_student_count", asJson(v)); }
  void setConfirm_status(std::optional<std::int64_t> v) { setAttribute("confirm_status", asJson(v)); }
  void setContent(std::optional<std::string> v) { setAttribute("content", asJson(v)); }
  void setAttachment(std::optional<foundation::Json> v) { setAttribute("attachment", std::move(v)); }
  void setMessage_confirm_status(std::optional<std::int64_t> v) { setAttribute("message_confirm_status", asJson(v)); }
  void setConfirm_students(std::optional<foundation::Json> v) { setAttribute("confirm_students", std::move(v)); }
  void setComments(std::optional<foundation::Json> v) { setAttribute("comments", std::move(v)); }
  // The same list as its compact JSON text (what setComments stores for the list it parses to), for a long list
  // written one comment at a time.
  void setCommentsText(std::shared_ptr<const std::string> text) { setAttributeText("comments", std::move(text)); }
  void setMessage_show_type(std::optional<std::int64_t> v) { setAttribute("message_show_type", asJson(v)); }
  void setMessage_key(std::optional<std::string> v) { setAttribute("message_key", asJson(v)); }
  void setMessage_confirm_info(std::optional<foundation::Json> v) {
    setAttribute("message_confirm_info", std::move(v));
  }
  void setRemind_number(std::optional<std::int64_t> v) { setAttribute("remind_number", asJson(v)); }

  // "send_user_id" also sets `from_id`; "clazz_id" also sets `group_id`.
  void setValueForKey(const std::string& key, const foundation::Json& value) override;

  // ---- finders (synchronous store blocks; a missing user id or class-id text finds nothing)
  // The user's messages of the classes (ids joined by ","), every state, newest first.
  static std::vector<KLTMessageEntityPtr> findByUserId(const std::optional<std::string>& userId,
                                                       const std::optional<std::string>& clazzIds);
  // A window of the user's messages of the classes, for lists that read a long history a part at a time: the
  // `count` newest created before `before` (the newest of all without it), with every other message created at the
  // same instant as the oldest of them, so that a window never splits the messages of one instant. Newest first.
  struct Window {
    std::vector<KLTMessageEntityPtr> messages;
    // The created_at of the window's oldest message, below which older messages may remain; nothing when the
    // window reaches the oldest stored message (it then also holds the messages that have no created_at).
    std::optional<std::int64_t> start;
  };
  static Window findWindowByUserId(const std::optional<std::string>& userId,
                                   const std::optional<std::string>& clazzIds, std::optional<std::int64_t> before,
                                   std::size_t count);
  // The same window read on the storage queue without waiting for it; `completion` gets it on the main queue.
  static void findWindowByUserIdAsync(const std::optional<std::string>& userId,
                                      const std::optional<std::string>& clazzIds, std::optional<std::int64_t> before,
                                      std::size_t count, std::function<void(Window)> completion);
  // The user's messages of the classes created at or after `since` (all of them without it), newest first.
  static std::vector<KLTMessageEntityPtr> findByUserIdSince(const std::optional<std::string>& userId,
                                                            const std::optional<std::string>& clazzIds,
                                                            std::optional<std::int64_t> since);
  // The stored messages of these rows (their objects' permanent ids), in that order, each with its comment preview
  // read; a row that is no longer stored gives null, and no store open gives nothing at all. For a list that lets go
  // of the messages of rows far from its view and reads them back as the rows come near: the synchronous form is one
  // store block, the other reads on the storage queue without waiting and hands them to `completion` on the main
  // queue.
  static std::vector<KLTMessageEntityPtr> findByObjectIds(const std::vector<std::int64_t>& ids);
  static void findByObjectIdsAsync(std::vector<std::int64_t> ids,
                                   std::function<void(std::vector<KLTMessageEntityPtr>)> completion);
  // Find or insert by {user_id, message_key} when the key is non-empty, else by {user_id, oid} when the id is
  // non-empty, else nothing.
  static KLTMessageEntityPtr findOrInsertByUserId(const std::optional<std::string>& userId,
                                                  const std::optional<std::string>& messageId,
                                                  const std::optional<std::string>& messageKey);
  // Find or insert by {user_id, message_key}.
  static KLTMessageEntityPtr findOrInsertByUserId(const std::optional<std::string>& userId,
                                                  const std::optional<std::string>& messageKey);
  // The user's message with the server id.
  static KLTMessageEntityPtr findByUserIdMessageId(const std::optional<std::string>& userId,
                                                   const std::optional<std::string>& messageId);
  // The user's message with the key; none for an empty key.
  static KLTMessageEntityPtr findByUserIdMessageKey(const std::optional<std::string>& userId,
                                                    const std::optional<std::string>& messageKey);
  // The newest / oldest message in state 1 of the classes (queued, sending and failed messages never count).
  static KLTMessageEntityPtr latestMessageByUserId(const std::optional<std::string>& userId,
                                                   const std::optional<std::string>& clazzIds);
  static KLTMessageEntityPtr ealiestMessageByUserId(const std::optional<std::string>& userId,
                                                    const std::optional<std::string>& clazzIds);
  // Messages in state 0 or −1 of every user on the device.
  static std::vector<KLTMessageEntityPtr> findAllUnSentMessage();

  // ---- comment relation
  // What a card of the message shows of its comments without asking for more: how many there are and the newest
  // kCommentPreviewCount of them, oldest first (all of them when there are no more).
  static constexpr std::size_t kCommentPreviewCount = 4;
  struct CommentPreview {
    std::size_t count = 0;
    std::vector<KLTCommentEntityPtr> latest;
    // The preview holds every comment.
    bool isWhole() const { return latest.size() >= count; }
  };
  // The preview, from any thread. It is kept once read (every change to the set replaces or drops it), so a screen
  // showing the message does not wait for the storage queue; the other comments stay in the store.
  CommentPreview commentPreview() const;
  // Every comment sorted by `created_at`, oldest first, from any thread: the kept preview at once when it holds them
  // all, else read from the store (a screen that lists them all) and not kept.
  std::vector<KLTCommentEntityPtr> commentList() const;
  // Reads the preview when none is kept (storage queue): a reader of many messages (a window of a class's messages)
  // does it for each, so that their cards later read it at once.
  void loadCommentPreview() const;
  // Set changes; storage queue only (inside update blocks). Each tells didChangeComments.
  void addCommentSet(const std::vector<KLTCommentEntityPtr>& comments);
  // Tells didChangeComments of changes made to the set one comment at a time (addRelated on the stored object),
  // with the preview read anew (storage queue).
  void commentsChanged();
  void removeCommentSet(const std::vector<KLTCommentEntityPtr>& comments);
  void addCommentSetObject(const KLTCommentEntityPtr& comment);
  void removeCommentSetObject(const KLTCommentEntityPtr& comment);
  void removeAllComments();

  // ---- change signals: new values only, on the main thread; they end when the entity object goes away
  rx::Signal<std::optional<foundation::Json>> didChangeLooksUserCount() const {
    return signalForKey("look_student_count");
  }
  // Sends the preview after each change of the comment set (the whole list is not read for it).
  rx::Signal<CommentPreview> didChangeComments() const;
  rx::Signal<std::optional<foundation::Json>> didChangeSendState() const { return signalForKey("state"); }
  rx::Signal<std::optional<foundation::Json>> didChangeMessageConfirmStatus() const {
    return signalForKey("message_confirm_status");
  }
  rx::Signal<std::optional<foundation::Json>> didChangeMessageConfirmInfo() const {
    return signalForKey("message_confirm_info");
  }
  rx::Signal<std::optional<foundation::Json>> didChangeMessageShowType() const {
    return signalForKey("message_show_type");
  }
  rx::Signal<std::optional<foundation::Json>> didChangeConfirmStudents() const {
    return signalForKey("confirm_students");
  }

  // ---- derived values
  // How the message shows (text, homework, revoked, image, confirm, other), from its stored show type, content,
  // confirm status and attachment.
  KLTMessageKind kind() const;
  // "<sender>：<picture text><homework text><content><list text>", trimmed.
  std::string contentDescription() const;
  // The signed-in user sent it.
  bool isSender() const;
  // The title tag (the first "#…#" of the content) without "#"; "" without one.
  std::string tag() const;
  // The content without the title tag; "" without content.
  std::string contentWithoutTag() const;
  // A new class-message dictionary (content, attachment, confirm_status, message_key).
  foundation::Json message() const;
  // The confirm state stored for a child; the largest 64-bit integer when there is none.
  std::int64_t messageConfirmInfoByStudentId(const std::optional<std::string>& studentId) const;
  // Stores the state for the child (storage queue, inside an update block).
  void addMessageConfirmInfo(const std::string& studentId, std::int64_t confirmStatus);
  // Entries of `confirm_students` by "message_confirm_status" (1 or 2 / 0) and "look_status" (true / not).
  foundation::Json messageConfirmedStudents() const;
  foundation::Json messageInConfirmStudents() const;
  foundation::Json messageLooksStudents() const;
  foundation::Json messageUnLooksStudents() const;

 private:
  // The preview as last read on the storage queue; empty until read, and again after a change made around the
  // entity (a rollback) until the next read.
  struct CommentCache {
    std::mutex mutex;
    std::optional<CommentPreview> preview;
    bool observed = false;  // storage queue only
  };
  // The comment set as stored now, in no order (storage queue).
  std::vector<KLTCommentEntityPtr> readCommentSet() const;
  // The preview as stored now, read without the other comments (storage queue).
  CommentPreview readCommentPreview() const;
  // Keeps `preview` (storage queue); the first time, also starts dropping it on any change of the set.
  void keepCommentPreview(CommentPreview preview) const;
  std::shared_ptr<CommentCache> commentCache_ = std::make_shared<CommentCache>();
  mutable objectstore::Observation commentSetObservation_;
  rx::Subject<CommentPreview> commentChanges_;
};

class KLTCommentEntity : public KLTIMEntity<KLTCommentEntity> {
 public:
  static constexpr const char* kEntityName = "KLTCommentEntity";
  using KLTIMEntity::KLTIMEntity;

  std::optional<std::string> content() const { return textValue("content"); }
  std::optional<std::int64_t> created_at() const { return integerValue("created_at"); }
  std::optional<std::string> from_user_id() const { return textValue("from_user_id"); }
  std::optional<std::string> from_user_name() const { return textValue("from_user_name"); }
  std::optional<std::string> oid() const { return textValue("oid"); }
  std::optional<std::string> message_id() const { return textValue("message_id"); }
  std::optional<std::string> to_user_id() const { return textValue("to_user_id"); }
  std::optional<std::string> to_user_name() const { return textValue("to_user_name"); }
  void setMessage_id(std::optional<std::string> v) { setAttribute("message_id", asJson(v)); }
  // The signed-in user wrote it (`from_user_id` equals the user's id); false when nobody is signed in.
  bool isSender() const;

  // The message whose `commentSet` holds the comment (storage queue or a synchronous store block).
  KLTMessageEntityPtr message() const;

  // "to_user_id" also sets `to_id`; "from_user_id" also sets `from_id`.
  void setValueForKey(const std::string& key, const foundation::Json& value) override;
  // A comment's dictionary set on its row as setValuesForKeysWithDictionary sets it (the keys above copied too),
  // without making an entity object for the row when none is alive (KPManagedObject::setValuesOf). Storage queue;
  // takes the dictionary's values.
  static void setValuesOfRow(const objectstore::ObjectPtr& row, foundation::Json&& dictionary);

  // Find or insert by {oid}; nothing for a missing or empty id.
  static KLTCommentEntityPtr findOrInsertCommentById(const std::optional<std::string>& commentId);
  // Comments whose oid is one of the ids joined by ",".
  static std::vector<KLTCommentEntityPtr> findCommentsByIds(const std::optional<std::string>& commentIds);
};
