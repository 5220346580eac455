#pragma once
// The push-notification client. The desktop has no push service, so the client records what the app asks of it
// (registration, start, device token, alias, badge, handed-over notifications) and lets tests and the automation
// interface inject what a push service would deliver: custom messages and remote notifications.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/Application.h"
#include "platform/device/Recorder.h"
#include "platform/foundation/Json.h"

namespace device {

// Posted on the default centre, on the main thread, for each custom message. userInfo:
// {"content": text, "extras": object}.
inline constexpr char kPushClientDidReceiveCustomMessageNotification[] =
    "PushClientDidReceiveCustomMessageNotification";

// Notification types for registration (bits).
enum PushNotificationType : int {
  kPushTypeNone = 0,
  kPushTypeBadge = 1 << 0,
  kPushTypeSound = 1 << 1,
  kPushTypeAlert = 1 << 2,
};

class PushClient {
 public:
  // Answer to setAlias: result code (0 = success), the tags and the alias as stored.
  using AliasCompletion =
      std::function<void(int code, const std::vector<std::string>& tags, const std::string& alias)>;

  static PushClient& shared();

  // Registers for the given notification types. As a phone would, a device token then reaches the app through
  // Application::deliverDeviceToken, soon, on the main thread; the token is derived from the vendor identifier
  // so it stays the same across runs.
  void registerForRemoteNotificationTypes(int types, const foundation::Json& categories = nullptr);
  // Starts the client with the app's launch options.
  void setupWithLaunchOptions(const foundation::Json& launchOptions);
  bool isStarted() const;
  // The device token the app received.
  void registerDeviceToken(const Bytes& token);
  Bytes deviceToken() const;
  // Sets the alias; `completion` runs on the main queue with code 0, or the code a test scripted.
  void setAlias(const std::string& alias, AliasCompletion completion = {});
  std::string alias() const;
  // The badge number kept by the push service for this device; false for a negative number.
  bool setBadge(std::int64_t badge);
  std::int64_t badge() const;
  // A remote notification the app passes on to the client.
  void handleRemoteNotification(const foundation::Json& userInfo);

  // ---- injection (tests, automation) ----
  // Posts kPushClientDidReceiveCustomMessageNotification on the main thread (later, when called on another
  // thread; at once on the main thread).
  void injectCustomMessage(const std::string& content, const foundation::Json& extras = foundation::Json::object());
  // Delivers a remote notification with a fetch-completion handler to the app (Application).
  void injectRemoteNotification(const foundation::Json& userInfo, FetchCompletion completion = {});
  // The code later setAlias calls answer with.
  void scriptAliasResult(int code);

  Recorder& recorder();
  void reset();

  struct State;

 private:
  PushClient();
  std::shared_ptr<State> state_;
};

}  // namespace device
