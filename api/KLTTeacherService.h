#pragma once
// A teacher asking to join a class.
#include <cstdint>
#include <string>

#include "api/KLTBaseHttpService.h"

class KLTTeacherService : public KLTBaseHttpService {
 public:
  static constexpr const char* kClassName = "KLTTeacherService";
  std::string serviceType() const override { return kClassName; }

  // POST "teacherJoinClassWithId": classId.
  void teacherJoinClassWithId(const Text& classId, Success success, Failure failure);
};
