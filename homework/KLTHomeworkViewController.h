#pragma once
// The homework screen: one published homework (or the preview of an attachment being composed) as a list of the
// book header, chapters and topics (KLTHomeworkViewerViewModel), with the parent's operation panel for a selected
// topic (KLTHomeworkOperationViewModel). Openers set the entry values before pushing it. A parent's back title is the
// child's name in "TITLE_CONTROLLER_STUDENTHOMEWORK"; anyone else's is the book name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "ui/KLTBaseViewController.h"

class KLTHomeworkViewerViewModel;
class KLTHomeworkOperationViewModel;

class KLTHomeworkViewController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTHomeworkViewController"; }

  KLTUserType userType = KLTUserTypeNone;
  std::optional<std::string> clazz_id, student_id, student_name, homework_id, book_name, message_id;
  bool isPreview = false;
  std::optional<foundation::Json> homeworkattachment;

  const std::shared_ptr<KLTViewModelManager>& modelManager() const { return modelManager_; }
  std::shared_ptr<KLTHomeworkViewerViewModel> viewerViewModel;
  std::shared_ptr<KLTHomeworkOperationViewModel> operationViewModel;

  ~KLTHomeworkViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void registerViewModel();

 private:
  std::shared_ptr<KLTViewModelManager> modelManager_;
};
