#pragma once
// Property lists (XML and binary) read into Json and written as XML.
//
// Mapping when reading: dictionary → object, array → array, string → string, integer → integer, real → number,
// boolean → boolean, date → number of seconds since 1970-01-01T00:00:00Z (a real, fractions kept), data →
// Json binary value (Json::binary; its bytes are a Bytes vector, see Json::get_binary()), UID → integer.
// Writing maps the other way: Json binary → data, integers → integer (unsigned values beyond the signed 64-bit
// range → real), reals → real. Null, non-finite reals and texts holding U+0000 have no property-list form: a
// value containing one is refused whole rather than written incompletely.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

namespace foundation {

class PropertyList {
 public:
  static constexpr const char* kErrorDomain = "foundation.PropertyList";
  enum ErrorCode { kUnreadable = 1, kMalformed = 2, kNotSerializable = 3, kWriteFailed = 4 };

  // Reads an XML or binary property list. std::nullopt on failure, with the reason in `error` when given.
  static std::optional<Json> read(const Bytes& data, Error* error = nullptr);
  static std::optional<Json> read(std::string_view data, Error* error = nullptr);
  static std::optional<Json> readFile(const std::string& path, Error* error = nullptr);

  // XML property list text of `value`; std::nullopt and kNotSerializable when it is not serializable.
  static std::optional<std::string> toXml(const Json& value, Error* error = nullptr);
  // Binary property list bytes of `value` (same rule for nulls).
  static std::optional<Bytes> toBinary(const Json& value, Error* error = nullptr);
  // Writes the XML form to `path` through a temporary file and a rename, so a reader never sees half a file.
  static bool writeXmlFile(const Json& value, const std::string& path, Error* error = nullptr);
  // True when `value` can be written (no null, no non-finite real, no text or key holding U+0000).
  static bool isSerializable(const Json& value);
};

}  // namespace foundation
