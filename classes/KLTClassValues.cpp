#include "classes/KLTClassValues.h"

#include "platform/foundation/JsonUtil.h"

namespace KLTClassValues {

std::int64_t integer(const std::optional<foundation::Json>& value) {
  return foundation::json::int64Value(value).value_or(0);
}

std::string text(const std::optional<foundation::Json>& value) {
  return foundation::json::textValue(value).value_or("");
}

std::optional<foundation::Json> get(const foundation::Json& dictionary, const std::string& key) {
  if (!dictionary.is_object()) return std::nullopt;
  const auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  return *found;
}

}  // namespace KLTClassValues
