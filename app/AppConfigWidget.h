#pragma once
// The application-delegate widget of the settings and the messages left unsent.
#include "app/AppDelegateWidget.h"

class AppConfigWidget : public AppDelegateWidget {
 public:
  // Loads the settings and marks every message left sending or queued (state 0 or −1) as failed. True.
  bool applicationDidFinishLaunchingWithOptions(Application& application, const foundation::Json& options) override;
  void applicationWillResignActive(Application&) override { saveUserDefault(); }
  void configLatestMessages();
  void saveUserDefault();
};
