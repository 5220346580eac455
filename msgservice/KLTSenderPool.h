#pragma once
// The sender pool: every class message the user composes or resends leaves the device here. KLTSenderManager
// wraps a stored message (state −1) in an option and adds it to the pool; a tick every 0.1 s drives each option:
// pictures still marked "local" go up one per attempt through the upload pool, then the message dictionary is
// posted to the server. A failed attempt is repeated on the next tick, at most 3 times; server error 602 (class
// denied) ends the attempts at once and shows the class-denied alert, and so does (without an alert) a picture that
// has no key or got no upload token. The end of the road sets the message's
// state and posts one of the three notifications below, on the main queue, with the message as object.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
#include "msgservice/KLTLoopingService.h"
#include "msgservice/KLTTickedPool.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/JsonFwd.h"
#include "store/KLTMessageEntity.h"

inline constexpr char KLTWillSendMessageNotification[] = "KLTWillSendMessageNotification";
inline constexpr char KLTDidSendMessageNotification[] = "KLTDidSendMessageNotification";
inline constexpr char KLTFailSendMessageNotication[] = "KLTFailSendMessageNotication";

// The server's code for a class that refuses the sender.
inline constexpr std::int64_t kKLTClassDeniedErrorCode = 602;

class KLTSenderPoolOption : public std::enable_shared_from_this<KLTSenderPoolOption> {
 public:
  static constexpr std::int64_t kMaxFailCount = 4;

  static std::shared_ptr<KLTSenderPoolOption> option() { return std::make_shared<KLTSenderPoolOption>(); }

  // What tells the user, on the main thread, that a class refused a message (kKLTClassDeniedErrorCode) with the
  // server's text. The classes folder, whose alert manager shows it, sets it in its registration; until then a
  // refusal is told nothing. Any thread.
  using ClassDenyAlert = std::function<void(const std::string& text)>;
  static void setClassDenyAlert(ClassDenyAlert alert);
  static ClassDenyAlert classDenyAlert();

  // The pool's queue, set when the option joins the pool; work queued before that is dropped.
  std::weak_ptr<dispatch::Queue> queue;
  std::optional<std::string> identifer;
  KLTMessageEntityPtr message;
  std::function<void(const KLTMessageEntityPtr&)> start;
  std::function<void(const KLTMessageEntityPtr&)> success;
  std::function<void(const KLTMessageEntityPtr&, const std::optional<foundation::Error>&)> fail;

  // Where the option's sending stands, in the words of a stored message's state: created (waiting to be sent),
  // sending, sent or failed.
  KLTMessageSendState state() const { return state_.load(); }
  std::int64_t failCount() const { return failCount_.load(); }
  std::optional<foundation::Error> error() const;

  void asynInPoolQueue(std::function<void()> block);
  // One attempt: entering sending, then the next local picture, or the post when none is left.
  void sendMessage();
  // Uploads the first picture still marked local and answers false; true when there is none.
  void uploadAttachment(const std::optional<foundation::Json>& attachments,
                        const std::function<void(bool)>& onCompletion);
  void uploadImage(const std::string& key, const foundation::Json& attachment);
  void doSendMessage();
  void willSendMessage();
  void didSendMessage();
  void recordSendAnalytic();
  void failSendMessage(const std::optional<foundation::Error>& error);

 private:
  // Removes "local" from the stored attachment with the upload key.
  void markUploaded(const std::string& key);

  std::atomic<KLTMessageSendState> state_{KLTMessageSendStateCreated};
  std::atomic<std::int64_t> failCount_{0};
  mutable std::mutex mutex_;
  std::optional<foundation::Error> error_;
};
using KLTSenderPoolOptionPtr = std::shared_ptr<KLTSenderPoolOption>;

class KLTSenderPool : public KLTTickedPool<KLTSenderPool, KLTSenderPoolOption, KLTSenderService> {
 public:
  static constexpr double kInterval = 0.1;
  static constexpr const char* kLoopName = "KLTSenderPool";

  // Queues one pass over the options on the pool queue.
  void doSend() { queueTick(); }
  void noticeSucess(const KLTSenderPoolOptionPtr& option);
  void noticeFail(const KLTSenderPoolOptionPtr& option);

 private:
  friend class KLTTickedPool<KLTSenderPool, KLTSenderPoolOption, KLTSenderService>;
  KLTSenderPool();
  // One pass: waiting options are sent, failed ones retried or given up, sent ones reported.
  void tick();
};

class KLTSenderManager : public BaseManager {
 public:
  // Queues a stored message; nothing for none.
  static void sendMessage(const KLTMessageEntityPtr& message);
  // Set the state to 0, 1 or 2 when it is not that already, then post the matching notification (main thread).
  static void willSendMessage(const KLTMessageEntityPtr& message);
  static void didSendMessage(const KLTMessageEntityPtr& message);
  static void failSendMessage(const KLTMessageEntityPtr& message);
};
