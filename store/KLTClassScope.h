#pragma once
// What a view model of a class screen is shown for: the role (a KLTUserType), the teacher's class, the
// parent's child and the index of the shown class among the child's classes (−1: all of them). The records are
// held weakly; whoever opens the screen keeps them.
#include <cstdint>
#include <memory>

#include "frame/KLTUserType.h"
#include "store/KLTClass.h"

class KLTClassScope {
 public:
  KLTUserType userType() const { return userType_; }
  void setUserType(KLTUserType type) { userType_ = type; }
  KLTClassEntityPtr classEntity() const { return classEntity_.lock(); }
  void setClassEntity(const KLTClassEntityPtr& clazz) { classEntity_ = clazz; }
  KLTStudentEntityPtr studentEntity() const { return studentEntity_.lock(); }
  void setStudentEntity(const KLTStudentEntityPtr& student) { studentEntity_ = student; }
  std::int64_t classIndex() const { return classIndex_; }
  void setClassIndex(std::int64_t index) { classIndex_ = index; }

 protected:
  KLTUserType userType_ = KLTUserTypeNone;
  std::int64_t classIndex_ = -1;
  std::weak_ptr<KLTClassEntity> classEntity_;
  std::weak_ptr<KLTStudentEntity> studentEntity_;
};
