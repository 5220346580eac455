#pragma once
// The bookkeeping between the socket and the connection manager. KLTMSMessageManager checks received packages,
// settles the service's acknowledgements of the client's own packages, joins the packages of one message and
// reports messages to its listeners; KLTMSRevicedMessageManager keeps packages until their message is complete;
// KLTMSSendMessageManager keeps the messages waiting, being sent and failed.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "msgservice/Message.h"
#include "msgservice/MulticastDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Error.h"

class KLTMSMessageManager;

// Listeners of the message bookkeeping; every operation is optional.
class KLTMSMessageManagerDelegate {
 public:
  virtual ~KLTMSMessageManagerDelegate() = default;
  // A data message (mainType other than 1 and 2).
  virtual void msMessageManagerDidReviced(KLTMSMessageManager&, const KLTMSMessagePtr&) {}
  virtual void msMessageManagerWillSendMessage(KLTMSMessageManager&, const KLTMSMessagePtr&) {}
  virtual void msMessageManagerSendMessageDidFailed(KLTMSMessageManager&, const KLTMSMessagePtr&,
                                                    const foundation::Error&) {}
  // The service acknowledged a message of the client (the argument is the acknowledgement).
  virtual void msMessageManagerDidSendMessage(KLTMSMessageManager&, const KLTMSMessagePtr&) {}
  virtual void msMessageManagerCancelledMessage(KLTMSMessageManager&, const KLTMSMessagePtr&) {}
  // A system message (mainType 1 or 2).
  virtual void msMessageManagerDidRevicedSystemMsg(KLTMSMessageManager&, const KLTMSMessagePtr&) {}
};

// The connection manager's side of the bookkeeping; called synchronously on the receiving thread.
class KLTMSInternalMessageManagerDelegate {
 public:
  virtual ~KLTMSInternalMessageManagerDelegate() = default;
  // Settles an acknowledgement against the messages being sent; true when one matched.
  virtual bool msMessageManagerReviceSendAck(KLTMSMessageManager&, const KLTMSMessagePtr& ack) = 0;
  virtual void msMessageManagerDidSendSystemMessage(KLTMSMessageManager&, const KLTMSMessagePtr& ack) = 0;
  virtual bool msMessageManagerMessgeIsSendDone(KLTMSMessageManager&, const KLTPackage& package) = 0;
  // The messages being sent followed by those waiting.
  virtual std::vector<KLTMSMessagePtr> msMessageManagerNotSendDoneMessage(KLTMSMessageManager&) = 0;
};

// Why a received frame or package was dropped.
enum class KLTMSDropReason : int {
  TooShort,        // fewer than 84 bytes (or nothing)
  BadMagic,        // not CA FF
  BadIndex,        // index outside 1…count
  LengthMismatch,  // pkgLength is not the number of body bytes
  Undecryptable,   // the frame did not decrypt
  BadBody,         // a compressed body that does not inflate, or inflates past 16 MB
  Duplicate,       // an index already received for its package id
  Conflicting,     // a package whose count differs from the one its package id began with
  TooLarge,        // the packages of one message pass 16 MB, or too many messages are incomplete at once
  Expired,         // packages of a message that was not completed in time
};
inline constexpr std::size_t kKLTMSDropReasonCount = 10;

// The received packages of messages not yet complete, by package id.
class KLTMSRevicedMessageManager {
 public:
  struct Limits {
    dispatch::Duration completionTime = std::chrono::seconds(60);  // from the first package of a message
    std::size_t maxMessageBytes = 16u * 1024 * 1024;               // joined body of one message
    std::size_t maxPendingMessages = 256;
  };

  // What became of one package.
  struct Outcome {
    KLTMSMessagePtr message;  // set when the package completed its message
    std::optional<KLTMSDropReason> dropped;
    std::size_t expired = 0;  // incomplete messages dropped for their age on the way
  };

  KLTMSRevicedMessageManager() = default;
  explicit KLTMSRevicedMessageManager(Limits limits) : limits_(limits) {}

  // True when 1 ≤ pkgIndex ≤ pkgCount.
  static bool isValidPkg(const KLTPackage& package);
  // Keeps a valid package; when it is the last one missing, its message is returned joined in index order and
  // its packages are forgotten. A repeated index is dropped.
  Outcome addPkgToRevicedPkgs(KLTPackage package);
  // Packages held for incomplete messages.
  std::size_t pendingPackageCount() const;
  std::size_t pendingMessageCount() const;
  void resetData();

 private:
  struct Pending {
    std::uint32_t count = 0;
    std::vector<KLTPackage> packages;  // in arrival order
    std::unordered_set<std::uint32_t> indices;
    std::size_t bytes = 0;
    dispatch::TimePoint started;
  };
  std::size_t expireLocked(dispatch::TimePoint now);

  Limits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, Pending> pending_;
};

// The messages waiting to be sent, written but not yet acknowledged, and failed; one lock per list.
class KLTMSSendMessageManager {
 public:
  void addMessage(KLTMSMessagePtr message);
  void insertMessageAtFirstIndex(KLTMSMessagePtr message);
  // Takes the first waiting message and moves it to the sending list; nothing when none waits.
  KLTMSMessagePtr nextMessage();
  // Removes the first sending message with the acknowledgement's package id; false when none matches.
  bool processSendDoneMessageWith(const KLTMSMessage& ack);
  bool isSendFinishMessageWithMessagePkgId(const std::string&) const { return true; }
  // Moves a message from the sending list to the failed list.
  void appendToFailedMessage(const KLTMSMessagePtr& message);
  std::vector<KLTMSMessagePtr> sendFailedMessages() const;
  std::vector<KLTMSMessagePtr> sendingMessages() const;
  std::vector<KLTMSMessagePtr> unSendMessages() const;
  void resetData();

 private:
  mutable std::mutex waitingMutex_, sendingMutex_, failedMutex_;
  std::deque<KLTMSMessagePtr> willSendMessages_;
  std::vector<KLTMSMessagePtr> sendingMessages_;
  std::vector<KLTMSMessagePtr> failedMessages_;
};

class KLTMSMessageManager : public std::enable_shared_from_this<KLTMSMessageManager> {
 public:
  static std::shared_ptr<KLTMSMessageManager> create(
      KLTMSRevicedMessageManager::Limits limits = KLTMSRevicedMessageManager::Limits{});

  void addDelegate(const std::shared_ptr<KLTMSMessageManagerDelegate>& delegate, dispatch::QueuePtr queue) {
    multicast_.addDelegate(delegate, std::move(queue));
  }
  void removeDelegate(const KLTMSMessageManagerDelegate* delegate, const dispatch::QueuePtr& queue = nullptr) {
    multicast_.removeDelegate(delegate, queue);
  }
  KLTMSMulticastDelegate<KLTMSMessageManagerDelegate>& delegate() { return multicast_; }

  void setInternalDelegate(std::weak_ptr<KLTMSInternalMessageManagerDelegate> internal) {
    internalDelegate_ = std::move(internal);
  }

  // A message is about to be written to the socket.
  void sendMessage(const KLTMSMessagePtr& message);
  // One received package (already decrypted). Bad packages are dropped and counted.
  void revicedPackage(std::span<const std::uint8_t> data);
  // Tells the listeners of every message being sent or waiting that it was cancelled.
  void cancelSend();
  void resetData();

  static bool isPackageSendAck(const KLTPackage& package) { return package.isDestationMetaType(KLTPkgMetaSendAck); }
  static bool isSystemMsgPkg(const KLTPackage& package) {
    return package.head.mainType() == 1 || package.head.mainType() == 2;
  }

  // Counts of dropped frames and packages.
  void countDrop(KLTMSDropReason reason) { drops_[static_cast<std::size_t>(reason)].fetch_add(1); }
  std::uint64_t dropCount(KLTMSDropReason reason) const { return drops_[static_cast<std::size_t>(reason)].load(); }
  std::uint64_t droppedTotal() const;

  std::uint32_t sendStatus() const { return sendStatus_.load(); }
  KLTMSRevicedMessageManager& revicedManager() { return revicedManager_; }

 private:
  explicit KLTMSMessageManager(KLTMSRevicedMessageManager::Limits limits) : revicedManager_(limits) {}
  void processRevicedBussnessDataPkg(KLTPackage package);
  void processSendPkgStatus(const KLTPackage& package, std::span<const std::uint8_t> data);

  KLTMSMulticastDelegate<KLTMSMessageManagerDelegate> multicast_;
  KLTMSRevicedMessageManager revicedManager_;
  std::weak_ptr<KLTMSInternalMessageManagerDelegate> internalDelegate_;
  std::atomic<std::uint32_t> sendStatus_{0};
  std::array<std::atomic<std::uint64_t>, kKLTMSDropReasonCount> drops_{};
};
