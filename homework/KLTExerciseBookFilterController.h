#pragma once
// The exercise-book chooser (storyboard "Exercise", scene "KLTExerciseBookFilterController"): the teacher picks a
// book and its topics for a class and publishes the selection, which reaches the opener once as a finished homework
// attachment {"type": "homework", "data": {...}} through selectedHomeworkAttachements, with the chooser itself.
// Closing it without publishing calls nothing. The opener presents it in a navigation controller and dismisses it.
//
// This is the chooser's entry as the message writer uses it: the class and the callback. Its book and topic lists
// come with the exercise-book screens.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTExerciseBookFilterController : public KLTBaseViewController {
 public:
  using Selected = std::function<void(const std::shared_ptr<KLTExerciseBookFilterController>& chooser,
                                      const foundation::Json& homeworkAttachment)>;

  std::string className() const override { return "KLTExerciseBookFilterController"; }

  KLTClassEntityPtr classObj() const { return classObj_.lock(); }
  void setClassObj(const KLTClassEntityPtr& clazz) { classObj_ = clazz; }
  Selected selectedHomeworkAttachements;

  void viewDidLoad() override;
  // Hands a finished selection to the opener (once per publication).
  void publish(const foundation::Json& homeworkAttachment);

 private:
  std::weak_ptr<KLTClassEntity> classObj_;
};
