/*
 * Keeps the process's one registry of widgets and gives the base class's default answers to the
 * events. Registering, finding, removing and walking go through registry(), which fills the map
 * with the default widgets on first use. resetRegistry works on the state directly, so that
 * emptying an unused registry does not first create the widgets. There is no lock.
 */
#include "app/AppDelegateWidget.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>

#include "app/AnalyticsWidget.h"
#include "app/AppAutoLoginWidget.h"
#include "app/AppCheckVersionWidget.h"
#include "app/AppConfigWidget.h"
#include "app/KLTActivityWidget.h"
#include "app/KLTMSWidget.h"
#include "app/PushClientWidget.h"
#include "app/ShareKitWidget.h"


namespace {

using Registry = std::map<std::string, std::shared_ptr<AppDelegateWidget>>;

// The flag is separate from the map being empty: a registry whose widgets were all unregistered
// stays empty and is not filled again until resetRegistry clears the flag.
struct RegistryState {
  Registry widgets;
  bool initialized = false;
};

RegistryState& registryState() {
  static RegistryState state;
  return state;
}

Registry& registry() {
  auto& state = registryState();
  if (!state.initialized) {
    // The first use creates the registry with the default widgets (which register through this function).
    state.initialized = true;
    // The flag is already set here, so the nested registry() calls made by registerInstance skip
    // this branch and get the map being filled. Set afterwards, the first registration would
    // recurse without end.
    AppDelegateWidget::autoRegisterDefaultHelpers();
  }
  return state.widgets;
}

}  // namespace

std::string AppDelegateWidget::classNameOf(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // With the Itanium naming, "15AppConfigWidget" becomes "AppConfigWidget". If demangling fails
  // the raw name serves as the key, and lookups still match because they use this same function.
  std::string name = status == 0 && demangled ? demangled : type.name();
  // __cxa_demangle allocates its result with malloc, so it is released with free, which accepts
  // null.
  std::free(demangled);
  return name;
}

void AppDelegateWidget::registerInstance(const std::string& name, std::shared_ptr<AppDelegateWidget> widget) {
  // A second widget of the same class replaces the first. On first use the defaults are created
  // before the assignment, so the given instance wins over a default of its class.
  registry()[name] = std::move(widget);
}

void AppDelegateWidget::unregisterName(const std::string& name) { registry().erase(name); }

std::shared_ptr<AppDelegateWidget> AppDelegateWidget::findName(const std::string& name) {
  auto& widgets = registry();
  // find is used because operator[] would insert a null widget for an unknown name, which the next
  // walk would dereference.
  auto it = widgets.find(name);
  return it == widgets.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<AppDelegateWidget>> AppDelegateWidget::allWidgets() {
  std::vector<std::shared_ptr<AppDelegateWidget>> list;
  // The map orders by class name, not by registration: with the defaults, AppAutoLoginWidget is
  // registered seventh but visited second, after AnalyticsWidget.
  for (const auto& [name, widget] : registry()) list.push_back(widget);
  return list;
}

void AppDelegateWidget::doWithAllWidget(const std::function<void(AppDelegateWidget&)>& block) {
  // The list shares ownership for the whole walk, so a widget unregistered midway stays alive and
  // is still visited, while one registered midway waits for the next event.
  for (const auto& widget : allWidgets()) block(*widget);
}

void AppDelegateWidget::resetRegistry() {
  auto& state = registryState();
  Registry gone;
  // After the swap and the cleared flag, a widget's teardown that uses the registry fills a new
  // map and does not touch the one being emptied.
  gone.swap(state.widgets);
  state.initialized = false;
  // The widgets go after the registry is consistent again, in case one's teardown looks at it.
  gone.clear();
}

void AppDelegateWidget::autoRegisterDefaultHelpers() {
  // The default widgets, in this order: analytics, version check, message service, push client, share kit, app
  // configuration, automatic login, activities.
  registerWidget<AnalyticsWidget>();
  registerWidget<AppCheckVersionWidget>();
  registerWidget<KLTMSWidget>();
  registerWidget<PushClientWidget>();
  registerWidget<ShareKitWidget>();
  registerWidget<AppConfigWidget>();
  registerWidget<AppAutoLoginWidget>();
  registerWidget<KLTActivityWidget>();
}

bool AppDelegateWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) {
  return false;
}
void AppDelegateWidget::applicationWillResignActive(Application&) {}
void AppDelegateWidget::applicationDidBecomeActive(Application&) {}
void AppDelegateWidget::applicationWillEnterForeground(Application&) {}
void AppDelegateWidget::applicationDidReceiveRemoteNotification(Application&, const foundation::Json&) {}
void AppDelegateWidget::applicationDidReceiveRemoteNotificationFetchCompletionHandler(Application&,
                                                                                      const foundation::Json&,
                                                                                      FetchCompletionHandler) {}
void AppDelegateWidget::applicationDidFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                                   const foundation::Error&) {}
void AppDelegateWidget::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                                   const foundation::Bytes&) {}
bool AppDelegateWidget::applicationOpenURL(Application&, const std::string&, const std::string&,
                                           const foundation::Json&) {
  return true;
}
bool AppDelegateWidget::applicationHandleOpenURL(Application&, const std::string&) { return true; }
