#pragma once
// A user who has signed in on the device, one row per phone number. `lastLoginTime` is in seconds since 1970.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "store/KPManagedObject.h"

class KLTUserEntity;
using KLTUserEntityPtr = std::shared_ptr<KLTUserEntity>;


class KLTUserEntity : public KPEntity<KLTUserEntity> {
 public:
  static constexpr const char* kEntityName = "KLTUserEntity";
  using KPEntity::KPEntity;

  std::optional<std::string> name() const { return textValue("name"); }
  std::optional<std::string> alias() const { return textValue("alias"); }
  std::optional<std::string> password() const { return textValue("password"); }
  std::optional<std::string> phone() const { return textValue("phone"); }
  std::optional<KLTUserType> user_type() const { return userTypeFromStored(integerValue("user_type")); }
  std::optional<double> lastLoginTime() const { return realValue("lastLoginTime"); }
  std::optional<std::string> session_id() const { return textValue("session_id"); }
  std::optional<std::string> oid() const { return textValue("oid"); }

  void setName(std::optional<std::string> v) { setAttribute("name", box(v)); }
  void setPhone(std::optional<std::string> v) { setAttribute("phone", box(v)); }
  void setUser_type(std::optional<KLTUserType> v) { setAttribute("user_type", box(userTypeToStored(v))); }
  void setLastLoginTime(std::optional<double> v) { setAttribute("lastLoginTime", box(v)); }
  void setSession_id(std::optional<std::string> v) { setAttribute("session_id", box(v)); }
  void setOid(std::optional<std::string> v) { setAttribute("oid", box(v)); }

  // The first row of the phone; nothing for a missing or empty phone.
  static KLTUserEntityPtr findByPhone(const std::optional<std::string>& phone);
  // The row of the phone, or a new row with nothing set (the sign-in step applies the reply, phone included).
  static KLTUserEntityPtr findOrInsertByPhone(const std::optional<std::string>& phone);
  // The row with the greatest value of the attribute (rows without one come last); nothing for a missing name or
  // one that names no attribute.
  static KLTUserEntityPtr findLastByField(const std::optional<std::string>& field);

 private:
  template <class V>
  static std::optional<foundation::Json> box(const std::optional<V>& v) {
    return v ? std::optional<foundation::Json>(foundation::Json(*v)) : std::nullopt;
  }
};
