#pragma once
// The network configuration "NetworkConfig.plist" of the bundle and the URL table read from it.
//
// The file holds "HttpResources": module name → module dictionary. A module has "BaseURL" (must end with "/";
// so must every other key that begins with "BaseURL"), "Resources_Super" (resource key → path, shared by the
// module's services) and one section "Resources_<service class>" per service class. A value is a path relative
// to the base URL (no leading "/", may hold ":name" placeholders) or a full URL beginning with "http://" or
// "https://".
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

// The configuration dictionary, loaded from the bundle on first use and kept for the process.
class HttpSourceConfigReader {
 public:
  // The value at a dotted key path; std::nullopt when absent.
  static std::optional<foundation::Json> getValueForKeyPath(const std::string& keyPath);
  // Sets a value at a dotted key path of the in-memory configuration (missing dictionaries are created). The
  // bundle file is not written and the URL table, taken once, does not see the change.
  static void setValue(const foundation::Json& value, const std::string& keyPath);

  // Uses this configuration instead of the bundle's file (std::nullopt: read the bundle again on next use). The
  // start-up uses it to point the services at another server; call ServiceURLManager::setUp afterwards.
  static void useConfiguration(std::optional<foundation::Json> configuration);
  static void useConfigurationForTesting(std::optional<foundation::Json> configuration);
  // Reads the bundle's file again on next use, changed by `adjust` (given the file's dictionary, or an empty one
  // when the file is missing or not a dictionary; called once, under the reader's lock, on the thread of that use).
  // The start-up uses it to point the services at another server without reading the file on its way to the first
  // frame; call ServiceURLManager::setUpOnFirstUse afterwards.
  static void useBundleConfigurationAdjusted(std::function<foundation::Json(foundation::Json)> adjust);
};

// The resource table: resolves a resource key for a service class.
class ServiceURLManager {
 public:
  static constexpr const char* kFormatErrorName = "NetworkConfig.plist Error !!";
  static constexpr const char* kKeyErrorName = "Fatal Error !!";

  // The module's "BaseURL"; std::nullopt when the module or the key is missing.
  static std::optional<std::string> baseHttpURLOfModule(const std::string& module);
  // The same as assembleURLOfKey; the transport calls this one with the service's class name as category.
  static std::string urlOfKey(const std::string& key, const std::string& category, bool needFullURL);
  // The key's value in the section "Resources_<category>", else in that module's "Resources_Super". A full URL
  // comes back as it stands; a path comes back alone, or after the module's base URL when `needFullURL`.
  // Throws api::ApiException "Fatal Error !!" when the key is found nowhere (also for a class without a section).
  static std::string assembleURLOfKey(const std::string& key, const std::string& category, bool needFullURL);
  // The module that holds the section `name`; std::nullopt when no module does.
  static std::optional<std::string> moduleOfResourcesWithName(const std::string& name);
  // The key's value in the module's "Resources_Super".
  static std::optional<std::string> findKeyInCommonTableOfModule(const std::string& key, const std::string& module);
  // Calls `block` with each module dictionary and its name.
  static void doInAllModules(const std::function<void(const foundation::Json& module, const std::string& name)>& block);

  // True for values that are full URLs ("http://…" or "https://…", any case) rather than paths.
  static bool isFullURL(const std::string& value);
  // True when the URL leads to one of the school's own servers: the same scheme, host and port as a module's base
  // URL ("BaseURL…" keys), a full URL of the table, or the web base the server's configuration names. Only such
  // addresses may carry the user's session.
  static bool isSchoolAddress(const std::string& url);

  // Takes the table from the configuration, checks it and indexes its sections. Runs once, on first use; throws
  // api::ApiException "NetworkConfig.plist Error !!" for a base URL without a closing "/". Tests call it again
  // after useConfigurationForTesting to set the table up anew.
  static void setUp();
  // Drops the table; the first use then takes it from the configuration as setUp does (and throws as setUp does).
  static void setUpOnFirstUse();
};
