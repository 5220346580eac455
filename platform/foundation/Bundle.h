#pragma once
// The application bundle: a folder of resources (property lists, string tables, images) with an Info.plist.
// Localized resources live in "zh-Hans.lproj/", the app's only localization.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace foundation {

class Bundle {
 public:
  // The app's bundle. Its folder is the one given to setMainResourcePath, else "resources" beside the running
  // executable.
  static Bundle& main();
  // Points the main bundle at another folder (`--bundle`, tests); cached Info and string tables are dropped. An
  // empty path restores the default.
  static void setMainResourcePath(const std::string& path);

  // A bundle over any folder.
  explicit Bundle(std::string resourcePath);
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  std::string resourcePath() const;

  // The path of an existing file (or folder, e.g. a nested bundle) named `name` with extension `type` (none when
  // `type` is empty; a leading "." is ignored), looked up in the resource folder, then in "zh-Hans.lproj/".
  std::optional<std::string> pathForResource(const std::string& name, const std::string& type = {}) const;

  // The property list of the resource `name`.`type` (type "plist" by default) as Json; std::nullopt when it is
  // missing or unreadable.
  std::optional<Json> propertyListResource(const std::string& name, const std::string& type = "plist") const;

  // The contents of Info.plist (an empty dictionary when missing or unreadable). Read once.
  Json infoDictionary() const;
  std::optional<Json> objectForInfoDictionaryKey(const std::string& key) const;
  // Info's "CFBundleIdentifier"; "" when missing.
  std::string bundleIdentifier() const;

  // The text for `key` in the string table `table` ("zh-Hans.lproj/<table>.strings", then "<table>.strings" in
  // the resource folder); `fallback` when the key is missing, or the key itself when no fallback is given.
  std::string localizedString(const std::string& key, const std::optional<std::string>& fallback = std::nullopt,
                              const std::string& table = "Localizable") const;
  // The whole table (empty when missing). Read once per table.
  std::map<std::string, std::string> stringTable(const std::string& table = "Localizable") const;

  // Parses the text of an old-style strings file ("KEY" = "value"; with comments /* */ and //, escapes \" \\ \n
  // \t \r \UXXXX, UTF-8 or UTF-16 with a byte-order mark). Parsing stops at the first syntax error: the entries
  // before it are kept and `error` (when given) says where it stopped.
  static std::map<std::string, std::string> parseStrings(std::string_view data, std::string* error = nullptr);

 private:
  using Table = std::map<std::string, std::string>;
  void resetCaches(std::string resourcePath);
  std::shared_ptr<const Table> table(const std::string& name) const;

  mutable std::mutex mutex_;
  std::string resourcePath_;
  mutable std::optional<Json> info_;
  mutable std::map<std::string, std::shared_ptr<const Table>> tables_;
};

// The text for `key` in the main bundle's "Localizable" table; the key itself when the table has none.
std::string localized(const std::string& key);

}  // namespace foundation
