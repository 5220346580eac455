#pragma once
#include <optional>
#include <string>

#include "store/KPBaseModel.h"

// An entry of a class list. "createDate" arrives in milliseconds and is kept in seconds.
class KLTClassListModel : public KPBaseModel {
 public:
  std::optional<std::string> classId, className, classNum, creator, creatorId;
  std::optional<double> createDate;        // seconds since 1970
  std::optional<foundation::Json> status;  // number

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};
