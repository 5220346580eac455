#pragma once
// KLTMSAutoConnectManager watches reachability and the application's background state and reconnects the
// connection manager after a drop: 10 s after it, then 13 s and 16 s after each failed attempt, at most three
// attempts per outage. Regaining the network tries at once. The attempt counter starts again at every successful
// connection, and also when the network goes away or comes back, so a client that used up its attempts during
// one outage tries again when the next one ends.
//
// KLTMSIPManager, which keeps the message-service server addresses, is the API's (api/KLTMSIPManager.h): the
// current user clears them at sign-out.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/KLTMSIPManager.h"
#include "msgservice/MSManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonFwd.h"

namespace net {
class Reachability;
}

class KLTMSAutoConnectManager : public KLTMSManagerDelegate,
                                public std::enable_shared_from_this<KLTMSAutoConnectManager> {
 public:
  // `queue` is the connection manager's serial queue (the main queue when none is given). The reachability
  // monitor starts at once.
  static std::shared_ptr<KLTMSAutoConnectManager> initWithQueue(dispatch::QueuePtr queue = nullptr);
  ~KLTMSAutoConnectManager() override;

  void setMsManager(std::weak_ptr<KLTMSManager> manager) { msManager_ = std::move(manager); }
  void setDelegate(std::weak_ptr<KLTMSAutoConnectManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  bool networkEnable() const { return networkEnable_; }
  // Changing it runs autoReConnectCheck.
  void setNetworkEnable(bool enable);
  bool canAutoLogin() const { return canAutoLogin_; }
  void setCanAutoLogin(bool v) { canAutoLogin_ = v; }
  bool isLoginOnOtherDevice() const { return isLoginOnOtherDevice_; }
  void setIsLoginOnOtherDevice(bool v) { isLoginOnOtherDevice_ = v; }
  KLTMSMessagePtr otherLoginDeviceMessage() const;
  void setOtherLoginDeviceMessage(KLTMSMessagePtr message);
  std::int64_t autoReLinkTimes() const { return autoReLinkTimes_; }
  void setAutoReLinkTimes(std::int64_t v) { autoReLinkTimes_ = v; }
  double autoLinkDelayTimeInterval() const { return autoLinkDelayTimeInterval_; }
  bool isBackGround() const { return isBackGround_; }
  bool hasDelayTimer() const;

  void resetToDefault();
  void autoReConnectCheck();
  // True when a drop now would be followed by an automatic attempt.
  bool isAutoLogining() const;
  void delayLink();
  void removeTimer();

  // Reachability reports (on the main thread).
  void networkBecameReachable();
  void networkBecameUnreachable();

  // Connection manager events.
  void kltmsManagerDidConnect(KLTMSManager&) override;
  void kltmsManagerOnDisconnect(KLTMSManager&, const KLTMSError&, bool isAutoLogin) override;
  void kltmsManagerWillEnterForeground(KLTMSManager&) override;
  void kltmsManagerDidEnterBackground(KLTMSManager&) override;

 private:
  explicit KLTMSAutoConnectManager(dispatch::QueuePtr queue);
  void setUp();
  void startNetworkStatusNotifier();
  bool managerIsOpen() const;

  dispatch::QueuePtr queue_;
  std::weak_ptr<KLTMSManager> msManager_;
  std::weak_ptr<KLTMSAutoConnectManagerDelegate> delegate_;
  std::atomic<bool> networkEnable_{true};
  std::atomic<bool> canAutoLogin_{false};
  std::atomic<bool> isLoginOnOtherDevice_{false};
  std::atomic<std::int64_t> autoReLinkTimes_{0};
  std::atomic<double> autoLinkDelayTimeInterval_{10.0};
  std::atomic<bool> isBackGround_{false};
  mutable std::mutex mutex_;
  KLTMSMessagePtr otherLoginDeviceMessage_;
  std::shared_ptr<dispatch::Timer> delayTimer_;
  std::shared_ptr<net::Reachability> reach_;
};
