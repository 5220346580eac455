#pragma once
// The version check: at launch it asks for the pre-sign-in configuration and, from its "ios" entry, offers an
// update. A running version below "force_version" gets the forced alert, whose buttons end the process (the
// update button opens the download page first); otherwise a running version below "current_version" gets the
// optional alert once per offered version (the answer stores it as "ignoreNoticeVersion" of the settings).
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppDelegateWidget.h"
#include "platform/rx/Lifetime.h"

class KLTAppConfig;

class AppCheckVersionWidget : public AppDelegateWidget, public std::enable_shared_from_this<AppCheckVersionWidget> {
 public:
  // One update alert: the title (the localised "ALERT_TITLE_UPDATEVERSION" filled with "current_version"), the
  // release notes, and the two buttons of equal width, left to right "ALERT_BUTTON_CANCEL" (index 0) and
  // "ALERT_BUTTON_UPDATEVERSION" (index 1). The app's alert view shows it with a centred green title (red 107,
  // green 190, blue 50) and left-aligned notes of any number of lines.
  struct UpdateAlert {
    bool forced = false;
    std::string title;
    std::string content;
    std::string cancelTitle;
    std::string updateTitle;
  };
  // What shows the alert and reports the index of the pressed button; the app's alert view (KLTAlertView) unless
  // one is set.
  using AlertPresenter = std::function<void(const UpdateAlert& alert, std::function<void(int index)> onClick)>;
  static void setAlertPresenter(AlertPresenter presenter);
  // What ends the process after the forced alert (std::exit with the status unless one is set).
  static void setProcessExit(std::function<void(int status)> exit);

  ~AppCheckVersionWidget() override;

  // loadConfig01; true.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) override;
  // Follows each arrival of the pre-sign-in configuration with checkVersion, then asks for it.
  void loadConfig01();
  // Offers an update when "ios" is a non-empty dictionary.
  void checkVersion(const std::shared_ptr<KLTAppConfig>& config);
  void showUpdateAlert(const foundation::Json& ios);
  void openDownloadUrl(const std::optional<std::string>& url);

  // KPSystemOperation::compareAppVersions: digit runs compare by value, other characters one by one.
  static int compareVersions(const std::string& a, const std::string& b);

 private:
  rx::Lifetime lifetime_;
};
