#pragma once
// Reading the loosely typed values of class and school dictionaries the way the class screens show them.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace KLTClassValues {

// A number, or a text read like a decimal integer (leading white space and sign, then digits; "007" is 7);
// 0 for anything else.
std::int64_t integer(const std::optional<foundation::Json>& value);
// A text value, or "" for anything else.
std::string text(const std::optional<foundation::Json>& value);
// The dictionary's value for the key, or nothing (also for a value that is not a dictionary).
std::optional<foundation::Json> get(const foundation::Json& dictionary, const std::string& key);

}  // namespace KLTClassValues
