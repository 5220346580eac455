/*
 * Stands in for a phone camera by answering from settings that are read from a JSON file at first
 * need or set by calls. Methods that depend on the file's values call loadLocked() under the
 * mutex, copy what they need and release the lock before recording or answering. Access answers go
 * through a global queue and pictures through the main thread, so neither handler runs with the
 * mutex held.
 */
#include "platform/device/Camera.h"

#include <QImageReader>
#include <cstdio>
#include <mutex>

#include "platform/device/MainThread.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Paths.h"

namespace device {

using foundation::Json;

struct Camera::State {
  mutable std::mutex mutex;
  bool loaded = false;
  std::optional<std::string> imagePath;
  int orientation = kImageOrientationUp;
  int status = kCameraAuthorized;
  bool requestAnswer = true;
  bool cancelNext = false;
  Recorder recorder;

  // Reads camera.json once; called with `mutex` held.
  void loadLocked() {
    if (loaded) return;
    // Set before reading, so a missing or malformed file is not tried again until reset(); the
    // defaults then stand.
    loaded = true;
    std::string text;
    if (!foundation::file::readAll(configurationPath(), text)) return;
    // With exceptions turned off, malformed text yields a discarded value, which fails the object
    // test below.
    const Json config = Json::parse(text, nullptr, false);
    if (!config.is_object()) {
      std::fprintf(stderr, "camera: %s is not a JSON object; ignored\n", configurationPath().c_str());
      return;
    }
    if (auto it = config.find("image"); it != config.end() && it->is_string() && !it->get<std::string>().empty()) {
      const std::string p = it->get<std::string>();
      // "/tmp/a.jpg" is kept as it is, while "shots/a.jpg" is placed under the data directory. The
      // empty string was ruled out above, so p[0] exists.
      imagePath = p[0] == '/' ? p : foundation::Paths::join(foundation::Paths::dataDirectory(), p);
    }
    if (auto it = config.find("orientation"); it != config.end() && it->is_number_integer()) {
      const int o = it->get<int>();
      // An orientation outside the range, such as 9, leaves the default in place; the
      // authorization below is treated likewise.
      if (o >= kImageOrientationUp && o <= kImageOrientationRightMirrored) orientation = o;
    }
    if (auto it = config.find("authorization"); it != config.end() && it->is_number_integer()) {
      const int s = it->get<int>();
      if (s >= kCameraNotDetermined && s <= kCameraAuthorized) status = s;
    }
    if (auto it = config.find("requestAnswer"); it != config.end() && it->is_boolean()) requestAnswer = it->get<bool>();
  }
};

Camera::Camera() : state_(std::make_shared<State>()) {}

Camera& Camera::shared() {
  static Camera camera;
  return camera;
}

std::string Camera::configurationPath() {
  return foundation::Paths::join(foundation::Paths::dataDirectory(), "camera.json");
}

bool Camera::isAvailable() const {
  std::lock_guard lock(state_->mutex);
  state_->loadLocked();
  return state_->imagePath.has_value();
}

int Camera::authorizationStatus() const {
  std::lock_guard lock(state_->mutex);
  state_->loadLocked();
  return state_->status;
}

void Camera::requestAccess(std::function<void(bool granted)> answer) {
  bool granted;
  {
    std::lock_guard lock(state_->mutex);
    state_->loadLocked();
    // Only an undetermined status uses the configured answer, and the result sticks. With
    // requestAnswer false, status 0 becomes 2, and later requests are refused even after
    // setRequestAnswer(true).
    if (state_->status == kCameraNotDetermined) {
      state_->status = state_->requestAnswer ? kCameraAuthorized : kCameraDenied;
    }
    granted = state_->status == kCameraAuthorized;
  }
  state_->recorder.record("requestAccess", {{"granted", granted}});
  if (answer) dispatch::globalQueue()->async([answer, granted] { answer(granted); });
}

void Camera::takePicture(CaptureHandler handler) {
  std::optional<std::string> path;
  int orientation;
  bool cancel, authorized;
  {
    std::lock_guard lock(state_->mutex);
    state_->loadLocked();
    path = state_->imagePath;
    orientation = state_->orientation;
    authorized = state_->status == kCameraAuthorized;
    // The cancel request is used up only by a picture that could otherwise be attempted. Without
    // an image or access the outcome is Unavailable and the request waits for a later call.
    cancel = state_->cancelNext && path && authorized;
    if (cancel) state_->cancelNext = false;
  }
  // Remains the outcome unless a step below succeeds, so a file that cannot be read or recognised
  // as an image ends here too.
  CaptureOutcome outcome = CaptureOutcome::Unavailable;
  std::optional<PhotoImage> photo;
  if (cancel) {
    outcome = CaptureOutcome::Cancelled;
  } else if (path && authorized) {
    PhotoImage image;
    QImageReader reader(QString::fromStdString(*path));
    // Asks the reader for the size without decoding the pixels; an invalid size counts as an
    // unreadable image.
    const QSize size = reader.size();
    if (foundation::file::readAll(*path, image.data) && reader.canRead() && size.isValid()) {
      const std::string format = reader.format().toLower().toStdString();
      // Both "jpg" and "jpeg" give "image/jpeg"; "png" gives "image/png".
      image.mimeType = format == "jpg" || format == "jpeg" ? "image/jpeg" : "image/" + format;
      image.pixelWidth = size.width();
      image.pixelHeight = size.height();
      image.orientation = orientation;
      image.path = *path;
      photo = std::move(image);
      outcome = CaptureOutcome::Taken;
    }
  }
  // Indexed by the outcome's value, so the order must match the CaptureOutcome enumerators.
  static const char* names[] = {"taken", "cancelled", "unavailable"};
  state_->recorder.record("takePicture", {{"outcome", names[static_cast<int>(outcome)]},
                                          {"path", path ? Json(*path) : Json(nullptr)}});
  if (handler) detail::laterOnMain([handler, outcome, photo] { handler(outcome, photo); });
}

// Marking the settings as loaded keeps camera.json from replacing these values later. The
// authorization status and request answer stay as they are.
void Camera::configure(const std::string& imagePath, int orientation) {
  std::lock_guard lock(state_->mutex);
  state_->loaded = true;
  state_->imagePath = imagePath;
  state_->orientation = orientation;
}

void Camera::configureUnavailable() {
  std::lock_guard lock(state_->mutex);
  state_->loaded = true;
  state_->imagePath.reset();
}

void Camera::setAuthorizationStatus(int status) {
  std::lock_guard lock(state_->mutex);
  // Load first; otherwise the first later use would read camera.json and could overwrite the
  // status set here. setRequestAnswer() does the same for its value.
  state_->loadLocked();
  state_->status = status;
}

void Camera::setRequestAnswer(bool granted) {
  std::lock_guard lock(state_->mutex);
  state_->loadLocked();
  state_->requestAnswer = granted;
}

// Needs no load, since camera.json does not set this flag.
void Camera::cancelNextCapture() {
  std::lock_guard lock(state_->mutex);
  state_->cancelNext = true;
}

Recorder& Camera::recorder() { return state_->recorder; }

void Camera::reset() {
  {
    std::lock_guard lock(state_->mutex);
    state_->loaded = false;
    state_->imagePath.reset();
    state_->orientation = kImageOrientationUp;
    state_->status = kCameraAuthorized;
    state_->requestAnswer = true;
    state_->cancelNext = false;
  }
  state_->recorder.clear();
}

}  // namespace device
