#pragma once
// The server's two configuration dictionaries and the help page address (KLTConfigService), and reachability,
// the cloud-store upload token, class invitation texts and the app version (KLTUtilService).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTConfigService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTConfigService";
  std::string serviceType() const override { return kClassName; }

  // GET "api_v2_config": the pre-sign-in configuration.
  rx::Signal<foundation::Json> api_v2_config();
  // GET "api_v2_config_after_login_config": the post-sign-in configuration.
  rx::Signal<foundation::Json> api_v2_config_after_login_config();
  // The help page: the configured "get_license_weburl" up to its first "?", followed directly by `page` (the
  // page type as decimal text, or ""), built now. The signal sends {"url": address} at each subscription, or the
  // error of code 8192 when no address resulted.
  rx::Signal<foundation::Json> get_license_weburl(const std::string& page);
};

class KLTUtilService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTUtilService";
  std::string serviceType() const override { return kClassName; }

  // Reachability statuses: -1 unknown, 0 not reachable, 1 mobile data, 2 Wi-Fi.
  using StatusHandler = std::function<void(int status)>;
  // Starts the shared reachability monitor and makes `handler` its one change handler (replacing the handler of
  // the previous caller). Sends no request.
  void checkNetworkStatus(StatusHandler handler);
  // GET "get_upload_token": the cloud store's upload token and domain.
  void getUploadToken(Success success, Failure failure);
  // GET "app_url_message": clazz_id, type; the reply's "message" is the invitation text.
  void get_app_url_message(const Text& clazz_id, std::int32_t type, Success success, Failure failure);
  // GET "get_app_type": app_type 1, app_version.
  void get_app_version(const Text& app_version, Success success, Failure failure);
};
