#pragma once
// The report page of the confirm pager: one class message's report web page, shown by its view model
// (KLTConfireReportViewModel), which also says when the report asks for the detail page. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/rx/Hook.h"
#include "platform/rx/Lifetime.h"
#include "status/KLTConfirmReport.h"
#include "store/KLTClass.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTBaseViewController.h"

class KLTConfirmReportController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTConfirmReportController"; }
  KLTMessageEntityPtr messageObj;
  std::weak_ptr<KLTStudentEntity> studentObj;
  KLTUserType userType = KLTUserTypeNone;
  std::shared_ptr<KLTConfireReportViewModel> reportViewModel;

  void loadView() override;
  void viewDidLoad() override;
  // Announces that the report asked for the detail page.
  void showConfirmDetail() { confirmDetail_(); }
  rx::Signal<rx::Unit> showConfirmDetailSignal() const { return confirmDetail_.signal(); }

 private:
  void registerViewModel();
  std::shared_ptr<KLTViewModelManager> modelManager_;
  rx::Hook<> confirmDetail_;
  rx::Lifetime lifetime_;
};
