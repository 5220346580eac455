#pragma once
// The smaller application-delegate widgets, each an adapter between application events and one concern: the
// push-notification client (custom messages to the message manager, the badge on resign-active), the
// usage-analytics client, the sharing kit's return links, the settings and messages left unsent, links of the
// app's own scheme, activities, and (not registered by default) message polling while active and a widget for
// trying screens by hand.
#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegateWidget.h"
#include "platform/rx/Lifetime.h"

namespace views {
class Window;
}  // namespace views

class PushClientWidget : public AppDelegateWidget {
 public:
  ~PushClientWidget() override;
  // Registers for badge, sound and alert, starts the push client and follows its custom messages. True.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) override;
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                  const foundation::Bytes& deviceToken) override;
  // Hands the notification to the push client, then calls the handler once with the new-data result.
  void applicationDidReceiveRemoteNotificationFetchCompletionHandler(Application& application,
                                                                     const foundation::Json& userInfo,
                                                                     FetchCompletionHandler completionHandler) override;
  // Badges: 0 when signed out; the sum of the user's unread counts in the classes the user is in now; unchanged
  // without such read records.
  void applicationWillResignActive(Application& application) override;

 private:
  rx::Lifetime lifetime_;
};

class AnalyticsWidget : public AppDelegateWidget {
 public:
  static constexpr const char* kAppKey = "5a1f0c3e7b9d2e4f6a8c0b1d";
  static constexpr int kReportPolicy = 6;
  static constexpr const char* kChannel = "AppStore";
  // Starts the analytics client, then leaves the registry. True.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) override;
};

class ShareKitWidget : public AppDelegateWidget {
 public:
  // Both hand the link to the sharing manager and answer what it says.
  bool applicationOpenURL(Application& application, const std::string& url, const std::string& sourceApplication,
                          const foundation::Json& annotation) override;
  bool applicationHandleOpenURL(Application& application, const std::string& url) override;
};

class AppConfigWidget : public AppDelegateWidget {
 public:
  // Loads the settings and marks every message left sending or queued (state 0 or −1) as failed. True.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) override;
  void applicationWillResignActive(Application&) override { saveUserDefault(); }
  void configLatestMessages();
  void saveUserDefault();
};

class AppAutoLoginWidget : public AppDelegateWidget {
 public:
  static constexpr const char* kScheme = "kolumta";
  bool applicationOpenURL(Application& application, const std::string& url, const std::string& sourceApplication,
                          const foundation::Json& annotation) override;
  bool applicationHandleOpenURL(Application& application, const std::string& url) override;
  // A link of the app's scheme becomes the current user's launch parameters.
  void launchFromKLTInvite(const std::string& url);
  // The launch parameters of a link, or nothing for a link of another scheme.
  static std::optional<foundation::Json> launchParamsOf(const std::string& url);
  // The query's pairs (split at "&", then at the first "="), key and value percent-decoded; a part without "="
  // is dropped, and a key given twice keeps its last value.
  static foundation::Json queryParams(const std::string& url);
};

class KLTActivityWidget : public AppDelegateWidget {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) override { return true; }
};

// Message polling while active; not registered by default.
class KLTMessageWidget : public AppDelegateWidget {
 public:
  void applicationDidBecomeActive(Application& application) override;
  void applicationWillResignActive(Application& application) override;
};

// A developer's widget for trying screens by hand; not registered by default, and nothing calls its operations.
class KPAppTestWedget : public AppDelegateWidget {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) override { return true; }
  void applicationDidBecomeActive(Application&) override {}

  void testAppToken() {}
  void testMutlimediaMsg() {}
  void testContacts() {}
  void testNotice() {}
  // A navigation controller holding a new notice-review screen becomes the window's root, and the window is shown.
  void testNoticeReview(views::Window& window);
};
