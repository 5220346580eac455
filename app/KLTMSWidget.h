#pragma once
// The message-service widget: ties the message-service client to the app's state. At launch it turns
// encryption on and listens to the client; it connects whenever a session, a user id and a message-service
// address ("common.ms_address" of the post-sign-in configuration) are all known, disconnects at sign-out,
// answers the server's system-ready message with the request for offline messages, hands every business
// message (data type 2) to the receiver manager and sends its receipt, and signs the user out when the account
// signs in on another device. Connection events are recorded as usage-analytics events. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegateWidget.h"
#include "msgservice/MSManager.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Signal.h"

class KLTAppConfig;

class KLTMSWidget : public AppDelegateWidget,
                    public KLTMSManagerDelegate,
                    public KLTMSMessageManagerDelegate,
                    public std::enable_shared_from_this<KLTMSWidget> {
 public:
  // What shows the other-device alert: a title, a message, the button titles and the handler of a press (with
  // the button's index). The app's alert view (KLTAlertView) unless one is set.
  using AlertPresenter = std::function<void(const std::string& title, const std::string& message,
                                            const std::vector<std::string>& buttons,
                                            std::function<void(int index)> onClick)>;
  static void setAlertPresenter(AlertPresenter presenter);

  // The client the widget drives (the process-wide one unless a test sets another).
  static std::shared_ptr<KLTMSManager> msManager();
  static void setMSManagerForTesting(std::shared_ptr<KLTMSManager> manager);

  ~KLTMSWidget() override;

  // msConfig, then bindARC; answers false.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) override;
  void msConfig();
  // Connects on every change of the session, the user record or the post-sign-in configuration once each has
  // changed at least once; disconnects when the session becomes nothing.
  void bindARC();
  // The same wiring from given change signals (the session id, the user record, configuration arrivals).
  void bindARC(rx::Signal<std::optional<std::string>> sessionChanges, rx::Signal<foundation::Json> userChanges,
               rx::Signal<std::shared_ptr<KLTAppConfig>> configArrivals);

  void connection(const std::optional<std::string>& session, const std::optional<std::string>& userId);
  void disConnect();

  // Connection manager events.
  void kltmsManagerDidConnect(KLTMSManager&) override;
  void kltmsManagerOnDisconnect(KLTMSManager&, const KLTMSError&, bool isAutoLogin) override;
  void kltmsManagerUserLoginWithOtherDevice(KLTMSManager&, const KLTMSMessagePtr& message) override;
  // Message bookkeeping events.
  void msMessageManagerDidRevicedSystemMsg(KLTMSMessageManager&, const KLTMSMessagePtr& message) override;
  void msMessageManagerDidReviced(KLTMSMessageManager&, const KLTMSMessagePtr& message) override;

  void loginAndReady();
  void reviceMessage(const KLTMSMessagePtr& message);
  void jsonData(const KLTMSMessagePtr& message);
  void sendAckWithMessage(const KLTMSMessage& message);
  void recordRevicedAnalytic(const KLTMSMessagePtr& message);
  // The other-device alert's text for a sign-in at `seconds` since 1970 (local "HH:mm").
  static std::string otherDeviceText(double seconds);
  void alertViewClickedButtonAtIndex(int index);

 private:
  rx::Lifetime lifetime_;
};
