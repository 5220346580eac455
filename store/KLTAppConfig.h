#pragma once
// The server's two configuration dictionaries: the one asked for at launch (no sign-in needed) and the one asked
// for after every sign-in. Each load retries every 10 s until a reply arrives; each arrival replaces the
// dictionary and is announced. Values are read by dotted key path ("common.ms_address"). Main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/BaseClasses.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"

class KLTAppConfig : public BaseManager, public std::enable_shared_from_this<KLTAppConfig> {
 public:
  using Config = std::optional<foundation::Json>;

  KLTAppConfig();
  ~KLTAppConfig() override;

  // Installs this holder as the API's source of the web base ("common.web_url" of the first dictionary) and as
  // the current user's loader of the post-sign-in dictionary (loadConfig02 after every sign-in).
  void awakeFromContainer() override;

  // The pre-sign-in and post-sign-in dictionaries; nothing before they have loaded.
  Config appConfig01() const { return appConfig01_.get(); }
  Config appConfig02() const { return appConfig02_.get(); }
  void setAppConfig01(Config config) { appConfig01_.set(std::move(config)); }
  void setAppConfig02(Config config) { appConfig02_.set(std::move(config)); }

  // Request the dictionary (first reply only); on an error the same load runs again 10 s later, unless another
  // request of it was made meanwhile (asked again early, the waiting retry goes).
  void loadConfig01();
  void loadConfig02();

  // The holder each time the dictionary is set after subscribing (no current value); ends with the holder.
  rx::Signal<std::shared_ptr<KLTAppConfig>> didLoadConfig01() const;
  rx::Signal<std::shared_ptr<KLTAppConfig>> didLoadConfig02() const;

  // The value at the key path, or nothing when the dictionary has not loaded or the path leads nowhere.
  std::optional<foundation::Json> config01ValueForKeyPath(const std::string& keyPath) const;
  std::optional<foundation::Json> config02ValueForKeyPath(const std::string& keyPath) const;

  static constexpr double kRetryInterval = 10.0;

 private:
  rx::Signal<std::shared_ptr<KLTAppConfig>> holderSignal(const rx::Property<Config>& property) const;

  rx::Property<Config> appConfig01_;
  rx::Property<Config> appConfig02_;
  // The requests made of each dictionary; a retry runs only when none was made after the one that failed.
  std::uint64_t loads01_ = 0, loads02_ = 0;
  rx::Lifetime lifetime_;
};
