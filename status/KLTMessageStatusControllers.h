#pragma once
// The status screens the class timeline opens for one message. Each holds the settings its opener gives it before
// the push; their pages come with the status screens themselves.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "status/KLTClassCommentController.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

// Who viewed a message.
class KLTMessageViewerController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTMessageViewerController"; }
  KLTMessageEntityPtr messageObj;
};

// The confirmation pager of a message: index 1 opens the detail page at once, any other value the report.
class KLTConfirmInfoController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTConfirmInfoController"; }
  KLTMessageEntityPtr messageObj;
  std::weak_ptr<KLTStudentEntity> studentObj;
  std::int64_t userType = 0;
  std::int64_t index = 0;
};

// A parent confirms a message for a child.
class KLTUserConfirmController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTUserConfirmController"; }
  KLTMessageEntityPtr messageObj;
  std::weak_ptr<KLTStudentEntity> studentEntity;
  std::int64_t userType = 0;
};
