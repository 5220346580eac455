/*
 * Finds the URL for a service's resource key, in two cached layers. The configuration layer reads
 * the bundle's dictionary on first use, or takes a substitute, and edits it in memory under its
 * own mutex. The table layer copies "HttpResources" from it, checks the base URLs, indexes the
 * sections and publishes the result as an unchanging shared snapshot. The layers do not refresh
 * each other: once a table exists, lookups keep it after a configuration change until setUp or
 * setUpOnFirstUse is called.
 */
#include "api/ServiceURLManager.h"

#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "api/ApiException.h"
#include "api/ApiHooks.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/net/Http.h"

using foundation::Json;
namespace str = foundation::str;

namespace {

// ---- configuration dictionary ------------------------------------------------------------------------------------

struct ConfigState {
  std::mutex mutex;
  // Set back to false to force a reload, which also discards the edits made by setValue.
  bool loaded = false;
  Json configuration = Json::object();
  // When set, it replaces the bundle's file and adjust is not applied.
  std::optional<Json> testConfiguration;
  std::function<Json(Json)> adjust;  // applied to the bundle's file when it is read
};

ConfigState& config() {
  static ConfigState state;
  return state;
}

// Loads the file on first use; the caller holds the lock.
Json& loadedConfiguration() {
  ConfigState& c = config();
  if (!c.loaded) {
    // Copied rather than moved out, so that a later reload finds it again.
    std::optional<Json> file = c.testConfiguration;
    if (!file) file = foundation::Bundle::main().propertyListResource("NetworkConfig");
    c.configuration = (file && file->is_object()) ? std::move(*file) : Json::object();
    // Runs with the configuration mutex held, and that mutex is not recursive: adjust must not
    // read or set the configuration through HttpSourceConfigReader.
    if (!c.testConfiguration && c.adjust) c.configuration = c.adjust(std::move(c.configuration));
    // Set last, so if adjust throws, the next use starts again from the file.
    c.loaded = true;
  }
  return c.configuration;
}

// ---- URL table ---------------------------------------------------------------------------------------------------

struct Table {
  Json resources = Json::object();               // module name → module dictionary
  std::map<std::string, std::string> sections;  // section name → module name
};

// Guards the slot, not the Table behind it. table() holds this mutex while buildTable takes the
// configuration mutex, so code that needs both must lock in that order.
std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<const Table>& tableSlot() {
  static std::shared_ptr<const Table> t;
  return t;
}

std::shared_ptr<const Table> buildTable() {
  auto table = std::make_shared<Table>();
  auto resources = HttpSourceConfigReader::getValueForKeyPath("HttpResources");
  if (resources && resources->is_object()) table->resources = *resources;

  // Every base URL must end with "/" ("/" alone does not pass).
  for (const auto& [moduleName, module] : table->resources.items()) {
    if (!module.is_object()) continue;
    for (const auto& [key, value] : module.items()) {
      if (!str::startsWith(key, "BaseURL")) continue;
      const std::string text = foundation::json::textValue(value).value_or("");
      // The size test rejects "/" alone, and a value without text arrives here as "" and fails
      // too; "a/" would pass.
      if (text.size() < 2 || !str::endsWith(text, "/")) {
        throw api::ApiException(ServiceURLManager::kFormatErrorName,
                                "ServiceURLManager: " + key + " value must end with '/' !!");
      }
    }
  }

  // Section index: every key of every module except "BaseURL" itself; the module seen last wins.
  for (const auto& [moduleName, module] : table->resources.items()) {
    if (!module.is_object()) continue;
    for (const auto& [key, value] : module.items()) {
      // Other "BaseURL…" keys and "Resources_Super" are indexed as well. If modules A and B both
      // hold "Resources_X" and B comes later, the section leads to B.
      if (key != "BaseURL") table->sections[key] = moduleName;
    }
  }
  return table;
}

std::shared_ptr<const Table> table() {
  std::lock_guard lock(tableMutex());
  // Building under the lock lets simultaneous first users share one table. If buildTable throws,
  // the slot stays empty and the next call tries again.
  if (!tableSlot()) tableSlot() = buildTable();
  return tableSlot();
}

}  // namespace

// ---- HttpSourceConfigReader ----------------------------------------------------------------------------------------

std::optional<Json> HttpSourceConfigReader::getValueForKeyPath(const std::string& keyPath) {
  std::lock_guard lock(config().mutex);
  auto value = foundation::valueForKeyPath(loadedConfiguration(), keyPath);
  // A stored null counts as absent, so callers need to test only the optional.
  if (value && value->is_null()) return std::nullopt;
  return value;
}

void HttpSourceConfigReader::setValue(const Json& value, const std::string& keyPath) {
  std::lock_guard lock(config().mutex);
  Json* node = &loadedConfiguration();
  const auto keys = str::split(keyPath, ".");
  // For "A.B.C" the loop walks A and B, and C is assigned after it. A value on the way that is not
  // a dictionary is replaced by an empty one and lost.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    Json& next = (*node)[keys[i]];
    if (!next.is_object()) next = Json::object();
    node = &next;
  }
  (*node)[keys.back()] = value;
}

void HttpSourceConfigReader::useConfigurationForTesting(std::optional<Json> configuration) {
  useConfiguration(std::move(configuration));
}

void HttpSourceConfigReader::useConfiguration(std::optional<Json> configuration) {
  std::lock_guard lock(config().mutex);
  config().testConfiguration = std::move(configuration);
  // Otherwise an earlier adjustment would still be applied when std::nullopt sends the reader back
  // to the bundle.
  config().adjust = nullptr;
  config().loaded = false;
}

void HttpSourceConfigReader::useBundleConfigurationAdjusted(std::function<Json(Json)> adjust) {
  std::lock_guard lock(config().mutex);
  config().testConfiguration = std::nullopt;
  config().adjust = std::move(adjust);
  config().loaded = false;
}

// ---- ServiceURLManager ---------------------------------------------------------------------------------------------

void ServiceURLManager::setUp() {
  // Built before the lock is taken, so a format error leaves the current table in place.
  auto fresh = buildTable();
  std::lock_guard lock(tableMutex());
  tableSlot() = std::move(fresh);
}

void ServiceURLManager::setUpOnFirstUse() {
  std::lock_guard lock(tableMutex());
  // Lookups already running hold their own shared pointer and finish on the old table.
  tableSlot() = nullptr;
}

bool ServiceURLManager::isFullURL(const std::string& value) {
  std::string lower = value.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return str::startsWith(lower, "http://") || str::startsWith(lower, "https://");
}

bool ServiceURLManager::isSchoolAddress(const std::string& url) {
  const auto origin = net::originOf(url);
  if (!origin) return false;
  bool found = false;
  auto compare = [&](const Json& value) {
    // Relative paths are skipped because they name no server. After the first match the remaining
    // values are passed over.
    if (!found && value.is_string() && isFullURL(value.get<std::string>()))
      found = net::originOf(value.get<std::string>()) == origin;
  };
  doInAllModules([&](const Json& module, const std::string&) {
    if (!module.is_object()) return;
    for (const auto& [key, value] : module.items()) {
      // Base URLs sit directly in the module, full resource URLs one level down in its sections.
      // Adding a full URL to the table therefore makes its whole origin count as a school address.
      if (str::startsWith(key, "BaseURL")) compare(value);
      if (value.is_object())
        for (const auto& [name, resource] : value.items()) compare(resource);
    }
  });
  if (auto web = api::currentWebBase()) compare(Json(*web));
  return found;
}

std::optional<std::string> ServiceURLManager::baseHttpURLOfModule(const std::string& module) {
  auto t = table();
  auto it = t->resources.find(module);
  if (it == t->resources.end()) return std::nullopt;
  return foundation::json::textValue(*it, "BaseURL");
}

std::string ServiceURLManager::urlOfKey(const std::string& key, const std::string& category, bool needFullURL) {
  return assembleURLOfKey(key, category, needFullURL);
}

std::string ServiceURLManager::assembleURLOfKey(const std::string& key, const std::string& category,
                                                bool needFullURL) {
  auto t = table();
  const std::string section = "Resources_" + category;
  std::optional<std::string> value;
  std::optional<std::string> base;
  // For category "KLTUserService" the section is "Resources_KLTUserService". The key is looked up
  // there first, then in "Resources_Super" of the same module; other modules are not searched.
  if (auto moduleName = t->sections.find(section); moduleName != t->sections.end()) {
    const Json& module = t->resources[moduleName->second];
    if (auto it = module.find(section); it != module.end()) value = foundation::json::textValue(*it, key);
    if (!value) {
      if (auto it = module.find("Resources_Super"); it != module.end()) value = foundation::json::textValue(*it, key);
    }
    base = foundation::json::textValue(module, "BaseURL");
  }
  if (!value) throw api::ApiException(kKeyErrorName, "ServiceURLManager: Not found URL key " + key + " in config file");
  if (isFullURL(*value) || !needFullURL) return *value;
  // Joined without a separator, which is why buildTable insists on the closing "/": "api/" and
  // "login" give "api/login". A module without "BaseURL" yields the path alone.
  return base.value_or("") + *value;
}

std::optional<std::string> ServiceURLManager::moduleOfResourcesWithName(const std::string& name) {
  auto t = table();
  auto it = t->sections.find(name);
  if (it == t->sections.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ServiceURLManager::findKeyInCommonTableOfModule(const std::string& key,
                                                                         const std::string& module) {
  auto t = table();
  auto it = t->resources.find(module);
  if (it == t->resources.end() || !it->is_object()) return std::nullopt;
  auto common = it->find("Resources_Super");
  if (common == it->end()) return std::nullopt;
  return foundation::json::textValue(*common, key);
}

void ServiceURLManager::doInAllModules(const std::function<void(const Json&, const std::string&)>& block) {
  // The block runs on a snapshot with no lock held, so it may itself call the other lookups.
  auto t = table();
  for (const auto& [name, module] : t->resources.items()) block(module, name);
}
