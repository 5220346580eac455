/*
 * Runs the application life cycle as a small state machine and passes events on to the listeners.
 * A driver call goes through onMain, checks the current state where the transition depends on it,
 * records the event and calls each listener from a snapshot; life-cycle changes also post a
 * notification. Larger transitions are built from smaller ones: launch and return to the
 * foreground finish with becomeActive(), and going to the background starts with resignActive().
 * The mutex is released before listeners run, so they may call back into the application.
 */
#include "platform/device/Application.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/device/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

namespace device {

using foundation::Json;

// The mutex guards the listener list, the state and the badge. The recorder is used without
// holding it.
struct Application::State {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<ApplicationListener>> listeners;
  ApplicationState appState = ApplicationState::NotRunning;
  std::int64_t badge = 0;
  Recorder recorder;

  // The copy holds shared ownership, so listeners stay alive during delivery and may add or remove
  // entries meanwhile. Such changes count from the next event on; a listener removed halfway
  // through still hears the current one.
  std::vector<std::shared_ptr<ApplicationListener>> snapshot() const {
    std::lock_guard lock(mutex);
    return listeners;
  }
  ApplicationState current() const {
    std::lock_guard lock(mutex);
    return appState;
  }
  void set(ApplicationState s) {
    std::lock_guard lock(mutex);
    appState = s;
  }
};

namespace {

const char* stateName(ApplicationState s) {
  switch (s) {
    case ApplicationState::NotRunning: return "notRunning";
    case ApplicationState::Inactive: return "inactive";
    case ApplicationState::Active: return "active";
    case ApplicationState::Background: return "background";
  }
  return "";
}

void post(const char* name) { foundation::NotificationCenter::defaultCenter().post(name); }

}  // namespace

Application::Application() : state_(std::make_shared<State>()) {}

Application& Application::shared() {
  static Application app;
  return app;
}

// A null listener is ignored. Duplicates are found by pointer, so two separate objects of the same
// class both stay.
void Application::addListener(std::shared_ptr<ApplicationListener> listener) {
  if (!listener) return;
  std::lock_guard lock(state_->mutex);
  auto& list = state_->listeners;
  if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(std::move(listener));
}

void Application::removeListener(const std::shared_ptr<ApplicationListener>& listener) {
  std::lock_guard lock(state_->mutex);
  auto& list = state_->listeners;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

ApplicationState Application::state() const { return state_->current(); }

// The state becomes Inactive before the listeners run, because becomeActive() accepts no other
// state. A false answer does not stop the launch: the app still becomes active and only the result
// changes. Without listeners the result is true.
bool Application::launch(const Json& launchOptions) {
  return detail::onMain([&] {
    if (state_->current() != ApplicationState::NotRunning) return false;
    state_->recorder.record("didFinishLaunching", {{"launchOptions", launchOptions}});
    state_->set(ApplicationState::Inactive);
    bool ok = true;
    // The listener is called before the && so that each one hears the launch. With answers false
    // and then true, ok turns false at the first, the second is still called, and launch() returns
    // false.
    for (const auto& l : state_->snapshot()) ok = l->didFinishLaunching(launchOptions) && ok;
    post(kApplicationDidFinishLaunchingNotification);
    becomeActive();
    return ok;
  });
}

// Listeners run while state() still reports Active; observers of the notification already see
// Inactive. becomeActive() differs, setting the new state before its listeners run.
bool Application::resignActive() {
  return detail::onMain([&] {
    if (state_->current() != ApplicationState::Active) return false;
    state_->recorder.record("willResignActive");
    for (const auto& l : state_->snapshot()) l->willResignActive();
    state_->set(ApplicationState::Inactive);
    post(kApplicationWillResignActiveNotification);
    return true;
  });
}

bool Application::becomeActive() {
  return detail::onMain([&] {
    if (state_->current() != ApplicationState::Inactive) return false;
    state_->recorder.record("didBecomeActive");
    state_->set(ApplicationState::Active);
    for (const auto& l : state_->snapshot()) l->didBecomeActive();
    post(kApplicationDidBecomeActiveNotification);
    return true;
  });
}

bool Application::enterBackground() {
  return detail::onMain([&] {
    const auto s = state_->current();
    if (s != ApplicationState::Active && s != ApplicationState::Inactive) return false;
    // Must come before the state changes, since resignActive() refuses anything but Active. From
    // Active the recorder gets "willResignActive" and then "didEnterBackground"; from Inactive
    // only the second.
    if (s == ApplicationState::Active) resignActive();
    state_->recorder.record("didEnterBackground");
    state_->set(ApplicationState::Background);
    for (const auto& l : state_->snapshot()) l->didEnterBackground();
    post(kApplicationDidEnterBackgroundNotification);
    return true;
  });
}

bool Application::enterForeground() {
  return detail::onMain([&] {
    if (state_->current() != ApplicationState::Background) return false;
    state_->recorder.record("willEnterForeground");
    // Inactive is the state becomeActive() needs below; left at Background, that call would return
    // false and the app would never become active.
    state_->set(ApplicationState::Inactive);
    for (const auto& l : state_->snapshot()) l->willEnterForeground();
    post(kApplicationWillEnterForegroundNotification);
    becomeActive();
    return true;
  });
}

// NotRunning is set last, so listeners and notification observers still see the state the app is
// ending from, the same one recorded as "from". Afterwards launch() is accepted again.
bool Application::terminate() {
  return detail::onMain([&] {
    if (state_->current() == ApplicationState::NotRunning) return false;
    state_->recorder.record("willTerminate", {{"from", stateName(state_->current())}});
    for (const auto& l : state_->snapshot()) l->willTerminate();
    post(kApplicationWillTerminateNotification);
    state_->set(ApplicationState::NotRunning);
    return true;
  });
}

// Has no state check, so a link is delivered even when the app is not running.
bool Application::openURL(const std::string& url, const std::string& sourceApplication, const Json& annotation) {
  return detail::onMain([&] {
    state_->recorder.record("openURL",
                            {{"url", url}, {"sourceApplication", sourceApplication}, {"annotation", annotation}});
    bool handled = false;
    // Calling the listener before the || lets each one see the link even after an earlier one
    // handled it.
    for (const auto& l : state_->snapshot()) handled = l->openURL(url, sourceApplication, annotation) || handled;
    return handled;
  });
}

bool Application::handleOpenURL(const std::string& url) {
  return detail::onMain([&] {
    state_->recorder.record("handleOpenURL", {{"url", url}});
    bool handled = false;
    for (const auto& l : state_->snapshot()) handled = l->handleOpenURL(url) || handled;
    return handled;
  });
}

void Application::deliverRemoteNotification(const Json& userInfo) {
  detail::onMain([&] {
    state_->recorder.record("didReceiveRemoteNotification", {{"userInfo", userInfo}});
    for (const auto& l : state_->snapshot()) l->didReceiveRemoteNotification(userInfo);
  });
}

void Application::deliverRemoteNotification(const Json& userInfo, FetchCompletion completion) {
  detail::onMain([&] {
    state_->recorder.record("didReceiveRemoteNotificationWithCompletion", {{"userInfo", userInfo}});
    // A weak reference, because a listener may store the completion. The state owns its listeners,
    // so a strong one would form a cycle of state, listener, completion and state that is never
    // freed.
    std::weak_ptr<State> weak = state_;
    // All listeners get the same wrapper, so two listeners that each call it make two records and
    // two calls of `completion`. FetchResult::Failed, for example, is recorded as 2.
    FetchCompletion recording = [weak, completion](FetchResult result) {
      if (auto st = weak.lock()) st->recorder.record("fetchCompletion", {{"result", static_cast<int>(result)}});
      if (completion) completion(result);
    };
    for (const auto& l : state_->snapshot()) l->didReceiveRemoteNotificationWithCompletion(userInfo, recording);
  });
}

void Application::deliverDeviceToken(const Bytes& token) {
  detail::onMain([&] {
    state_->recorder.record("didRegisterForRemoteNotifications", {{"deviceToken", token}});
    for (const auto& l : state_->snapshot()) l->didRegisterForRemoteNotifications(token);
  });
}

void Application::deliverRegistrationFailure(const foundation::Error& error) {
  detail::onMain([&] {
    state_->recorder.record("didFailToRegisterForRemoteNotifications",
                            {{"domain", error.domain}, {"code", error.code}, {"description", error.description}});
    for (const auto& l : state_->snapshot()) l->didFailToRegisterForRemoteNotifications(error);
  });
}

std::int64_t Application::iconBadgeNumber() const {
  std::lock_guard lock(state_->mutex);
  return state_->badge;
}

// The number is stored as given, without a range check. The record is made after the lock ends.
void Application::setIconBadgeNumber(std::int64_t number) {
  {
    std::lock_guard lock(state_->mutex);
    state_->badge = number;
  }
  state_->recorder.record("setIconBadgeNumber", {{"number", number}});
}

Recorder& Application::recorder() { return state_->recorder; }

// Sets the state directly: no listener hears willTerminate and no notification is posted.
void Application::reset() {
  {
    std::lock_guard lock(state_->mutex);
    state_->listeners.clear();
    state_->appState = ApplicationState::NotRunning;
    state_->badge = 0;
  }
  state_->recorder.clear();
}

}  // namespace device
