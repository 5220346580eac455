#pragma once
// Who is signed in, for every piece of code that does not hold the current user: the id that scopes stored rows
// ("userInfo.oid"), the display name ("userInfo.name") and the role ("userInfo.user_type"). The current user (KLTMe)
// installs the provider when the container makes it; without one, or while it answers nothing, nobody is signed in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"

struct KLTSignedInUserInfo {
  std::optional<std::string> oid;
  std::optional<std::string> name;
  std::optional<KLTUserType> userType;
};

class KLTSignedInUser {
 public:
  // Answers the signed-in user's record, or nothing when there is no record. Callable from any thread.
  using Provider = std::function<std::optional<KLTSignedInUserInfo>()>;
  static void setProvider(Provider provider);

  // "userInfo.oid"; nothing when nobody is signed in.
  static std::optional<std::string> userId();
  // "userInfo.name".
  static std::optional<std::string> userName();
  // "userInfo.user_type"; KLTUserTypeNone for no role, and when there is no record.
  static KLTUserType userType();

 private:
  static std::optional<KLTSignedInUserInfo> info();
};
