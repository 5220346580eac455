#pragma once
// Who is signed in, as the store's facades and finders need it: the id that scopes stored rows ("userInfo.oid"),
// the display name ("userInfo.name") and the role ("userInfo.user_type"). The current user (KLTMe) installs the
// provider; without one, or while it answers nothing, nobody is signed in.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct KLTSignedInUserInfo {
  std::optional<std::string> oid;
  std::optional<std::string> name;
  std::optional<std::int64_t> userType;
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
  // "userInfo.user_type": a KLTUserType, KLTUserTypeNone for no role; nothing when there is no record.
  static std::optional<std::int64_t> currentUserType();

 private:
  static std::optional<KLTSignedInUserInfo> info();
};
