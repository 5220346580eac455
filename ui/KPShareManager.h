#pragma once
// The app's one way out to sharing platforms (Sina Weibo, Tencent Weibo, QQ, QQ zone, WeChat friend chat and
// moments, SMS and the pasteboard), over the device's sharing kit. It decides which fields of a share each
// platform gets, the filler texts, the share sheet's order and titles, and reports every outcome with a toast and
// a notification. Called on the main thread; results arrive there from the kit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/ShareKit.h"
#include "platform/views/Image.h"

// Posted with a dictionary as the object: {"type": code} / {"errMsg": description, "type": code}.
inline constexpr char kNotification_Share_Sccuess[] = "kNotification_Share_Sccuess";
inline constexpr char kNotification_Share_Fail[] = "kNotification_Share_Fail";

// A listener of the platform sign-ins; both operations are optional.
class KPShareManagerDelegate {
 public:
  virtual ~KPShareManagerDelegate() = default;
  virtual void didAuthority(const std::string& userId, int type) { (void)userId, (void)type; }
  virtual void didAuthorityFail(const std::string& error, int type) { (void)error, (void)type; }
};

class KPShareManager : public std::enable_shared_from_this<KPShareManager> {
 public:
  using Text = std::optional<std::string>;
  // Latitude and longitude in degrees.
  using Coordinate = std::pair<double, double>;
  using ToastPresenter = std::function<void(const std::string& text, int seconds)>;
  using ClickHandler = std::function<void(const device::ShareContent& content, int type)>;

  static constexpr const char* kAppKey = "a1b2e0f9c3d5";

  // The one manager: registers the app key with the kit (server settings on) and enables the copy platform.
  static std::shared_ptr<KPShareManager> defaultManager();
  // Shows the outcome toasts: the prompt utility's toast unless replaced (nothing restores it).
  static void setToastPresenter(ToastPresenter presenter);

  std::vector<std::shared_ptr<KPShareManagerDelegate>> delegates;

  // The creation steps: an empty listener list; the app key registered and the copy platform enabled.
  void initData();
  void initAppKeys();

  // Shares without a location: a weibo share then carries no coordinate.
  void shareContent(const Text& text, const Text& title, const Text& url, const views::Image& image, int shareType);
  // Once the kit's settings are ready: nil texts become " ", then the platform's path by code (1, 2 one-key;
  // 6 QQ zone; 19 SMS; 21 copy; 22, 23 WeChat; 24 QQ); other codes share nothing.
  void shareContent(const Text& text, const Text& title, const Text& url, const views::Image& image,
                    const std::optional<Coordinate>& location, int shareType);

  void shareOneKeyContent(const std::string& text, const std::string& title, const std::string& url,
                          const views::Image& image, const std::optional<Coordinate>& location, int shareType);
  void shareSMSContent(const std::string& text);
  void shareCopyContent(const std::string& text);
  void shareWeChatContent(const std::string& text, const std::string& title, const std::string& url,
                          const views::Image& image, int shareType);
  void shareQQContent(const std::string& text, const std::string& title, const std::string& url,
                      const views::Image& image);
  void shareQQSpaceContent(const std::string& text, const std::string& title, const std::string& url,
                           const views::Image& image);

  // The share sheet of six platforms; the share content's text is the text followed by the URL.
  void showShareActionSheet(const Text& text, const Text& title, const Text& url, const views::Image& image,
                            unsigned mediaType, ClickHandler clickHandler = {});
  // A sheet of [code, title] pairs that only reports the tap.
  void showCustomerShareActionSheetTypes(const std::vector<std::pair<int, std::string>>& types,
                                         std::function<void(int type, const std::string& title)> onClick);

  void weiboSinaLogin(const std::shared_ptr<KPShareManagerDelegate>& listener);
  void weiboTencentLogin(const std::shared_ptr<KPShareManagerDelegate>& listener);
  void qqLogin(const std::shared_ptr<KPShareManagerDelegate>& listener);
  void addDelegate(const std::shared_ptr<KPShareManagerDelegate>& listener);
  void removeDelegate(const std::shared_ptr<KPShareManagerDelegate>& listener);
  void didAuthority(const std::string& userId, int type);
  void didAuthorityFail(const std::string& error, int type);

  void cancelAuthWithType(int type);
  void defaultAuth();
  bool handleOpenURL(const std::string& url);
  bool openURL(const std::string& url, const std::string& sourceApplication, const foundation::Json& annotation);

  // Success with the end flag: a toast and kNotification_Share_Sccuess; failure: the code's toast and
  // kNotification_Share_Fail; other states: nothing.
  void showShareResult(int type, int state, const foundation::Json& statusInfo,
                       const std::optional<foundation::Error>& error, bool end);
  void showSinaWeiboErrorMessage(const std::optional<foundation::Error>& error);
  void showTencentWeiboErrorMessage(const std::optional<foundation::Error>& error);
  void showSMSErrorMessage(const std::optional<foundation::Error>& error);
  void showWeChatErrorMessage(const std::optional<foundation::Error>& error);
  void showQQSpaceErrorMessage(const std::optional<foundation::Error>& error);
  void showQQErrorMessage(const std::optional<foundation::Error>& error);

  void refreshAccessToken() {}
  void loadCurrentUserAuth() {}
  void saveCurrentUserAuth() {}

  // The authorization options of every direct share and of the share sheet.
  static foundation::Json authOptions();

 private:
  void login(const std::shared_ptr<KPShareManagerDelegate>& listener, int type);
  device::ShareHandler resultHandler();
};
