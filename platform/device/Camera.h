#pragma once
// The camera. A desktop has none; a configured image file stands in for the picture taken (with the orientation
// a phone camera would give it). Configured by a test, or by <data>/camera.json:
//   {"image": path (absolute, or relative to the data directory), "orientation": 0…7,
//    "authorization": 0…3, "requestAnswer": true|false}
// Without an image the camera is unavailable and taking a picture reports so.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/device/PhotoLibrary.h"
#include "platform/device/Recorder.h"
#include "platform/foundation/JsonFwd.h"

namespace device {

enum CameraAuthorization : int {
  kCameraNotDetermined = 0,
  kCameraRestricted = 1,
  kCameraDenied = 2,
  kCameraAuthorized = 3,
};

enum class CaptureOutcome { Taken, Cancelled, Unavailable };

class Camera {
 public:
  using CaptureHandler = std::function<void(CaptureOutcome outcome, const std::optional<PhotoImage>& photo)>;

  static Camera& shared();

  // True when an image to stand for the picture is configured.
  bool isAvailable() const;
  // Authorized unless configured otherwise.
  int authorizationStatus() const;
  // Asks for access. While not determined the configured answer (default yes) becomes the status; otherwise
  // the status answers. The answer comes on a thread other than the main thread, as a phone's does.
  void requestAccess(std::function<void(bool granted)> answer);
  // "Takes" a picture: the configured image (bytes, pixel size, orientation), or Cancelled when a test asked
  // for it, or Unavailable without a camera, without access, or when the image cannot be read. The answer
  // comes on the main queue.
  void takePicture(CaptureHandler handler);

  // ---- configuration (tests, desktop) ----
  static std::string configurationPath();  // <data>/camera.json
  void configure(const std::string& imagePath, int orientation = kImageOrientationUp);
  void configureUnavailable();
  void setAuthorizationStatus(int status);
  void setRequestAnswer(bool granted);
  // The next picture is cancelled by the person instead of taken.
  void cancelNextCapture();

  Recorder& recorder();
  // Forgets every setting (camera.json is read again at next use) and the records.
  void reset();

  struct State;

 private:
  Camera();
  std::shared_ptr<State> state_;
};

}  // namespace device
