#pragma once
// The application-delegate widget that hands the sharing kit its return links.
#include <string>

#include "app/AppDelegateWidget.h"

class ShareKitWidget : public AppDelegateWidget {
 public:
  // Both hand the link to the sharing manager and answer what it says.
  bool applicationOpenURL(Application& application, const std::string& url, const std::string& sourceApplication,
                          const foundation::Json& annotation) override;
  bool applicationHandleOpenURL(Application& application, const std::string& url) override;
};
