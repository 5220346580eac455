/*
 * Gathers the message, student, attachment and user type in public fields for its creator to fill.
 * It keeps the panel delegate's empty handlers, so taps that a KLTExerciseSignPanel reports here
 * have no effect.
 */
#pragma once
// The exercise sign screen: its inputs only; nothing opens it.
#include <cstdint>
#include <memory>
#include <string>

#include "frame/KLTUserType.h"
#include "homework/KLTExerciseSignViews.h"
#include "platform/foundation/Json.h"
#include "ui/KLTBaseViewController.h"

class KLTMessageEntity;
class KLTStudentEntity;

class KLTExerciseSignController : public KLTBaseViewController, public KLTExerciseSignPanelDelegate {
 public:
  std::string className() const override { return "KLTExerciseSignController"; }
  std::shared_ptr<KLTMessageEntity> messageObj;
  std::shared_ptr<KLTStudentEntity> studentObj;
  foundation::Json homeworkAttachment;
  KLTUserType userType = KLTUserTypeNone;
};
