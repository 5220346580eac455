/*
 * Passes each entry of a JSON object through the subclass's key table to its setPropertyValue, and
 * keeps the raw JSON as well.
 */
#include "store/KPBaseModel.h"
#include "platform/foundation/JsonUtil.h"

using foundation::Json;

void KPBaseModel::initWithDictionary(const Json& json) {
  jsonData_ = json;
  initValues();
}

void KPBaseModel::initValues() {
  if (!jsonData_.is_object()) return;
  for (const auto& [key, value] : jsonData_.items()) setValueForKey(key, value);
}

void KPBaseModel::setValueForKey(const std::string& key, const Json& value) {
  std::string name = key;
  const Json table = JSONKeyPathsByPropertyKey();
  if (table.is_object() && !table.empty()) {
    // A key the table does not map keeps its own name, so "updateMethod" works as well as
    // "update_method".
    if (auto mapped = foundation::json::identityValue(table, key)) name = *mapped;
  }
  setPropertyValue(name, value);
}

std::optional<Json> KPBaseModel::numberOf(const Json& value) {
  if (value.is_number() || value.is_boolean()) return value;
  return std::nullopt;
}
