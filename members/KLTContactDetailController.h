#pragma once
// The general contact detail screen: a teacher, or a parent or student reached from outside the member list: its content view model and its navigation model (KLTContactDetailBaseController).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "members/KLTContactDetailBaseController.h"
#include "members/KLTContactDetailViewModels.h"
#include "platform/foundation/Json.h"

class KLTClassEntity;
class KLTContactDetailNavModel;

class KLTContactDetailController : public KLTContactDetailBaseController {
 public:
  std::string className() const override { return "KLTContactDetailController"; }

  std::shared_ptr<KLTClassEntity> classEntity;
  std::optional<std::string> classId, userId, studentId, studentName;
  std::int64_t parentCount = 0;
  std::optional<foundation::Json> extParams, teacherData, parentData, studentData;

  std::shared_ptr<KLTContactDetailViewModel> contactViewModel;
  std::shared_ptr<KLTContactDetailNavModel> contactNavModel;

  // By the member's "user_type": pupil, parent or teacher; others are ignored.
  void updateData(const foundation::Json& member, std::int64_t type);

 protected:
  void registerViewModel() override;
  void updateData(const foundation::Json& member) override;
  std::shared_ptr<KLTContactDetailBaseViewModel> content() const override { return contactViewModel; }
};
