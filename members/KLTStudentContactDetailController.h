#pragma once
// The contact detail screen of a student, with the student's parents and, for entitled viewers, the number of
// the child's review notebooks: its content view model and its navigation model (KLTContactDetailBaseController).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "members/KLTContactDetailBaseController.h"
#include "members/KLTContactDetailViewModels.h"
#include "platform/foundation/Json.h"

class KLTClassEntity;
class KLTStudentContactDetailNavModel;

class KLTStudentContactDetailController : public KLTContactDetailBaseController {
 public:
  std::string className() const override { return "KLTStudentContactDetailController"; }

  std::shared_ptr<KLTClassEntity> classEntity;
  // The student's id and name.
  std::optional<std::string> oid, studentName;

  std::shared_ptr<KLTStudentContactDetailViewModel> contactViewModel;
  std::shared_ptr<KLTStudentContactDetailNavModel> contactNavModel;

 protected:
  void registerViewModel() override;
  void updateData(const foundation::Json& member) override;
  std::shared_ptr<KLTContactDetailBaseViewModel> content() const override { return contactViewModel; }
};
