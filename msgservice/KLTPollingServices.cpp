#include "msgservice/KLTPollingServices.h"

#include <algorithm>
#include <cmath>

#include "api/KLTMessageService.h"
#include "api/KLTMsgCommentService.h"
#include "api/SmallServices.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Application.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/rx/Notifications.h"
#include "store/KLTClass.h"
#include "store/KLTMessage.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTSystemNoticeEntity.h"

std::optional<std::vector<std::string>> classIdsForRole(std::int64_t userType) {
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  if (userType == 25) return classes->allParentClassIds();
  if (userType == 75) return classes->allTeacherClassIds();
  return std::nullopt;
}

// ---- messages

void KLTMessageLoopingService::addMessageLoopingForce(bool force) {
  if (force && isLoopingWithName(KLTMessageLoopingKey)) {
    loopingOperation()();
    return;
  }
  addLoopingWithName(KLTMessageLoopingKey, kInterval, loopingOperation());
}

std::function<void()> KLTMessageLoopingService::loopingOperation() {
  std::weak_ptr<KLTMessageLoopingService> weak = weak_from_this();
  return [weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto role = KLTSignedInUser::currentUserType().value_or(0);
    if (role != 25 && role != 75) return;
    self->loadLatestMessage(classIdsForRole(role), std::nullopt, role);
  };
}

void KLTMessageLoopingService::loadLatestMessage(const std::optional<std::vector<std::string>>& clazzIds,
                                                 const std::optional<std::string>&, std::int64_t userType) {
  if (!clazzIds || clazzIds->empty()) return;
  const auto userId = KLTSignedInUser::userId();
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  std::weak_ptr<KLTMessageLoopingService> weak = weak_from_this();
  // The read records of every class in one store block: a block per class would hold the store's queue (and the
  // screens' reads behind it) for seconds on a long class list.
  const auto records = KLTReadEntity::findOrInsertByUserIds(userId, *clazzIds);
  for (const auto& clazzId : *clazzIds) {
    const auto found = records.find(clazzId);
    const auto record = found != records.end() ? found->second : nullptr;
    std::optional<double> begin;
    if (record) {
      if (auto ms = record->latest_receive_message_time()) begin = *ms / 1000.0;
    }
    // Decoded off the main thread and stored in one block on the store's queue: a reply of hundreds of messages
    // never holds the main thread.
    const std::size_t most = begin ? kNewMessagesAtMost : kMessagePageAtMost;
    service->get_clazz_messages(
        KLTMessageService::decodedOffMain, clazzId, userType, std::nullopt, begin, std::nullopt,
        [weak, userType, most](foundation::Json&& reply) {
          if (!withinMessageBound(reply, most)) return;  // a bad reply: nothing of it is stored
          if (auto self = weak.lock()) self->saveLatestMessages(std::move(reply), userType);
        },
        [](const foundation::Error&) {});
  }
}

void KLTMessageLoopingService::loadParentLatestMessage(const std::vector<std::shared_ptr<KLTStudentEntity>>& students) {
  for (const auto& student : students) {
    if (!student) continue;
    auto clazzs = student->clazzs();
    if (clazzs.empty()) continue;
    std::vector<std::string> ids;
    for (const auto& clazz : clazzs) {
      if (clazz && clazz->oid()) ids.push_back(*clazz->oid());
    }
    loadLatestMessage(ids, student->oid(), 25);
  }
}

void KLTMessageLoopingService::saveLatestMessages(foundation::Json&& reply, std::int64_t) {
  if (di::hasDefaultContainer()) di::getBeanFromDIContainer<KLTMessageManager>()->receiveMessagesInBackground(std::move(reply));
}

bool withinMessageBound(const foundation::Json& reply, std::size_t most) {
  if (!reply.is_object()) return true;  // no list to count: the store's reader refuses it
  auto messages = reply.find("messages");
  return messages == reply.end() || !messages->is_array() || messages->size() <= most;
}

// ---- system notices

void KLTSystemNoticeLoopingService::addSystemNoticeLooping() {
  addLoopingWithName(KLTSystemNoticeLoopingKey, kInterval, systemNoticeBlock());
}

std::function<void()> KLTSystemNoticeLoopingService::systemNoticeBlock() {
  std::weak_ptr<KLTSystemNoticeLoopingService> weak = weak_from_this();
  return [weak] {
    if (auto self = weak.lock()) self->loadLatestSystemNotices();
  };
}

void KLTSystemNoticeLoopingService::loadLatestSystemNotices() {
  const auto userId = KLTSignedInUser::userId();
  const auto userType = KLTSignedInUser::currentUserType().value_or(0);
  std::weak_ptr<KLTSystemNoticeLoopingService> weak = weak_from_this();
  // Decoded off the main thread and stored in one block on the store's queue: a user's notices run to thousands.
  di::getBeanFromDIContainer<KLTSystemNoticeService>()->get_system_notices(
      KLTSystemNoticeService::decodedOffMain,
      [weak, userId, userType](foundation::Json&& reply) {
        if (auto self = weak.lock()) self->saveLatestSystemNotices(std::move(reply), userId, userType);
      },
      [](const foundation::Error&) {});
}

void KLTSystemNoticeLoopingService::saveLatestSystemNotices(foundation::Json&& reply,
                                                            const std::optional<std::string>& userId,
                                                            std::int64_t userType) {
  KLTSystemNoticeEntity::receiveSystemNoticesInBackground(
      std::move(reply), userId, userType, [userType](std::optional<std::vector<KLTSystemNoticeEntityPtr>> stored) {
        if (!di::hasDefaultContainer()) return;
        di::getBeanFromDIContainer<KLTMessageManager>()->handleSystemNotices(
            stored.value_or(std::vector<KLTSystemNoticeEntityPtr>{}), userType);
      });
}

// ---- comments

void KLTCommentLoopingService::addCommentAtMeLooping() {
  if (isLoopingWithName(CommentAtMeLoopingName)) return;
  std::weak_ptr<KLTCommentLoopingService> weak = weak_from_this();
  addLoopingWithName(CommentAtMeLoopingName, kInterval, [weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto role = KLTSignedInUser::currentUserType().value_or(0);
    auto ids = classIdsForRole(role);
    if (!ids || ids->empty()) return;
    const auto userId = KLTSignedInUser::userId();
    auto service = di::getBeanFromDIContainer<KLTMsgCommentService>();
    // The read records of every class in one store block, as for the message poll.
    const auto records = KLTReadEntity::findOrInsertByUserIds(userId, *ids);
    for (const auto& clazzId : *ids) {
      const auto found = records.find(clazzId);
      const auto record = found != records.end() ? found->second : nullptr;
      std::optional<double> begin = record ? record->latest_comment_time() : std::nullopt;
      service->get_user_comments(
          std::nullopt, begin, std::nullopt, clazzId, 0,
          [weak, record](const foundation::Json& reply) {
            if (auto service = weak.lock()) service->updateUnreadEntity(record, reply);
          },
          [](const foundation::Error&) {});
    }
  });
}

void KLTCommentLoopingService::updateUnreadEntity(const KLTReadEntityPtr& record, const foundation::Json& reply) {
  if (!record || !reply.is_object()) return;
  auto it = reply.find("comments");
  if (it == reply.end() || !it->is_array() || it->empty()) return;
  const auto& comments = *it;
  const auto userId = KLTSignedInUser::userId();
  foundation::Json unread = foundation::Json::array();
  for (const auto& comment : comments) {
    auto from = foundation::json::stringValue(comment, "from_user_id");
    if (userId && from == userId) continue;
    unread.push_back(foundation::json::deepCopy(comment));
  }
  if (auto existing = record->unread_comments(); existing && existing->is_array()) {
    for (const auto& comment : *existing) unread.push_back(comment);
  }
  // The newest comment's time moves the poll's window on: only a time the reply gives as a positive number does, so
  // that a malformed one never sends it back to 1970 (or beyond the end of time).
  std::optional<double> latest;
  if (auto created = foundation::json::nonNullValue(comments.front(), "created_at");
      created && created->is_number() && created->get<double>() > 0 && std::isfinite(created->get<double>()))
    latest = created->get<double>() / 1000.0;
  record->updateAsync([record, unread, latest] {
    record->setUnread_comments(unread);
    record->setUnread_comment_count(static_cast<std::int64_t>(unread.size()));
    if (latest) record->setLatest_comment_time(latest);
  });
}

// ---- the manager

KLTLoopingManager::~KLTLoopingManager() { lifetime_.end(); }

void KLTLoopingManager::injectDependencies(di::Container& c) {
  BaseManager::injectDependencies(c);
  commentLoopingService = c.get<KLTCommentLoopingService>();
  messageLoopingService = c.get<KLTMessageLoopingService>();
  noticeLoopingService = c.get<KLTSystemNoticeLoopingService>();
  me = c.get<KLTMe>();
}

void KLTLoopingManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  std::weak_ptr<KLTLoopingManager> weak = weak_from_this();
  if (me) {
    lifetime_ += me->didChangeRole().subscribe([weak](const foundation::Json& value) {
      if (auto self = weak.lock()) self->startLooping(foundation::json::int64Value(value).value_or(0));
    });
  }
  lifetime_ += rx::notifications(device::kApplicationDidBecomeActiveNotification, lifetime_)
                   .subscribe([weak](const foundation::Notification&) {
                     if (auto self = weak.lock()) self->startLooping(KLTSignedInUser::currentUserType().value_or(0));
                   });
  lifetime_ += rx::notifications(device::kApplicationWillResignActiveNotification, lifetime_)
                   .subscribe([weak](const foundation::Notification&) {
                     if (auto self = weak.lock()) self->stopLooping();
                   });
}

void KLTLoopingManager::startLooping(std::int64_t userType) {
  if (userType == 25 || userType == 75) {
    startLoopingComments();
    startLoopingMessageForce(false);
    startLoopingNotice();
  } else {
    stopLooping();
  }
}

void KLTLoopingManager::stopLooping() {
  stopLoopingComments();
  stopLoopingMessage();
  stopLoopingNotice();
}

// ---- older per-message comment loops

void KLTCommentLoopingService::addCommentAtMessagesLooping(const std::vector<KLTMessageEntityPtr>& messages) {
  std::vector<std::string> keep;
  for (const auto& m : messages)
    if (m && m->oid() && !m->oid()->empty()) keep.push_back(*m->oid());
  const std::vector<std::string> running = loopingMessageIds_;
  for (const auto& id : running)
    if (std::find(keep.begin(), keep.end(), id) == keep.end()) removeCommentAtMessageLooping(id);
  for (const auto& m : messages)
    if (m && m->oid() && !m->oid()->empty()) addCommentAtMessageLooping(*m->oid(), m);
}

void KLTCommentLoopingService::addCommentAtMessageLooping(const std::string&, const KLTMessageEntityPtr&) {
  // Comments of single messages are no longer polled: the loop addressed to the user covers them.
}

void KLTCommentLoopingService::removeCommentAtMessageLooping(const std::string& messageId) {
  loopingMessageIds_.erase(std::remove(loopingMessageIds_.begin(), loopingMessageIds_.end(), messageId),
                           loopingMessageIds_.end());
  removeLooping(messageId);
}

void KLTCommentLoopingService::removeCommentAllAtMessageLooping() {
  const std::vector<std::string> running = loopingMessageIds_;
  for (const auto& id : running) removeCommentAtMessageLooping(id);
}
