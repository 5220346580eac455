#pragma once
// Reading the loosely typed values of class and school dictionaries the way the class screens show them.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace KLTClassValues {

// foundation::json::int64Value of the value, 0 when it has none.
std::int64_t integer(const std::optional<foundation::Json>& value);
// foundation::json::textValue of the value, "" when it has none.
std::string text(const std::optional<foundation::Json>& value);
// The dictionary's value for the key, or nothing (also for a value that is not a dictionary).
std::optional<foundation::Json> get(const foundation::Json& dictionary, const std::string& key);

}  // namespace KLTClassValues
