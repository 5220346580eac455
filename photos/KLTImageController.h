#pragma once
// The picture upload sheet's screen: a modal sheet for a short class message of a text and up to three pictures,
// which its view model (KLTUploadImageViewModel) fills. KLTUploadImageObserverViewModel opens it over a host.
#include <functional>
#include <memory>
#include <vector>

#include "frame/ViewModels.h"
#include "photos/KPPhotoImage.h"
#include "platform/foundation/Json.h"
#include "ui/KLTBaseViewController.h"

class KLTUploadImageViewModel;

class KLTImageController : public KLTBaseViewController {
 public:
  static std::shared_ptr<KLTImageController> controller() { return controllerWithData(nullptr); }
  static std::shared_ptr<KLTImageController> controllerWithData(foundation::Json classData);
  ~KLTImageController() override;
  std::string className() const override { return "KLTImageController"; }

  foundation::Json classData;
  std::function<void()> onDismiss;
  KLTViewModelManager viewModelManager;
  std::shared_ptr<KLTUploadImageViewModel> uploadModel;

  void reloadController(const std::vector<KPPhotoImagePtr>& images);
  void appendController(const std::vector<KPPhotoImagePtr>& images);
  void dismiss() override;
  void dismissBlock(std::function<void()> block);
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void pop() override;
};
