/*
 * Starts and stops the recurring polls for new messages, for comments addressed to the user and
 * for system notices, and stores what their replies bring. A loop's run reads the signed-in role,
 * turns the classes' read records into Asks holding the time to ask from, and hands them to
 * pollQueue, whose sender makes the request once a place is free. The reply's callback frees that
 * place and then passes the content on to the store's background writes. The manager at the end
 * drives the loops from changes of role and from the application becoming active or resigning.
 * Callbacks that outlive a call hold their service weakly and do nothing with the content once it
 * is gone.
 */
#include "msgservice/KLTPollingServices.h"

#include <algorithm>
#include <cmath>

#include "api/KLTMessageService.h"
#include "api/KLTMsgCommentService.h"
#include "api/KLTSystemNoticeService.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Application.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/rx/Notifications.h"
#include "store/KLTClass.h"
#include "store/KLTMessage.h"
#include "store/KLTSignedInUser.h"
#include "store/KLTSystemNoticeEntity.h"

// A role that is neither parent nor teacher gives nullopt, while a parent or teacher without
// classes gets whatever list the store returns, possibly an empty one. The polls below treat both
// results alike: there is nothing to ask, so their lane is emptied.
std::optional<std::vector<std::string>> classIdsForRole(KLTUserType userType) {
  auto classes = di::getBeanFromDIContainer<KLTClass>();
  if (userType == KLTUserTypeParent) return classes->allParentClassIds();
  if (userType == KLTUserTypeTeacher) return classes->allTeacherClassIds();
  return std::nullopt;
}

// ---- the polls' common part

void KLTPollingService::injectDependencies(di::Container& c) {
  KLTLoopingService::injectDependencies(c);
  pollQueue = c.get<KLTPollQueue>();
}

// The loop goes first, so that no later run of it refills the lane that is then emptied.
void KLTPollingService::stopLoopAndLane(const std::string& name) {
  removeLooping(name);
  pollQueue->stop(name);
  // A run already busy on queue() may add its list after the stop above; this second stop, placed
  // behind it, drops that list too. The block holds its own copies of the pointer and the name, so
  // it needs nothing of this service when it runs.
  queue()->async([pollQueue = pollQueue, name] { pollQueue->stop(name); });
}

// The lane must be emptied before the loop is added: in the reverse order, the stop could drop
// requests that the new loop's first run had just put there.
void KLTPollingService::restartLoopOnEmptyLane(const std::string& name, double interval, std::function<void()> task) {
  pollQueue->stop(name);
  addLoopingWithName(name, interval, std::move(task));
}

namespace {

// The read records of the classes, a block on the store's queue for each 200 (found by their ids, a short query),
// kept only as each class's begin time: one block for a long list would hold the store's queue, and the screens'
// reads behind it, for seconds, and every record of the list would be in memory at once, a peak that the store
// thread's heap then keeps.
std::vector<KLTPollQueue::Ask> asksFromReadRecords(const std::optional<std::string>& userId,
                                                   const std::vector<std::string>& clazzIds,
                                                   const std::function<std::optional<double>(const KLTReadEntity&)>& begin) {
  // With 450 ids the blocks start at 0, 200 and 400, and the min below cuts the last one at 450,
  // so it holds 50. An empty list makes no block and returns no asks.
  constexpr std::size_t kPerBlock = 200;
  std::vector<KLTPollQueue::Ask> asks;
  asks.reserve(clazzIds.size());
  for (std::size_t first = 0; first < clazzIds.size(); first += kPerBlock) {
    const std::vector<std::string> some(clazzIds.begin() + std::ptrdiff_t(first),
                                        clazzIds.begin() + std::ptrdiff_t(std::min(clazzIds.size(), first + kPerBlock)));
    const auto records = KLTReadEntity::findOrInsertByUserIds(userId, some);
    for (const auto& clazzId : some) {
      const auto found = records.find(clazzId);
      // There is one ask for each id, in the order of the list. A class without a record, or whose
      // record has no time, is still asked, only with no begin time.
      asks.push_back({clazzId, found != records.end() && found->second ? begin(*found->second) : std::nullopt});
    }
  }
  return asks;
}

}  // namespace

// ---- messages

void KLTMessageLoopingService::addMessageLoopingForce(bool force) {
  // When the loop already runs, force means one extra run now, on the calling thread: the first
  // call builds the task and the second runs it. The loop's timing and the requests still waiting
  // are left alone, and the add merges with them. In the other cases, including force without a
  // running loop, the loop starts afresh on an empty lane.
  if (force && isLoopingWithName(KLTMessageLoopingKey)) {
    loopingOperation()();
    return;
  }
  restartLoopOnEmptyLane(KLTMessageLoopingKey, kInterval, loopingOperation());
}

// The task holds the service weakly, so a loop that keeps the task does not keep the service
// alive. The role is read at each run, not when the task is built, so a change of role takes
// effect at the next run.
std::function<void()> KLTMessageLoopingService::loopingOperation() {
  std::weak_ptr<KLTMessageLoopingService> weak = weak_from_this();
  return [weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto role = KLTSignedInUser::userType();
    if (role != KLTUserTypeParent && role != KLTUserTypeTeacher) return;
    self->pollLatestMessages(classIdsForRole(role), role);
  };
}

namespace {

std::vector<KLTPollQueue::Ask> messageAsks(const std::vector<std::string>& clazzIds) {
  return asksFromReadRecords(KLTSignedInUser::userId(), clazzIds, [](const KLTReadEntity& record) {
    const auto ms = record.latest_receive_message_time();
    // The record keeps milliseconds and an Ask wants seconds: 1700000000500 becomes 1700000000.5.
    // Dividing by 1000.0 keeps the fraction.
    return ms ? std::optional<double>(*ms / 1000.0) : std::nullopt;
  });
}

}  // namespace

// Asks for the classes directly instead of through pollQueue, so these requests occupy no place
// there and pass a null slot. The read records are still fetched in blocks by messageAsks before
// the first request goes out.
void KLTMessageLoopingService::loadLatestMessage(const std::optional<std::vector<std::string>>& clazzIds,
                                                 const std::optional<std::string>&, KLTUserType userType) {
  if (!clazzIds || clazzIds->empty()) return;
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  for (const auto& ask : messageAsks(*clazzIds)) requestLatestMessages(service, ask, userType, nullptr);
}

void KLTMessageLoopingService::pollLatestMessages(const std::optional<std::vector<std::string>>& clazzIds,
                                                  KLTUserType userType) {
  // An empty list still replaces what waits: a class no longer listed is not asked.
  if (!clazzIds || clazzIds->empty()) return pollQueue->stop(KLTMessageLoopingKey);
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  std::weak_ptr<KLTMessageLoopingService> weak = weak_from_this();
  pollQueue->add(KLTMessageLoopingKey, messageAsks(*clazzIds),
                 [weak, service, userType](const KLTPollQueue::Ask& ask, KLTPollQueue::SlotPtr slot) {
                   // If the service is gone, nothing is sent; the slot is then destroyed as the
                   // sender returns, and its destructor frees the place.
                   if (auto self = weak.lock()) self->requestLatestMessages(service, ask, userType, std::move(slot));
                 });
}

// Shared by the direct load and the poll, which is why slot may be null here. The bound on the
// reply depends on the ask: kNewMessagesAtMost when it has a begin time, kMessagePageAtMost when
// it has none.
void KLTMessageLoopingService::requestLatestMessages(const std::shared_ptr<KLTMessageService>& service,
                                                     const KLTPollQueue::Ask& ask, KLTUserType userType,
                                                     KLTPollQueue::SlotPtr slot) {
  std::weak_ptr<KLTMessageLoopingService> weak = weak_from_this();
  // Decoded off the main thread and stored in one block on the store's queue: a reply of hundreds of messages never
  // holds the main thread.
  const std::size_t most = ask.begin ? kNewMessagesAtMost : kMessagePageAtMost;
  // Both callbacks hold the slot. Should they be destroyed without either having run, the last
  // copy frees the place, so a lost request does not block the queue.
  service->get_clazz_messages(
      KLTMessageService::decodedOffMain, ask.clazzId, userType, std::nullopt, ask.begin, std::nullopt,
      [weak, userType, most, slot](foundation::Json&& reply) {
        // The place is freed before the content is looked at, so a reply refused by the bound
        // frees it just as a good one does, and the next request does not wait for the store.
        if (slot) slot->release();
        if (!withinMessageBound(reply, most)) return;  // a bad reply: nothing of it is stored
        if (auto self = weak.lock()) self->saveLatestMessages(std::move(reply), userType);
      },
      [slot](const foundation::Error&) {
        if (slot) slot->release();
      });
}

// Null students, students without classes and classes without an id are skipped. If none of a
// student's classes has an id, the empty list ends in loadLatestMessage without a request. A class
// shared by two students is asked for once for each of them.
void KLTMessageLoopingService::loadParentLatestMessage(const std::vector<std::shared_ptr<KLTStudentEntity>>& students) {
  for (const auto& student : students) {
    if (!student) continue;
    auto clazzs = student->clazzs();
    if (clazzs.empty()) continue;
    std::vector<std::string> ids;
    for (const auto& clazz : clazzs) {
      if (clazz && clazz->oid()) ids.push_back(*clazz->oid());
    }
    loadLatestMessage(ids, student->oid(), KLTUserTypeParent);
  }
}

void KLTMessageLoopingService::saveLatestMessages(foundation::Json&& reply, KLTUserType) {
  // A reply can arrive when there is no default container any more; the manager could not be
  // looked up then, so the reply is dropped.
  if (di::hasDefaultContainer()) di::getBeanFromDIContainer<KLTMessageManager>()->receiveMessagesInBackground(std::move(reply));
}

// Only a "messages" array longer than most fails; exactly most still passes. A missing or
// differently typed "messages" also gives true, so true does not mean that the reply is well
// formed.
bool withinMessageBound(const foundation::Json& reply, std::size_t most) {
  if (!reply.is_object()) return true;  // no list to count: the store's reader refuses it
  auto messages = reply.find("messages");
  return messages == reply.end() || !messages->is_array() || messages->size() <= most;
}

// ---- system notices

void KLTSystemNoticeLoopingService::addSystemNoticeLooping() {
  restartLoopOnEmptyLane(KLTSystemNoticeLoopingKey, kInterval, systemNoticeBlock());
}

std::function<void()> KLTSystemNoticeLoopingService::systemNoticeBlock() {
  std::weak_ptr<KLTSystemNoticeLoopingService> weak = weak_from_this();
  return [weak] {
    if (auto self = weak.lock()) self->loadLatestSystemNotices();
  };
}

// The user and role are read when the loop runs and travel with the request, so a reply that comes
// after a change of role is stored for those who were signed in at the time of the run. The Ask
// carries the same default id each time: a request still waiting at the next run is joined with
// the new one, and the lane never holds more than one.
void KLTSystemNoticeLoopingService::loadLatestSystemNotices() {
  const auto userId = KLTSignedInUser::userId();
  const auto userType = KLTSignedInUser::userType();
  auto service = di::getBeanFromDIContainer<KLTSystemNoticeService>();
  std::weak_ptr<KLTSystemNoticeLoopingService> weak = weak_from_this();
  // One request, through the polls' queue like theirs, so that the polls together keep to its bound.
  pollQueue->add(KLTSystemNoticeLoopingKey, {KLTPollQueue::Ask{}},
                 [weak, service, userId, userType](const KLTPollQueue::Ask&, KLTPollQueue::SlotPtr slot) {
                   // Decoded off the main thread and stored in one block on the store's queue: a user's notices run
                   // to thousands.
                   service->get_system_notices(
                       KLTSystemNoticeService::decodedOffMain,
                       [weak, userId, userType, slot](foundation::Json&& reply) {
                         // No null check is needed here, unlike in requestLatestMessages: this
                         // callback is only reached through pollQueue, which makes a slot for each
                         // request it sends.
                         slot->release();
                         if (auto self = weak.lock()) self->saveLatestSystemNotices(std::move(reply), userId, userType);
                       },
                       [slot](const foundation::Error&) { slot->release(); });
                 });
}

void KLTSystemNoticeLoopingService::saveLatestSystemNotices(foundation::Json&& reply,
                                                            const std::optional<std::string>& userId,
                                                            KLTUserType userType) {
  KLTSystemNoticeEntity::receiveSystemNoticesInBackground(
      std::move(reply), userId, userType, [userType](std::optional<std::vector<KLTSystemNoticeEntityPtr>> stored) {
        if (!di::hasDefaultContainer()) return;
        // A missing result becomes an empty list, so the manager is told in that case as well.
        auto notices = std::move(stored).value_or(std::vector<KLTSystemNoticeEntityPtr>{});
        di::getBeanFromDIContainer<KLTMessageManager>()->handleSystemNotices(notices, userType);
        // This has to come last, since the move empties notices, which the manager has just been
        // given.
        KLTSystemNoticeEntity::releaseOnMainInSteps(std::move(notices));
      });
}

// ---- comments

void KLTCommentLoopingService::addCommentAtMeLooping() {
  // A running loop is left as it is, unlike the message and notice loops, which are restarted.
  // That suffices because the task reads the role, the classes and the user anew at each run.
  if (isLoopingWithName(CommentAtMeLoopingName)) return;
  std::weak_ptr<KLTCommentLoopingService> weak = weak_from_this();
  addLoopingWithName(CommentAtMeLoopingName, kInterval, [weak] {
    auto self = weak.lock();
    if (!self) return;
    const auto role = KLTSignedInUser::userType();
    auto ids = classIdsForRole(role);
    if (!ids || ids->empty()) return self->pollQueue->stop(CommentAtMeLoopingName);
    const auto userId = KLTSignedInUser::userId();
    // The comment time is used unchanged because updateUnreadEntity already stores it in seconds,
    // whereas the message time is in milliseconds.
    auto asks = asksFromReadRecords(userId, *ids, [](const KLTReadEntity& record) { return record.latest_comment_time(); });
    auto service = di::getBeanFromDIContainer<KLTMsgCommentService>();
    self->pollQueue->add(
        CommentAtMeLoopingName, std::move(asks),
        [weak, service, userId](const KLTPollQueue::Ask& ask, KLTPollQueue::SlotPtr slot) {
          // The class id is copied into the callback: ask refers to an element of the list that
          // the queue's send() is working through, which is gone by the time a later reply
          // arrives.
          service->get_user_comments(
              std::nullopt, ask.begin, std::nullopt, ask.clazzId, 0,
              [weak, userId, clazzId = ask.clazzId, slot](const foundation::Json& reply) {
                slot->release();
                if (auto self = weak.lock()) self->updateUnreadOfClass(userId, clazzId, reply);
              },
              [slot](const foundation::Error&) { slot->release(); });
        });
  });
}

namespace {

// The reply's "comments" when it is a list with something in it.
const foundation::Json* commentsOf(const foundation::Json& reply) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find("comments");
  return it != reply.end() && it->is_array() && !it->empty() ? &*it : nullptr;
}

}  // namespace

void KLTCommentLoopingService::updateUnreadOfClass(const std::optional<std::string>& userId, const std::string& clazzId,
                                                   const foundation::Json& reply) {
  // Most of the work is skipped early: a reply without comments needs no lookup in the store and
  // leaves the record untouched.
  if (!commentsOf(reply)) return;
  std::weak_ptr<KLTCommentLoopingService> weak = weak_from_this();
  KLTReadEntity::findOrInsertByUserIdAsync(
      userId, {clazzId},
      [weak, clazzId, reply](
          const std::unordered_map<std::string, KLTReadEntityPtr>& records) {
        auto self = weak.lock();
        auto found = records.find(clazzId);
        if (self && found != records.end()) self->updateUnreadEntity(found->second, reply);
      });
}

// Puts the reply's comments, without the user's own, in front of the unread ones already kept.
// With three in the reply, one of them the user's, and four kept, the record ends with six and a
// count of 6.
void KLTCommentLoopingService::updateUnreadEntity(const KLTReadEntityPtr& record, const foundation::Json& reply) {
  const auto* found = commentsOf(reply);
  if (!record || !found) return;
  const auto& comments = *found;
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
  // The time comes from the first comment of the whole reply, not of unread, so a reply holding
  // only the user's own comments still moves the window on. A created_at of 1700000000000 is
  // stored as 1700000000 seconds. The front() call relies on commentsOf having refused an empty
  // list.
  if (auto created = foundation::json::nonNullValue(comments.front(), "created_at");
      created && created->is_number() && created->get<double>() > 0 && std::isfinite(created->get<double>()))
    latest = created->get<double>() / 1000.0;
  // The block holds copies of the pointer, the list and the time, as it may run after this method
  // has returned. Setting list and count in the same update keeps them in step; without a usable
  // time the stored one stays.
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

// Needs injectDependencies to have run, since me is read here. Without me only the changes of role
// go unnoticed; the application's notifications still start and stop the loops.
void KLTLoopingManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  std::weak_ptr<KLTLoopingManager> weak = weak_from_this();
  if (me) {
    // A value that cannot be read as a role counts as KLTUserTypeNone, which makes startLooping
    // stop the loops.
    lifetime_ += me->didChangeRole().subscribe([weak](const foundation::Json& value) {
      if (auto self = weak.lock()) self->startLooping(userTypeFromJson(value).value_or(KLTUserTypeNone));
    });
  }
  lifetime_ += rx::notifications(device::kApplicationDidBecomeActiveNotification, lifetime_)
                   .subscribe([weak](const foundation::Notification&) {
                     if (auto self = weak.lock()) self->startLooping(KLTSignedInUser::userType());
                   });
  lifetime_ += rx::notifications(device::kApplicationWillResignActiveNotification, lifetime_)
                   .subscribe([weak](const foundation::Notification&) {
                     if (auto self = weak.lock()) self->stopLooping();
                   });
}

// May be called again while the loops run, for example whenever the application becomes active.
// The exchange stores the new role and returns the previous one in a single step, so waiting
// comment requests are dropped only when the two differ; a repeated start with the same role keeps
// them.
void KLTLoopingManager::startLooping(KLTUserType userType) {
  if (userType == KLTUserTypeParent || userType == KLTUserTypeTeacher) {
    // The comment loop keeps running across a change of role; what it still had to ask was for the other one.
    if (startedRole_.exchange(userType) != userType) commentLoopingService->dropWaitingRequests();
    startLoopingComments();
    startLoopingMessageForce(false);
    startLoopingNotice();
  } else {
    stopLooping();
  }
}

void KLTLoopingManager::stopLooping() {
  // Forgets the role, so the next start compares its role with 0 and not with that of the loops
  // stopped here.
  startedRole_ = 0;
  stopLoopingComments();
  stopLoopingMessage();
  stopLoopingNotice();
}

// ---- older per-message comment loops

void KLTCommentLoopingService::addCommentAtMessagesLooping(const std::vector<KLTMessageEntityPtr>& messages) {
  std::vector<std::string> keep;
  for (const auto& m : messages)
    if (m && m->oid() && !m->oid()->empty()) keep.push_back(*m->oid());
  // A copy is needed because removeCommentAtMessageLooping erases from loopingMessageIds_, which
  // would invalidate the iterators of a loop over the member itself.
  const std::vector<std::string> running = loopingMessageIds_;
  for (const auto& id : running)
    if (std::find(keep.begin(), keep.end(), id) == keep.end()) removeCommentAtMessageLooping(id);
  for (const auto& m : messages)
    if (m && m->oid() && !m->oid()->empty()) addCommentAtMessageLooping(*m->oid(), m);
}

void KLTCommentLoopingService::addCommentAtMessageLooping(const std::string&, const KLTMessageEntityPtr&) {
  // Comments of single messages are no longer polled: the loop addressed to the user covers them.
}

// Removes every occurrence of the id, and calls removeLooping even when the id was not in the
// list.
void KLTCommentLoopingService::removeCommentAtMessageLooping(const std::string& messageId) {
  loopingMessageIds_.erase(std::remove(loopingMessageIds_.begin(), loopingMessageIds_.end(), messageId),
                           loopingMessageIds_.end());
  removeLooping(messageId);
}

void KLTCommentLoopingService::removeCommentAllAtMessageLooping() {
  // Copied for the same reason as in addCommentAtMessagesLooping: each removal changes the member.
  const std::vector<std::string> running = loopingMessageIds_;
  for (const auto& id : running) removeCommentAtMessageLooping(id);
}
