/*
 * Runs the client's message connection over one WebSocket at a time. Incoming binary frames go,
 * decrypted if needed, to msMessageManager_, which calls back here for acks and system messages.
 * Outgoing messages wait in sendMessageManager_ and leave through the serial queue_, one per
 * doNextMessage() step. Each new or dropped socket raises generation_, and events carrying an
 * older number are ignored, so a replaced socket cannot disturb its successor. mutex_ guards the
 * socket, ids, header fields and heartbeat timer, and is released before sockets are closed or
 * delegates called.
 */
#include "msgservice/MSManager.h"

#include "msgservice/AutoConnectManager.h"
#include "msgservice/Ciphers.h"
#include "platform/device/Application.h"
#include "platform/device/DeviceInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/net/WebSocket.h"

namespace {

// Guards the process-wide address. connect() takes it while holding mutex_, so code holding this
// one must not lock a manager's mutex_.
std::mutex addressMutex;
std::string& serverAddress() {
  static std::string address;
  return address;
}

// Replaces the value when the name is already there and appends otherwise, so setting a field
// twice does not send it twice.
void setHeader(net::Headers& headers, const std::string& name, std::string value) {
  for (auto& [n, v] : headers) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(name, std::move(value));
}

}  // namespace

// ---- KLTMSError

std::string KLTMSError::errDescWithCode(std::int64_t code, const std::optional<std::string>& desc) {
  // The fixed texts for 1001 and 1000 win over desc. Any other code shows desc, or "未知原因" when
  // there is none.
  if (code == 1001) return "客户端关闭链接";
  if (code == 1000) return "服务器已断开";
  return desc ? *desc : "未知原因";
}

std::string KLTMSError::description() const { return std::to_string(errCode) + " : " + errDesc; }

// ---- construction

std::shared_ptr<KLTMSManager> KLTMSManager::shareInstance() {
  // Kept for the whole process and never destroyed: its teardown would touch the socket after the event loop ended.
  static const auto* instance = new std::shared_ptr<KLTMSManager>(create());
  return *instance;
}

// setUp() is a separate step because weak_from_this() and shared_from_this() work only once a
// shared_ptr owns the object, which is not yet so in the constructor.
std::shared_ptr<KLTMSManager> KLTMSManager::create() {
  auto manager = std::shared_ptr<KLTMSManager>(new KLTMSManager());
  manager->setUp();
  return manager;
}

KLTMSManager::KLTMSManager() { setDefaultField(); }

void KLTMSManager::setUp() {
  // Made first, since the registrations below hand it over as the queue for their callbacks.
  queue_ = dispatch::makeSerialQueue("msgservice.manager");
  msMessageManager_ = KLTMSMessageManager::create();
  msMessageManager_->setInternalDelegate(weak_from_this());
  msMessageManager_->addDelegate(shared_from_this(), queue_);
  autoLoginManager_ = KLTMSAutoConnectManager::initWithQueue(queue_);
  autoLoginManager_->setDelegate(weak_from_this());
  autoLoginManager_->setMsManager(weak_from_this());
  // Registered like any other delegate, so it hears of connects and disconnects through
  // multicast_.
  addDelegate(autoLoginManager_, queue_);

  // The observers hold weak references; strong ones would keep the manager alive through its own
  // members.
  std::weak_ptr<KLTMSManager> weak = weak_from_this();
  auto& center = foundation::NotificationCenter::defaultCenter();
  backgroundObserver_ = center.addObserver(device::kApplicationDidEnterBackgroundNotification,
                                           [weak](const foundation::Notification&) {
                                             if (auto self = weak.lock()) self->applicationDidEnterBackground();
                                           });
  foregroundObserver_ = center.addObserver(device::kApplicationWillEnterForegroundNotification,
                                           [weak](const foundation::Notification&) {
                                             if (auto self = weak.lock()) self->applicationWillEnterForeground();
                                           });
}

KLTMSManager::~KLTMSManager() {
  // Observers go first, so no life-cycle event arrives while the rest is taken down.
  backgroundObserver_.reset();
  foregroundObserver_.reset();
  multicast_.removeAllDelegates();
  if (heartBeatTimer_) heartBeatTimer_->cancel();
  if (autoLoginManager_) autoLoginManager_->removeTimer();
  if (socket_) {
    // Cleared before close(), so the closing socket has nobody to report to.
    socket_->setListener({});
    socket_->close();
  }
}

// Called from the constructor, when no other thread can know the object, so it takes no lock.
void KLTMSManager::setDefaultField() {
  setHeader(urlHeadFields_, "X-CLIENT-OS", device::DeviceInfo::systemName());
  setHeader(urlHeadFields_, "X-CLIENT-OS-VER", device::DeviceInfo::systemVersion());
  if (auto version =
          foundation::json::textValue(foundation::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion")))
    setHeader(urlHeadFields_, "X-CLIENT-VER", *version);
}

void KLTMSManager::setWSServerAddress(std::string address) {
  std::lock_guard lock(addressMutex);
  serverAddress() = std::move(address);
}

std::string KLTMSManager::wsServerAddress() {
  std::lock_guard lock(addressMutex);
  return serverAddress();
}

// Does nothing unless both value and field are given. The headers are copied when a socket is
// created, so a change counts from the next connection on.
void KLTMSManager::addWSLinkHeadField(std::optional<std::string> value, std::optional<std::string> field) {
  if (!value || !field) return;
  std::lock_guard lock(mutex_);
  setHeader(urlHeadFields_, *field, std::move(*value));
}

net::Headers KLTMSManager::urlHeadFields() const {
  std::lock_guard lock(mutex_);
  return urlHeadFields_;
}

std::string KLTMSManager::msUserId() const {
  std::lock_guard lock(mutex_);
  return msUserId_;
}

// Messages sent from now on carry the new id, but the X-CLIENT-ID header changes only with the
// next connection.
void KLTMSManager::setMsUserId(std::string id) {
  std::lock_guard lock(mutex_);
  msUserId_ = std::move(id);
}

std::string KLTMSManager::sessionId() const {
  std::lock_guard lock(mutex_);
  return innerSessionId_;
}

// Having no socket counts as Closed. The send methods compare the result with the literal 1, so
// the numeric values of net::ReadyState matter here.
int KLTMSManager::connectState() const {
  auto socket = currentSocket();
  return socket ? static_cast<int>(socket->readyState()) : static_cast<int>(net::ReadyState::Closed);
}

// The returned shared_ptr keeps the socket alive for the caller even if another thread replaces
// socket_ meanwhile.
std::shared_ptr<net::WebSocket> KLTMSManager::currentSocket() const {
  std::lock_guard lock(mutex_);
  return socket_;
}

// ---- connection

void KLTMSManager::connectWithSession(std::string sessionId, std::string msUserId) {
  {
    // Stored before connect(), which builds the address and header from them. If a socket is
    // already open, connect() returns early and the new session id waits for the next connection.
    std::lock_guard lock(mutex_);
    innerSessionId_ = std::move(sessionId);
    msUserId_ = std::move(msUserId);
  }
  connect();
}

void KLTMSManager::connect() {
  if (!autoLoginManager_->networkEnable()) return;
  // Only an open socket stops the attempt; one that is still connecting is replaced below.
  if (connectState() == static_cast<int>(net::ReadyState::Open)) return;

  std::shared_ptr<net::WebSocket> old;
  std::shared_ptr<net::WebSocket> socket;
  {
    std::lock_guard lock(mutex_);
    // Checked before socket_ is moved out, so a call without a session leaves the present socket
    // untouched.
    if (innerSessionId_.empty()) return;
    old = std::move(socket_);
    // A copy, so X-CLIENT-ID is set for this connection and not stored among the lasting fields.
    net::Headers headers = urlHeadFields_;
    if (!msUserId_.empty()) setHeader(headers, "X-CLIENT-ID", msUserId_);
    socket = net::WebSocket::create(wsServerAddress() + "/" + innerSessionId_, std::move(headers));
    socket_ = socket;
    ++generation_;
  }
  if (old) {
    // The old socket is silenced and then closed outside the lock, because a callback from it
    // would need mutex_.
    old->setListener({});
    old->close();
  }

  const std::uint64_t generation = [&] {
    std::lock_guard lock(mutex_);
    return generation_;
  }();
  std::weak_ptr<KLTMSManager> weak = weak_from_this();
  net::WebSocketListener listener;
  listener.onOpen = [weak, generation] {
    if (auto self = weak.lock()) self->socketOpened(generation);
  };
  listener.onMessage = [weak, generation](const foundation::Bytes& data, bool isText) {
    if (auto self = weak.lock()) self->socketReceived(generation, data, isText);
  };
  // Failure and close both end in socketEnded(), which raises the generation. If a socket reports
  // both, the second is ignored and delegates hear of one disconnect.
  listener.onFail = [weak, generation](const foundation::Error& error) {
    if (auto self = weak.lock()) self->socketEnded(generation, error.code, error.description);
  };
  listener.onClose = [weak, generation](int code, const std::string& reason, bool) {
    // An empty reason is passed as no value, so the error text can fall back to its default.
    if (auto self = weak.lock()) self->socketEnded(generation, code, reason.empty() ? std::nullopt : std::optional(reason));
  };
  // Set before open(), so that no early event is missed.
  socket->setListener(std::move(listener));
  socket->open();
}

// Dropping the socket first is what gets connect() past its check for an open one. Without network
// the manager stays disconnected.
void KLTMSManager::reConnect() {
  unNetworkDisConnect();
  connect();
}

// Drops the connection without telling the delegates: the raised generation keeps the close from
// reaching socketEnded(), so the heartbeat and msMessageManager_ are dealt with here.
// sendMessageManager_ is not reset, unlike in reset().
void KLTMSManager::unNetworkDisConnect() {
  std::shared_ptr<net::WebSocket> old;
  {
    std::lock_guard lock(mutex_);
    old = std::move(socket_);
    ++generation_;  // whatever the dropped socket still reports is ignored
  }
  if (old) old->close();
  removeTimeOutRunLoop();
  msMessageManager_->cancelSend();
  msMessageManager_->resetData();
}

void KLTMSManager::disConnect() {
  // Turned off before the close, so that auto login is no longer allowed when the end of the
  // socket is handled.
  autoLoginManager_->setCanAutoLogin(false);
  offLine();
}

// Leaves socket_ and generation_ alone, so the close event still counts as current and
// socketEnded() does the cleaning up and the reporting.
void KLTMSManager::offLine() {
  auto socket = currentSocket();
  if (socket && socket->readyState() == net::ReadyState::Open) socket->close();
}

void KLTMSManager::reset() {
  sendMessageManager_.resetData();
  msMessageManager_->resetData();
}

// ---- socket events (main thread)

void KLTMSManager::socketOpened(std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    // A late event from a socket that has been replaced ends here.
    if (generation != generation_) return;
  }
  addTimeOutRunLoop();
  autoLoginManager_->resetToDefault();
  auto self = shared_from_this();
  multicast_.invoke([self](KLTMSManagerDelegate& l) { l.kltmsManagerDidConnect(*self); });
  // Starts a step for a message that may still be waiting from before the connection.
  doNextMessage();
}

void KLTMSManager::socketReceived(std::uint64_t generation, const foundation::Bytes& data, bool isText) {
  // The protocol here is binary, so text frames are ignored.
  if (isText) return;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
  }
  if (openEncryption_) {
    auto plain = XXTea::xxteaDecryptData(data);
    if (!plain) {
      // A frame that cannot be decrypted is counted and dropped, and the connection stays up.
      msMessageManager_->countDrop(KLTMSDropReason::Undecryptable);
      return;
    }
    msMessageManager_->revicedPackage(*plain);
  } else {
    msMessageManager_->revicedPackage(data);
  }
}

void KLTMSManager::socketEnded(std::uint64_t generation, std::int64_t code, std::optional<std::string> reason) {
  std::shared_ptr<net::WebSocket> socket;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    // Taken out together with the generation change, so a later event of the same socket fails the
    // check above.
    socket = std::move(socket_);
    ++generation_;
  }
  removeTimeOutRunLoop();
  if (socket) socket->setListener({});
  // Done before the delegates are told, so a delegate that reconnects at once does not have its
  // new data wiped afterwards.
  reset();
  auto self = shared_from_this();
  // After a login elsewhere the delegates get that event instead of the ordinary disconnect.
  if (autoLoginManager_->isLoginOnOtherDevice()) {
    auto message = autoLoginManager_->otherLoginDeviceMessage();
    multicast_.invoke(
        [self, message](KLTMSManagerDelegate& l) { l.kltmsManagerUserLoginWithOtherDevice(*self, message); });
  } else {
    const KLTMSError error(code, std::move(reason));
    // Read before the calls, because autoLoginManager_ is itself one of the delegates; this way
    // they are all given the same value.
    const bool autoLogin = autoLoginManager_->isAutoLogining();
    multicast_.invoke(
        [self, error, autoLogin](KLTMSManagerDelegate& l) { l.kltmsManagerOnDisconnect(*self, error, autoLogin); });
  }
}

// ---- sending

void KLTMSManager::enqueue(const KLTMSMessagePtr& message, bool first) {
  // Decided before queueing, so the message already carries its flag when a step picks it up.
  pressCompressStatusWithMessage(*message);
  if (first) {
    sendMessageManager_.insertMessageAtFirstIndex(message);
  } else {
    sendMessageManager_.addMessage(message);
  }
  // One step per queued message, as each step sends at most one.
  doNextMessage();
}

void KLTMSManager::sendToId(const KLTMSMessagePtr& message, const std::string& toId) {
  // Without an open connection the message is neither queued nor reported as failed, and the same
  // holds for the other send methods.
  if (!message || connectState() != 1) return;
  message->setFromId(msUserId());
  // An empty toId leaves the receiver already set in the message.
  if (!toId.empty()) message->setToId(toId);
  enqueue(message, false);
}

void KLTMSManager::sendGroupId(const KLTMSMessagePtr& message, const std::string& groupId) {
  if (!message || connectState() != 1) return;
  message->setFromId(msUserId());
  if (!groupId.empty()) message->setGroupId(groupId);
  enqueue(message, false);
}

void KLTMSManager::sendBoardCast(const KLTMSMessagePtr& message) {
  if (!message || connectState() != 1) return;
  message->setFromId(msUserId());
  enqueue(message, false);
}

void KLTMSManager::sendEcho(const KLTMSMessagePtr& message) {
  if (!message || connectState() != 1) return;
  const auto id = msUserId();
  message->setFromId(id);
  // Sender and receiver are the same id, which addresses the message back to this user.
  message->setToId(id);
  enqueue(message, false);
}

// The receipt goes out as the caller built it; unlike the other send methods, this one does not
// fill in the sender.
void KLTMSManager::sendAck(const KLTMSMessagePtr& receipt) {
  if (!receipt || connectState() != 1) return;
  enqueue(receipt, false);
}

void KLTMSManager::sendAckCode(const KLTMSMessage& received) {
  if (connectState() != 1) return;
  KLTMSMessagePtr answer = KLTAckMessage::initWithMessage(received);
  answer->setFromId(msUserId());
  // Put at the front, so the answer does not wait behind ordinary messages. Heartbeats do the
  // same.
  enqueue(answer, true);
}

void KLTMSManager::sendHeartBeat() {
  if (connectState() != 1) return;
  KLTMSMessagePtr beat = std::make_shared<KLTHeartBeatMessage>(1);
  beat->setFromId(msUserId());
  enqueue(beat, true);
}

// The work runs on the serial queue_, so messages are taken and sent one after another whichever
// thread asked. An empty queue ends the step.
void KLTMSManager::doNextMessage() {
  std::weak_ptr<KLTMSManager> weak = weak_from_this();
  queue_->async([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto message = self->sendMessageManager_.nextMessage();
    if (!message) return;
    // Handed over before the frame leaves, so msMessageManager_ knows the message by the time an
    // ack can arrive.
    self->msMessageManager_->sendMessage(message);
    foundation::Bytes frame = message->package().packageData();
    if (self->openEncryption_) {
      auto sealed = XXTea::xxteaEncryptData(frame);
      if (!sealed) return;
      frame = std::move(*sealed);
    }
    // Looked up at sending time, so a message queued before a reconnect goes to the present
    // socket.
    if (auto socket = self->currentSocket()) socket->sendBinary(std::move(frame));
  });
}

void KLTMSManager::pressCompressStatusWithMessage(KLTMSMessage& message) const {
  if (isNeedCompressWithMessage(message)) message.setIsCompressed(true);
}

// Only binary and JSON packages not yet compressed qualify, and only if canCompress_ is on. With a
// limit of 1024, a payload of 1023 bytes stays as it is and one of 1024 is compressed; a limit of
// 0 or less lets every size qualify.
bool KLTMSManager::isNeedCompressWithMessage(const KLTMSMessage& message) const {
  const auto type = message.dataType();
  if ((type != KLTPkgDataBinary && type != KLTPkgDataJSON) || !canCompress_ || message.isCompressed()) return false;
  const auto limit = canCompressWithMinLimit_.load();
  if (limit <= 0) return true;
  return static_cast<std::int64_t>(message.pkgData().size()) >= limit;
}

// ---- heartbeat

void KLTMSManager::addTimeOutRunLoop() {
  std::weak_ptr<KLTMSManager> weak = weak_from_this();
  // The interval is in seconds and may be fractional. It is read when the timer starts, so a
  // change applies from the next start.
  const auto interval = std::chrono::duration_cast<dispatch::Duration>(
      std::chrono::duration<double>(heartBeatTimeInterval_.load()));
  auto timer = dispatch::Timer::start(dispatch::mainQueue(), interval, [weak] {
    if (auto self = weak.lock()) self->sendHeartBeat();
  });
  std::shared_ptr<dispatch::Timer> previous;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock leaves one timer in place even when opening and returning to the
    // foreground both start one.
    previous = std::exchange(heartBeatTimer_, std::move(timer));
  }
  if (previous) previous->cancel();
}

void KLTMSManager::removeTimeOutRunLoop() {
  std::shared_ptr<dispatch::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    // Moving leaves the member null, so a second call finds nothing to cancel.
    timer = std::move(heartBeatTimer_);
  }
  if (timer) timer->cancel();
}

bool KLTMSManager::heartBeatRunning() const {
  std::lock_guard lock(mutex_);
  return heartBeatTimer_ && !heartBeatTimer_->isCancelled();
}

// ---- application life cycle (main thread)

void KLTMSManager::applicationWillEnterForeground() {
  auto self = shared_from_this();
  multicast_.invoke([self](KLTMSManagerDelegate& l) { l.kltmsManagerWillEnterForeground(*self); });
  // The heartbeat restarts only on an open connection; otherwise socketOpened() starts it later.
  if (connectState() == 1) addTimeOutRunLoop();
}

void KLTMSManager::applicationDidEnterBackground() {
  // Only the heartbeat stops; the socket is not closed here.
  removeTimeOutRunLoop();
  auto self = shared_from_this();
  multicast_.invoke([self](KLTMSManagerDelegate& l) { l.kltmsManagerDidEnterBackground(*self); });
}

void KLTMSManager::processLoginOnOtherDevice(const KLTMSMessagePtr& message) {
  // Message and flag are set before disConnect(), because socketEnded() reads both to choose which
  // event to report.
  autoLoginManager_->setOtherLoginDeviceMessage(message);
  autoLoginManager_->setIsLoginOnOtherDevice(true);
  disConnect();
}

// ---- bookkeeping events (serial queue)

void KLTMSManager::msMessageManagerDidRevicedSystemMsg(KLTMSMessageManager&, const KLTMSMessagePtr& message) {
  // Main type 2 with service type 2 means a login on another device. Types 1, 1 and 0 ask for an
  // ack, and other combinations are left alone.
  if (message->mainType() == 2) {
    if (message->serviceType() == 2) processLoginOnOtherDevice(message);
  } else if (message->mainType() == 1 && message->serviceType() == 1 && message->subType() == 0) {
    sendAckCode(*message);
  }
}

void KLTMSManager::msMessageManagerSendMessageDidFailed(KLTMSMessageManager&, const KLTMSMessagePtr& message,
                                                        const foundation::Error&) {
  sendMessageManager_.appendToFailedMessage(message);
}

bool KLTMSManager::msMessageManagerReviceSendAck(KLTMSMessageManager&, const KLTMSMessagePtr& ack) {
  // A null ack answers false without touching the send lists.
  return ack && sendMessageManager_.processSendDoneMessageWith(*ack);
}

bool KLTMSManager::msMessageManagerMessgeIsSendDone(KLTMSMessageManager&, const KLTPackage& package) {
  return sendMessageManager_.isSendFinishMessageWithMessagePkgId(package.head.pkgId());
}

std::vector<KLTMSMessagePtr> KLTMSManager::msMessageManagerNotSendDoneMessage(KLTMSMessageManager&) {
  // Messages already being sent come first, then those still waiting.
  auto messages = sendMessageManager_.sendingMessages();
  for (auto& m : sendMessageManager_.unSendMessages()) messages.push_back(std::move(m));
  return messages;
}

// Passes the network change on to the delegates; no connection is opened or closed here.
void KLTMSManager::msAutoConnectManagerNetworkReachability(KLTMSAutoConnectManager&) {
  auto self = shared_from_this();
  multicast_.invoke([self](KLTMSManagerDelegate& l) { l.kltmsManagerNetworkReachability(*self); });
}

void KLTMSManager::msAutoConnectManagerNetworkUnReachability(KLTMSAutoConnectManager&) {
  auto self = shared_from_this();
  multicast_.invoke([self](KLTMSManagerDelegate& l) { l.kltmsManagerNetworkUnReachability(*self); });
}
