/*
 * Starts the picture picker and carries its outcome back. showPhotoLibrary turns the type bits
 * into a stack of screens, gives each its settings and chosen list through setType, and hands the
 * navigation controller to presentController; with no screen on the stack it may start the camera
 * instead. The KPPhotoController methods are the base the screens build on: they create the layout
 * view, hold the settings and the selection, and let checkAuth choose between loading data and
 * closing. Results leave as notifications, so the picker needs no reference to the screen that
 * opened it.
 */
#include "photos/KPPhotoLibrary.h"

#include "photos/KPPhotoAlerts.h"
#include "photos/KPPhotoCamera.h"
#include "photos/KPPhotoGallery.h"
#include "photos/KPPhotoGroupController.h"
#include "photos/KPPhotoLibraryUtil.h"
#include "photos/KPPhotosController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"

void KPPhotoController::loadView() { setView(std::make_shared<KPLayoutView>(views::Screen::main().bounds())); }

// The static cast relies on loadView having created a KPLayoutView; a subclass that sets another
// kind of view must not call this.
std::shared_ptr<KPLayoutView> KPPhotoController::layoutView() {
  return std::static_pointer_cast<KPLayoutView>(view());
}

void KPPhotoController::setType(std::uint64_t type, std::uint64_t mode, std::uint64_t maxNum,
                                std::vector<KPPhotoImagePtr> images, KPPhotoListPtr selectImages) {
  type_ = type;
  mode_ = mode;
  maxNum_ = maxNum;
  images_ = std::move(images);
  // A non-empty list is kept by pointer, so screens given the same one see each other's changes. A
  // null or empty list is replaced by a new one belonging to this screen.
  setSelectImages(selectImages && !selectImages->empty() ? std::move(selectImages) : KPPhotoList::make());
}

void KPPhotoController::setSelectImages(KPPhotoListPtr list) {
  selectImages_ = list ? std::move(list) : KPPhotoList::make();
  // Runs after the new list is stored, so a listener that reads selectImages() already gets it,
  // and never null.
  selectImagesHook_(selectImages_);
}

// When access is allowed, photoAuthor answers before it returns, so initData runs inside this
// call. A subclass must have built whatever initData touches before calling it.
void KPPhotoController::checkAuth() {
  auto weak = foundation::weak_this(this);
  KPPhotoLibraryUtil::photoAuthor([weak](bool granted) {
    auto self = weak.lock();
    if (!self) return;
    if (granted) {
      self->initData();
    } else {
      self->dismiss();
    }
  });
}

void KPPhotoLibrary::showPhotoLibrary(std::uint64_t type, std::uint64_t mode, std::uint64_t maxNum,
                                      const std::vector<KPPhotoImagePtr>& defaultImages,
                                      const std::vector<KPPhotoImagePtr>& selectImages,
                                      const std::shared_ptr<views::ViewController>& inController) {
  auto navigation = std::make_shared<views::NavigationController>();
  // One copy shared by both screens, so the caller's list is never changed.
  KPPhotoListPtr chosen = selectImages.empty() ? nullptr : KPPhotoList::make(selectImages);
  // The album list is pushed before the grid: with type 3 (1 + 2) the grid ends on top and going
  // back reveals the albums.
  if (type & KPPhotoLibraryTypeGroup) {
    auto group = createPhotoGroupController();
    group->setInController(inController);
    group->setType(type, mode, maxNum, defaultImages, chosen);
    navigation->pushViewController(group, false);
  }
  if (type & KPPhotoLibraryTypePhotos) {
    auto photos = createPhotoesController();
    photos->setInController(inController);
    // Must come before the push, since the grid reads the limit, the pictures and the list as its
    // view loads.
    photos->setType(type, mode, maxNum, defaultImages, chosen);
    photos->setBackTitle(KPPhotoText("TITLE_CONTROLLER_PHOTOSDEFAULT"));
    navigation->pushViewController(photos, false);
  }
  // Once a screen is on the stack the camera bit opens nothing here: type 6 (2 + 4) shows the
  // grid, which adds its own camera tile, while type 4 falls through to the camera.
  if (!navigation->viewControllers().empty()) {
    presentController(navigation, inController);
    return;
  }
  if (type & KPPhotoLibraryTypeGallery) return;
  if (type & KPPhotoLibraryTypeCamera) {
    // Held weakly because the permission answer may come later; if the host has gone by then,
    // presentController falls back to the key window.
    std::weak_ptr<views::ViewController> host = inController;
    createPhotoCameraController([host](const std::shared_ptr<KPPhotoCameraController>& camera) {
      presentController(camera, host.lock());
    });
  }
}

void KPPhotoLibrary::presentController(const std::shared_ptr<views::ViewController>& controller,
                                       const std::shared_ptr<views::ViewController>& inController) {
  if (!controller) return;
  auto host = inController;
  if (!host) {
    if (auto* window = views::Window::keyWindow()) host = window->rootViewController();
  }
  // With neither a host nor a key window that has a root controller, nothing is presented and the
  // caller is not told.
  if (host) host->presentViewController(controller, true, [] {});
}

std::shared_ptr<KPPhotoGroupController> KPPhotoLibrary::createPhotoGroupController() {
  return std::make_shared<KPPhotoGroupController>();
}

std::shared_ptr<KPPhotosController> KPPhotoLibrary::createPhotoesController() {
  return std::make_shared<KPPhotosController>();
}

std::shared_ptr<KPPhotoGalleryContoller> KPPhotoLibrary::createPhotoGalleryController() {
  return std::make_shared<KPPhotoGalleryContoller>();
}

void KPPhotoLibrary::createPhotoCameraController(
    std::function<void(const std::shared_ptr<KPPhotoCameraController>&)> block) {
  KPPhotoCameraUtil::cameraAuthorization(
      [block](bool granted, const std::shared_ptr<KPPhotoCameraController>& camera) {
        if (granted && camera && block) block(camera);
      });
}

void KPPhotoLibrary::finishSelectInPhotoLibrary(const KPPhotoListPtr& list) {
  foundation::NotificationCenter::defaultCenter().post(KPPhotoLibrarySelectImagesNotification, list);
}

void KPPhotoLibrary::cancelSelectInPhotoLibrary() {
  foundation::NotificationCenter::defaultCenter().post("KPPhotoLibraryCancelNotification");
}

void KPPhotoLibrary::finishCapturePhoto(const views::Image& image) {
  // A fresh shot has no asset URL, hence nullopt. It is wrapped in a list so that listeners
  // receive the same object type as for a selection.
  auto shot = KPPhotoImage::createPhotoImage(KPPhotoImageKindCapture, std::nullopt, image);
  foundation::NotificationCenter::defaultCenter().post(KPPhotoLibraryCapturePhotoNotification,
                                                       KPPhotoList::make({shot}));
}

void KPPhotoLibrary::cancelCapturePhoto() {
  foundation::NotificationCenter::defaultCenter().post("KPPhotoLibraryCancelCapturePhotoNotification");
}
