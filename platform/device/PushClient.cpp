/*
 * Stands in for a push service inside the process: it keeps the token, alias and badge in memory,
 * records the calls made to it, and lets a caller inject messages as if they had arrived.
 * Registration produces a token and hands it to Application; the token is stored here only when
 * registerDeviceToken is called with it. The mutex guards the plain fields and is released before
 * callbacks are posted.
 */
#include "platform/device/PushClient.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <mutex>

#include "platform/device/DeviceInfo.h"
#include "platform/device/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

namespace device {

using foundation::Json;

struct PushClient::State {
  mutable std::mutex mutex;
  bool started = false;
  Bytes token;
  std::string alias;
  std::int64_t badge = 0;
  int aliasCode = 0;
  Recorder recorder;
};

PushClient::PushClient() : state_(std::make_shared<State>()) {}

PushClient& PushClient::shared() {
  static PushClient client;
  return client;
}

void PushClient::registerForRemoteNotificationTypes(int types, const Json& categories) {
  state_->recorder.record("registerForRemoteNotificationTypes", {{"types", types}, {"categories", categories}});
  // The token derives from the vendor identifier, which the first start writes to disk with a sync; that happens
  // on a background queue so that the app's launch (and its first frame) does not wait for it.
  dispatch::globalQueue(dispatch::Priority::Background)->async([] {
    const std::string vendor = DeviceInfo::identifierForVendor();
    // Hashing makes the token repeatable: the same vendor identifier gives the same 32 bytes at
    // each registration.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString("push-token:" + vendor), QCryptographicHash::Sha256);
    Bytes token(digest.begin(), digest.end());
    detail::laterOnMain([token] { Application::shared().deliverDeviceToken(token); });
  });
}

void PushClient::setupWithLaunchOptions(const Json& launchOptions) {
  {
    std::lock_guard lock(state_->mutex);
    // Only marks the client as started; the other methods do not test this flag and work without
    // it.
    state_->started = true;
  }
  state_->recorder.record("setupWithLaunchOptions", {{"launchOptions", launchOptions}});
}

bool PushClient::isStarted() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

void PushClient::registerDeviceToken(const Bytes& token) {
  {
    std::lock_guard lock(state_->mutex);
    state_->token = token;
  }
  state_->recorder.record("registerDeviceToken", {{"token", token}});
}

Bytes PushClient::deviceToken() const {
  std::lock_guard lock(state_->mutex);
  return state_->token;
}

void PushClient::setAlias(const std::string& alias, AliasCompletion completion) {
  int code;
  {
    std::lock_guard lock(state_->mutex);
    // The scripted code is read under the lock that guards the alias, so one call sees one result.
    // A code other than 0 leaves the old alias in place, yet the completion still receives the
    // alias that was asked for.
    code = state_->aliasCode;
    if (code == 0) state_->alias = alias;
  }
  state_->recorder.record("setAlias", {{"alias", alias}});
  if (!completion) return;
  detail::laterOnMain([completion = std::move(completion), code, alias] { completion(code, {}, alias); });
}

std::string PushClient::alias() const {
  std::lock_guard lock(state_->mutex);
  return state_->alias;
}

bool PushClient::setBadge(std::int64_t badge) {
  state_->recorder.record("setBadge", {{"badge", badge}});
  // A refused negative value has already been recorded; 0 is accepted.
  if (badge < 0) return false;
  std::lock_guard lock(state_->mutex);
  state_->badge = badge;
  return true;
}

std::int64_t PushClient::badge() const {
  std::lock_guard lock(state_->mutex);
  return state_->badge;
}

void PushClient::handleRemoteNotification(const Json& userInfo) {
  state_->recorder.record("handleRemoteNotification", {{"userInfo", userInfo}});
}

void PushClient::injectCustomMessage(const std::string& content, const Json& extras) {
  state_->recorder.record("injectCustomMessage", {{"content", content}, {"extras", extras}});
  // Copies its arguments because it may run after this call has returned. On the main thread
  // observers are notified before the call returns, and from other threads later, so either way
  // they run on the main thread.
  auto deliver = [content, extras] {
    foundation::NotificationCenter::defaultCenter().post(kPushClientDidReceiveCustomMessageNotification, {},
                                                        Json{{"content", content}, {"extras", extras}});
  };
  if (dispatch::isMainThread()) {
    deliver();
  } else {
    detail::laterOnMain(deliver);
  }
}

void PushClient::injectRemoteNotification(const Json& userInfo, FetchCompletion completion) {
  state_->recorder.record("injectRemoteNotification", {{"userInfo", userInfo}});
  Application::shared().deliverRemoteNotification(userInfo, std::move(completion));
}

void PushClient::scriptAliasResult(int code) {
  std::lock_guard lock(state_->mutex);
  state_->aliasCode = code;
}

Recorder& PushClient::recorder() { return state_->recorder; }

void PushClient::reset() {
  {
    // A token delivery or alias completion already on its way is not cancelled and may arrive
    // after the reset.
    std::lock_guard lock(state_->mutex);
    state_->started = false;
    state_->token.clear();
    state_->alias.clear();
    state_->badge = 0;
    state_->aliasCode = 0;
  }
  state_->recorder.clear();
}

}  // namespace device
