#pragma once
#include "app/AppDelegateWidget.h"

// Message polling while active; not registered by default.
class KLTMessageWidget : public AppDelegateWidget {
 public:
  void applicationDidBecomeActive(Application& application) override;
  void applicationWillResignActive(Application& application) override;
};
