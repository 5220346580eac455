#pragma once
// The system notices of the signed-in user.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTSystemNoticeService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTSystemNoticeService";
  std::string serviceType() const override { return kClassName; }

  // GET "get_system_notices" with no parameters.
  rx::Signal<foundation::Json> get_system_notices();
  void get_system_notices(Success success, Failure failure);
  // The same, the reply decoded off the main thread (a user's notices run to thousands), the entries of
  // "system_notices" that are objects kept as their text (foundation::json::deferredObject reads one).
  void get_system_notices(DecodedOffMain, MovedSuccess success, Failure failure);
};
