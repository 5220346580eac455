#include "msgservice/AutoConnectManager.h"

#include "platform/net/Reachability.h"

// ---- KLTMSAutoConnectManager

std::shared_ptr<KLTMSAutoConnectManager> KLTMSAutoConnectManager::initWithQueue(dispatch::QueuePtr queue) {
  auto manager =
      std::shared_ptr<KLTMSAutoConnectManager>(new KLTMSAutoConnectManager(queue ? queue : dispatch::mainQueue()));
  manager->setUp();
  return manager;
}

KLTMSAutoConnectManager::KLTMSAutoConnectManager(dispatch::QueuePtr queue) : queue_(std::move(queue)) {}

KLTMSAutoConnectManager::~KLTMSAutoConnectManager() {
  if (reach_) {
    reach_->setChangeHandler({});
    reach_->stopMonitoring();
  }
  removeTimer();
}

void KLTMSAutoConnectManager::setUp() {
  networkEnable_ = true;
  canAutoLogin_ = false;
  isLoginOnOtherDevice_ = false;
  autoReLinkTimes_ = 0;
  isBackGround_ = false;
  startNetworkStatusNotifier();
}

void KLTMSAutoConnectManager::startNetworkStatusNotifier() {
  reach_ = net::Reachability::create();
  std::weak_ptr<KLTMSAutoConnectManager> weak = weak_from_this();
  reach_->setChangeHandler([weak](net::ReachabilityStatus status) {
    auto self = weak.lock();
    if (!self) return;
    if (status == net::ReachabilityStatus::NotReachable) {
      self->networkBecameUnreachable();
    } else if (status != net::ReachabilityStatus::Unknown) {
      self->networkBecameReachable();
    }
  });
  reach_->startMonitoring();
}

void KLTMSAutoConnectManager::networkBecameReachable() {
  if (networkEnable_) return;
  // The network is back: whatever attempts the outage used up, try again now and up to three times.
  autoReLinkTimes_ = 0;
  setNetworkEnable(true);
  if (auto delegate = delegate_.lock()) delegate->msAutoConnectManagerNetworkReachability(*this);
}

void KLTMSAutoConnectManager::networkBecameUnreachable() {
  if (!networkEnable_) return;
  // A new outage begins: it gets attempts of its own.
  autoReLinkTimes_ = 0;
  setNetworkEnable(false);
  if (auto delegate = delegate_.lock()) delegate->msAutoConnectManagerNetworkUnReachability(*this);
}

void KLTMSAutoConnectManager::setNetworkEnable(bool enable) {
  if (networkEnable_.exchange(enable) == enable) return;
  autoReConnectCheck();
}

KLTMSMessagePtr KLTMSAutoConnectManager::otherLoginDeviceMessage() const {
  std::lock_guard lock(mutex_);
  return otherLoginDeviceMessage_;
}

void KLTMSAutoConnectManager::setOtherLoginDeviceMessage(KLTMSMessagePtr message) {
  std::lock_guard lock(mutex_);
  otherLoginDeviceMessage_ = std::move(message);
}

bool KLTMSAutoConnectManager::hasDelayTimer() const {
  std::lock_guard lock(mutex_);
  return delayTimer_ != nullptr;
}

void KLTMSAutoConnectManager::resetToDefault() {
  canAutoLogin_ = true;
  isLoginOnOtherDevice_ = false;
  autoReLinkTimes_ = 0;
  autoLinkDelayTimeInterval_ = 10.0;
  setOtherLoginDeviceMessage(nullptr);
}

bool KLTMSAutoConnectManager::managerIsOpen() const {
  auto manager = msManager_.lock();
  return manager && manager->connectState() == 1;
}

void KLTMSAutoConnectManager::autoReConnectCheck() {
  auto manager = msManager_.lock();
  if (!manager) return;
  const bool open = manager->connectState() == 1;
  if (networkEnable_ && canAutoLogin_ && !isLoginOnOtherDevice_ && !open && !isBackGround_) {
    // Count the attempt only when one is made.
    std::int64_t times = autoReLinkTimes_.load();
    do {
      if (times > 2) return;
    } while (!autoReLinkTimes_.compare_exchange_weak(times, times + 1));
    manager->reConnect();
  } else if (!networkEnable_ && !isBackGround_ && open) {
    removeTimer();
    manager->offLine();
  }
}

bool KLTMSAutoConnectManager::mayReconnect() const {
  return networkEnable_ && canAutoLogin_ && !isLoginOnOtherDevice_ && !managerIsOpen() && !isBackGround_;
}

bool KLTMSAutoConnectManager::isAutoLogining() const { return mayReconnect() && autoReLinkTimes_ < 3; }

void KLTMSAutoConnectManager::delayLink() {
  scheduleCheck(autoLinkDelayTimeInterval_ + 3.0 * static_cast<double>(autoReLinkTimes_.load()),
                &KLTMSAutoConnectManager::autoReConnectCheck);
}

void KLTMSAutoConnectManager::slowLink() {
  scheduleCheck(kSlowReLinkTimeInterval, &KLTMSAutoConnectManager::slowReConnectCheck);
}

void KLTMSAutoConnectManager::slowReConnectCheck() {
  auto manager = msManager_.lock();
  if (!manager) return;
  // Only without a socket (state 3): one that is still opening or closing reports its own end, which sets the
  // next timer. The slow attempts are not counted, so the quick ones stay used up until a connection opens.
  if (networkEnable_ && canAutoLogin_ && !isLoginOnOtherDevice_ && !isBackGround_ && manager->connectState() == 3) {
    manager->reConnect();
  }
}

void KLTMSAutoConnectManager::scheduleCheck(double seconds, void (KLTMSAutoConnectManager::*check)()) {
  removeTimer();
  const auto delay = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds));
  std::weak_ptr<KLTMSAutoConnectManager> weak = weak_from_this();
  // A one-shot timer on the main queue: it cancels itself before it checks.
  auto holder = std::make_shared<std::weak_ptr<dispatch::Timer>>();
  auto timer = dispatch::Timer::start(dispatch::mainQueue(), delay, [weak, holder, check] {
    if (auto t = holder->lock()) t->cancel();
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      if (self->delayTimer_ && self->delayTimer_ == holder->lock()) self->delayTimer_.reset();
    }
    ((*self).*check)();
  });
  *holder = timer;
  std::lock_guard lock(mutex_);
  delayTimer_ = std::move(timer);
}

void KLTMSAutoConnectManager::removeTimer() {
  std::shared_ptr<dispatch::Timer> timer;
  {
    std::lock_guard lock(mutex_);
    timer = std::move(delayTimer_);
  }
  if (timer) timer->cancel();
}

void KLTMSAutoConnectManager::kltmsManagerDidConnect(KLTMSManager&) {
  // The connection manager reset the flags when the socket opened. Resetting them again here, later on the serial
  // queue, would switch automatic reconnection back on after a disconnection asked for in between.
  removeTimer();
}

void KLTMSAutoConnectManager::kltmsManagerOnDisconnect(KLTMSManager&, const KLTMSError&, bool isAutoLogin) {
  if (isAutoLogin) {
    delayLink();
  } else if (mayReconnect()) {
    // The quick attempts of this outage are used up.
    slowLink();
  }
}

void KLTMSAutoConnectManager::kltmsManagerWillEnterForeground(KLTMSManager& manager) {
  isBackGround_ = false;
  if (canAutoLogin_) manager.reConnect();
}

void KLTMSAutoConnectManager::kltmsManagerDidEnterBackground(KLTMSManager& manager) {
  isBackGround_ = true;
  if (manager.connectState() == 1) {
    manager.offLine();
    autoReLinkTimes_ = 0;
  }
}
