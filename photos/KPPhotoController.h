#pragma once
// The base of the picker's album list, grid and gallery: the settings handed from screen to screen (what to show,
// the mode, the most pictures allowed, the chosen list) and the photo permission check. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "photos/KPLayoutView.h"
#include "photos/KPPhotoImage.h"
#include "photos/KPPhotoLibrary.h"
#include "ui/KLTBaseViewController.h"

class KPPhotoController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KPPhotoController"; }
  // The root view places its parts through its layout block.
  void loadView() override;
  std::shared_ptr<KPLayoutView> layoutView();

  // Stores all five; a missing or empty chosen list becomes a new empty list, any other is kept as the object.
  void setType(std::uint64_t type, std::uint64_t mode, std::uint64_t maxNum, std::vector<KPPhotoImagePtr> images,
               KPPhotoListPtr selectImages);

  std::uint64_t type() const { return type_; }
  void setType(std::uint64_t type) { type_ = type; }
  std::uint64_t mode() const { return mode_; }
  void setMode(std::uint64_t mode) { mode_ = mode; }
  std::uint64_t maxNum() const { return maxNum_; }
  void setMaxNum(std::uint64_t maxNum) { maxNum_ = maxNum; }
  // The default images (the gallery's pictures).
  const std::vector<KPPhotoImagePtr>& images() const { return images_; }
  void setImages(std::vector<KPPhotoImagePtr> images) { images_ = std::move(images); }
  // The chosen list; replacing it is announced (after the change).
  const KPPhotoListPtr& selectImages() const { return selectImages_; }
  void setSelectImages(KPPhotoListPtr list);
  rx::Signal<KPPhotoListPtr> selectImagesReplaced() const { return selectImagesHook_.signal(); }
  std::shared_ptr<views::ViewController> inController() const { return inController_.lock(); }
  void setInController(const std::shared_ptr<views::ViewController>& controller) { inController_ = controller; }

  bool hasType(std::uint64_t bit) const { return (type_ & bit) != 0; }

  // The photo permission check of the album list and the grid: granted loads the screen's data (initData); a
  // refusal closes the picker once its dialog has been answered.
  void checkAuth();
  virtual void initData() {}

 private:
  std::uint64_t type_ = 0;
  std::uint64_t mode_ = 0;
  std::uint64_t maxNum_ = 0;
  std::vector<KPPhotoImagePtr> images_;
  KPPhotoListPtr selectImages_ = KPPhotoList::make();
  std::weak_ptr<views::ViewController> inController_;
  rx::Hook<KPPhotoListPtr> selectImagesHook_;
};
