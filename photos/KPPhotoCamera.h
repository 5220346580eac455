#pragma once
// The picker's camera: KPPhotoCameraUtil checks the camera permission (the denied dialog explains a refusal) and
// makes and presents the camera screen (KPPhotoCameraController). Main thread; the system's answer to the first
// permission request comes on another thread and is carried to the main queue.
#include <functional>
#include <memory>

#include "photos/KPPhotoCameraController.h"
#include "photos/KPPhotoImage.h"

class KPPhotoCameraUtil {
 public:
  using CameraBlock = std::function<void(bool granted, const std::shared_ptr<KPPhotoCameraController>& camera)>;

  // After the permission check: the block first (to hand the screen its chosen list), then the screen is
  // presented over the host or the key window's root.
  static void showCamera(CameraBlock block, const std::shared_ptr<views::ViewController>& inController);
  // Authorized: true and a new screen at once. Not determined: the system is asked; a refusal shows the denied
  // dialog. Restricted or denied: the dialog, then false. Always answers on the main thread.
  static void cameraAuthorization(CameraBlock block);
  static void showDeniedAlert();
  static std::shared_ptr<KPPhotoCameraController> useCamera();
};
