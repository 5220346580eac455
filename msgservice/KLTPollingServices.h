#pragma once
// Polling of the server while the app is active and the user acts as parent or teacher: new class
// messages and system notices every 600 s, comments addressed to the user every 60 s, for every class of the
// role. KLTLoopingManager starts and stops the loops by the role and the application's active state. The requests
// go out through the one KLTPollQueue, a lane per loop named after it: at most a few at once, the next as soon as a
// place frees. Each run of a loop asks for the classes of the list it runs with: what its lane still held of an
// earlier list is replaced. Stopping or restarting a loop empties its lane.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/KLTUserType.h"
#include "msgservice/KLTLoopingService.h"
#include "msgservice/KLTPollQueue.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "store/KLTMe.h"
#include "store/KLTReadEntity.h"

class KLTStudentEntity;
class KLTMessageEntity;
class KLTMessageService;
using KLTMessageEntityPtr = std::shared_ptr<KLTMessageEntity>;

inline constexpr char KLTMessageLoopingKey[] = "KLTMessageLoopingKey";
inline constexpr char KLTSystemNoticeLoopingKey[] = "KLTSystemNoticeLoopingKey";
inline constexpr char CommentAtMeLoopingName[] = "CommentAtMeLoopingName";

// A poll of new messages answers at most 200 (a window with a beginning) or a page of 20 (one without).
inline constexpr std::size_t kNewMessagesAtMost = 200;
inline constexpr std::size_t kMessagePageAtMost = 20;
// False for a reply whose "messages" list holds more than `most`: a reply past the server's bounds is a bad reply.
bool withinMessageBound(const foundation::Json& reply, std::size_t most);

// The class ids of a role (a parent's: the children's classes; a teacher's: the teacher's); nothing for another role.
std::optional<std::vector<std::string>> classIdsForRole(KLTUserType userType);

// The polls' common part: the shared queue of their requests, and stopping a loop with its lane.
class KLTPollingService : public KLTLoopingService {
 public:
  void injectDependencies(di::Container& c) override;
  std::shared_ptr<KLTPollQueue> pollQueue;

 protected:
  // Stops the loop `name` and empties its lane: at once, and again once a run of the loop under way has ended (the
  // requests it adds meanwhile are dropped too).
  void stopLoopAndLane(const std::string& name);
  // (Re)starts the loop `name` on an empty lane.
  void restartLoopOnEmptyLane(const std::string& name, double interval, std::function<void()> task);
};

class KLTMessageLoopingService : public KLTPollingService, public std::enable_shared_from_this<KLTMessageLoopingService> {
 public:
  static constexpr double kInterval = 600.0;

  // With `force` while the loop runs: one fetch at once on the caller's thread, the timer left alone. Otherwise
  // the loop (re)starts and fetches at once.
  void addMessageLoopingForce(bool force);
  void removeMessageLooping() { stopLoopAndLane(KLTMessageLoopingKey); }
  std::function<void()> loopingOperation();
  // One request per class, from the class's last received message on, all sent at once: the rows a screen shows.
  void loadLatestMessage(const std::optional<std::vector<std::string>>& clazzIds,
                         const std::optional<std::string>& studentId, KLTUserType userType);
  // The same requests as the loop's, through its lane of the polls' queue.
  void pollLatestMessages(const std::optional<std::vector<std::string>>& clazzIds, KLTUserType userType);
  void loadParentLatestMessage(const std::vector<std::shared_ptr<KLTStudentEntity>>& students);
  // Stores the reply's messages in one block on the store's queue, off the main thread; the message manager hears
  // of what was stored on the main thread.
  void saveLatestMessages(foundation::Json&& reply, KLTUserType userType);

 private:
  // One class's request; `slot`, when given, is released once its reply or failure is in.
  void requestLatestMessages(const std::shared_ptr<KLTMessageService>& service, const KLTPollQueue::Ask& ask,
                             KLTUserType userType, KLTPollQueue::SlotPtr slot);
};

class KLTSystemNoticeLoopingService : public KLTPollingService,
                                      public std::enable_shared_from_this<KLTSystemNoticeLoopingService> {
 public:
  static constexpr double kInterval = 600.0;

  void addSystemNoticeLooping();
  void removeSystemNoticeLooping() { stopLoopAndLane(KLTSystemNoticeLoopingKey); }
  std::function<void()> systemNoticeBlock();
  void loadLatestSystemNotices();
  // Stores the reply's notices in one block on the store's queue, off the main thread; the message manager hears
  // of what was stored on the main thread.
  void saveLatestSystemNotices(foundation::Json&& reply, const std::optional<std::string>& userId,
                               KLTUserType userType);
};

class KLTCommentLoopingService : public KLTPollingService, public std::enable_shared_from_this<KLTCommentLoopingService> {
 public:
  static constexpr double kInterval = 60.0;

  // Starts the loop unless it runs already.
  void addCommentAtMeLooping();
  void removeCommentAtMeLooping() { stopLoopAndLane(CommentAtMeLoopingName); }
  // Drops the comment requests still waiting, the loop left running: those of a role the user no longer acts in.
  void dropWaitingRequests() { pollQueue->stop(CommentAtMeLoopingName); }
  // Puts the reply's comments by others in front of the record's unread comments and moves its comment time.
  void updateUnreadEntity(const KLTReadEntityPtr& record, const foundation::Json& reply);
  // updateUnreadEntity with the read record of the user and class, looked up on the store's queue only when the
  // reply has comments (most replies have none); the update follows on the main thread.
  void updateUnreadOfClass(const std::optional<std::string>& userId, const std::string& clazzId,
                           const foundation::Json& reply);

  // ---- older per-message comment loops, named by message id. Adding one starts nothing any more, so the list
  // only ever shrinks; the operations are kept for callers written against them.
  // Stops the loops of ids that are not among `messages`, then adds one for each message with an id.
  void addCommentAtMessagesLooping(const std::vector<KLTMessageEntityPtr>& messages);
  void addCommentAtMessageLooping(const std::string& messageId, const KLTMessageEntityPtr& message);
  void removeCommentAtMessageLooping(const std::string& messageId);
  void removeCommentAllAtMessageLooping();
  const std::vector<std::string>& loopingMessageIds() const { return loopingMessageIds_; }

 private:
  std::vector<std::string> loopingMessageIds_;
};

class KLTLoopingManager : public BaseManager, public std::enable_shared_from_this<KLTLoopingManager> {
 public:
  ~KLTLoopingManager() override;
  void injectDependencies(di::Container& c) override;
  // Subscribes to role changes and to the application becoming active and resigning active.
  void awakeFromContainer() override;

  std::shared_ptr<KLTCommentLoopingService> commentLoopingService;
  std::shared_ptr<KLTMessageLoopingService> messageLoopingService;
  std::shared_ptr<KLTSystemNoticeLoopingService> noticeLoopingService;
  std::shared_ptr<KLTMe> me;

  // A parent or a teacher starts the three loops; any other value stops them.
  void startLooping(KLTUserType userType);
  void stopLooping();
  void startLoopingComments() { commentLoopingService->addCommentAtMeLooping(); }
  void stopLoopingComments() { commentLoopingService->removeCommentAtMeLooping(); }
  void startLoopingMessageForce(bool force) { messageLoopingService->addMessageLoopingForce(force); }
  void stopLoopingMessage() { messageLoopingService->removeMessageLooping(); }
  void startLoopingNotice() { noticeLoopingService->addSystemNoticeLooping(); }
  void stopLoopingNotice() { noticeLoopingService->removeSystemNoticeLooping(); }

 private:
  // The role the loops last started for: a change to the other role drops the comment requests still waiting.
  std::atomic<std::int64_t> startedRole_{0};
  rx::Lifetime lifetime_;
};
