#pragma once
// The class member list screen: made with a plain constructor, given the class whose members it lists, then
// pushed by its opener. Main thread only.
#include <string>

#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTClassMemberControllerV3 : public KLTBaseViewController {
 public:
  KLTClassMemberControllerV3();
  std::string className() const override { return "KLTClassMemberControllerV3"; }

  const KLTClassEntityPtr& classEntity() const { return classEntity_; }
  void setClassEntity(KLTClassEntityPtr classEntity);

 private:
  KLTClassEntityPtr classEntity_;
};
