#pragma once
// The usage-analytics client's application-delegate widget.
#include "app/AppDelegateWidget.h"

class AnalyticsWidget : public AppDelegateWidget {
 public:
  static constexpr const char* kAppKey = "5a1f0c3e7b9d2e4f6a8c0b1d";
  static constexpr int kReportPolicy = 6;
  static constexpr const char* kChannel = "AppStore";
  // Starts the analytics client, then leaves the registry. True.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) override;
};
