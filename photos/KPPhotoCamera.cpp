#include "photos/KPPhotoCamera.h"

#include "frame/CollectionHelpers.h"
#include "photos/KPPhotoAlerts.h"
#include "photos/KPPhotoLibrary.h"
#include "platform/device/Camera.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/ViewControllerAdditional.h"

void KPPhotoCameraUtil::showCamera(CameraBlock block, const std::shared_ptr<views::ViewController>& inController) {
  std::weak_ptr<views::ViewController> host = inController;
  const bool hadHost = inController != nullptr;
  cameraAuthorization([block, host, hadHost](bool granted, const std::shared_ptr<KPPhotoCameraController>& camera) {
    if (block) block(granted, camera);
    if (!granted || !camera) return;
    auto presenter = host.lock();
    if (hadHost && !presenter) return;  // the host has gone meanwhile
    KPPhotoLibrary::presentController(camera, presenter);
  });
}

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
