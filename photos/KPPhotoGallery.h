#pragma once
// The pages of the full-screen gallery (KPPhotoGalleryContoller): the recycling pager and its zoomable pages. Only
// the current page and its neighbours hold images; pages left behind keep their views without images.
#include <functional>
#include <memory>

#include "photos/KPPhotoImage.h"
#include "platform/views/Button.h"
#include "platform/views/Gesture.h"
#include "platform/views/ImageView.h"
#include "platform/views/ScrollView.h"

class KPGalleryScroll;
class KPGalleryCell;

class KPGalleryScrollDelegate {
 public:
  virtual ~KPGalleryScrollDelegate() = default;
  virtual std::uint64_t numbersOfGalleryScroll(KPGalleryScroll& scroll) = 0;
  virtual std::shared_ptr<KPGalleryCell> galleryScrollCellAtIndex(KPGalleryScroll&, std::uint64_t) { return nullptr; }
  virtual void galleryScrollDidEndScrollAtIndex(KPGalleryScroll&, std::uint64_t) {}
};

// One page: a scroll view zooming its image view between 1 and 2.
class KPGalleryCell : public views::ScrollView, public views::ScrollViewDelegate {
 public:
  KPGalleryCell();
  std::string className() const override { return "KPGalleryCell"; }
  static std::shared_ptr<KPGalleryCell> galleryCellWithPhotoImage(const KPPhotoImagePtr& photo,
                                                                  std::uint64_t loadStyle);

  std::shared_ptr<views::ImageView> ivPhoto;
  KPPhotoImagePtr photoImage;
  std::uint64_t loadStyle = 0;

  // Loads and shows the picture (the full-screen image, else its address through the image downloader, decoded to
  // fit the main screen at its scale).
  void showPhoto();
  // Lets go of the image (the picture frees what it can load again).
  void recyclePhoto();
  void resetZoom() { setZoomScale(1); }
  // Sizes the image view by the picture's own size (pictureSize).
  void resizePhoto(const views::Image& image);
  // The picture's own size: the record's "width" and "height" when they agree with the bitmap's ratio up to the
  // rounding of a bitmap decoded smaller (a picture decoded to fit the screen has whole pixels: a 1000 × 500 picture
  // on a 375-point screen is a bitmap of 375 × 187 or 188), else the bitmap's size.
  views::Size pictureSize(const views::Image& image) const;
  void addGesture();
  void showSaveToast();
  bool hasLongPress() const { return longPress_ != nullptr; }

  std::shared_ptr<views::View> viewForZoomingInScrollView(views::ScrollView&) override { return ivPhoto; }
  void scrollViewDidZoom(views::ScrollView&) override;
  void setPhotoCenterInScrollView(views::ScrollView& scroll, views::View& photo);

 private:
  void showImage(const views::Image& image);
  std::shared_ptr<views::LongPressGestureRecognizer> longPress_;
  std::uint64_t generation_ = 0;
};

// The recycling pager; page i is the subview tagged i + 1000.
class KPGalleryScroll : public views::ScrollView, public views::ScrollViewDelegate {
 public:
  static constexpr std::int64_t kPageTagBase = 1000;
  static std::shared_ptr<KPGalleryScroll> scroll();
  std::string className() const override { return "KPGalleryScroll"; }

  std::weak_ptr<KPGalleryScrollDelegate> gallerDelegate;

  void reloadData();
  void galleryScrollShowAtIndex(std::uint64_t index);
  std::uint64_t index() const { return static_cast<std::uint64_t>(std::max(currentIndex_, 0)); }
  int count() const { return count_; }
  std::shared_ptr<KPGalleryCell> cellAtIndex(std::uint64_t index);
  // The pages made so far, by index.
  std::vector<std::shared_ptr<KPGalleryCell>> cells() const;

  void scrollViewDidScroll(views::ScrollView&) override;
  void scrollViewDidEndDecelerating(views::ScrollView&) override;

 private:
  void initData();
  void loadData();
  void getDatasourceNumber();
  void addCellAtIndex(int index);
  void recycleCellAtIndex(int index);
  void removeCells();
  void scrollAtIndex(int index);
  void showPrevOrNextCell(views::Point offset);

  int count_ = 0;
  int currentIndex_ = 0;
  views::Point prevOffset_;
};
