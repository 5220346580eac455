#pragma once
// The status screens the class timeline opens for one message: the viewer list, the confirm pager and the parent's
// confirm screen (each in its own header), and the comment list of classes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "status/KLTConfirmInfoController.h"
#include "status/KLTMessageViewerController.h"
#include "status/KLTUserConfirmController.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

// The comment list of classes (storyboard "ClassInfo", scene "KLTClassCommentController").
class KLTClassCommentController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTClassCommentController"; }
  std::optional<std::string> classIds;
  std::int64_t userType = 0;
  std::weak_ptr<KLTStudentEntity> studentEntity;
  bool historyMode = false;
};
