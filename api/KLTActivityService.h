#pragma once
// The activities offered to a role.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"
#include "frame/KLTUserType.h"

class KLTActivityService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTActivityService";
  std::string serviceType() const override { return kClassName; }

  // GET "get_activities": user_type.
  rx::Signal<foundation::Json> get_activities(KLTUserType user_type);
  void get_activities(KLTUserType user_type, Success success, Failure failure);
  // POST "actAmountResult" with no parameters.
  void actAmountResult(Success success, Failure failure);
  // POST "actList": role.
  void actList(KLTUserType role, Success success, Failure failure);
};
