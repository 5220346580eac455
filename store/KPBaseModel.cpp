#include "store/KPBaseModel.h"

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
    auto it = table.find(key);
    if (it != table.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      name = it->get<std::string>();
  }
  setPropertyValue(name, value);
}

std::optional<std::string> KPBaseModel::textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

std::optional<Json> KPBaseModel::numberOf(const Json& value) {
  if (value.is_number() || value.is_boolean()) return value;
  return std::nullopt;
}
