#pragma once
// The application delegate: builds the container at class-load time (load(), before the application object
// exists), starts the start-up manager at launch and hands every later application event to the registered
// widgets. As a listener of the device's application driver it hears the life-cycle events on the main thread.
#include <memory>
#include <string>

#include "app/AppDelegateWidget.h"

namespace views {
class Window;
}

class AppDelegate : public device::ApplicationListener {
 public:
  // The class-load step: runs KLTAppStartupManager::staticInitialize (AppStartup::prepare calls it, once per
  // process in the executable, once per test in the tests).
  static void load();

  // The window given to the delegate (the delegate creates none).
  std::shared_ptr<views::Window> window;

  // Runs the start-up manager's initProcess, then hands the event to the widgets. Answers true.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options);
  void applicationWillResignActive(Application& application);
  // After the widgets, the icon badge becomes 0.
  void applicationDidBecomeActive(Application& application);
  void applicationWillEnterForeground(Application& application);
  void applicationDidReceiveRemoteNotification(Application& application, const foundation::Json& userInfo);
  // The completion handler is passed on; the delegate itself does not call it.
  void applicationDidReceiveRemoteNotificationFetchCompletionHandler(
      Application& application, const foundation::Json& userInfo,
      AppDelegateWidget::FetchCompletionHandler completionHandler);
  void applicationDidFailToRegisterForRemoteNotificationsWithError(Application& application,
                                                                  const foundation::Error& error);
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                  const foundation::Bytes& deviceToken);
  // Both answer true whatever the widgets say.
  bool applicationOpenURL(Application& application, const std::string& url, const std::string& sourceApplication,
                          const foundation::Json& annotation);
  bool applicationHandleOpenURL(Application& application, const std::string& url);
  // Entering the background and terminating reach no widget.
  void applicationDidEnterBackground(Application& application);
  void applicationWillTerminate(Application& application);

  // The driver's events, each passed to the operation above with the shared application.
  bool didFinishLaunching(const foundation::Json& launchOptions) override;
  void willResignActive() override;
  void didBecomeActive() override;
  void didEnterBackground() override;
  void willEnterForeground() override;
  void willTerminate() override;
  void didReceiveRemoteNotification(const foundation::Json& userInfo) override;
  void didReceiveRemoteNotificationWithCompletion(const foundation::Json& userInfo,
                                                  device::FetchCompletion completion) override;
  void didRegisterForRemoteNotifications(const foundation::Bytes& deviceToken) override;
  void didFailToRegisterForRemoteNotifications(const foundation::Error& error) override;
  bool openURL(const std::string& url, const std::string& sourceApplication,
               const foundation::Json& annotation) override;
  bool handleOpenURL(const std::string& url) override;
};
