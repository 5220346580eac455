#pragma once
// The application life cycle. On a phone the system tells the app when it launched, became active, went to the
// background, opened a link or received a remote notification; here a driver does it. Tests and the automation
// interface call the driver; the app registers one listener (its application delegate) and observes the
// notifications below. The driver keeps the current state and records every event it delivered.
//
// Events are delivered on the main thread, synchronously: a call from the main thread returns after every
// listener ran; a call from another thread is carried over to the main thread and waited for.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/device/Recorder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

namespace device {

using foundation::Bytes;

// Posted on the default notification centre after the listeners heard the event.
inline constexpr char kApplicationDidFinishLaunchingNotification[] = "ApplicationDidFinishLaunchingNotification";
inline constexpr char kApplicationWillResignActiveNotification[] = "ApplicationWillResignActiveNotification";
inline constexpr char kApplicationDidBecomeActiveNotification[] = "ApplicationDidBecomeActiveNotification";
inline constexpr char kApplicationDidEnterBackgroundNotification[] = "ApplicationDidEnterBackgroundNotification";
inline constexpr char kApplicationWillEnterForegroundNotification[] = "ApplicationWillEnterForegroundNotification";
inline constexpr char kApplicationWillTerminateNotification[] = "ApplicationWillTerminateNotification";

enum class ApplicationState { NotRunning, Inactive, Active, Background };

// The answer a remote-notification handler gives when it is done.
enum class FetchResult : int { NewData = 0, NoData = 1, Failed = 2 };
using FetchCompletion = std::function<void(FetchResult)>;

// What the app hears. Every operation is optional; the defaults do nothing.
class ApplicationListener {
 public:
  virtual ~ApplicationListener() = default;
  virtual bool didFinishLaunching(const foundation::Json& /*launchOptions*/) { return false; }
  virtual void willResignActive() {}
  virtual void didBecomeActive() {}
  virtual void didEnterBackground() {}
  virtual void willEnterForeground() {}
  virtual void willTerminate() {}
  virtual void didReceiveRemoteNotification(const foundation::Json& /*userInfo*/) {}
  // The listener calls `completion` once when it has handled the notification.
  virtual void didReceiveRemoteNotificationWithCompletion(const foundation::Json& /*userInfo*/,
                                                          FetchCompletion /*completion*/) {}
  virtual void didRegisterForRemoteNotifications(const Bytes& /*deviceToken*/) {}
  virtual void didFailToRegisterForRemoteNotifications(const foundation::Error& /*error*/) {}
  virtual bool openURL(const std::string& /*url*/, const std::string& /*sourceApplication*/,
                       const foundation::Json& /*annotation*/) {
    return false;
  }
  virtual bool handleOpenURL(const std::string& /*url*/) { return false; }
};

class Application {
 public:
  static Application& shared();

  // Listeners hear events in the order they were added. Adding one twice keeps one entry.
  void addListener(std::shared_ptr<ApplicationListener> listener);
  void removeListener(const std::shared_ptr<ApplicationListener>& listener);

  ApplicationState state() const;

  // Not running → launch finished, then active (as a phone starts an app). Answers false when the app was
  // already running or a listener answered false to the launch.
  bool launch(const foundation::Json& launchOptions = foundation::Json::object());
  // Active → inactive. False (and nothing delivered) from any other state.
  bool resignActive();
  // Inactive → active. False from any other state.
  bool becomeActive();
  // Active or inactive → background (resigning active first when active).
  bool enterBackground();
  // Background → will enter foreground, then active.
  bool enterForeground();
  // Any running state → will terminate, then not running.
  bool terminate();

  // A link that opens the app; true when a listener answered true.
  bool openURL(const std::string& url, const std::string& sourceApplication = {},
               const foundation::Json& annotation = nullptr);
  bool handleOpenURL(const std::string& url);

  // Remote notifications and registration results, as the push service hands them over.
  void deliverRemoteNotification(const foundation::Json& userInfo);
  // The completion given to the listeners records each call as "fetchCompletion" {"result": n} and then
  // calls `completion` (when given); a listener that never calls it leaves no record.
  void deliverRemoteNotification(const foundation::Json& userInfo, FetchCompletion completion);
  void deliverDeviceToken(const Bytes& token);
  void deliverRegistrationFailure(const foundation::Error& error);

  // The badge number on the app's icon.
  std::int64_t iconBadgeNumber() const;
  void setIconBadgeNumber(std::int64_t number);

  Recorder& recorder();

  // Back to not running, no listeners, badge 0, empty recorder (tests).
  void reset();

  struct State;

 private:
  Application();
  std::shared_ptr<State> state_;
};

}  // namespace device
