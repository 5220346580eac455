#pragma once
// The application-delegate widget of links of the app's own scheme.
#include <optional>
#include <string>

#include "app/AppDelegateWidget.h"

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
