#include "msgservice/KLTMessageManager.h"

#include <chrono>
#include <unordered_set>

#include "api/KLTMessageService.h"
#include "frame/AppData.h"
#include "frame/DeviceInfo.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/KLTClass.h"
#include "store/KLTMessage.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTSystemNotice.h"

namespace {

std::optional<std::string> joinIds(const std::optional<std::vector<std::string>>& ids) {
  if (!ids || ids->empty()) return std::nullopt;
  std::string joined;
  for (const auto& id : *ids) {
    if (!joined.empty()) joined += ",";
    joined += id;
  }
  return joined;
}

std::optional<double> messageCreatedTime(const KLTMessageEntity& message) {
  if (auto created = message.created_at()) return static_cast<double>(*created);
  return std::nullopt;
}

// Whether the class's latest-message text may become the message's: the record previews this message or an
// older one. A message older than the latest one the record holds (a page of earlier messages, a repeated poll
// result) leaves the class's summary and the polling point where they are. A record that has held no message yet
// carries a default time (its creation), which does not count. Inside the record's update block.
bool readPreviewIsNotNewerThan(const KLTReadEntity& read, const KLTMessageEntity& message) {
  const auto time = messageCreatedTime(message);
  const auto stored = read.latest_message_time();
  const bool holdsMessage = read.latest_message_content().has_value();
  return !holdsMessage || !stored || (time && *time >= *stored);
}

// What one message makes of its class's read record (storage queue, in the record's update block or the block that
// stored the message): the class's latest summary, time and polling point when the record previews nothing newer,
// and one more unread when it is another member's new message that was not revoked. Answers whether it counted it.
bool applyToReadState(KLTReadEntity& read, const KLTMessageEntity& message, const std::string& summary) {
  if (readPreviewIsNotNewerThan(read, message)) {
    const auto time = messageCreatedTime(message);
    read.setLatest_message_content(summary);
    read.setLatest_message_time(time);
    read.setLatest_receive_message_time(time);
  }
  if (message.isSender() || message.message_show_type() == KLTMessageShowTypeRevoked || !message.isNew())
    return false;
  read.setUnread_message_count(read.unread_message_count().value_or(0) + 1);
  return true;
}

}  // namespace

bool isSystemNoticeBusinessType(std::int64_t type) {
  switch (type) {
    case KLTBusinessTypeClassExitByTeacher:
    case KLTBusinessTypeMemberKickOut:
    case KLTBusinessTypeClassDismiss:
    case KLTBusinessTypeClassExitByMember:
    case KLTBusinessTypeMemberSendJoin:
    case KLTBusinessTypeRefuseJoin:
    case KLTBusinessTypeAcceptJoin:
    case KLTBusinessTypeJoinClassByContact:
    case KLTBusinessTypeOther:
      return true;
    default:
      return false;
  }
}

std::optional<KLTMessageEventIds> KLTMessageEventIds::from(const std::optional<foundation::Json>& businessJson) {
  if (!businessJson || !businessJson->is_object()) return std::nullopt;
  const auto& json = *businessJson;
  auto messageId = foundation::json::identityValue(foundation::valueForKeyPath(json, "n_data.message_id"));
  auto clazzId = foundation::json::identityValue(foundation::valueForKeyPath(json, "n_data.clazz_id"));
  if (!messageId || !clazzId) return std::nullopt;
  KLTMessageEventIds ids;
  ids.messageId = *messageId;
  ids.clazzId = *clazzId;
  ids.userType = userTypeFromJson(json, "n_utype").value_or(KLTUserTypeNone);
  ids.fromId = foundation::json::identityValue(foundation::valueForKeyPath(json, "from_id"));
  ids.toId = foundation::json::identityValue(foundation::valueForKeyPath(json, "to_id"));
  ids.groupId = foundation::json::identityValue(foundation::valueForKeyPath(json, "group_id"));
  return ids;
}

KLTMessageManager::~KLTMessageManager() {
  lifetime_.end();
  noticeCalls_.sendCompleted();
}

void KLTMessageManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  me = c.get<KLTMe>();
}

void KLTMessageManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  addObserver();
}

void KLTMessageManager::addObserver() {
  if (!me) return;
  std::weak_ptr<KLTMessageManager> weak = weak_from_this();
  lifetime_ += me->didChangeRole().subscribe([weak](const foundation::Json& value) {
    if (value.is_null()) return;
    if (auto self = weak.lock()) self->loadUnreadCountInOtherUserType(userTypeFromJson(value).value_or(KLTUserTypeNone));
  });
}

void KLTMessageManager::loadUnreadCountInOtherUserType(KLTUserType) {
  setOther_unread_message_count(unreadMessageCountOtherType());
}

void KLTMessageManager::handlePushMsg(const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  auto json = foundation::json::parse(*text);
  if (!json || !json->is_object()) return;
  const auto type = foundation::json::int64Value(*json, "n_type").value_or(0);
  if (type == KLTBusinessTypeMessagePublish || type == KLTBusinessTypeMessageRevoke) {
    loadMessageDetail(*json);
  } else if (isSystemNoticeBusinessType(type)) {
    di::getBeanFromDIContainer<KLTSystemNotice>()->saveSystemNotice(*json, type);
  }
}

void KLTMessageManager::handleMessages(const std::vector<KLTMessageEntityPtr>& messages) {
  if (messages.empty()) return;
  const auto userId = KLTSignedInUser::userId();
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    const auto& message = *it;
    if (!message) continue;
    const auto summary = message->contentDescription();
    auto read = KLTReadEntity::findOrInsertByUserId(userId, message->clazz_id());
    if (read) read->updateSync([&] { applyToReadState(*read, *message, summary); });
    setOther_unread_message_count(unreadMessageCountOtherType());
  }
  dispatch::mainQueue()->async(
      [] { foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification); });
}

std::function<void()> KLTMessageManager::handleMessagesOnStorageQueue(const std::vector<KLTMessageEntityPtr>& messages,
                                                                      const std::optional<std::string>& userId) {
  if (messages.empty()) return {};
  // Every class's record found or made at once; the finders run in place on the store's queue.
  std::vector<std::string> classIds;
  std::unordered_set<std::string> seen;
  for (const auto& message : messages)
    if (auto clazz = message ? message->clazz_id() : std::nullopt; clazz && seen.insert(*clazz).second)
      classIds.push_back(*clazz);
  const auto records = KLTReadEntity::findOrInsertByUserIds(userId, classIds);
  // The other role's count as handleMessages reads it after each message: read once, after the records were made
  // (a fetch sees unsaved rows), then followed through the counts added to its records. One record is one entity
  // object, whichever finder answered it.
  const auto role = KLTSignedInUser::userType();
  std::unordered_set<const KLTReadEntity*> otherRecords;
  std::int64_t otherCount = 0;
  for (const auto& record : recordsFor(role, false, userId).value_or(std::vector<KLTReadEntityPtr>{})) {
    otherCount += record->unread_message_count().value_or(0);
    otherRecords.insert(record.get());
  }
  std::vector<std::int64_t> counts;
  counts.reserve(messages.size());
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    const auto& message = *it;
    if (!message) continue;
    const auto clazz = message->clazz_id();
    const auto found = clazz ? records.find(*clazz) : records.end();
    if (found != records.end() && applyToReadState(*found->second, *message, message->contentDescription()) &&
        otherRecords.count(found->second.get()))
      ++otherCount;
    counts.push_back(otherCount);
  }
  std::weak_ptr<KLTMessageManager> weak = weak_from_this();
  return [weak, counts = std::move(counts), userId, role] {
    // A sign-in or role change since has counted for the user and role then current: these counts are older.
    auto self = weak.lock();
    if (self && KLTSignedInUser::userId() == userId && KLTSignedInUser::userType() == role)
      for (const auto count : counts) self->setOther_unread_message_count(count);
    foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification);
  };
}

void KLTMessageManager::receiveMessagesInBackground(foundation::Json reply) {
  {
    std::lock_guard lock(repliesMutex_);
    if (receiving_) {
      waitingReplies_.push_back(std::move(reply));
      return;
    }
    receiving_ = true;
  }
  if (!receiveNow(std::move(reply))) receiveNextReply();
}

bool KLTMessageManager::receiveNow(foundation::Json reply) {
  std::weak_ptr<KLTMessageManager> weak = weak_from_this();
  return KLTMessage::receiveMessagesInBackground(
      std::move(reply),
      [weak](const std::vector<KLTMessageEntityPtr>& stored, const std::optional<std::string>& userId) {
        auto self = weak.lock();
        auto step = self ? self->handleMessagesOnStorageQueue(stored, userId) : std::function<void()>();
        return std::function<void()>([weak, step = std::move(step)] {
          if (step) step();
          if (auto self = weak.lock()) self->receiveNextReply();
        });
      });
}

void KLTMessageManager::receiveNextReply() {
  for (;;) {
    foundation::Json next;
    {
      std::lock_guard lock(repliesMutex_);
      if (waitingReplies_.empty()) {
        receiving_ = false;
        return;
      }
      next = std::move(waitingReplies_.front());
      waitingReplies_.pop_front();
    }
    if (receiveNow(std::move(next))) return;  // a reply without messages queues nothing: the next one's turn
  }
}

void KLTMessageManager::handleRevokedMessage(const KLTMessageEntityPtr& message) {
  if (!message) return;
  auto read = KLTReadEntity::findOrInsertByUserId(KLTSignedInUser::userId(), message->clazz_id());
  if (!read) return;
  const auto summary = message->contentDescription();
  read->updateSync([&] {
    // The user's own message: the polling point, which follows received messages, stays where it is.
    if (!readPreviewIsNotNewerThan(*read, *message)) return;
    read->setLatest_message_content(summary);
    read->setLatest_message_time(messageCreatedTime(*message));
  });
}

void KLTMessageManager::loadMessageDetail(const foundation::Json& businessJson) {
  auto ids = KLTMessageEventIds::from(businessJson);
  if (!ids) return;
  loadMessageDetail(ids->messageId, ids->clazzId, ids->userType, ids->fromId, ids->toId, ids->groupId);
}

void KLTMessageManager::loadMessageDetail(const std::string& messageId, const std::string& clazzId,
                                          KLTUserType, const std::optional<std::string>& fromId,
                                          const std::optional<std::string>& toId,
                                          const std::optional<std::string>& groupId) {
  if (messageId.empty() || clazzId.empty()) return;
  std::weak_ptr<KLTMessageManager> weak = weak_from_this();
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  service->get_message_object_show(messageId).take(1).subscribe(
      [weak, fromId, toId, groupId](const foundation::Json& reply) {
        dispatch::globalQueue(dispatch::Priority::Background)->async([weak, reply, fromId, toId, groupId] {
          auto stored = KLTMessage::receiveMessage(reply, fromId, toId, groupId);
          if (!stored) return;
          if (auto self = weak.lock()) self->handleMessages({stored});
        });
      },
      [](const foundation::Error&) {});
}

void KLTMessageManager::soundAndVibrate() {
  auto& settings = KLTAppData::appData();
  if (settings.useSound()) KPSystemOperation::noticeSound();
  if (settings.useVibrate()) KPSystemOperation::vibrate();
}

std::optional<std::vector<KLTReadEntityPtr>> KLTMessageManager::recordsFor(KLTUserType role, bool current,
                                                                            const std::optional<std::string>& userId) const {
  const bool parentClasses = current ? role == KLTUserTypeParent : role == KLTUserTypeTeacher;
  const bool teacherClasses = current ? role == KLTUserTypeTeacher : role == KLTUserTypeParent;
  if (parentClasses) return unreadParentMessage(userId);
  if (teacherClasses) return unreadTeacherMessage(userId);
  return std::nullopt;
}

std::int64_t KLTMessageManager::sumFor(KLTUserType role, bool current) const {
  const auto records = recordsFor(role, current, KLTSignedInUser::userId());
  if (!records) return 0;
  std::int64_t sum = 0;
  for (const auto& record : *records) sum += record->unread_message_count().value_or(0);
  return sum;
}

std::int64_t KLTMessageManager::unreadMessageCountCurrentType() const {
  return sumFor(KLTSignedInUser::userType(), true);
}

std::int64_t KLTMessageManager::unreadMessageCountOtherType() const {
  return sumFor(KLTSignedInUser::userType(), false);
}

std::optional<std::vector<KLTReadEntityPtr>> KLTMessageManager::unreadTeacherMessage(
    const std::optional<std::string>& userId) const {
  auto ids = joinIds(di::getBeanFromDIContainer<KLTClass>()->allTeacherClassIds());
  if (!ids) return std::nullopt;
  return KLTReadEntity::findByUserId(userId, ids);
}

std::optional<std::vector<KLTReadEntityPtr>> KLTMessageManager::unreadParentMessage(
    const std::optional<std::string>& userId) const {
  auto ids = joinIds(di::getBeanFromDIContainer<KLTClass>()->allParentClassIds());
  if (!ids) return std::nullopt;
  return KLTReadEntity::findByUserId(userId, ids);
}

void KLTMessageManager::saveSystemNotice(const foundation::Json& notice) {
  const KLTUserType userType = userTypeFromJson(notice, "n_utype").value_or(KLTUserTypeNone);
  auto record = KLTSystemNoticeEntity::receiveSystemNotice(notice, KLTSignedInUser::userId(), userType);
  if (record) handleSystemNotices({record}, userType);
}

void KLTMessageManager::handleSystemNotices(const std::vector<KLTSystemNoticeEntityPtr>& notices,
                                            KLTUserType userType) {
  noticeCalls_.sendNext({notices, userType});
}

void KLTNotificationManager::noticeDidReceiveMessage() {
  if (!di::hasDefaultContainer()) return;
  di::getBeanFromDIContainer<KLTNotificationManager>()->postDidReceiveMessage();
}

void KLTNotificationManager::postDidReceiveMessage() {
  std::weak_ptr<KLTNotificationManager> weak = weak_from_this();
  dispatch::mainQueue()->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto now = dispatch::now();
    if (self->lastPost_ && now - *self->lastPost_ <= std::chrono::seconds(2)) return;
    self->lastPost_ = now;
    foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification);
  });
}
