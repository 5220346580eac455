/*
 * Turns a link of the app's own scheme into launch parameters on the container's KLTMe. Both
 * delegate callbacks pass the link to launchFromKLTInvite, which stores what launchParamsOf builds
 * from the path and queryParams from the query. A link of another scheme changes nothing, though
 * both callbacks still return true.
 */
#include "app/AppAutoLoginWidget.h"

#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "store/KLTMe.h"

bool AppAutoLoginWidget::applicationOpenURL(Application&, const std::string& url, const std::string&,
                                            const foundation::Json&) {
  launchFromKLTInvite(url);
  return true;
}

bool AppAutoLoginWidget::applicationHandleOpenURL(Application&, const std::string& url) {
  launchFromKLTInvite(url);
  return true;
}

foundation::Json AppAutoLoginWidget::queryParams(const std::string& url) {
  foundation::Json params = foundation::Json::object();
  auto q = url.find('?');
  if (q == std::string::npos) return params;
  auto query = url.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string::npos) query.resize(hash);
  // An escape that does not decode (malformed, or not UTF-8 once decoded) keeps the text as it was written.
  auto decoded = [](std::string_view text) {
    return foundation::str::percentDecode(text).value_or(std::string(text));
  };
  // Splitting comes before decoding, so an escaped "&" or "=" stays part of its text: "a=1%262"
  // gives a the value "1&2".
  for (const auto& pair : foundation::str::split(query, "&")) {
    const auto equals = pair.find('=');
    if (equals == std::string::npos) continue;  // a key without a value
    params[decoded(std::string_view(pair).substr(0, equals))] = decoded(std::string_view(pair).substr(equals + 1));
  }
  return params;
}

std::optional<foundation::Json> AppAutoLoginWidget::launchParamsOf(const std::string& url) {
  const auto colon = url.find(':');
  // The comparison is exact, so a scheme in capitals is refused.
  if (colon == std::string::npos || url.substr(0, colon) != kScheme) return std::nullopt;
  // The path: after "//host", up to the query or fragment.
  std::string rest = url.substr(colon + 1);
  if (auto end = rest.find_first_of("?#"); end != std::string::npos) rest.resize(end);
  if (rest.rfind("//", 0) == 0) {
    auto slash = rest.find('/', 2);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
  foundation::Json last = nullptr;
  if (!rest.empty() && rest != "/") last = rest.substr(rest.rfind('/') + 1);
  return foundation::Json{{"isOpenKolumtaUrl", true}, {"openUrlLastCommponent", last}, {"openUrlParams", queryParams(url)}};
}

void AppAutoLoginWidget::launchFromKLTInvite(const std::string& url) {
  auto params = launchParamsOf(url);
  if (!params) return;
  di::getBeanFromDIContainer<KLTMe>()->setLaunchParams(*params);
}
