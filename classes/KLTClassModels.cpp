/*
 * Moves JSON values into the typed fields of two models and back, by comparing the key with each
 * field's name. A new field therefore needs a branch in both setPropertyValue and propertyValue.
 */
#include "classes/KLTClassModels.h"

#include "platform/foundation/JsonUtil.h"

namespace json = foundation::json;

void KLTClassModel::setValueForKey(const std::string& key, const foundation::Json& value) {
  // createTime is caught here, which is why setPropertyValue has no branch for it. 1500
  // milliseconds become 1.5 seconds; a value that is not a number clears the field, so no earlier
  // time remains.
  if (key == "createTime") {
    if (value.is_number()) createTime = value.get<double>() / 1000.0;
    else createTime.reset();
    return;
  }
  KPBaseModel::setValueForKey(key, value);
}

void KLTClassModel::setPropertyValue(const std::string& key, const foundation::Json& value) {
  if (key == "classId") classId = json::textValue(value);
  else if (key == "classNo") classNo = json::textValue(value);
  else if (key == "className") className = json::textValue(value);
  else if (key == "memCount") memCount = numberOf(value);
}

std::optional<foundation::Json> KLTClassModel::propertyValue(const std::string& key) const {
  if (key == "classId") return boxed(classId);
  if (key == "classNo") return boxed(classNo);
  if (key == "className") return boxed(className);
  if (key == "createTime") return boxed(createTime);
  if (key == "memCount") return memCount;
  // Nothing is returned for a key that names no field.
  return std::nullopt;
}

void KLTSchoolModel::setPropertyValue(const std::string& key, const foundation::Json& value) {
  if (key == "name") name = json::textValue(value);
  else if (key == "schoolId") schoolId = json::textValue(value);
}

std::optional<foundation::Json> KLTSchoolModel::propertyValue(const std::string& key) const {
  if (key == "name") return boxed(name);
  if (key == "schoolId") return boxed(schoolId);
  return std::nullopt;
}
