#pragma once
// The social sharing kit. No sharing platform is installed on the desktop: copying (platform 21) puts the text
// on the pasteboard and succeeds; every other platform answers state 2 with a "not installed" error unless a
// test scripted another answer. Links returning from platforms are not recognised (false). Every request is
// recorded; results arrive later on the main queue, as from a real kit.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/Recorder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

namespace device {

// Platform codes.
inline constexpr int kSharePlatformSinaWeibo = 1;
inline constexpr int kSharePlatformTencentWeibo = 2;
inline constexpr int kSharePlatformQZone = 6;
inline constexpr int kSharePlatformSMS = 19;
inline constexpr int kSharePlatformCopy = 21;
inline constexpr int kSharePlatformWeChatSession = 22;
inline constexpr int kSharePlatformWeChatTimeline = 23;
inline constexpr int kSharePlatformQQ = 24;

// Share states.
inline constexpr int kShareStateBegan = 0;
inline constexpr int kShareStateSuccess = 1;
inline constexpr int kShareStateFail = 2;
inline constexpr int kShareStateCancel = 3;

// Errors of the kit (domain kShareErrorDomain).
inline constexpr char kShareErrorDomain[] = "ShareKitErrorDomain";
inline constexpr std::int64_t kShareErrorNotInstalled = 1;
inline constexpr std::int64_t kShareErrorNotRegistered = 2;
inline constexpr std::int64_t kShareErrorPlatformNotEnabled = 3;
inline constexpr char kShareNotInstalledText[] = "尚未安装该平台的客户端";

// A field value of a platform unit meaning "take the value of the share content".
inline constexpr char kShareInherit[] = "{INHERIT}";

struct ShareAttachment {
  foundation::Bytes data;
  std::string mimeType;  // "image/png" or "image/jpeg"
};

struct ShareContent {
  std::optional<std::string> text;
  std::optional<std::string> defaultText;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> description;
  std::optional<ShareAttachment> image;
  bool imageInherits = false;  // the image field holds the inherit marker
  int mediaType = 0;           // 1 with an image, 0 without
  std::optional<std::pair<double, double>> coordinate;  // latitude, longitude in degrees
  // Per-platform units: platform code (as text) → object of fields; a field may hold kShareInherit.
  foundation::Json units = foundation::Json::object();

  // The content as the recorder keeps it (attachments as their type and byte count).
  foundation::Json toJson() const;
};

struct ShareResult {
  int platform = 0;
  int state = kShareStateFail;
  foundation::Json statusInfo = nullptr;
  std::optional<foundation::Error> error;
  bool end = true;
};
using ShareHandler = std::function<void(const ShareResult&)>;

struct ShareSheetItem {
  int platform = 0;
  std::string title;
};

class ShareKit {
 public:
  using UserInfoHandler =
      std::function<void(bool ok, const foundation::Json& userInfo, const std::optional<foundation::Error>& error)>;

  static ShareKit& shared();

  // Registers the app; settings become ready at once (the desktop kit keeps none on a server).
  void registerApp(const std::string& appKey, bool useServerSettings);
  bool isRegistered() const;
  std::string appKey() const;
  // Enables a platform for sharing; the copy platform must be enabled before copying.
  void enablePlatform(int platform);
  // Runs `ready` on the main queue once the app is registered (calls made before wait for registration).
  void waitAppSettingsReady(std::function<void()> ready);

  void share(int platform, const ShareContent& content, const foundation::Json& options, ShareHandler handler);
  // The platform's own share view (SMS); answers as share().
  void showShareView(int platform, const ShareContent& content, ShareHandler handler);
  // One request to several platforms; one result per platform.
  void oneKeyShare(const std::vector<int>& platforms, const ShareContent& content, ShareHandler handler);

  // Sign-in: the platform's user information ({"uid": text, "type": code}) or an error.
  void getUserInfo(int platform, UserInfoHandler handler);
  void cancelAuth(int platform);
  // Replaces the stored credential of a platform (null = none).
  void setCredential(int platform, const foundation::Json& credential);

  // Links returning from a platform; the desktop kit recognises none.
  bool handleOpenURL(const std::string& url);
  bool openURL(const std::string& url, const std::string& sourceApplication, const foundation::Json& annotation);

  // A share sheet of items. It stays pending until selectSheetItem() (tests, automation) picks one, which
  // calls `onSelect` with the item's platform; a new sheet replaces an unanswered one. `options` (authorization
  // and share options, status-bar tips) are recorded as given.
  void showShareActionSheet(const std::vector<ShareSheetItem>& items, const std::optional<ShareContent>& content,
                            std::function<void(int platform)> onSelect,
                            const foundation::Json& options = foundation::Json::object());
  std::vector<ShareSheetItem> pendingSheetItems() const;
  bool selectSheetItem(std::size_t index);

  // ---- scripting (tests) ----
  // Later shares to `platform` answer `state`, with an error of `errorDescription` for state 2.
  void scriptShareResult(int platform, int state, const std::string& errorDescription = {});
  // Later sign-ins through `platform` answer this user information.
  void scriptUserInfo(int platform, const foundation::Json& userInfo);

  Recorder& recorder();
  void reset();

  struct State;

 private:
  ShareKit();
  ShareResult answer(int platform, const ShareContent& content);
  void deliver(int platform, const ShareContent& content, const ShareHandler& handler);
  std::shared_ptr<State> state_;
};

}  // namespace device
