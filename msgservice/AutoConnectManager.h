#pragma once
// KLTMSAutoConnectManager watches reachability and the application's background state and reconnects the
// connection manager after a drop: 10 s after it, then 13 s and 16 s after each failed attempt, three quick
// attempts per outage. Once they are used up it keeps trying every 60 s until a connection opens: on a desktop
// the network never reports coming back after an outage of the service alone, so the live channel would otherwise
// stay closed until the app is started again. Regaining the network tries at once. The attempt counter starts
// again at every successful connection, and also when the network goes away or comes back, so a client that used
// up its quick attempts during one outage has three again when the next one ends.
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

  // Seconds between the attempts that follow the three quick ones.
  static constexpr double kSlowReLinkTimeInterval = 60.0;

  void resetToDefault();
  void autoReConnectCheck();
  // True when a drop now would be followed by one of the quick attempts.
  bool isAutoLogining() const;
  // The next quick attempt, 10 s plus 3 s for each attempt made.
  void delayLink();
  // The next attempt at the slow pace, once the quick ones are used up.
  void slowLink();
  // An attempt at the slow pace: made when reconnection is allowed and no connection is opening, open or closing.
  void slowReConnectCheck();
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
  // Reconnection is allowed and would be tried now, whatever the number of attempts made.
  bool mayReconnect() const;
  // One timer at a time: `check` runs once after `seconds` on the main queue.
  void scheduleCheck(double seconds, void (KLTMSAutoConnectManager::*check)());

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
