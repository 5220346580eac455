#pragma once
// The class information screen (storyboard "ClassInfo", scene "KLTClassInfoController"): the class shown and, for a
// parent, the child it was opened for. Its pages come with the class screens.
#include <memory>
#include <string>

#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTClassInfoController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassInfoController"; }
  std::weak_ptr<KLTClassEntity> classEntity;
  std::weak_ptr<KLTStudentEntity> studentEntity;
};
