/*
 * Turns pushed business messages into calls on the receivers registered for their type. The
 * manager creates its queue and registers one receiver of each kind; registration, removal and
 * dispatch then all run as blocks on that serial queue, which is what guards the receiver list. A
 * dispatched message is parsed as JSON, checked for its version and offered to the receivers in
 * registration order. They pass the work on to the message manager or the system notice store and
 * queue the sound on the main queue.
 */
#include "msgservice/KLTMSReceivers.h"

#include <stdexcept>

#include "frame/AppData.h"
#include "frame/DeviceInfo.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/foundation/JsonUtil.h"
#include "store/KLTSystemNotice.h"

std::int64_t busnessInteger(const KLTMSMessage& message) {
  // Main type 20 with service type 10 gives 2010, the number a receiver returns from businessType.
  // Widening before the multiplication keeps the arithmetic out of the narrower type.
  return static_cast<std::int64_t>(message.mainType()) * 100 + static_cast<std::int64_t>(message.serviceType());
}

bool messageisGroupMessage(const KLTMSMessage& message) { return message.toId() == std::string(24, '0'); }

std::optional<foundation::Json> KLTMSMessageEntity::businessJson() const {
  auto data = contentData();
  if (!data || data->empty()) return std::nullopt;
  // The parser reads through a view of the body bytes, so data has to stay in scope until it
  // returns. Arrays and plain values are refused below, which lets callers look up keys directly.
  auto json = foundation::json::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

std::optional<std::string> KLTMSMessageEntity::businessString() const {
  auto data = contentData();
  if (!data || data->empty()) return std::nullopt;
  // The bytes are copied as they are, without a check that they form valid UTF-8.
  return std::string(data->begin(), data->end());
}

// ---- receivers

void KLTBaseMSReceiver::willReceiveMSMessage() {
  throw std::logic_error(std::string(kNotOverriddenName) + ": willReceiveMSMessage method must be override");
}

void KLTBaseMSReceiver::didReceiveMSMessage(const KLTMSMessageEntityPtr&) {
  throw std::logic_error(std::string(kNotOverriddenName) + ": didReceiveMSMessage: method must be override");
}

void KLTBaseMSReceiver::registerSelf() {
  // shared_from_this needs a receiver owned by a shared_ptr, as the receiver template makes it.
  // The delegate is weak because the manager holds its receivers strongly, and two strong links
  // would keep both alive.
  if (auto d = delegate.lock()) d->registerReceiver(shared_from_this());
}

void KLTBaseMSReceiver::unregisterSelf() {
  if (auto d = delegate.lock()) d->unregisterReceiver(shared_from_this());
}

void KLTBaseMSReceiver::soundAndVibrate() {
  // The block captures nothing, so the receiver may be gone when it runs, and the settings are
  // read at that moment.
  dispatch::mainQueue()->async([] {
    auto& settings = KLTAppData::appData();
    if (settings.useSound()) KPSystemOperation::noticeSound();
    if (settings.useVibrate()) KPSystemOperation::vibrate();
  });
}

void KLTClassMessageReceiver::didReceiveMSMessage(const KLTMSMessageEntityPtr& message) {
  if (message) loadMessageDetail(message->businessJson());
}

void KLTClassMessageReceiver::loadMessageDetail(const std::optional<foundation::Json>& businessJson) {
  auto ids = KLTMessageEventIds::from(businessJson);
  // Without usable ids there is neither a fetch nor a sound.
  if (!ids) return;
  loadMessageDetail(ids->messageId, ids->clazzId, ids->userType, ids->fromId, ids->toId, ids->groupId);
  soundAndVibrate();
}

void KLTClassMessageReceiver::loadMessageDetail(const std::string& messageId, const std::string& clazzId,
                                                KLTUserType userType, const std::optional<std::string>& fromId,
                                                const std::optional<std::string>& toId,
                                                const std::optional<std::string>& groupId) {
  // The fetch, the store step and the read-state update are the message manager's (the same as for a push).
  di::getBeanFromDIContainer<KLTMessageManager>()->loadMessageDetail(messageId, clazzId, userType, fromId, toId,
                                                                     groupId);
}

void KLTNoticeReceiver::didReceiveMSMessage(const KLTMSMessageEntityPtr& message) {
  if (!message) return;
  auto json = message->businessJson();
  // The receiver's own business type goes along with the JSON, so this one method serves all the
  // notice receivers.
  if (json) di::getBeanFromDIContainer<KLTSystemNotice>()->saveSystemNotice(*json, businessType());
  soundAndVibrate();
}

// ---- the manager

void KLTMSReceiverManager::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  // A second call would replace the queue and register a second set of receivers, and each event
  // would then be handled twice.
  if (setUp_) return;
  setUp_ = true;
  initManager();
  doAllReceiverRegister();
}

void KLTMSReceiverManager::initManager() {
  workReceivers_.clear();
  // The queue must exist before doAllReceiverRegister, because registerReceiver silently returns
  // without one.
  receiveQueue_ = dispatch::makeSerialQueue("KLTMSReceiverManager.receiveQueue");
  // The permits are taken only by blocks on the serial queue, one at a time, so the 20 are not
  // what limits concurrency here; the queue is.
  semaphore_ = std::make_shared<dispatch::Semaphore>(20);
}

void KLTMSReceiverManager::doAllReceiverRegister() {
  // The eleven business types differ, so a message reaches at most one of these receivers and
  // their order does not affect delivery.
  std::shared_ptr<KLTMSReceiverOptionProtocol> self = shared_from_this();
  KLTBaseMSReceiver::receiver<KLTMessageRevokeReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTMessagePublishReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTClassExitByTeacherReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTMemberKickOutReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTClassDismissReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTClassExitByMemberReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTMemberSendJoinReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTRefuseJoinReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTAcceptJoinReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTJoinClassByContactReceiver>(self)->registerSelf();
  KLTBaseMSReceiver::receiver<KLTOtherReceiver>(self)->registerSelf();
}

void KLTMSReceiverManager::registerReceiver(const std::shared_ptr<KLTBaseMSReceiver>& receiver) {
  if (!receiver || !receiveQueue_) return;
  std::weak_ptr<KLTMSReceiverManager> weak = shared_from_this();
  // The block owns the receiver until the list does, while the manager is held weakly and may go
  // away first. As the queue is first in, first out, a message handed over after this call finds
  // the receiver in place. Registering the same receiver twice adds two entries, and it is then
  // called twice for a message.
  receiveQueue_->async([weak, receiver] {
    auto self = weak.lock();
    if (!self) return;
    self->semaphore_->wait();
    receiver->willRegister();
    self->workReceivers_.push_back(receiver);
    receiver->didRegister();
    self->semaphore_->signal();
  });
}

void KLTMSReceiverManager::unregisterReceiver(const std::shared_ptr<KLTBaseMSReceiver>& receiver) {
  if (!receiver || !receiveQueue_) return;
  std::weak_ptr<KLTMSReceiverManager> weak = shared_from_this();
  receiveQueue_->async([weak, receiver] {
    auto self = weak.lock();
    if (!self) return;
    self->semaphore_->wait();
    receiver->willUnregister();
    // Removes every entry of this receiver, including repeated registrations. The two hooks run
    // even if it was not in the list.
    std::erase(self->workReceivers_, receiver);
    receiver->didUnRegister();
    self->semaphore_->signal();
  });
}

void KLTMSReceiverManager::handleMSMsg(const KLTMSMessageEntityPtr& message) {
  if (!message || !receiveQueue_) return;
  std::weak_ptr<KLTMSReceiverManager> weak = shared_from_this();
  receiveQueue_->async([weak, message] {
    auto self = weak.lock();
    if (!self) return;
    self->semaphore_->wait();
    // A message without a JSON dictionary body fails here too, so no receiver sees it.
    if (checkBuisnessJsonVersion(message->businessJson())) {
      const auto type = message->businessType();
      // A receiver may register or unregister from inside its callback: those calls only queue a
      // block, so the list does not change during this loop.
      for (const auto& receiver : self->workReceivers_) {
        if (receiver->businessType() != type) continue;
        receiver->willReceiveMSMessage();
        receiver->didReceiveMSMessage(message);
      }
    }
    self->semaphore_->signal();
  });
}

bool KLTMSReceiverManager::checkBuisnessJsonVersion(const std::optional<foundation::Json>& json) {
  if (!json || !json->is_object() || json->empty()) return false;
  const auto version = foundation::json::textValue(*json, "version");
  // The comparison is exact: "1.0" and "1.0.1" are both refused, so a new version needs a change
  // here before its messages get through.
  return version && !version->empty() && *version == kVersion;
}
