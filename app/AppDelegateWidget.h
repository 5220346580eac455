#pragma once
// Widgets: plug-ins that each own one application-level concern. The application delegate hands every event to
// every registered widget. The registry holds one instance per widget class, keyed by the class name; it is
// created, with the default widgets, at its first use. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/device/Application.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

using Application = device::Application;

class AppDelegateWidget {
 public:
  virtual ~AppDelegateWidget() = default;

  // What a remote notification's handler is given to call once it has handled the notification.
  using FetchCompletionHandler = device::FetchCompletion;

  // ---- the registry (class operations)
  template <class W>
  static void registerWidget() {
    registerInstance(classNameOf(typeid(W)), std::make_shared<W>());
  }
  template <class W>
  static void unregisterWidget() {
    unregisterName(classNameOf(typeid(W)));
  }
  template <class W>
  static std::shared_ptr<W> findWidget() {
    return std::dynamic_pointer_cast<W>(findName(classNameOf(typeid(W))));
  }
  static std::vector<std::shared_ptr<AppDelegateWidget>> allWidgets();
  // Runs `block` on each widget of allWidgets() taken once before the walk, so a widget may unregister itself
  // (or another) during the walk.
  static void doWithAllWidget(const std::function<void(AppDelegateWidget&)>& block);
  // Registers the default widgets in their order.
  static void autoRegisterDefaultHelpers();
  // Empties the registry; its next use starts again with fresh default widgets (the start-up's shutdown, so a
  // later start in the same process gets widgets with no state of an earlier one).
  static void resetRegistry();

  // The class name of a widget type as the registry keys it.
  static std::string classNameOf(const std::type_info& type);

  // ---- application events (the base's answers; widgets override what they handle)
  virtual bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options);
  virtual void applicationWillResignActive(Application& application);
  virtual void applicationDidBecomeActive(Application& application);
  virtual void applicationWillEnterForeground(Application& application);
  virtual void applicationDidReceiveRemoteNotification(Application& application, const foundation::Json& userInfo);
  // The base never calls the completion handler.
  virtual void applicationDidReceiveRemoteNotificationFetchCompletionHandler(Application& application,
                                                                             const foundation::Json& userInfo,
                                                                             FetchCompletionHandler completionHandler);
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(Application& application,
                                                                          const foundation::Error& error);
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                          const foundation::Bytes& deviceToken);
  virtual bool applicationOpenURL(Application& application, const std::string& url,
                                  const std::string& sourceApplication, const foundation::Json& annotation);
  virtual bool applicationHandleOpenURL(Application& application, const std::string& url);

 private:
  static void registerInstance(const std::string& name, std::shared_ptr<AppDelegateWidget> widget);
  static void unregisterName(const std::string& name);
  static std::shared_ptr<AppDelegateWidget> findName(const std::string& name);
};
