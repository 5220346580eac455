#pragma once
// The picker's camera screen over device::Camera: the shutter takes a picture, which is turned upright, made a
// kind-5 record and appended to the chosen list handed to the screen; the whole list is then posted as
// KPPhotoLibrarySelectImagesNotification once the screen has closed. Cancelling (the cancel button, or the person
// cancelling the capture) posts only the cancel notification; a camera that turns out to be unavailable closes the
// same way. Main thread. KPPhotoCameraUtil makes and presents it.
#include <functional>
#include <memory>

#include "photos/KPPhotoImage.h"
#include "platform/views/Button.h"
#include "ui/KLTBaseViewController.h"

class KPPhotoCameraController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KPPhotoCameraController"; }

  // The chosen list the shot is added to; a missing or empty one is replaced by a new empty list when read.
  KPPhotoListPtr selectImages();
  void setSelectImages(KPPhotoListPtr list) { selectImages_ = std::move(list); }

  std::shared_ptr<views::Button> btnShutter;
  std::shared_ptr<views::Button> btnCancel;

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return true; }

  void onShutterClick();
  // The shot as taken (before turning it upright).
  void didFinishPicking(const views::Image& image);
  void didCancel();

 private:
  KPPhotoListPtr selectImages_;
};
