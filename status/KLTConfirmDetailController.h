#pragma once
// The detail page of the confirm pager: one class message's confirm detail lists, shown by its view model
// (KLTConfirmDetailViewModel). Main thread only.
#include <memory>
#include <string>

#include "frame/ViewModels.h"
#include "status/KLTConfirmDetail.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KLTConfirmDetailController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTConfirmDetailController"; }
  KLTMessageEntityPtr messageObj;
  std::weak_ptr<KLTStudentEntity> studentObj;
  std::shared_ptr<KLTConfirmDetailViewModel> confirmViewModel;
  void loadView() override;
  void viewDidLoad() override;

 private:
  void registerViewModel();
  std::shared_ptr<KLTViewModelManager> modelManager_;
};
