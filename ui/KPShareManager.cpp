/*
 * Shares text, links and pictures to social platforms through ShareKit and signs users in there.
 * shareContent waits for the kit's settings, then picks a platform path, which builds a
 * ShareContent and passes it on with resultHandler. Results come back to showShareResult, which
 * shows a toast and posts a notification. The standard share sheet ends in the same handler, while
 * the custom one only tells its caller what was picked. Sign-in goes through login and answers to
 * the registered delegates. Callbacks that need the manager hold it weakly, so it must be owned by
 * a shared_ptr, and they do nothing once it is gone.
 */
#include "ui/KPShareManager.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/JsonUtil.h"
#include "ui/KPPromptUtil.h"

using device::ShareAttachment;
using device::ShareContent;
using device::ShareKit;
using foundation::Json;

namespace {

void promptToast(const std::string& text, int seconds) { KPPromptUtil::prompt()->showToast(text, seconds); }

// Returns the one presenter of the process by reference: showToast calls through it and
// setToastPresenter overwrites it, for all managers at once.
KPShareManager::ToastPresenter& toastPresenter() {
  static KPShareManager::ToastPresenter presenter = promptToast;
  return presenter;
}

void showToast(const std::string& text, int seconds = 1) { toastPresenter()(text, seconds); }

// Only a missing text becomes a space; a text that was given passes unchanged, even when empty.
std::string textOrSpace(const KPShareManager::Text& text) { return text.value_or(" "); }

// The empty result stands for "no image"; the callers derive the media type from it, and
// linkContent also the inheriting.
std::optional<ShareAttachment> pngOf(const views::Image& image) {
  if (image.isNull()) return std::nullopt;
  return ShareAttachment{image.pngData(), "image/png"};
}

std::optional<ShareAttachment> jpegOf(const views::Image& image) {
  if (image.isNull()) return std::nullopt;
  return ShareAttachment{image.jpegData(1.0), "image/jpeg"};
}

// An attachment as a platform unit's field holds it.
Json unitImage(const std::optional<ShareAttachment>& attachment) {
  if (!attachment) return nullptr;
  // The unit gets the type and the byte count, not the picture's bytes.
  return {{"mimeType", attachment->mimeType}, {"size", attachment->data.size()}};
}

// A coordinate as the platforms accept it: latitude within ±90 and longitude within ±180 degrees.
bool isValidCoordinate(const KPShareManager::Coordinate& c) {
  // The latitude comes first and the limits are included: (90, -180) passes, (91, 0) does not. NaN
  // fails too, as every comparison with it is false.
  return c.first >= -90 && c.first <= 90 && c.second >= -180 && c.second <= 180;
}

// The content every direct share starts from: the text, " " as default text, no description.
ShareContent baseContent(const std::string& text) {
  ShareContent content;
  content.text = text;
  content.defaultText = " ";
  return content;
}

// The content of a share with a link: the image as PNG (media type 1) or, without one, the image field inheriting
// the share content's.
ShareContent linkContent(const std::string& text, const std::string& title, const std::string& url,
                         const views::Image& image) {
  ShareContent content = baseContent(text);
  content.image = pngOf(image);
  content.imageInherits = !content.image;
  content.title = title;
  content.url = url;
  content.mediaType = content.image ? 1 : 0;
  return content;
}

// A failure may come without an error, so messages and notifications can use the result without
// checking.
std::string errorText(const std::optional<foundation::Error>& error) {
  return error ? error->description : std::string();
}

}  // namespace

std::shared_ptr<KPShareManager> KPShareManager::defaultManager() {
  static std::once_flag once;
  static std::shared_ptr<KPShareManager> manager;
  // Callers arriving at the same time wait here until both set-up steps are done, so nobody gets a
  // half-prepared manager. It is made with std::make_shared because the handlers rely on
  // weak_from_this().
  std::call_once(once, [] {
    manager = std::make_shared<KPShareManager>();
    manager->initData();
    manager->initAppKeys();
  });
  return manager;
}

void KPShareManager::setToastPresenter(ToastPresenter presenter) {
  // A null presenter brings the standard toast back, so showToast always has something to call.
  toastPresenter() = presenter ? std::move(presenter) : promptToast;
}

void KPShareManager::initData() { delegates.clear(); }

void KPShareManager::initAppKeys() {
  auto& kit = ShareKit::shared();
  kit.registerApp(kAppKey, true);
  kit.enablePlatform(device::kSharePlatformCopy);
}

// Shared by the direct paths and the sheet, so both ask for sign-in in the same way.
Json KPShareManager::authOptions() {
  return {{"autoAuth", true}, {"allowCallback", true}, {"authViewStyle", 2}, {"viewDelegates", nullptr}};
}

// The kit may call this long after the share began. The weak pointer keeps a pending share from
// holding the manager alive, and a late result is dropped.
device::ShareHandler KPShareManager::resultHandler() {
  std::weak_ptr<KPShareManager> weak = weak_from_this();
  return [weak](const device::ShareResult& r) {
    if (auto self = weak.lock()) self->showShareResult(r.platform, r.state, r.statusInfo, r.error, r.end);
  };
}

// ---- dispatch

void KPShareManager::shareContent(const Text& text, const Text& title, const Text& url, const views::Image& image,
                                  int shareType) {
  shareContent(text, title, url, image, std::nullopt, shareType);
}

void KPShareManager::shareContent(const Text& text, const Text& title, const Text& url, const views::Image& image,
                                  const std::optional<Coordinate>& location, int shareType) {
  std::weak_ptr<KPShareManager> weak = weak_from_this();
  // Everything is captured by value because the callback may run after the caller's arguments are
  // gone. Missing texts are already spaces by then.
  ShareKit::shared().waitAppSettingsReady([weak, text = textOrSpace(text), title = textOrSpace(title),
                                           url = textOrSpace(url), image, location, shareType] {
    auto self = weak.lock();
    if (!self) return;
    switch (shareType) {
      // The two Weibo platforms share one path, the only one that takes the location.
      case device::kSharePlatformSinaWeibo:
      case device::kSharePlatformTencentWeibo:
        self->shareOneKeyContent(text, title, url, image, location, shareType);
        break;
      case device::kSharePlatformQZone:
        self->shareQQSpaceContent(text, title, url, image);
        break;
      case device::kSharePlatformSMS:
        self->shareSMSContent(text);
        break;
      case device::kSharePlatformCopy:
        self->shareCopyContent(text);
        break;
      case device::kSharePlatformWeChatSession:
      case device::kSharePlatformWeChatTimeline:
        self->shareWeChatContent(text, title, url, image, shareType);
        break;
      case device::kSharePlatformQQ:
        self->shareQQContent(text, title, url, image);
        break;
      // An unlisted type does nothing: no share, no toast and no notification.
      default:
        break;
    }
  });
}

// ---- the platform paths

void KPShareManager::shareOneKeyContent(const std::string& text, const std::string& title, const std::string& url,
                                        const views::Image& image, const std::optional<Coordinate>& location,
                                        int shareType) {
  ShareContent content = baseContent(text);
  content.image = pngOf(image);
  content.title = title;
  content.url = url;
  content.mediaType = content.image ? 1 : 0;
  Json unit{{"text", text}, {"image", unitImage(content.image)}};
  // A share without a location carries none (rather than the place at 0° N 0° E).
  if (location && isValidCoordinate(*location)) unit["coordinate"] = Json{location->first, location->second};
  // Both Weibo platforms get the same unit, though only `shareType` is sent to; the key is the
  // platform code as text.
  content.units[std::to_string(device::kSharePlatformTencentWeibo)] = unit;
  content.units[std::to_string(device::kSharePlatformSinaWeibo)] = unit;
  ShareKit::shared().oneKeyShare({shareType}, content, resultHandler());
}

void KPShareManager::shareQQSpaceContent(const std::string& text, const std::string&, const std::string& url,
                                         const views::Image& image) {
  // The title argument is not used here: the text serves as the title as well.
  ShareContent content = baseContent(text);
  content.image = pngOf(image);
  content.title = text;
  content.url = url;
  content.description = " ";
  content.mediaType = content.image ? 1 : 0;
  ShareKit::shared().share(device::kSharePlatformQZone, content, authOptions(), resultHandler());
}

void KPShareManager::shareSMSContent(const std::string& text) {
  ShareContent content = baseContent(text);
  content.defaultText = "";
  // Opens the kit's share view instead of sharing directly, so no sign-in options are passed.
  ShareKit::shared().showShareView(device::kSharePlatformSMS, content, resultHandler());
}

void KPShareManager::shareCopyContent(const std::string& text) {
  // Only the text is copied. The result takes the usual way back, where showShareResult has a
  // success message of its own for this platform.
  ShareKit::shared().share(device::kSharePlatformCopy, baseContent(text), authOptions(), resultHandler());
}

void KPShareManager::shareWeChatContent(const std::string& text, const std::string& title, const std::string& url,
                                        const views::Image& image, int shareType) {
  // The dispatcher passes only these two types; the check covers direct callers, whose other types
  // are ignored.
  if (shareType != device::kSharePlatformWeChatSession && shareType != device::kSharePlatformWeChatTimeline) return;
  ShareKit::shared().share(shareType, linkContent(text, title, url, image), authOptions(), resultHandler());
}

void KPShareManager::shareQQContent(const std::string& text, const std::string& title, const std::string& url,
                                    const views::Image& image) {
  ShareKit::shared().share(device::kSharePlatformQQ, linkContent(text, title, url, image), authOptions(),
                           resultHandler());
}

// ---- share sheets

void KPShareManager::showShareActionSheet(const Text& text, const Text& title, const Text& url,
                                          const views::Image& image, unsigned mediaType, ClickHandler clickHandler) {
  const std::string link = url.value_or("");
  ShareContent content;
  // The link is joined to the text without a separator: "A" and "B" give "AB". The WeChat session
  // and QQ units below carry the text alone.
  content.text = text.value_or("") + link;
  content.defaultText = "";
  content.image = jpegOf(image);
  content.title = title;
  content.url = link;
  content.mediaType = content.image ? 1 : 0;

  // The platforms' picture: the given image, else the app's share picture.
  auto platformImage = [&image] {
    if (auto jpeg = jpegOf(image)) return unitImage(jpeg);
    return unitImage(pngOf(views::Image::named("share_image")));
  };
  // A unit field with this value takes the share content's own, so "url" below stands for the
  // link.
  const Json inherit = device::kShareInherit;
  const Json wechatImage = platformImage();
  // A missing text or title goes in as JSON null, which is not the inherit mark.
  const Json textValue = text ? Json(*text) : Json(nullptr);
  const Json titleValue = title ? Json(*title) : Json(nullptr);
  // "type" is the caller's `mediaType`, while the content's own media type above follows from
  // whether there is an image.
  content.units[std::to_string(device::kSharePlatformWeChatSession)] = {
      {"type", mediaType},  {"text", textValue},    {"title", titleValue},       {"url", inherit},
      {"musicUrl", inherit}, {"extInfo", inherit}, {"fileData", inherit}, {"emoticonData", inherit},
      {"image", wechatImage}};
  // The timeline shows the text as its title and inherits the joined text; the title passed in is
  // not used.
  content.units[std::to_string(device::kSharePlatformWeChatTimeline)] = {
      {"type", mediaType},  {"text", inherit},     {"title", textValue},        {"url", inherit},
      {"musicUrl", inherit}, {"extInfo", inherit}, {"fileData", inherit}, {"emoticonData", inherit},
      {"image", wechatImage}};
  content.units[std::to_string(device::kSharePlatformQQ)] = {
      {"type", mediaType}, {"text", textValue}, {"title", titleValue}, {"url", inherit}, {"image", platformImage()}};

  // SMS and copy are not offered here, although shareContent handles both.
  const std::vector<device::ShareSheetItem> items = {
      {device::kSharePlatformSinaWeibo, "新浪微博"},      {device::kSharePlatformTencentWeibo, "腾讯微博"},
      {device::kSharePlatformQQ, "QQ"},                   {device::kSharePlatformWeChatSession, "微信好友"},
      {device::kSharePlatformWeChatTimeline, "微信朋友圈"}, {device::kSharePlatformQZone, "QQ空间"}};
  // The kit's default sheet without a title, with the QQ and WeChat buttons and no keyboard on appearance.
  const Json sheetOptions = {{"authOptions", authOptions()},
                             {"shareOptions",
                              {{"title", nullptr},
                               {"oneKeyShareList", "default"},
                               {"qqButtonHidden", false},
                               {"wxSessionButtonHidden", false},
                               {"wxTimelineButtonHidden", false},
                               {"showKeyboardOnAppear", false},
                               {"viewDelegates", nullptr}}},
                             {"statusBarTips", false}};
  std::weak_ptr<KPShareManager> weak = weak_from_this();
  ShareKit::shared().showShareActionSheet(
      items, content,
      [weak, content, clickHandler](int platform) {
        auto self = weak.lock();
        if (!self) return;
        // The QQ zone item only shares.
        if (clickHandler && platform != device::kSharePlatformQZone) clickHandler(content, platform);
        ShareKit::shared().share(platform, content, authOptions(), self->resultHandler());
      },
      sheetOptions);
}

void KPShareManager::showCustomerShareActionSheetTypes(const std::vector<std::pair<int, std::string>>& types,
                                                       std::function<void(int, const std::string&)> onClick) {
  std::vector<device::ShareSheetItem> items;
  for (const auto& [code, title] : types) items.push_back({code, title});
  // Nothing is shared here and no result handler is set: the caller does the work in `onClick`.
  // The list is copied so that the title can be found again from the platform code.
  ShareKit::shared().showShareActionSheet(items, std::nullopt, [items, onClick](int platform) {
    if (!onClick) return;
    // The first match wins, so codes should be unique: with (1, "A") and (1, "B"), picking either
    // reports "A". A code not in the list is ignored.
    for (const auto& item : items) {
      if (item.platform == platform) {
        onClick(item.platform, item.title);
        return;
      }
    }
  });
}

// ---- sign-in and listeners

void KPShareManager::weiboSinaLogin(const std::shared_ptr<KPShareManagerDelegate>& l) {
  login(l, device::kSharePlatformSinaWeibo);
}
void KPShareManager::weiboTencentLogin(const std::shared_ptr<KPShareManagerDelegate>& l) {
  login(l, device::kSharePlatformTencentWeibo);
}
// QQ signs in under the QQ zone code, so listeners get that code as the type on failure, or on
// success when the user info names none.
void KPShareManager::qqLogin(const std::shared_ptr<KPShareManagerDelegate>& l) { login(l, device::kSharePlatformQZone); }

void KPShareManager::login(const std::shared_ptr<KPShareManagerDelegate>& listener, int type) {
  // The listener stays registered after the answer and also hears the outcome of later sign-ins,
  // until removeDelegate is called for it.
  addDelegate(listener);
  std::weak_ptr<KPShareManager> weak = weak_from_this();
  ShareKit::shared().waitAppSettingsReady([weak, type] {
    ShareKit::shared().getUserInfo(type, [weak, type](bool ok, const Json& info,
                                                      const std::optional<foundation::Error>& error) {
      auto self = weak.lock();
      if (!self) return;
      if (ok) {
        const auto uid = foundation::json::textValue(info, "uid").value_or("");
        // The user info's own type wins if it is an integer; otherwise the requested one is
        // reported. A "type" holding the text "1", for example, falls back. The checks run in this
        // order so that the value is read only once it is known to exist and to be a number.
        const int reported = info.is_object() && info.contains("type") && info["type"].is_number_integer()
                                 ? info["type"].get<int>()
                                 : type;
        self->didAuthority(uid, reported);
      } else {
        // A failure has no user info to look at, so it reports the requested type.
        self->didAuthorityFail(errorText(error), type);
      }
    });
  });
}

void KPShareManager::addDelegate(const std::shared_ptr<KPShareManagerDelegate>& listener) {
  // Null and already registered listeners are skipped, so signing in twice with the same listener
  // still notifies it once per outcome.
  if (!listener || std::find(delegates.begin(), delegates.end(), listener) != delegates.end()) return;
  // The list shares ownership: a listener stays alive until it is removed or initData clears the
  // list.
  delegates.push_back(listener);
}

void KPShareManager::removeDelegate(const std::shared_ptr<KPShareManagerDelegate>& listener) {
  delegates.erase(std::remove(delegates.begin(), delegates.end(), listener), delegates.end());
}

void KPShareManager::didAuthority(const std::string& userId, int type) {
  // Loops over a copy, so a listener may add or remove listeners from within its callback. One
  // removed during the round is still called in that round.
  for (const auto& listener : std::vector(delegates)) listener->didAuthority(userId, type);
}

void KPShareManager::didAuthorityFail(const std::string& error, int type) {
  // Copied for the same reason as in didAuthority.
  for (const auto& listener : std::vector(delegates)) listener->didAuthorityFail(error, type);
}

void KPShareManager::cancelAuthWithType(int type) { ShareKit::shared().cancelAuth(type); }

void KPShareManager::defaultAuth() {
  // These are the three codes the login functions use; a new sign-in platform has to be added here
  // too, or its credential stays.
  for (int type : {device::kSharePlatformSinaWeibo, device::kSharePlatformTencentWeibo, device::kSharePlatformQZone}) {
    ShareKit::shared().setCredential(type, nullptr);
  }
}

bool KPShareManager::handleOpenURL(const std::string& url) { return ShareKit::shared().handleOpenURL(url); }

bool KPShareManager::openURL(const std::string& url, const std::string& sourceApplication, const Json& annotation) {
  return ShareKit::shared().openURL(url, sourceApplication, annotation);
}

// ---- results

void KPShareManager::showShareResult(int type, int state, const Json&, const std::optional<foundation::Error>& error,
                                     bool end) {
  auto& center = foundation::NotificationCenter::defaultCenter();
  if (state == device::kShareStateSuccess) {
    // A success counts only with `end` set, so interim successes bring neither toast nor
    // notification.
    if (!end) return;
    saveCurrentUserAuth();
    showToast(type == device::kSharePlatformCopy ? "复制成功" : "分享成功");
    center.post(kNotification_Share_Sccuess, Json{{"type", type}});
    return;
  }
  // States other than success and failure stop here silently. A failure is reported whether or not
  // `end` is set.
  if (state != device::kShareStateFail) return;
  switch (type) {
    case device::kSharePlatformSinaWeibo: showSinaWeiboErrorMessage(error); break;
    case device::kSharePlatformTencentWeibo: showTencentWeiboErrorMessage(error); break;
    case device::kSharePlatformQZone: showQQSpaceErrorMessage(error); break;
    case device::kSharePlatformSMS: showSMSErrorMessage(error); break;
    case device::kSharePlatformWeChatSession:
    case device::kSharePlatformWeChatTimeline: showWeChatErrorMessage(error); break;
    case device::kSharePlatformQQ: showQQErrorMessage(error); break;
    // No toast for other platforms, but the notification below is still posted: a failed copy
    // reaches only the observers.
    default: break;
  }
  center.post(kNotification_Share_Fail, Json{{"errMsg", errorText(error)}, {"type", type}});
}

// The Weibo, QQ zone and QQ messages are fixed texts; the error's description reaches only the
// notification.
void KPShareManager::showSinaWeiboErrorMessage(const std::optional<foundation::Error>&) { showToast("新浪微博分享失败"); }
void KPShareManager::showTencentWeiboErrorMessage(const std::optional<foundation::Error>&) { showToast("腾讯微博分享失败"); }
void KPShareManager::showQQSpaceErrorMessage(const std::optional<foundation::Error>&) { showToast("QQ空间分享失败"); }
void KPShareManager::showQQErrorMessage(const std::optional<foundation::Error>&) { showToast("QQ分享失败"); }
void KPShareManager::showSMSErrorMessage(const std::optional<foundation::Error>& error) {
  // The description replaces %@: "timeout" gives "短信分享失败:timeout". Without an error nothing
  // follows the colon.
  showToast(foundation::str::format("短信分享失败:%@", {errorText(error)}));
}
void KPShareManager::showWeChatErrorMessage(const std::optional<foundation::Error>& error) {
  // Passes 2 seconds where the other messages use the default of 1.
  showToast(foundation::str::format("微信分享失败:%@", {errorText(error)}), 2);
}
