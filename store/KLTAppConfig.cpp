/*
 * Fetches the server's two configurations on demand, keeps the latest of each and tries again
 * after an error. Both loads go through the helper `load`, which is told by member pointers which
 * request, setter, retry and counter to use. A reply passes through the setter into an rx
 * property, and from there to the didLoad signals and the key-path readers. awakeFromContainer
 * connects the holder to the API's web base and to sign-in, so neither reaches it before that
 * call. The callbacks hold the object weakly and do nothing once it is gone.
 */
#include "store/KLTAppConfig.h"

#include <chrono>

#include "api/ApiHooks.h"
#include "api/KLTConfigService.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "store/KLTMe.h"

namespace {

using Loader = rx::Signal<foundation::Json> (KLTConfigService::*)();

// One request of a configuration; the reply goes to `store`, an error schedules `retry` on the main queue. `loads`
// counts the requests made: a retry waiting when a newer request went out is dropped, so asking early adds none.
void load(KLTAppConfig& holder, Loader loader, void (KLTAppConfig::*store)(KLTAppConfig::Config),
          void (KLTAppConfig::*retry)(), std::uint64_t KLTAppConfig::*loads, rx::Lifetime& lifetime) {
  // A retry already waiting on the main queue is not tied to `lifetime`, so it can wake after the
  // holder is gone; the weak pointer lets it find that out.
  std::weak_ptr<KLTAppConfig> weak = holder.weak_from_this();
  // Raised before asking, so that each request has its own number. If request 1 fails and another
  // goes out during the wait, the counter stands at 2 when the retry of 1 wakes, and that retry
  // does nothing.
  const std::uint64_t request = ++(holder.*loads);
  auto service = di::getBeanFromDIContainer<KLTConfigService>();
  lifetime += ((*service).*loader)()
                  .take(1)
                  .deliverOnMain()
                  .subscribe(
                      [weak, store](const foundation::Json& reply) {
                        if (auto self = weak.lock()) ((*self).*store)(foundation::json::deepCopy(reply));
                      },
                      [weak, retry, loads, request](const foundation::Error&) {
                        // The interval is in seconds and the queue wants milliseconds: 10.0 * 1000
                        // gives 10000.
                        dispatch::mainQueue()->after(
                            std::chrono::milliseconds(static_cast<int>(KLTAppConfig::kRetryInterval * 1000)),
                            [weak, retry, loads, request] {
                              auto self = weak.lock();
                              if (self && (*self).*loads == request) ((*self).*retry)();
                            });
                      });
}

}  // namespace

KLTAppConfig::KLTAppConfig() = default;
KLTAppConfig::~KLTAppConfig() { lifetime_.end(); }

void KLTAppConfig::awakeFromContainer() {
  BaseManager::awakeFromContainer();
  // weak_from_this gives a usable pointer only once a shared_ptr owns the object, which is not yet
  // so in the constructor; the hooks are therefore installed here.
  std::weak_ptr<KLTAppConfig> weak = weak_from_this();
  api::setWebBaseProvider([weak]() -> std::optional<std::string> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    return foundation::json::textValue(self->config01ValueForKeyPath("common.web_url"));
  });
  // Every sign-in of the current user asks for the post-sign-in configuration (on the main queue, where the
  // configuration is kept).
  KLTMe::setAfterLoginConfigLoader([weak] {
    auto load = [weak] {
      if (auto self = weak.lock()) self->loadConfig02();
    };
    if (dispatch::isMainThread()) {
      load();
    } else {
      dispatch::mainQueue()->async(load);
    }
  });
}

void KLTAppConfig::loadConfig01() {
  load(*this, &KLTConfigService::api_v2_config, &KLTAppConfig::setAppConfig01, &KLTAppConfig::loadConfig01,
       &KLTAppConfig::loads01_, lifetime_);
}

void KLTAppConfig::loadConfig02() {
  load(*this, &KLTConfigService::api_v2_config_after_login_config, &KLTAppConfig::setAppConfig02,
       &KLTAppConfig::loadConfig02, &KLTAppConfig::loads02_, lifetime_);
}

rx::Signal<std::shared_ptr<KLTAppConfig>> KLTAppConfig::holderSignal(const rx::Property<Config>& property) const {
  std::weak_ptr<const KLTAppConfig> weak = weak_from_this();
  return property.changes()
      .map([weak](const Config&) {
        // The method is const, so its weak pointer is to a const holder, while subscribers receive
        // a mutable one.
        return std::const_pointer_cast<KLTAppConfig>(weak.lock());
      })
      .filter([](const std::shared_ptr<KLTAppConfig>& self) { return self != nullptr; });
}

rx::Signal<std::shared_ptr<KLTAppConfig>> KLTAppConfig::didLoadConfig01() const { return holderSignal(appConfig01_); }
rx::Signal<std::shared_ptr<KLTAppConfig>> KLTAppConfig::didLoadConfig02() const { return holderSignal(appConfig02_); }

std::optional<foundation::Json> KLTAppConfig::config01ValueForKeyPath(const std::string& keyPath) const {
  auto config = appConfig01();
  if (!config) return std::nullopt;
  return foundation::valueForKeyPath(*config, keyPath);
}

std::optional<foundation::Json> KLTAppConfig::config02ValueForKeyPath(const std::string& keyPath) const {
  auto config = appConfig02();
  if (!config) return std::nullopt;
  return foundation::valueForKeyPath(*config, keyPath);
}
