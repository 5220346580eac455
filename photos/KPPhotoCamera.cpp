/*
 * Checks camera access, presents a black screen with a shutter and a cancel button, and reports
 * the result to the photo library. showCamera runs the access check, hands the caller the new
 * controller and then presents it. A tap on the shutter asks the device for a picture, which ends
 * in didFinishPicking, in didCancel, or in a dialog that leads to didCancel. Both ends close the
 * screen through dismissBlock and call KPPhotoLibrary from its block.
 */
#include "photos/KPPhotoCamera.h"

#include "frame/CollectionHelpers.h"
#include "photos/KPPhotoAlerts.h"
#include "photos/KPPhotoLibrary.h"
#include "platform/device/Camera.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/ViewControllerAdditional.h"

// An empty list is replaced by a new one at each call, so keep the returned pointer while adding:
// a second call before the first add gives another list.
KPPhotoListPtr KPPhotoCameraController::selectImages() {
  if (!selectImages_ || selectImages_->empty()) selectImages_ = KPPhotoList::make();
  return selectImages_;
}

void KPPhotoCameraController::loadView() {
  const auto screen = views::Screen::main().bounds();
  auto root = std::make_shared<views::View>(screen);
  root->setBackgroundColor(views::Color::black());
  setView(root);
  const double w = screen.width(), h = screen.height();
  // The shutter is a circle (radius 36 of 72) on the same centre line as the cancel button: h -
  // 100 + 36 and h - 86 + 22 are both h - 64.
  btnShutter = std::make_shared<views::Button>(views::Rect(w / 2 - 36, h - 100, 72, 72));
  btnShutter->setTitle("拍照");
  btnShutter->setTitleColor(views::Color::black());
  btnShutter->setTitleFont(views::Font::system(14));
  btnShutter->setBackgroundColor(views::Color::white());
  btnShutter->layer().setCornerRadius(36);
  root->addSubview(btnShutter);
  btnCancel = std::make_shared<views::Button>(views::Rect(14, h - 86, 60, 44));
  btnCancel->setTitle("取消");
  btnCancel->setTitleColor(views::Color::white());
  btnCancel->setTitleFont(views::Font::system(16));
  root->addSubview(btnCancel);
  auto weak = foundation::weak_this(this);
  btnShutter->addTarget([weak] { if (auto self = weak.lock()) self->onShutterClick(); },
                        views::ControlEvent::TouchUpInside);
  btnCancel->addTarget([weak] { if (auto self = weak.lock()) self->didCancel(); }, views::ControlEvent::TouchUpInside);
}

void KPPhotoCameraController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  views::StatusBar::setHidden(true);
}

void KPPhotoCameraController::viewWillDisappear(bool animated) {
  KLTBaseViewController::viewWillDisappear(animated);
  views::StatusBar::setHidden(false);
}

void KPPhotoCameraController::onShutterClick() {
  auto weak = foundation::weak_this(this);
  device::Camera::shared().takePicture(
      [weak](device::CaptureOutcome outcome, const std::optional<device::PhotoImage>& photo) {
        auto self = weak.lock();
        if (!self) return;
        if (outcome == device::CaptureOutcome::Taken && photo) {
          auto image = views::Image::fromBytes(photo->data, 1);
          if (image) {
            self->didFinishPicking(image.withScale(1, static_cast<views::ImageOrientation>(photo->orientation)));
            return;
          }
        }
        if (outcome == device::CaptureOutcome::Cancelled) {
          self->didCancel();
          return;
        }
        // No picture came (no camera, or its picture cannot be read): say so before the camera closes, rather
        // than closing as if the person had cancelled.
        std::weak_ptr<KPPhotoCameraController> again = self;
        KPShowOKDialog(KPPhotoText("ALERT_CONTENT_CAMERA_UNAVAILABLE"), [again] {
          if (auto camera = again.lock()) camera->didCancel();
        });
      });
}

void KPPhotoCameraController::didFinishPicking(const views::Image& image) {
  // Held strongly, because the block still needs this controller's list when the screen is being
  // dismissed.
  auto self = foundation::shared_this(this);
  KPAdditional::dismissBlock(*this, [self, image] {
    auto shot = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt,
                                               KPAdditional::fixOrientation(image));
    auto list = self->selectImages();
    list->addObject(shot);
    // The library gets a copy, so later changes to this controller's list do not reach it.
    KPPhotoLibrary::finishSelectInPhotoLibrary(list->copy());
  });
}

void KPPhotoCameraController::didCancel() {
  KPAdditional::dismissBlock(*this, [] { KPPhotoLibrary::cancelSelectInPhotoLibrary(); });
}

void KPPhotoCameraUtil::showCamera(CameraBlock block, const std::shared_ptr<views::ViewController>& inController) {
  std::weak_ptr<views::ViewController> host = inController;
  // A weak pointer cannot tell a host that was never given from one that has gone, so this is
  // noted before the wait. Without a host the library gets a null presenter; with a vanished one
  // nothing is presented.
  const bool hadHost = inController != nullptr;
  cameraAuthorization([block, host, hadHost](bool granted, const std::shared_ptr<KPPhotoCameraController>& camera) {
    if (block) block(granted, camera);
    if (!granted || !camera) return;
    auto presenter = host.lock();
    if (hadHost && !presenter) return;  // the host has gone meanwhile
    KPPhotoLibrary::presentController(camera, presenter);
  });
}

// Reports at once when the status is known, and later on the main queue when the person must be
// asked first. A status other than undetermined or authorized counts as denied, which gives the
// alert and a null camera.
void KPPhotoCameraUtil::cameraAuthorization(CameraBlock block) {
  auto& camera = device::Camera::shared();
  const int status = camera.authorizationStatus();
  if (status == device::kCameraNotDetermined) {
    camera.requestAccess([block](bool granted) {
      // The answer comes on the system's thread; what follows is screen work.
      dispatch::mainQueue()->async([block, granted] {
        if (granted) {
          if (block) block(true, useCamera());
          return;
        }
        showDeniedAlert();
        if (block) block(false, nullptr);
      });
    });
    return;
  }
  if (status == device::kCameraAuthorized) {
    if (block) block(true, useCamera());
    return;
  }
  showDeniedAlert();
  if (block) block(false, nullptr);
}

void KPPhotoCameraUtil::showDeniedAlert() {
  KPShowOKDialog(KPPhotoText("ALERT_CONTENT_CAMERA_DENY"), {}, views::Color::rgb(68, 68, 68));
}

std::shared_ptr<KPPhotoCameraController> KPPhotoCameraUtil::useCamera() {
  return std::make_shared<KPPhotoCameraController>();
}
