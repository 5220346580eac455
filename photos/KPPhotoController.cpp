/*
 * Hands the picker's settings to a screen and loads its data once photo access is granted. A
 * replaced chosen list goes through setSelectImages, so listeners hear of it.
 */
#include "photos/KPPhotoController.h"

#include "photos/KPPhotoLibraryUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"

void KPPhotoController::loadView() { setView(std::make_shared<KPLayoutView>(views::Screen::main().bounds())); }

std::shared_ptr<KPLayoutView> KPPhotoController::layoutView() {
  return std::static_pointer_cast<KPLayoutView>(view());
}

void KPPhotoController::setType(std::uint64_t type, std::uint64_t mode, std::uint64_t maxNum,
                                std::vector<KPPhotoImagePtr> images, KPPhotoListPtr selectImages) {
  type_ = type;
  mode_ = mode;
  maxNum_ = maxNum;
  images_ = std::move(images);
  // A non-empty list stays the same shared object, so screens holding it see each other's changes.
  setSelectImages(selectImages && !selectImages->empty() ? std::move(selectImages) : KPPhotoList::make());
}

void KPPhotoController::setSelectImages(KPPhotoListPtr list) {
  selectImages_ = list ? std::move(list) : KPPhotoList::make();
  selectImagesHook_(selectImages_);
}

void KPPhotoController::checkAuth() {
  // The answer can come after the screen is gone; the weak pointer then turns it into a no-op.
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
