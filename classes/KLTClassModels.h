#pragma once
// Two small JSON models of the class screens: a class as a list row knows it and a school as a search result gives
// it. Nothing in the app builds or reads them yet; the screens work on the server's dictionaries and class records.
#include <optional>
#include <string>

#include "store/KPBaseModel.h"

// "classId", "classNo", "className" (texts), "createTime" (milliseconds in the JSON, kept as seconds with their
// fraction) and "memCount".
class KLTClassModel : public KPBaseModel {
 public:
  std::optional<std::string> classId, classNo, className;
  std::optional<double> createTime;
  std::optional<foundation::Json> memCount;

  void setValueForKey(const std::string& key, const foundation::Json& value) override;

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};

// "name", and "id" as schoolId.
class KLTSchoolModel : public KPBaseModel {
 public:
  std::optional<std::string> name, schoolId;

  foundation::Json JSONKeyPathsByPropertyKey() const override { return {{"id", "schoolId"}}; }

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};
