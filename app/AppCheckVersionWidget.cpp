/*
 * At launch, loads the app configuration and offers an update when its "ios" entry names a newer
 * version. The path runs from loadConfig01 through the subscription to checkVersion and
 * showUpdateAlert, which picks between a forced and an optional alert. The presenter and the
 * process exit can be replaced through hooks that all instances share under one mutex. The widget
 * must be owned by a shared_ptr, since its callbacks reach it through weak_from_this.
 */
#include "app/AppCheckVersionWidget.h"

#include <cstdlib>
#include <mutex>

#include "frame/AppData.h"
#include "frame/DeviceInfo.h"
#include "store/KLTAppConfig.h"
#include "platform/device/URLOpener.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "ui/KLTAlertView.h"
#include "ui/KLTColor.h"

namespace {

struct Hooks {
  std::mutex mutex;
  AppCheckVersionWidget::AlertPresenter presenter;
  std::function<void(int)> exit;
};

Hooks& hooks() {
  static Hooks h;
  return h;
}

// The hook is copied under the lock and called after the lock is released, so a hook that itself
// sets hooks does not block on the mutex.
void endProcess() {
  std::function<void(int)> exit;
  {
    std::lock_guard lock(hooks().mutex);
    exit = hooks().exit;
  }
  if (exit) {
    exit(0);
  } else {
    std::exit(0);
  }
}

// The app's alert view: the two buttons of equal width, a centred green title, left-aligned notes of any length.
void presentUpdateAlert(const AppCheckVersionWidget::UpdateAlert& alert, std::function<void(int)> onClick) {
  auto view = std::make_shared<KLTAlertView>();
  // The click handler in showUpdateAlert takes index 1 for the update, so that title has to stay
  // second.
  view->setButtonTitles({alert.cancelTitle, alert.updateTitle});
  view->setButtonWithScale(foundation::Json::array({"1", "1"}));
  view->setTitle(alert.title);
  view->titleLabel()->setTextColor(KLTColor::greenColor01());
  view->titleLabel()->setTextAlignment(views::TextAlignment::Center);
  view->setContent(alert.content);
  view->contentLabel()->setNumberOfLines(0);
  view->contentLabel()->setTextAlignment(views::TextAlignment::Left);
  view->setUseMotionEffects(true);
  view->onButtonTouchUpInside = [onClick = std::move(onClick)](CustomAlertView& shown, int index) {
    shown.close();
    onClick(index);
  };
  view->show();
}

// True when `version` is present and strictly greater than the running version.
bool isNewer(const std::optional<std::string>& version, const std::string& running) {
  return version && AppCheckVersionWidget::compareVersions(*version, running) > 0;
}

}  // namespace

void AppCheckVersionWidget::setAlertPresenter(AlertPresenter presenter) {
  std::lock_guard lock(hooks().mutex);
  hooks().presenter = std::move(presenter);
}

void AppCheckVersionWidget::setProcessExit(std::function<void(int)> exit) {
  std::lock_guard lock(hooks().mutex);
  hooks().exit = std::move(exit);
}

// Ends the subscription made in loadConfig01.
AppCheckVersionWidget::~AppCheckVersionWidget() { lifetime_.end(); }

bool AppCheckVersionWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) {
  loadConfig01();
  return true;
}

void AppCheckVersionWidget::loadConfig01() {
  auto config = di::getBeanFromDIContainer<KLTAppConfig>();
  std::weak_ptr<AppCheckVersionWidget> weak = weak_from_this();
  // Subscribing comes before the load is started, so a result announced during that call is not
  // missed. The weak pointer keeps the subscription from holding the widget alive.
  lifetime_ += config->didLoadConfig01().takeUntil(lifetime_).subscribe(
      [weak](const std::shared_ptr<KLTAppConfig>& holder) {
        if (auto self = weak.lock()) self->checkVersion(holder);
      });
  config->loadConfig01();
}

void AppCheckVersionWidget::checkVersion(const std::shared_ptr<KLTAppConfig>& config) {
  if (!config) return;
  auto ios = config->config01ValueForKeyPath("ios");
  // An absent, empty or non-object "ios" entry means no alert.
  if (ios && ios->is_object() && !ios->empty()) showUpdateAlert(*ios);
}

void AppCheckVersionWidget::showUpdateAlert(const foundation::Json& ios) {
  const std::string running = KPSystemOperation::version().value_or("");
  const auto forceVersion = foundation::json::stringValue(ios, "force_version");
  const auto currentVersion = foundation::json::stringValue(ios, "current_version");
  const auto downloadUrl = foundation::json::stringValue(ios, "dl_url");
  UpdateAlert alert;
  // The forced version is tested first and wins: running 2.0 with a force_version of 2.1 is forced
  // whatever current_version says, while a force_version of 2.0 is not, as the comparison is
  // strict.
  if (isNewer(forceVersion, running)) {
    alert.forced = true;
  } else if (isNewer(currentVersion, running)) {
    if (KLTAppData::appData().ignoreNoticeVersion() == *currentVersion) return;
  } else {
    return;
  }
  const auto& bundle = foundation::Bundle::main();
  // Only a forced alert can lack current_version, and then the title gets an empty argument.
  alert.title = foundation::str::format(bundle.localizedString("ALERT_TITLE_UPDATEVERSION"),
                                        {currentVersion ? foundation::str::FormatArg(*currentVersion)
                                                        : foundation::str::FormatArg()});
  alert.content = foundation::json::stringValue(ios, "update_log").value_or("");
  alert.cancelTitle = bundle.localizedString("ALERT_BUTTON_CANCEL");
  alert.updateTitle = bundle.localizedString("ALERT_BUTTON_UPDATEVERSION");

  AlertPresenter presenter;
  {
    // The lock is dropped before the presenter runs: one that answers at once could reach
    // endProcess, which takes the same mutex.
    std::lock_guard lock(hooks().mutex);
    presenter = hooks().presenter;
  }
  if (!presenter) presenter = presentUpdateAlert;
  std::weak_ptr<AppCheckVersionWidget> weak = weak_from_this();
  const bool forced = alert.forced;
  presenter(alert, [weak, forced, downloadUrl, currentVersion](int index) {
    if (index == 1) {
      if (auto self = weak.lock()) self->openDownloadUrl(downloadUrl);
    }
    // Either button ends the process when forced, after the link has been handed over for index 1.
    // The return matters with a replaced exit that comes back: the version is then not stored as
    // ignored.
    if (forced) {
      endProcess();
      return;
    }
    // The same version is offered once; a newer one is offered again.
    auto& settings = KLTAppData::appData();
    settings.setIgnoreNoticeVersion(currentVersion);
    settings.saveSetting();
  });
}

void AppCheckVersionWidget::openDownloadUrl(const std::optional<std::string>& url) {
  if (url && !url->empty()) device::URLOpener::shared().openURL(*url);
}

int AppCheckVersionWidget::compareVersions(const std::string& a, const std::string& b) {
  return KPSystemOperation::compareAppVersions(a, b);
}
