#include "homework/KLTExerciseBookFilterController.h"

#include "platform/views/View.h"

void KLTExerciseBookFilterController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleBlue);
  setUseLeftItem(KPLeftItemDismiss);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  setTitle("作业书");
}

void KLTExerciseBookFilterController::publish(const foundation::Json& homeworkAttachment) {
  auto self = std::static_pointer_cast<KLTExerciseBookFilterController>(shared_from_this());
  if (selectedHomeworkAttachements) selectedHomeworkAttachements(self, homeworkAttachment);
}
