#pragma once
// The contact detail screen of a parent of a child: its content view model and its navigation model (KLTContactDetailBaseController).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "members/KLTContactDetailBaseController.h"
#include "members/KLTContactDetailViewModels.h"
#include "platform/foundation/Json.h"

class KLTClassEntity;
class KLTParentsContactDetailNavModel;

class KLTParentsContactDetailController : public KLTContactDetailBaseController {
 public:
  std::string className() const override { return "KLTParentsContactDetailController"; }

  std::shared_ptr<KLTClassEntity> classEntity;
  // The parent's id, and the child's id and name.
  std::optional<std::string> oid, studentId, studentName;
  std::int64_t parentCount = 0;
  std::optional<foundation::Json> extParams;

  std::shared_ptr<KLTParentsContactDetailViewModel> contactViewModel;
  std::shared_ptr<KLTParentsContactDetailNavModel> contactNavModel;

 protected:
  void registerViewModel() override;
  void updateData(const foundation::Json& member) override;
  std::shared_ptr<KLTContactDetailBaseViewModel> content() const override { return contactViewModel; }
};
