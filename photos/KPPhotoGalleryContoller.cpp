/*
 * Runs the full-screen gallery, either for choosing pictures or for viewing them only. Loading the
 * view builds the pager and opens it at the start index; each appearance then sets up the bars and
 * the tap for the current mode. The pager calls back for pages and reports where scrolling ended,
 * which keeps the select button in step with the picture's flag. Both ways of closing pass through
 * onCancelClick, which hands over the chosen list.
 */
#include "photos/KPPhotoGalleryContoller.h"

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

void KPPhotoGalleryContoller::showInController(const std::shared_ptr<views::ViewController>& host) {
  // The gallery becomes the root of its own navigation controller, which supplies the bar for the
  // cancel and select buttons.
  auto nav = std::make_shared<views::NavigationController>(
      foundation::shared_this(this));
  nav->setModalTransitionStyle(views::ModalTransitionStyle::CrossDissolve);
  KPPhotoLibrary::presentController(nav, host);
}

void KPPhotoGalleryContoller::viewDidLoad() {
  KPPhotoController::viewDidLoad();
  // Called directly here, not through checkAuth as an answer to the permission check.
  initData();
  initView();
}

void KPPhotoGalleryContoller::initData() {
  setUseLeftItem(KPLeftItemDismiss);
  view()->setBackgroundColor(views::Color::black());
}

void KPPhotoGalleryContoller::initView() {
  scroll = KPGalleryScroll::scroll();
  // Must be set before galleryScrollShowAtIndex, which asks the delegate for the count; without
  // one the count is 0 and no page is made. The pager holds it weakly, so controller and pager
  // don't keep each other alive.
  scroll->gallerDelegate = foundation::shared_this(this);
  view()->addSubview(scroll);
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
  galleryScrollDidEndScrollAtIndex(*scroll, scroll->index());
  if (mode() == KPPhotoLibraryModeSelect) {
    setSelectMode();
  } else if (mode() == KPPhotoLibraryModeView) {
    setViewMode();
  }
}

void KPPhotoGalleryContoller::viewWillDisappear(bool animated) {
  // Undoes the hiding done in viewWillAppear, so the next screen gets its status bar back.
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
  // Each call makes a new, unselected button and replaces the old one; its state comes later from
  // galleryScrollDidEndScrollAtIndex.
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
  // The screen can appear more than once. The bar is hidden each time, but a second recognizer
  // would run the closing code twice for one tap.
  if (tap_) return;
  auto weak = foundation::weak_this(this);
  tap_ = std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer& g) {
    auto self = weak.lock();
    if (self && g.state() == views::GestureState::Ended) self->onTapGesture();
  });
  view()->addGestureRecognizer(tap_);
}

void KPPhotoGalleryContoller::setSelectMode() {
  // On systems before 8.0 no tap is added and the bar stays in view.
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
  if (!selected && selectImages()->size() >= maxNum()) {
    KPShowLimitDialog(maxNum());
    return;
  }
  const auto position = scroll->index();
  // Also covers an empty picture list, where index() is 0, and keeps the lookup below in range.
  if (position >= images().size()) return;
  btnSelect->setSelected(!selected);
  const auto& picture = images()[position];
  if (selected) {
    selectImages()->removePhotoImage(picture);
  } else {
    selectImages()->addPhotoImage(picture);
  }
  // This flag is what the button is set from when the person pages away and comes back, so it must
  // change together with the list.
  picture->setSelected(!selected);
}

void KPPhotoGalleryContoller::onCancelClick() {
  if (onGalleryDismissHandler) onGalleryDismissHandler(selectImages());
  dismiss();
}

// In view mode the bar with its cancel button is hidden, so a tap closes the gallery in its place.
void KPPhotoGalleryContoller::onTapGesture() { onCancelClick(); }

std::shared_ptr<KPGalleryCell> KPPhotoGalleryContoller::galleryScrollCellAtIndex(KPGalleryScroll&,
                                                                                 std::uint64_t index) {
  // An index past the end gives a page without a picture, which stays black instead of reading
  // outside the list.
  return KPGalleryCell::galleryCellWithPhotoImage(index < images().size() ? images()[index] : nullptr, 0);
}

void KPPhotoGalleryContoller::galleryScrollDidEndScrollAtIndex(KPGalleryScroll&, std::uint64_t index) {
  if (!btnSelect || images().empty() || index >= images().size()) return;
  btnSelect->setSelected(images()[index]->selected());
}
