#pragma once
// The full-screen gallery: a black pager over pictures (KPGalleryScroll), one zoomable page (KPGalleryCell) per
// picture. View mode: a tap anywhere closes it. Select mode: the bar's check button adds the shown picture to the
// chosen list or takes it out, up to maxNum, and a tap shows or hides the bars. Closing hands the chosen list to
// onGalleryDismissHandler. A long press on a shown picture offers to save it into the photo library. Only the
// current page and its neighbours hold images; pages left behind keep their views without images.
#include <functional>
#include <memory>

#include "photos/KPPhotoController.h"
#include "photos/KPPhotoGallery.h"
#include "platform/views/Button.h"
#include "platform/views/Gesture.h"

class KPPhotoGalleryContoller : public KPPhotoController, public KPGalleryScrollDelegate {
 public:
  std::string className() const override { return "KPPhotoGalleryContoller"; }

  std::uint64_t index() const { return index_; }
  void setIndex(std::uint64_t index) { index_ = index; }
  std::function<void(const KPPhotoListPtr& chosen)> onGalleryDismissHandler;

  std::shared_ptr<KPGalleryScroll> scroll;
  std::shared_ptr<views::Button> btnSelect;

  // Presented in its own navigation controller with a cross-dissolve over the host (or the key window's root).
  void showInController(const std::shared_ptr<views::ViewController>& host);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool prefersStatusBarHidden() const override { return true; }

  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;
  std::shared_ptr<views::BarButtonItem> navigationLeftDismissItem() override;
  views::Image navigationBackgroundImage() const override;

  void initView();
  void initData() override;
  void setSelectMode();
  void setViewMode();
  void onSelectClick();
  void onCancelClick();
  void onTapGesture();

  std::uint64_t numbersOfGalleryScroll(KPGalleryScroll&) override { return images().size(); }
  std::shared_ptr<KPGalleryCell> galleryScrollCellAtIndex(KPGalleryScroll&, std::uint64_t index) override;
  void galleryScrollDidEndScrollAtIndex(KPGalleryScroll&, std::uint64_t index) override;

 private:
  std::uint64_t index_ = 0;
  std::shared_ptr<views::TapGestureRecognizer> tap_;
};
