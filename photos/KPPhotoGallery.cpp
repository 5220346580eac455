/*
 * Shows pictures full screen in a paging scroll view and lets the person zoom, save or choose
 * them. The controller gives the pager a start index; the pager asks its delegate for pages, and
 * each page loads its own picture, first from the photo record, then from its address. While
 * scrolling, crossing the middle between two pages loads a page ahead and recycles one behind.
 * When the movement ends, the controller sets the select button from the picture's flag. Choices
 * go at once into the shared list and that flag.
 */
#include "photos/KPPhotoGallery.h"

#include <cmath>

#include "photos/KPPhotoAlerts.h"
#include "photos/KPPhotoLibraryUtil.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/ImageDownloader.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "frame/SystemVersion.h"
#include "ui/ViewControllerAdditional.h"

namespace {
// Narrows to float before rounding up, so a tiny double error disappears: 375.00000001 gives 375,
// where rounding up the double would give 376.
float ceilf32(double v) { return std::ceil(static_cast<float>(v)); }
}  // namespace

// ---- page -----------------------------------------------------------------------------------------------------

KPGalleryCell::KPGalleryCell() {
  setMinimumZoomScale(1);
  setMaximumZoomScale(2);
  setBouncesZoom(true);
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(false);
  const auto screen = views::Screen::main().size();
  ivPhoto = std::make_shared<views::ImageView>(views::Rect(0, 0, screen.width * 0.25, screen.height * 0.25));
  ivPhoto->setCenter({screen.width / 2, screen.height / 2});
  ivPhoto->setContentMode(views::ContentMode::ScaleAspectFit);
  ivPhoto->setBackgroundColor(views::Color::black());
  addSubview(ivPhoto);
}

std::shared_ptr<KPGalleryCell> KPGalleryCell::galleryCellWithPhotoImage(const KPPhotoImagePtr& photo,
                                                                        std::uint64_t loadStyle) {
  auto cell = std::make_shared<KPGalleryCell>();
  // The page handles its own zoom callbacks. This is set here because no shared pointer to the
  // page exists yet in its constructor.
  cell->setDelegate(cell);
  cell->photoImage = photo;
  cell->loadStyle = loadStyle;
  return cell;
}

void KPGalleryCell::showPhoto() {
  resetZoom();
  if (!photoImage) return;
  // Each request takes a new number, and an answer with an older one is dropped. If showPhoto
  // takes 1 and recyclePhoto moves the counter to 2, the late answer for 1 can't put an image back
  // on the recycled page.
  const auto generation = ++generation_;
  auto weak = foundation::weak_this(this);
  photoImage->imageFullScreen([weak, generation](const views::Image& image) {
    KPOnMain([weak, generation, image] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      self->showImage(image);
    });
  });
}

void KPGalleryCell::showImage(const views::Image& image) {
  if (image) {
    ivPhoto->setImage(image);
    resizePhoto(image);
    addGesture();
    return;
  }
  // A server picture that is not in the cache: its full-screen address, retrying one that failed before.
  const auto url = photoImage->urlFullScreen();
  if (!url) return;
  auto weak = foundation::weak_this(this);
  views::ImageLoadOptions options;
  options.retryFailed = true;
  // Decoded to fit the screen at its scale: a page never shows more pixels than that.
  const auto& screen = views::Screen::main();
  options.decodeSize = views::DecodeSize::fit(screen.size(), screen.scale());
  views::setImageURL(ivPhoto, *url, options,
                     [weak](const views::Image& loaded, const std::optional<foundation::Error>& error,
                            views::ImageSource) {
                       auto self = weak.lock();
                       if (!self) return;
                       // An empty image without an error passes quietly, since resizePhoto ignores
                       // it; only an error shows the toast.
                       if (loaded || !error) {
                         self->resizePhoto(loaded);
                         self->addGesture();
                       } else {
                         KPPromptUtil::prompt()->showToast("获取图片失败");
                       }
                     });
}

void KPGalleryCell::recyclePhoto() {
  // The counter voids a pending full-screen answer. A download doesn't check that number, so it
  // has to be cancelled separately; both happen before the image is cleared.
  ++generation_;
  views::cancelImageLoad(*ivPhoto);
  ivPhoto->setImage(views::Image());
  if (photoImage) photoImage->imageRecycle();
}

views::Size KPGalleryCell::pictureSize(const views::Image& image) const {
  const auto bitmap = image.size();
  if (!photoImage) return bitmap;
  const auto& info = photoImage->imageInfo();
  const auto width = info.is_object() ? info.find("width") : info.end();
  const auto height = info.is_object() ? info.find("height") : info.end();
  // A record that isn't an object got end iterators above, so it falls back to the bitmap here,
  // before anything is dereferenced, as does a missing or non-numeric side.
  if (width == info.end() || height == info.end() || !width->is_number() || !height->is_number()) return bitmap;
  const double w = width->get<double>(), h = height->get<double>();
  if (!(w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) || bitmap.width <= 0 || bitmap.height <= 0)
    return bitmap;
  // Each side of a bitmap decoded smaller is off by less than a pixel: its ratio then differs from the picture's by
  // less than (w + h) in this cross product. A record whose size says otherwise describes another picture.
  const double pixelsW = bitmap.width * image.scale(), pixelsH = bitmap.height * image.scale();
  // A 1000 × 500 record with a 375 × 187 pixel bitmap gives |187500 - 187000| = 500, within 1500,
  // so the record's size is used. A 500 × 1000 record gives |375000 - 93500| = 281500, so the
  // bitmap's size is returned.
  if (std::abs(pixelsW * h - pixelsH * w) > w + h) return bitmap;
  return {w, h};
}

void KPGalleryCell::resizePhoto(const views::Image& image) {
  if (!image) return;
  const double pageWidth = ceilf32(bounds().width());
  const auto size = pictureSize(image);
  // A picture wider than a quarter of the page fills its width; a narrower one keeps its size. On
  // a 375-point page the limit is 93.75: 1000 × 500 becomes 375 × 187.5, while 80 × 40 stays. A
  // zero width gives height 0 instead of a division by zero.
  const double width = size.width > pageWidth * 0.25 ? pageWidth : size.width;
  const double height = size.width > 0 ? width * size.height / size.width : 0;
  ivPhoto->setFrame({0, 0, width, height});
  setContentSize({width, height});
  setPhotoCenterInScrollView(*this, *ivPhoto);
}

void KPGalleryCell::scrollViewDidZoom(views::ScrollView& scroll) { setPhotoCenterInScrollView(scroll, *ivPhoto); }

void KPGalleryCell::setPhotoCenterInScrollView(views::ScrollView& scroll, views::View& photo) {
  const auto content = scroll.contentSize();
  const auto b = scroll.bounds();
  // The larger of content and page counts on each axis, so a small picture sits mid-page and a
  // large one mid-content. On a 375 × 667 page, content of 375 × 187.5 is centred at (187.5,
  // 333.5) and content of 750 × 375 at (375, 333.5).
  photo.setCenter({std::max<double>(content.width, ceilf32(b.width())) / 2,
                   std::max<double>(content.height, ceilf32(b.height())) / 2});
}

void KPGalleryCell::addGesture() {
  // A page loads its picture again each time it is reused; without this check every load would add
  // another recognizer.
  if (longPress_) return;
  auto weak = foundation::weak_this(this);
  longPress_ = std::make_shared<views::LongPressGestureRecognizer>([weak](views::GestureRecognizer& g) {
    auto self = weak.lock();
    if (self && g.state() == views::GestureState::Began) self->showSaveToast();
  });
  longPress_->numberOfTouchesRequired = 1;
  addGestureRecognizer(longPress_);
}

void KPGalleryCell::showSaveToast() {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  alert->setButtonTitles({"保存到手机"});
  alert->buttonTitleColor = KLTColor::blackColor01();
  alert->buttonTitleMode = views::ContentHorizontalAlignment::Left;
  alert->buttonTitleInsets = views::EdgeInsets{0, 14, 0, 0};
  auto weak = foundation::weak_this(this);
  alert->onSelectHandler = [weak](std::int64_t) {
    // The image is read when the person chooses, not when the sheet opens.
    if (auto self = weak.lock()) KPPhotoLibraryUtil::saveInPhotoLibrary(self->ivPhoto->image());
  };
  alert->show();
}

// ---- pager ----------------------------------------------------------------------------------------------------

std::shared_ptr<KPGalleryScroll> KPGalleryScroll::scroll() {
  auto scroll = std::make_shared<KPGalleryScroll>();
  scroll->setFrame(views::Screen::main().bounds());
  scroll->setDirectionalLockEnabled(true);
  scroll->setPagingEnabled(true);
  scroll->setShowsHorizontalScrollIndicator(false);
  scroll->setShowsVerticalScrollIndicator(false);
  scroll->setBackgroundColor(views::Color::black());
  scroll->setDelegate(scroll);
  // No delegate is set yet, so the count is 0 and no pages are made. The owner sets gallerDelegate
  // first and then asks for an index or a reload.
  scroll->reloadData();
  return scroll;
}

void KPGalleryScroll::reloadData() {
  // Old pages must go first: loadData would otherwise find them by tag and keep them with their
  // old pictures.
  removeCells();
  initData();
  loadData();
}

void KPGalleryScroll::initData() {
  count_ = 0;
  setContentSize(bounds().size);
  prevOffset_ = {};
  currentIndex_ = 0;
}

void KPGalleryScroll::loadData() {
  // The count comes first because addCellAtIndex checks against it; at index 0 the call for -1 is
  // ignored there.
  getDatasourceNumber();
  addCellAtIndex(currentIndex_ - 1);
  addCellAtIndex(currentIndex_);
  addCellAtIndex(currentIndex_ + 1);
}

void KPGalleryScroll::getDatasourceNumber() {
  auto delegate = gallerDelegate.lock();
  count_ = delegate ? static_cast<int>(delegate->numbersOfGalleryScroll(*this)) : 0;
  setContentSize({bounds().width() * count_, bounds().height()});
}

void KPGalleryScroll::galleryScrollShowAtIndex(std::uint64_t index) {
  // initData zeroes the index, so the requested one is stored after it. The offset moves last,
  // when index and content width are set, so a scroll callback from the jump finds no page
  // crossed.
  initData();
  currentIndex_ = static_cast<int>(index);
  loadData();
  scrollAtIndex(currentIndex_);
}

void KPGalleryScroll::scrollAtIndex(int index) { setContentOffset({bounds().width() * index, 0}, false); }

std::shared_ptr<KPGalleryCell> KPGalleryScroll::cellAtIndex(std::uint64_t index) {
  return std::dynamic_pointer_cast<KPGalleryCell>(viewWithTag(static_cast<std::int64_t>(index) + kPageTagBase));
}

std::vector<std::shared_ptr<KPGalleryCell>> KPGalleryScroll::cells() const {
  std::vector<std::shared_ptr<KPGalleryCell>> out;
  for (const auto& v : subviews())
    if (auto cell = std::dynamic_pointer_cast<KPGalleryCell>(v)) out.push_back(cell);
  // Subviews stand in the order they were added: opening at 3 makes 2, 3, 4, and paging back then
  // appends 1.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->tag() < b->tag(); });
  return out;
}

void KPGalleryScroll::addCellAtIndex(int index) {
  if (index < 0 || index >= count_) return;
  auto cell = cellAtIndex(static_cast<std::uint64_t>(index));
  if (cell) {
    cell->resetZoom();
  } else {
    if (auto delegate = gallerDelegate.lock()) cell = delegate->galleryScrollCellAtIndex(*this, index);
    // Without a page from the delegate, an empty one holds the place; on it showPhoto only resets
    // the zoom.
    if (!cell) cell = KPGalleryCell::galleryCellWithPhotoImage(nullptr, 0);
    const double w = bounds().width(), h = bounds().height();
    cell->setFrame({0, 0, w, h});
    cell->setTag(index + kPageTagBase);
    // Pages lie side by side: at width 375, page 2 is centred at 187.5 + 750 = 937.5.
    cell->setCenter({w * 0.5 + index * w, h * 0.5});
    addSubview(cell);
  }
  cell->showPhoto();
}

void KPGalleryScroll::recycleCellAtIndex(int index) {
  if (index < 0 || index >= count_) return;
  if (auto cell = cellAtIndex(static_cast<std::uint64_t>(index))) cell->recyclePhoto();
}

void KPGalleryScroll::removeCells() {
  for (const auto& cell : cells()) cell->removeFromSuperview();
}

void KPGalleryScroll::scrollViewDidScroll(views::ScrollView&) {
  const auto offset = contentOffset();
  // Must run before currentIndex_ changes, because it compares the new offset with the page that
  // was current until now.
  showPrevOrNextCell(offset);
  const double width = bounds().width();
  // The page under the middle, in single precision, halves away from zero.
  if (width > 0) {
    currentIndex_ = static_cast<int>(std::lround(static_cast<float>(offset.x) / static_cast<float>(width)));
  }
}

void KPGalleryScroll::showPrevOrNextCell(views::Point offset) {
  const int b = currentIndex_;
  const double w = bounds().width();
  // With width 375 and page 2 current, offset 940 is past 937.5: page 2 loses its zoom, page 4 is
  // loaded, page 1 is recycled, and the caller sets the index to 3. The next callback at 940 lies
  // between 937.5 and 1312.5 and does nothing.
  if (offset.x > w * (b + 0.5)) {
    if (auto cell = cellAtIndex(static_cast<std::uint64_t>(std::max(b, 0)))) cell->resetZoom();
    addCellAtIndex(b + 2);
    recycleCellAtIndex(b - 1);
  } else if (offset.x < w * (b - 0.5)) {
    if (auto cell = cellAtIndex(static_cast<std::uint64_t>(std::max(b, 0)))) cell->resetZoom();
    // Indexes outside the range are ignored. Pulling page 0 beyond -187.5 adds nothing, recycles
    // page 1 and lets the index become -1; moving back then loads page 1 again through b + 2.
    addCellAtIndex(b - 2);
    recycleCellAtIndex(b + 1);
  }
}

void KPGalleryScroll::scrollViewDidEndDecelerating(views::ScrollView&) {
  // The scroll callbacks have already set the index by now. The opening jump isn't animated and
  // doesn't decelerate, so the controller reports that page itself in viewWillAppear.
  if (auto delegate = gallerDelegate.lock()) delegate->galleryScrollDidEndScrollAtIndex(*this, index());
}

// ---- controller -----------------------------------------------------------------------------------------------

void KPPhotoGalleryContoller::showInController(const std::shared_ptr<views::ViewController>& host) {
  auto nav = std::make_shared<views::NavigationController>(
      foundation::shared_this(this));
  nav->setModalTransitionStyle(views::ModalTransitionStyle::CrossDissolve);
  KPPhotoLibrary::presentController(nav, host);
}

void KPPhotoGalleryContoller::viewDidLoad() {
  KPPhotoController::viewDidLoad();
  initData();
  initView();
}

void KPPhotoGalleryContoller::initData() {
  setUseLeftItem(KPLeftItemDismiss);
  view()->setBackgroundColor(views::Color::black());
}

void KPPhotoGalleryContoller::initView() {
  scroll = KPGalleryScroll::scroll();
  scroll->gallerDelegate = foundation::shared_this(this);
  view()->addSubview(scroll);
  // Makes the first pages at once, so the images and index_ must be set before the view loads.
  scroll->galleryScrollShowAtIndex(index_);
}

void KPPhotoGalleryContoller::viewWillAppear(bool animated) {
  KPPhotoController::viewWillAppear(animated);
  if (auto nav = navigationController()) {
    nav->navigationBar().setTranslucent(true);
    nav->navigationBar().setShadowImage(views::Image());
  }
  setEdgesForExtendedLayout(views::EdgeTop | views::EdgeLeft | views::EdgeBottom | views::EdgeRight);
  views::StatusBar::setHidden(true);
  // Gives the select button the state of the page on show, as no scroll has ended yet.
  galleryScrollDidEndScrollAtIndex(*scroll, scroll->index());
  if (mode() == KPPhotoLibraryModeSelect) {
    setSelectMode();
  } else if (mode() == KPPhotoLibraryModeView) {
    setViewMode();
  }
}

void KPPhotoGalleryContoller::viewWillDisappear(bool animated) {
  KPPhotoController::viewWillDisappear(animated);
  views::StatusBar::setHidden(false);
}

views::Image KPPhotoGalleryContoller::navigationBackgroundImage() const {
  return views::Image::solid(views::Color::rgb(0, 0, 0, 0.6), {views::Screen::main().size().width, 64});
}

std::shared_ptr<views::BarButtonItem> KPPhotoGalleryContoller::navigationLeftDismissItem() {
  auto button = std::make_shared<views::Button>(views::Rect(14, 0, 48, 44));
  button->setImage(views::Image::named("photo_gallery_cancel"));
  button->setImageContentMode(views::ContentMode::ScaleAspectFit);
  auto weak = foundation::weak_this(this);
  button->addTarget([weak] { if (auto self = weak.lock()) self->onCancelClick(); },
                    views::ControlEvent::TouchUpInside);
  return views::BarButtonItem::withView(button);
}

std::vector<std::shared_ptr<views::BarButtonItem>> KPPhotoGalleryContoller::navigationRightCustomerItems() {
  if (mode() != KPPhotoLibraryModeSelect) return KPPhotoController::navigationRightCustomerItems();
  btnSelect = std::make_shared<views::Button>(views::Rect(0, 0, 48, 44));
  btnSelect->setImageContentMode(views::ContentMode::ScaleAspectFit);
  btnSelect->setImage(views::Image::named("photo_unselect"), views::ControlState::Normal);
  btnSelect->setImage(views::Image::named("photo_select"), views::ControlState::Selected);
  auto weak = foundation::weak_this(this);
  btnSelect->addTarget([weak] { if (auto self = weak.lock()) self->onSelectClick(); },
                       views::ControlEvent::TouchUpInside);
  return {views::BarButtonItem::fixedSpace(-14), views::BarButtonItem::withView(btnSelect)};
}

void KPPhotoGalleryContoller::setViewMode() {
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
  if (tap_) return;
  auto weak = foundation::weak_this(this);
  tap_ = std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& g) {
    auto self = weak.lock();
    if (self && g.state() == views::GestureState::Ended) self->onTapGesture();
  });
  view()->addGestureRecognizer(tap_);
}

void KPPhotoGalleryContoller::setSelectMode() {
  if (tap_ || !systemVersionAtLeast("8.0")) return;
  // The bars hide and come back with a tap, as a navigation controller that hides its bars on tap does.
  auto weak = foundation::weak_this(this);
  tap_ = std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& g) {
    auto self = weak.lock();
    if (!self || g.state() != views::GestureState::Ended) return;
    if (auto nav = self->navigationController()) nav->setNavigationBarHidden(!nav->isNavigationBarHidden(), true);
  });
  view()->addGestureRecognizer(tap_);
}

void KPPhotoGalleryContoller::onSelectClick() {
  if (!btnSelect) return;
  const bool selected = btnSelect->isSelected();
  // The limit stops only additions: with 9 of 9 chosen, a tenth is refused but a chosen picture
  // can still be removed. A maximum of 0 refuses every addition.
  if (!selected && selectImages()->size() >= maxNum()) {
    KPShowLimitDialog(maxNum());
    return;
  }
  const auto position = scroll->index();
  if (position >= images().size()) return;
  btnSelect->setSelected(!selected);
  const auto& picture = images()[position];
  if (selected) {
    selectImages()->removePhotoImage(picture);
  } else {
    selectImages()->addPhotoImage(picture);
  }
  picture->setSelected(!selected);
}

void KPPhotoGalleryContoller::onCancelClick() {
  // The handler gets the list before the screen starts to close. Cancelling undoes nothing, since
  // each choice was stored when it was made.
  if (onGalleryDismissHandler) onGalleryDismissHandler(selectImages());
  dismiss();
}

void KPPhotoGalleryContoller::onTapGesture() { onCancelClick(); }

std::shared_ptr<KPGalleryCell> KPPhotoGalleryContoller::galleryScrollCellAtIndex(KPGalleryScroll&,
                                                                                 std::uint64_t index) {
  return KPGalleryCell::galleryCellWithPhotoImage(index < images().size() ? images()[index] : nullptr, 0);
}

void KPPhotoGalleryContoller::galleryScrollDidEndScrollAtIndex(KPGalleryScroll&, std::uint64_t index) {
  // The button exists only once the select mode's bar items have been built, so other modes return
  // here.
  if (!btnSelect || images().empty() || index >= images().size()) return;
  btnSelect->setSelected(images()[index]->selected());
}
