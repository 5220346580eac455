/*
 * Fetches configuration and utility data. Most methods hand an operation name and a parameter
 * object straight to getToForumServer, either getting a signal back or passing a success and
 * failure pair along. Two go elsewhere: the help page address is put together locally, and the
 * network check goes to the shared reachability monitor.
 */
#include "api/KLTConfigService.h"

#include "platform/foundation/Strings.h"
#include "platform/net/Reachability.h"

using api::text;
using foundation::Json;
namespace str = foundation::str;

rx::Signal<Json> KLTConfigService::api_v2_config() { return getToForumServer("api_v2_config", Json::object()); }

rx::Signal<Json> KLTConfigService::api_v2_config_after_login_config() {
  return getToForumServer("api_v2_config_after_login_config", Json::object());
}

rx::Signal<Json> KLTConfigService::get_license_weburl(const std::string& page) {
  std::string url = serverSource->assembleURLOfKey("get_license_weburl", commonParams(Json::object()), serviceType(),
                                                   false);
  // The query is cut before the page is added, since text appended after it would land in the last
  // parameter: "help/?a=1" with page "2" becomes "help/2".
  if (auto question = url.find('?'); question != std::string::npos) url.erase(question);
  url += page;
  std::optional<std::string> result;
  // Allowing "%" keeps escapes already in the address intact: "%20" stays as it is instead of
  // turning into "%2520".
  if (!url.empty()) result = str::percentEncode(url, str::allowed::urlQuery().with("%"));
  return urlResultSignal(result);
}

void KLTUtilService::checkNetworkStatus(StatusHandler handler) {
  auto monitor = net::Reachability::shared();
  monitor->startMonitoring();
  monitor->setChangeHandler([handler = std::move(handler)](net::ReachabilityStatus status) {
    // Calling an empty std::function throws, so this test lets a caller pass no handler.
    if (handler) handler(static_cast<int>(status));
  });
}

void KLTUtilService::getUploadToken(Success success, Failure failure) {
  getToForumServer("get_upload_token", Json::object(), std::move(success), std::move(failure));
}

void KLTUtilService::get_app_url_message(const Text& clazz_id, std::int32_t type, Success success, Failure failure) {
  getToForumServer("app_url_message", {{"clazz_id", text(clazz_id)}, {"type", type}}, std::move(success),
                   std::move(failure));
}

void KLTUtilService::get_app_version(const Text& app_version, Success success, Failure failure) {
  getToForumServer("get_app_type", {{"app_type", 1}, {"app_version", text(app_version)}}, std::move(success),
                   std::move(failure));
}
