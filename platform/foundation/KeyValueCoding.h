#pragma once
// Key-value access: objects that expose named values as Json, and key paths ("userInfo.oid") that walk through
// dictionaries and such objects alike, so code that reads "an entity or a dictionary" has one path.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace foundation {

class KeyValueCoding {
 public:
  virtual ~KeyValueCoding() = default;

  // The value under `key`, or std::nullopt when the key is undefined or the value absent.
  virtual std::optional<Json> valueForKey(const std::string& key) const = 0;
  // Sets the value under `key`; an undefined key is ignored.
  virtual void setValueForKey(const std::string& key, const Json& value) = 0;
  // Sets every key of a dictionary (non-dictionaries are ignored).
  virtual void setValuesForKeys(const Json& dictionary);
  // An object-valued key (one that holds another key-value object rather than a plain value), for key paths
  // that continue inside it. The default has none.
  virtual std::shared_ptr<const KeyValueCoding> objectForKey(const std::string& key) const;
};

// Walks `path` (keys joined by ".") through nested dictionaries. Absent keys, non-dictionaries on the way and
// an empty path give std::nullopt. A step "@sum.self" at the end of a path sums an array of numbers, and "@count"
// counts an array. "@sum.<key path>" sums that path of each element instead. Sums skip nulls, absent values and
// non-numbers, read numeric texts by their value, and are integers unless a real took part; an empty array sums
// to 0. A JSON null is a value here (returned as null), unlike an absent key.
std::optional<Json> valueForKeyPath(const Json& root, std::string_view path);
// The same, starting at an object; it walks into object-valued keys, then into dictionaries.
std::optional<Json> valueForKeyPath(const KeyValueCoding& root, std::string_view path);

}  // namespace foundation
