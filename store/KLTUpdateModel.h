#pragma once
#include <optional>
#include <string>

#include "store/KPBaseModel.h"

// The typed form of the server's update entry ("ios" of the launch configuration).
class KLTUpdateModel : public KPBaseModel {
 public:
  foundation::Json JSONKeyPathsByPropertyKey() const override {
    return {{"update_method", "updateMethod"},
            {"current_version", "currentVersion"},
            {"update_log", "updateLog"},
            {"dl_url", "dlUrl"}};
  }

  std::optional<foundation::Json> updateMethod;  // number
  std::optional<std::string> currentVersion, updateLog, dlUrl;

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};
