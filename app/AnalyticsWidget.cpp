/*
 * Sets the app version and crash reporting before it starts the analytics client at launch, then
 * takes itself out of the widget registry.
 */
#include "app/AnalyticsWidget.h"

#include "frame/DeviceInfo.h"
#include "platform/device/Analytics.h"

bool AnalyticsWidget::applicationDidFinishLaunchingWithOptions(Application&, const foundation::Json&) {
  auto& analytics = device::Analytics::shared();
  analytics.setAppVersion(KPSystemOperation::version().value_or(""));
  analytics.setCrashReportEnabled(true);
  analytics.start(kAppKey, kReportPolicy, kChannel);
  AppDelegateWidget::unregisterWidget<AnalyticsWidget>();
  return true;
}
