#pragma once
// Receivers of the business events that the message service pushes. The message-service widget hands every
// data message of data type 2 to KLTMSReceiverManager as a KLTMSMessageEntity; the manager accepts it only when
// its business JSON carries "version" "1.0.0" and then calls, on its serial receive queue, every registered
// receiver whose business type (main type × 100 + service type) matches. Two receivers fetch and store class
// messages, nine store the event as a system notice; all play the new-event sound and vibration as the settings
// allow.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/BaseClasses.h"
#include "frame/KLTUserType.h"
#include "msgservice/Message.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Json.h"

// Main type × 100 + service type, both read as unsigned bytes.
std::int64_t busnessInteger(const KLTMSMessage& message);
// The message is addressed to the group id of 24 "0".
bool messageisGroupMessage(const KLTMSMessage& message);

// A received business message.
class KLTMSMessageEntity : public KLTMSMessage {
 public:
  explicit KLTMSMessageEntity(const KLTMSMessage& message) : KLTMSMessage(message) {}

  // The body parsed as JSON, when it is a dictionary.
  std::optional<foundation::Json> businessJson() const;
  std::int64_t businessType() const { return busnessInteger(*this); }
  // The body (inflated when it was sent compressed); nothing when it does not inflate.
  std::optional<foundation::Bytes> businessData() const { return contentData(); }
  // The body as UTF-8 text; nothing without a body.
  std::optional<std::string> businessString() const;
};
using KLTMSMessageEntityPtr = std::shared_ptr<KLTMSMessageEntity>;

class KLTBaseMSReceiver;

// What keeps receivers.
class KLTMSReceiverOptionProtocol {
 public:
  virtual ~KLTMSReceiverOptionProtocol() = default;
  virtual void registerReceiver(const std::shared_ptr<KLTBaseMSReceiver>& receiver) = 0;
  virtual void unregisterReceiver(const std::shared_ptr<KLTBaseMSReceiver>& receiver) = 0;
};

// The base of the receivers. A receiver class must override businessType, willReceiveMSMessage and
// didReceiveMSMessage; the base's two receive operations throw std::logic_error
// ("mehtod not override exception: <operation> method must be override").
class KLTBaseMSReceiver : public std::enable_shared_from_this<KLTBaseMSReceiver> {
 public:
  static constexpr const char* kNotOverriddenName = "mehtod not override exception";

  virtual ~KLTBaseMSReceiver() = default;

  // A new receiver of class T with the delegate.
  template <class T>
  static std::shared_ptr<T> receiver(const std::shared_ptr<KLTMSReceiverOptionProtocol>& delegate) {
    auto made = std::make_shared<T>();
    made->delegate = delegate;
    return made;
  }

  std::weak_ptr<KLTMSReceiverOptionProtocol> delegate;

  virtual std::int64_t businessType() const { return 0; }
  virtual void willReceiveMSMessage();
  virtual void didReceiveMSMessage(const KLTMSMessageEntityPtr& message);
  virtual void willRegister() {}
  virtual void didRegister() {}
  virtual void willUnregister() {}
  virtual void didUnRegister() {}

  // Asks the delegate (when there is one) to register / unregister this receiver.
  void registerSelf();
  void unregisterSelf();
  // Queues on the main queue the new-event sound and the vibration, each when the settings allow it.
  void soundAndVibrate();
};

// Fetches, stores and counts the class message of an event; then the sound.
class KLTClassMessageReceiver : public KLTBaseMSReceiver {
 public:
  void willReceiveMSMessage() override {}
  void didReceiveMSMessage(const KLTMSMessageEntityPtr& message) override;
  // Only with a message id and a class id: starts the fetch, then at once the sound.
  void loadMessageDetail(const std::optional<foundation::Json>& businessJson);
  void loadMessageDetail(const std::string& messageId, const std::string& clazzId, KLTUserType userType,
                         const std::optional<std::string>& fromId, const std::optional<std::string>& toId,
                         const std::optional<std::string>& groupId);
};

// Stores the event as a system notice of the signed-in user; then the sound (also when nothing was stored).
class KLTNoticeReceiver : public KLTBaseMSReceiver {
 public:
  void willReceiveMSMessage() override {}
  void didReceiveMSMessage(const KLTMSMessageEntityPtr& message) override;
};

#define KLT_RECEIVER(Name, Base, Type)                                  \
  class Name : public Base {                                            \
   public:                                                              \
    std::int64_t businessType() const override { return Type; }         \
  };
KLT_RECEIVER(KLTMessagePublishReceiver, KLTClassMessageReceiver, 3001)
KLT_RECEIVER(KLTMessageRevokeReceiver, KLTClassMessageReceiver, 3002)
KLT_RECEIVER(KLTClassExitByTeacherReceiver, KLTNoticeReceiver, 2000)
KLT_RECEIVER(KLTMemberKickOutReceiver, KLTNoticeReceiver, 2001)
KLT_RECEIVER(KLTClassDismissReceiver, KLTNoticeReceiver, 2002)
KLT_RECEIVER(KLTClassExitByMemberReceiver, KLTNoticeReceiver, 2005)
KLT_RECEIVER(KLTMemberSendJoinReceiver, KLTNoticeReceiver, 2010)
KLT_RECEIVER(KLTRefuseJoinReceiver, KLTNoticeReceiver, 2011)
KLT_RECEIVER(KLTAcceptJoinReceiver, KLTNoticeReceiver, 2012)
KLT_RECEIVER(KLTJoinClassByContactReceiver, KLTNoticeReceiver, 2020)
KLT_RECEIVER(KLTOtherReceiver, KLTNoticeReceiver, 5000)
#undef KLT_RECEIVER

class KLTMSReceiverManager : public BaseManager,
                             public KLTMSReceiverOptionProtocol,
                             public std::enable_shared_from_this<KLTMSReceiverManager> {
 public:
  static constexpr const char* kVersion = "1.0.0";

  // Sets up once: initManager, then doAllReceiverRegister.
  void awakeFromContainer() override;
  void initManager();
  void doAllReceiverRegister();

  // Queued on the receive queue; return at once.
  void registerReceiver(const std::shared_ptr<KLTBaseMSReceiver>& receiver) override;
  void unregisterReceiver(const std::shared_ptr<KLTBaseMSReceiver>& receiver) override;
  // Queues the dispatch of one message on the receive queue; nothing for none.
  void handleMSMsg(const KLTMSMessageEntityPtr& message);
  // True exactly when "version" is the text "1.0.0".
  static bool checkBuisnessJsonVersion(const std::optional<foundation::Json>& json);

  const dispatch::QueuePtr& receiveQueue() const { return receiveQueue_; }
  // The registered receivers (receive queue, or after draining it).
  std::vector<std::shared_ptr<KLTBaseMSReceiver>> workReceivers() const { return workReceivers_; }

 private:
  bool setUp_ = false;
  dispatch::QueuePtr receiveQueue_;
  std::shared_ptr<dispatch::Semaphore> semaphore_;
  std::vector<std::shared_ptr<KLTBaseMSReceiver>> workReceivers_;
};
