#pragma once
// The picture picker's entry (the base of its screens is KPPhotoController). A screen that wants pictures calls
// KPPhotoLibrary::showPhotoLibrary with a bit set of what to show, a mode, the most pictures allowed and the
// pictures already chosen; the picker opens the album list and the photo grid in a new navigation controller
// presented over the host (or the window's root), or the camera alone. It answers only through notifications on
// the default centre, whose object is a KPPhotoListPtr: the whole new selection. The caller's list is never
// changed. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "photos/KPLayoutView.h"
#include "photos/KPPhotoImage.h"
#include "ui/KLTBaseViewController.h"

namespace views {
class ViewController;
}
class KPPhotoGroupController;
class KPPhotosController;
class KPPhotoGalleryContoller;
class KPPhotoCameraController;

// KPPhotoLibraryType bits.
enum KPPhotoLibraryType : std::uint64_t {
  KPPhotoLibraryTypeGroup = 1,    // album list
  KPPhotoLibraryTypePhotos = 2,   // photo grid
  KPPhotoLibraryTypeCamera = 4,   // camera tile; the camera alone without bits 1 and 2
  KPPhotoLibraryTypeVideo = 8,    // video tile (no behaviour)
  KPPhotoLibraryTypeGallery = 16, // a photo opens the gallery
};
enum KPPhotoLibraryMode : std::uint64_t { KPPhotoLibraryModeView = 0, KPPhotoLibraryModeSelect = 2 };

// Object: the chosen list. Posted by the grid's confirm (after the picker closed) and by a camera shot.
inline constexpr char KPPhotoLibrarySelectImagesNotification[] = "KPPhotoLibrarySelectImagesNotification";
// Object: a one-element list of a kind-5 picture.
inline constexpr char KPPhotoLibraryCapturePhotoNotification[] = "KPPhotoLibraryCapturePhotoNotification";
// Object: the grid's chosen list, when the grid goes back to the album list.
inline constexpr char KLTPhotosControllerPopNotification[] = "KLTPhotosControllerPopNotification";

class KPPhotoLibrary {
 public:
  // Opens the picker (see the header comment). Bit 1: the album list; bit 2: the grid of the camera roll on top
  // of it; neither but bit 16: nothing; neither but bit 4: the camera after its permission check.
  static void showPhotoLibrary(std::uint64_t type, std::uint64_t mode, std::uint64_t maxNum,
                               const std::vector<KPPhotoImagePtr>& defaultImages,
                               const std::vector<KPPhotoImagePtr>& selectImages,
                               const std::shared_ptr<views::ViewController>& inController);
  // Presented animated over the host, or over the root controller of the key window.
  static void presentController(const std::shared_ptr<views::ViewController>& controller,
                                const std::shared_ptr<views::ViewController>& inController);
  static std::shared_ptr<KPPhotoGroupController> createPhotoGroupController();
  static std::shared_ptr<KPPhotosController> createPhotoesController();
  static std::shared_ptr<KPPhotoGalleryContoller> createPhotoGalleryController();
  // After the camera permission check: the new camera screen, or the denied dialog and no call.
  static void createPhotoCameraController(std::function<void(const std::shared_ptr<KPPhotoCameraController>&)> block);

  // The results (posted synchronously on the calling thread).
  static void finishSelectInPhotoLibrary(const KPPhotoListPtr& list);
  static void cancelSelectInPhotoLibrary();
  static void finishCapturePhoto(const views::Image& image);
  static void cancelCapturePhoto();
};
