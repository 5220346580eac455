#pragma once
// Persistent user settings: a dictionary kept in an XML property list file, with registered defaults underneath.
//
// Reads look in the stored values first, then in the registered defaults (which live in memory only). Setters
// change memory at once; synchronize() writes the file (through a temporary file and a rename). Unsaved changes
// are also written when the object is destroyed and when the process exits normally (for the standard one).
// A file that cannot be read or parsed is moved aside (renamed to "<file>.corrupt-<ms since 1970>"), reported on
// stderr and in loadError(), and the defaults start empty. All operations are thread-safe.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

namespace foundation {

class UserDefaults {
 public:
  static constexpr const char* kErrorDomain = "foundation.UserDefaults";
  enum ErrorCode { kCorruptFile = 1, kWriteFailed = 2, kNotSerializable = 3 };

  // The app's defaults: "<data>/Library/Preferences/<bundle id>.plist", the bundle id being the main bundle's
  // CFBundleIdentifier, else "com.tesmar.kolumta". Created on first use.
  static UserDefaults& standard();
  // Writes unsaved changes of the standard defaults and forgets them, so the next standard() reads the file
  // again from the current data directory (tests call it after Paths::setDataDirectory).
  static void resetStandardForTesting();

  // Defaults over any file (tests; the file need not exist).
  explicit UserDefaults(std::string path);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& path() const { return path_; }

  // Adds the entries of a dictionary to the registered defaults (in memory, never written).
  void registerDefaults(const Json& dictionary);

  // The stored value, else the registered one; std::nullopt when neither exists.
  std::optional<Json> objectForKey(const std::string& key) const;
  // A text value, or a number as text; std::nullopt otherwise.
  std::optional<std::string> stringForKey(const std::string& key) const;
  // Numbers, booleans and numeric texts are converted; anything else gives 0 / 0.0 / false.
  std::int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  // The stored values merged over the registered ones.
  Json dictionaryRepresentation() const;

  // Stores a value. A null value removes the key. A value that holds a null inside (or a non-finite number)
  // cannot be written to a property list: it is refused, nothing changes, and false is returned.
  bool setObject(const std::string& key, const Json& value);
  void setString(const std::string& key, const std::string& value);
  void setInteger(const std::string& key, std::int64_t value);
  void setDouble(const std::string& key, double value);
  void setBool(const std::string& key, bool value);
  void removeObjectForKey(const std::string& key);

  // Writes the stored values to the file when anything changed since the last write. False (and lastError())
  // when the write failed; the values stay in memory and the next synchronize() tries again.
  bool synchronize();

  // Why the file could not be loaded (the file was moved aside), if so.
  std::optional<Error> loadError() const;
  // Where the unreadable file was moved, if it was.
  std::optional<std::string> movedAsidePath() const;
  // The last failed synchronize(), if any.
  std::optional<Error> lastError() const;

 private:
  void load();

  const std::string path_;
  mutable std::mutex mutex_;
  Json values_ = Json::object();
  Json registered_ = Json::object();
  bool dirty_ = false;
  std::optional<Error> loadError_;
  std::optional<std::string> movedAside_;
  std::optional<Error> lastError_;
};

}  // namespace foundation
