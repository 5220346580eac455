#pragma once
// A class member as a typed JSON model: the texts "classId", "className", "userId", "displayName", "name", the
// member's own id from the key "id" as memberId, and the numbers "creator", "roleType" and "state". The member
// screens work on the phone book's dictionaries (KLTMemberEntity); nothing in the app builds or reads this model.
#include <optional>
#include <string>

#include "store/KPBaseModel.h"

class KLTMemberModel : public KPBaseModel {
 public:
  std::optional<std::string> classId, className, userId, memberId, displayName, name;
  std::optional<foundation::Json> creator, roleType, state;

  foundation::Json JSONKeyPathsByPropertyKey() const override { return {{"id", "memberId"}}; }

 protected:
  void setPropertyValue(const std::string& key, const foundation::Json& value) override;
  std::optional<foundation::Json> propertyValue(const std::string& key) const override;
};
