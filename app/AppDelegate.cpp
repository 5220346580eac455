/*
 * Receives the device driver's application events and passes them to the registered widgets. A
 * driver event such as willResignActive adds the shared Application and calls the operation of the
 * matching name, which walks the widgets through doWithAllWidget. load() has to run before the
 * launch event, because the launch takes the start-up manager from the container that load()
 * builds. The widgets' answers are dropped on the way, so the driver hears true for a launch or a
 * URL.
 */
#include "app/AppDelegate.h"

#include <cstdio>

#include "app/KLTAppStartupManager.h"
#include "frame/KLTInjectionModule.h"
#include "platform/di/Container.h"

void AppDelegate::load() {
  KLTAppStartupManager::staticInitialize();
  std::string names;
  // Each name brings its own leading space, so two names A and B print as "singletons: A B" and an
  // empty list leaves nothing after the colon.
  for (const auto& name : KLTInjectionModule::eagerSingletonNames()) names += " " + name;
  std::fprintf(stderr, "kolumta: container built with the eager singletons:%s\n", names.c_str());
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) {
  // The start-up manager runs before the walk below, so a widget that handles the launch finds
  // initProcess already done.
  di::getBeanFromDIContainer<KLTAppStartupManager>()->initProcess();
  std::string started;
  for (const auto& name : KLTAppStartupManager::managersToAwaken()) started += " " + name;
  std::fprintf(stderr, "kolumta: start-up manager started the automatic sign-in; woke:%s\n",
               started.empty() ? " (none)" : started.c_str());
  std::string names;
  // If nothing has used the registry yet, this call creates it with the default widgets. The names
  // come out in the order in which the walk below visits the widgets.
  for (const auto& widget : AppDelegateWidget::allWidgets()) {
    // typeid of a reference to a polymorphic object gives the class of the object itself, so the
    // log shows "AppConfigWidget", for example, and not the base's name.
    const AppDelegateWidget& w = *widget;
    names += " " + AppDelegateWidget::classNameOf(typeid(w));
  }
  std::fprintf(stderr, "kolumta: launch event to the widgets:%s\n", names.empty() ? " (none)" : names.c_str());
  // The walk finishes before this method returns, which is why the block may capture the
  // parameters by reference. A widget that needs them later has to keep its own copy.
  AppDelegateWidget::doWithAllWidget(
      [&](AppDelegateWidget& w) { w.applicationDidFinishLaunchingWithOptions(application, options); });
  return true;
}

void AppDelegate::applicationWillResignActive(Application& application) {
  AppDelegateWidget::doWithAllWidget([&](AppDelegateWidget& w) { w.applicationWillResignActive(application); });
}

void AppDelegate::applicationDidBecomeActive(Application& application) {
  AppDelegateWidget::doWithAllWidget([&](AppDelegateWidget& w) { w.applicationDidBecomeActive(application); });
  // Reset after the walk, so a widget can still read the old badge number during the event, and a
  // number it sets then is replaced by 0.
  application.setIconBadgeNumber(0);
}

void AppDelegate::applicationWillEnterForeground(Application& application) {
  AppDelegateWidget::doWithAllWidget([&](AppDelegateWidget& w) { w.applicationWillEnterForeground(application); });
}

void AppDelegate::applicationDidReceiveRemoteNotification(Application& application, const foundation::Json& userInfo) {
  AppDelegateWidget::doWithAllWidget(
      [&](AppDelegateWidget& w) { w.applicationDidReceiveRemoteNotification(application, userInfo); });
}

void AppDelegate::applicationDidReceiveRemoteNotificationFetchCompletionHandler(
    Application& application, const foundation::Json& userInfo,
    AppDelegateWidget::FetchCompletionHandler completionHandler) {
  // The handler is copied into each widget's call. Moving it would hand it to the first widget and
  // could leave the next ones an empty one.
  AppDelegateWidget::doWithAllWidget([&](AppDelegateWidget& w) {
    w.applicationDidReceiveRemoteNotificationFetchCompletionHandler(application, userInfo, completionHandler);
  });
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(Application& application,
                                                                             const foundation::Error& error) {
  AppDelegateWidget::doWithAllWidget(
      [&](AppDelegateWidget& w) { w.applicationDidFailToRegisterForRemoteNotificationsWithError(application, error); });
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                             const foundation::Bytes& deviceToken) {
  AppDelegateWidget::doWithAllWidget([&](AppDelegateWidget& w) {
    w.applicationDidRegisterForRemoteNotificationsWithDeviceToken(application, deviceToken);
  });
}

bool AppDelegate::applicationOpenURL(Application& application, const std::string& url,
                                     const std::string& sourceApplication, const foundation::Json& annotation) {
  // The widgets' bool results are ignored, so one widget's answer does not keep the URL from the
  // widgets after it.
  AppDelegateWidget::doWithAllWidget(
      [&](AppDelegateWidget& w) { w.applicationOpenURL(application, url, sourceApplication, annotation); });
  return true;
}

bool AppDelegate::applicationHandleOpenURL(Application& application, const std::string& url) {
  AppDelegateWidget::doWithAllWidget([&](AppDelegateWidget& w) { w.applicationHandleOpenURL(application, url); });
  return true;
}

// Work needed before the application leaves the screen has to hang on applicationWillResignActive,
// which does reach the widgets; AppConfigWidget saves the settings there.
void AppDelegate::applicationDidEnterBackground(Application&) {}
void AppDelegate::applicationWillTerminate(Application&) {}

// The driver's events carry no application, so each of these overrides supplies the shared one.
bool AppDelegate::didFinishLaunching(const foundation::Json& launchOptions) {
  return applicationDidFinishLaunchingWithOptions(Application::shared(), launchOptions);
}
void AppDelegate::willResignActive() { applicationWillResignActive(Application::shared()); }
void AppDelegate::didBecomeActive() { applicationDidBecomeActive(Application::shared()); }
void AppDelegate::didEnterBackground() { applicationDidEnterBackground(Application::shared()); }
void AppDelegate::willEnterForeground() { applicationWillEnterForeground(Application::shared()); }
void AppDelegate::willTerminate() { applicationWillTerminate(Application::shared()); }
void AppDelegate::didReceiveRemoteNotification(const foundation::Json& userInfo) {
  applicationDidReceiveRemoteNotification(Application::shared(), userInfo);
}
void AppDelegate::didReceiveRemoteNotificationWithCompletion(const foundation::Json& userInfo,
                                                             device::FetchCompletion completion) {
  // This method has no further use for its own copy of the completion, so it can be moved on.
  applicationDidReceiveRemoteNotificationFetchCompletionHandler(Application::shared(), userInfo, std::move(completion));
}
void AppDelegate::didRegisterForRemoteNotifications(const foundation::Bytes& deviceToken) {
  applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application::shared(), deviceToken);
}
void AppDelegate::didFailToRegisterForRemoteNotifications(const foundation::Error& error) {
  applicationDidFailToRegisterForRemoteNotificationsWithError(Application::shared(), error);
}
bool AppDelegate::openURL(const std::string& url, const std::string& sourceApplication,
                          const foundation::Json& annotation) {
  return applicationOpenURL(Application::shared(), url, sourceApplication, annotation);
}
bool AppDelegate::handleOpenURL(const std::string& url) { return applicationHandleOpenURL(Application::shared(), url); }
