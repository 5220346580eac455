/*
 * Answers share and sign-in requests from in-memory state. A share is recorded, then its result is
 * worked out on the caller's thread by answer(), and deliver() posts that result to the main
 * queue. Registration, enabled platforms, scripted answers and the open sheet live in one State
 * behind a mutex, while the recorder has its own lock. The mutex is released before the recorder
 * is written or a handler is called, so a handler may call back into the kit.
 */
#include "platform/device/ShareKit.h"

#include <mutex>
#include <set>

#include "platform/device/MainThread.h"
#include "platform/device/Pasteboard.h"

namespace device {

using foundation::Error;
using foundation::Json;

namespace {

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json ShareContent::toJson() const {
  Json j{{"text", optionalText(text)},
         {"defaultText", optionalText(defaultText)},
         {"title", optionalText(title)},
         {"url", optionalText(url)},
         {"description", optionalText(description)},
         {"mediaType", mediaType},
         {"units", units}};
  // The inherit marker wins over an attached image. Otherwise only the type and byte count are
  // logged: a 2048-byte PNG becomes {"mimeType": "image/png", "size": 2048}.
  if (imageInherits) {
    j["image"] = kShareInherit;
  } else if (image) {
    j["image"] = {{"mimeType", image->mimeType}, {"size", image->data.size()}};
  } else {
    j["image"] = nullptr;
  }
  j["coordinate"] = coordinate ? Json{coordinate->first, coordinate->second} : Json(nullptr);
  return j;
}

struct ShareKit::State {
  mutable std::mutex mutex;
  bool registered = false;
  std::string appKey;
  std::set<int> enabled;
  // Filled only while unregistered; registerApp() empties it by posting the callbacks, reset() by
  // dropping them unrun.
  std::vector<std::function<void()>> waitingForSettings;
  struct Scripted {
    int state;
    std::string errorDescription;
  };
  // Keyed by platform. An entry is not used up by a share: it keeps answering until it is replaced
  // or reset() runs.
  std::map<int, Scripted> scripted;
  std::map<int, Json> userInfos;
  std::vector<ShareSheetItem> sheetItems;
  std::function<void(int)> sheetHandler;
  Recorder recorder;
};

ShareKit::ShareKit() : state_(std::make_shared<State>()) {}

ShareKit& ShareKit::shared() {
  static ShareKit kit;
  return kit;
}

void ShareKit::registerApp(const std::string& appKey, bool useServerSettings) {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(state_->mutex);
    state_->registered = true;
    state_->appKey = appKey;
    // Swapping the list out under the lock means each callback is posted once, even if
    // registerApp() is called again, which then just replaces the key.
    waiting.swap(state_->waitingForSettings);
  }
  state_->recorder.record("registerApp", {{"appKey", appKey}, {"useServerSettings", useServerSettings}});
  for (auto& ready : waiting) detail::laterOnMain(std::move(ready));
}

bool ShareKit::isRegistered() const {
  std::lock_guard lock(state_->mutex);
  return state_->registered;
}

std::string ShareKit::appKey() const {
  std::lock_guard lock(state_->mutex);
  return state_->appKey;
}

void ShareKit::enablePlatform(int platform) {
  {
    std::lock_guard lock(state_->mutex);
    state_->enabled.insert(platform);
  }
  state_->recorder.record("enablePlatform", {{"platform", platform}});
}

void ShareKit::waitAppSettingsReady(std::function<void()> ready) {
  if (!ready) return;
  {
    // The check and the push share one lock. If registerApp() could run between them, it would
    // drain the list too early and this callback would be left waiting.
    std::lock_guard lock(state_->mutex);
    if (!state_->registered) {
      state_->waitingForSettings.push_back(std::move(ready));
      return;
    }
  }
  detail::laterOnMain(std::move(ready));
}

// Decides the result in a fixed order: not registered, scripted answer, copy, not installed. For
// example, platform 21 scripted with state 3 answers 3 and leaves the pasteboard untouched, even
// when enabled; without registration the script is ignored too.
ShareResult ShareKit::answer(int platform, const ShareContent& content) {
  ShareResult result;
  result.platform = platform;
  auto fail = [&](std::int64_t code, std::string text) {
    result.state = kShareStateFail;
    result.error = Error(kShareErrorDomain, code, std::move(text));
  };
  // Copied out under the lock so that the pasteboard is written without holding it.
  std::optional<State::Scripted> scripted;
  bool registered, enabled;
  {
    std::lock_guard lock(state_->mutex);
    registered = state_->registered;
    enabled = state_->enabled.count(platform) > 0;
    if (auto it = state_->scripted.find(platform); it != state_->scripted.end()) scripted = it->second;
  }
  if (!registered) {
    fail(kShareErrorNotRegistered, "the sharing kit is not registered");
  } else if (scripted) {
    result.state = scripted->state;
    // A scripted failure carries the "not installed" code with the scripted text; other scripted
    // states carry no error.
    if (scripted->state == kShareStateFail) fail(kShareErrorNotInstalled, scripted->errorDescription);
  } else if (platform == kSharePlatformCopy) {
    if (enabled) {
      // Content without text still succeeds and puts an empty string on the pasteboard.
      Pasteboard::general().setString(content.text.value_or(""));
      result.state = kShareStateSuccess;
    } else {
      fail(kShareErrorPlatformNotEnabled, "the copy platform is not enabled");
    }
  } else {
    fail(kShareErrorNotInstalled, kShareNotInstalledText);
  }
  return result;
}

void ShareKit::deliver(int platform, const ShareContent& content, const ShareHandler& handler) {
  // Runs before the handler check because answering has a side effect: a copy must reach the
  // pasteboard even when nobody wants the result.
  ShareResult result = answer(platform, content);
  if (!handler) return;
  // Captures by value, since the caller's references may be gone when the main queue gets to this.
  detail::laterOnMain([handler, result] { handler(result); });
}

void ShareKit::share(int platform, const ShareContent& content, const Json& options, ShareHandler handler) {
  state_->recorder.record("share", {{"platform", platform}, {"content", content.toJson()}, {"options", options}});
  deliver(platform, content, handler);
}

void ShareKit::showShareView(int platform, const ShareContent& content, ShareHandler handler) {
  state_->recorder.record("showShareView", {{"platform", platform}, {"content", content.toJson()}});
  deliver(platform, content, handler);
}

void ShareKit::oneKeyShare(const std::vector<int>& platforms, const ShareContent& content, ShareHandler handler) {
  state_->recorder.record("oneKeyShare", {{"platforms", platforms}, {"content", content.toJson()}});
  // Platforms are answered one by one in list order, so {21, 22} calls the handler twice. A
  // repeated platform is answered again, and an empty list never calls it.
  for (int platform : platforms) deliver(platform, content, handler);
}

void ShareKit::getUserInfo(int platform, UserInfoHandler handler) {
  state_->recorder.record("getUserInfo", {{"platform", platform}});
  std::optional<Json> info;
  {
    std::lock_guard lock(state_->mutex);
    // Only scriptUserInfo() supplies data here; registration and enabled platforms play no part in
    // sign-in.
    if (auto it = state_->userInfos.find(platform); it != state_->userInfos.end()) info = it->second;
  }
  if (!handler) return;
  detail::laterOnMain([handler, info] {
    if (info) {
      handler(true, *info, std::nullopt);
    } else {
      handler(false, nullptr, Error(kShareErrorDomain, kShareErrorNotInstalled, kShareNotInstalledText));
    }
  });
}

void ShareKit::cancelAuth(int platform) { state_->recorder.record("cancelAuth", {{"platform", platform}}); }

void ShareKit::setCredential(int platform, const Json& credential) {
  state_->recorder.record("setCredential", {{"platform", platform}, {"credential", credential}});
}

bool ShareKit::handleOpenURL(const std::string& url) {
  state_->recorder.record("handleOpenURL", {{"url", url}});
  return false;
}

bool ShareKit::openURL(const std::string& url, const std::string& sourceApplication, const Json& annotation) {
  state_->recorder.record("openURL",
                          {{"url", url}, {"sourceApplication", sourceApplication}, {"annotation", annotation}});
  return false;
}

void ShareKit::showShareActionSheet(const std::vector<ShareSheetItem>& items,
                                    const std::optional<ShareContent>& content,
                                    std::function<void(int platform)> onSelect, const Json& options) {
  Json list = Json::array();
  for (const auto& item : items) list.push_back({{"platform", item.platform}, {"title", item.title}});
  state_->recorder.record("showShareActionSheet",
                          {{"items", list}, {"content", content ? content->toJson() : Json(nullptr)}, {"options", options}});
  // Items and handler change under one lock, so a selection can't pair one sheet's items with
  // another's handler. The handler of a replaced sheet is dropped without being called.
  std::lock_guard lock(state_->mutex);
  state_->sheetItems = items;
  state_->sheetHandler = std::move(onSelect);
}

std::vector<ShareSheetItem> ShareKit::pendingSheetItems() const {
  std::lock_guard lock(state_->mutex);
  return state_->sheetItems;
}

// Calls the sheet's handler directly on the calling thread, unlike share results, which are
// posted. With two items, index 2 returns false and the sheet stays pending.
bool ShareKit::selectSheetItem(std::size_t index) {
  std::function<void(int)> handler;
  int platform;
  {
    std::lock_guard lock(state_->mutex);
    if (index >= state_->sheetItems.size()) return false;
    platform = state_->sheetItems[index].platform;
    // The sheet is closed before its handler runs, so the handler can open a new sheet without
    // having it cleared afterwards.
    handler = std::move(state_->sheetHandler);
    state_->sheetItems.clear();
    state_->sheetHandler = nullptr;
  }
  state_->recorder.record("selectSheetItem", {{"index", index}, {"platform", platform}});
  if (handler) handler(platform);
  return true;
}

void ShareKit::scriptShareResult(int platform, int state, const std::string& errorDescription) {
  std::lock_guard lock(state_->mutex);
  state_->scripted[platform] = {state, errorDescription};
}

void ShareKit::scriptUserInfo(int platform, const Json& userInfo) {
  std::lock_guard lock(state_->mutex);
  state_->userInfos[platform] = userInfo;
}

Recorder& ShareKit::recorder() { return state_->recorder; }

// Results already posted to the main queue hold their own copies and still arrive after a reset.
void ShareKit::reset() {
  {
    std::lock_guard lock(state_->mutex);
    state_->registered = false;
    state_->appKey.clear();
    state_->enabled.clear();
    state_->waitingForSettings.clear();
    state_->scripted.clear();
    state_->userInfos.clear();
    state_->sheetItems.clear();
    state_->sheetHandler = nullptr;
  }
  state_->recorder.clear();
}

}  // namespace device
