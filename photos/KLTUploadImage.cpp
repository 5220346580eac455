/*
 * Turns the picker's results into an open sheet and keeps its grid, send button and dialogs in
 * step. A notification reaches the observer model, which opens a sheet or reuses the open one and
 * passes the pictures to its controller. The view model changes the grid view's list; after a
 * change the collection has to be reloaded and updateConfirm called, since neither follows the
 * list by itself. Taps travel back from tile to view to view model through blocks. The list holds
 * pictures and add tile together, so its size is not the picture count.
 */
#include "photos/KLTUploadImage.h"

#include <algorithm>

#include "msgservice/KLTSenderPool.h"
#include "photos/KLTImageController.h"
#include "photos/KPLayoutView.h"
#include "photos/KPPhotoAlerts.h"
#include "photos/KPPhotoGalleryContoller.h"
#include "photos/KPPhotoLibrary.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "store/KLTMessage.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/ViewControllerAdditional.h"

namespace {

constexpr char kUploadCellIdentifier[] = "KLTUploadImageCell";
const views::Color kRed = views::Color::rgb(227, 82, 65);

bool isAddTile(const KPPhotoImagePtr& p) { return p && p->type() == KPPhotoImageKindAdd; }

// A dialog with the content and the buttons "cancel" and `confirm` (red); `onConfirm` runs for the second.
void confirmDialog(const std::string& contentKey, const std::string& confirmKey, std::function<void()> onConfirm) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(KPPhotoText(contentKey));
  alert->setButtonTitles({KPPhotoText("ALERT_BUTTON_CANCEL"), KPPhotoText(confirmKey)});
  // Titles, colours and the index given to the handler go by position: 0 is cancel in blue, 1 is
  // the confirming button in red.
  alert->buttonTitleColors = {KLTColor::blueColor01(), kRed};
  alert->onSelectHandler = [onConfirm = std::move(onConfirm)](std::int64_t index) {
    if (index == 1 && onConfirm) onConfirm();
  };
  alert->show();
}

// The pointer form of any_cast gives null for another type instead of throwing, so a wrong type
// and a null list both end as no pictures.
std::vector<KPPhotoImagePtr> imagesOf(const foundation::Notification& notification) {
  auto list = std::any_cast<KPPhotoListPtr>(&notification.object);
  return list && *list ? (*list)->items() : std::vector<KPPhotoImagePtr>{};
}

}  // namespace

// ---- observer -------------------------------------------------------------------------------------------------

void KLTUploadImageObserverViewModel::viewDidLoad() {
  // The handlers hold a raw this, so the tokens must be gone before the model is; viewDealloc
  // clears them.
  for (const char* name : {KPPhotoLibrarySelectImagesNotification, KPPhotoLibraryCapturePhotoNotification}) {
    tokens_.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
        name, [this](const foundation::Notification& n) { uploadImages(n); }));
  }
}

void KLTUploadImageObserverViewModel::viewDealloc() { tokens_.clear(); }

// Sets imageController before the presentation starts, so a notification that arrives while the
// sheet is coming up takes the first branch and opens no second sheet.
void KLTUploadImageObserverViewModel::uploadImages(const foundation::Notification& notification) {
  const auto images = imagesOf(notification);
  const auto* classData = std::any_cast<foundation::Json>(&data());
  if (imageController) {
    imageController->classData = classData ? *classData : foundation::Json();
    reloadOrAddUploadView(notification.name, images);
    return;
  }
  auto host = controller();
  // Without a host the pictures are dropped, and imageController stays null so that a later
  // notification can try again.
  if (!host) return;
  imageController = KLTImageController::controllerWithData(classData ? *classData : foundation::Json());
  auto sheet = imageController;
  // The observer owns the sheet and the sheet owns the block below, so a strong reference would
  // keep both alive. Dropping the sheet on dismissal lets the next notification build a new one.
  std::weak_ptr<KLTUploadImageObserverViewModel> weak = shared_from_this();
  imageController->onDismiss = [weak] {
    if (auto self = weak.lock()) self->resetImageController();
  };
  auto nav = std::make_shared<views::NavigationController>(sheet);
  const std::string name = notification.name;
  // By the time the completion runs the sheet may have been dismissed or replaced, so the pictures
  // are passed on only if imageController is still the sheet presented here.
  host->presentViewController(nav, true, [weak, name, images, sheet] {
    auto self = weak.lock();
    if (self && self->imageController == sheet) self->reloadOrAddUploadView(name, images);
  });
}

void KLTUploadImageObserverViewModel::reloadOrAddUploadView(const std::string& name,
                                                            const std::vector<KPPhotoImagePtr>& images) {
  if (!imageController) return;
  if (name == KPPhotoLibrarySelectImagesNotification) {
    imageController->reloadController(images);
  } else if (name == KPPhotoLibraryCapturePhotoNotification) {
    imageController->appendController(images);
  }
}

// ---- tile -----------------------------------------------------------------------------------------------------

KLTUploadImageCell::KLTUploadImageCell() {
  layer().setCornerRadius(1);
  container_ = std::make_shared<views::View>();
  contentView().addSubview(container_);
  btnImage = std::make_shared<views::Button>();
  btnImage->setImageContentMode(views::ContentMode::ScaleAspectFill);
  btnImage->setClipsToBounds(true);
  btnImage->setBackgroundColor(KLTColor::grayColor01());
  btnImage->layer().setCornerRadius(4);
  container_->addSubview(btnImage);
  btnDelete = std::make_shared<views::Button>();
  btnDelete->setImage(views::Image::named("photo_delete"));
  btnDelete->setImageContentMode(views::ContentMode::ScaleAspectFill);
  btnDelete->setClipsToBounds(true);
  // The insets leave a 17 by 17 point icon (30 - 13) in the button's upper right corner, so the
  // area that takes taps is larger than the icon.
  btnDelete->setContentEdgeInsets({0, 13, 13, 0});
  Border::setBorderWidth(*btnDelete, 0, std::nullopt, 8.5);
  container_->addSubview(btnDelete);
  // The blocks get the picture, not a position, since positions shift as pictures are added and
  // deleted.
  btnImage->addTarget([this] { if (datasource_ && onDetailClick) onDetailClick(datasource_); },
                      views::ControlEvent::TouchUpInside);
  btnDelete->addTarget([this] { if (datasource_ && onDeleteClick) onDeleteClick(datasource_); },
                       views::ControlEvent::TouchUpInside);
}

void KLTUploadImageCell::layoutSubviews() {
  views::CollectionViewCell::layoutSubviews();
  const auto b = bounds();
  container_->setFrame(b);
  // The image leaves 8 points free at the right and 4 at the top, and the delete button reaches 4
  // points into both margins. In a cell 90 wide the image ends at 82 and the button spans 56 to
  // 86.
  btnImage->setFrame({0, 4, b.width() - 8, b.height() - 4});
  btnDelete->setFrame({b.width() - 8 + 4 - 30, 0, 30, 30});
}

void KLTUploadImageCell::setDatasource(const KPPhotoImagePtr& picture) {
  datasource_ = picture;
  showImages(picture);
}

void KLTUploadImageCell::showImages(const KPPhotoImagePtr& picture) {
  if (!picture) return;
  const bool tile = picture->isTile();
  btnDelete->setHidden(tile);
  btnImage->setBackgroundColor(tile ? views::Color::white() : KLTColor::grayColor01());
  btnImage->setImageContentMode(tile ? views::ContentMode::Center : views::ContentMode::ScaleAspectFill);
  // Cells are reused, so the former picture is cleared first; otherwise it would show until the
  // new thumbnail arrives.
  btnImage->setImage(views::Image(), views::ControlState::Normal);
  auto weak = foundation::weak_this(this);
  std::weak_ptr<KPPhotoImage> weakPicture = picture;
  picture->imageThumb([weak, weakPicture](const views::Image& image) {
    // The thumbnail may come late or on another thread. It is set on the main thread, and only if
    // the cell still shows the same picture, since a reused cell may have been given another.
    KPOnMain([weak, weakPicture, image] {
      auto self = weak.lock();
      if (self && self->datasource_ == weakPicture.lock()) self->btnImage->setImage(image, views::ControlState::Normal);
    });
  });
}

// ---- sheet view -----------------------------------------------------------------------------------------------

std::shared_ptr<KLTUploadImageView> KLTUploadImageView::uploadImageView() {
  // init runs after make_shared because it takes a shared pointer to the view itself, which does
  // not exist yet inside a constructor.
  auto view = std::make_shared<KLTUploadImageView>();
  view->init();
  return view;
}

void KLTUploadImageView::init() {
  setBackgroundColor(views::Color::white());
  const double width = views::Screen::main().size().width;
  // The frames given in this method are a start from the screen's width; layoutSubviews sets them
  // again from the real bounds.
  vBanner = std::make_shared<views::View>(views::Rect(0, 0, width, 36));
  vBanner->setBackgroundColor(KLTColor::greenColor02());
  bannerLabel_ = std::make_shared<views::Label>(views::Rect(14, 0, width - 28, 36));
  bannerLabel_->setFont(views::Font::system(12));
  bannerLabel_->setTextColor(views::Color::white());
  bannerLabel_->setTextAlignment(views::TextAlignment::Left);
  bannerLabel_->setText(KPPhotoText("TEXT_MESSAGE_BANNER"));
  vBanner->addSubview(bannerLabel_);
  addSubview(vBanner);

  tvInput = std::make_shared<KPPlaceholderTextView>(views::Rect(14, 50, width - 28, 80));
  tvInput->setMaxLength(200);
  tvInput->setFont(views::Font::system(14));
  tvInput->setTextColor(views::Color::rgb(68, 68, 68));
  tvInput->setPlaceholder(KPPhotoText("TEXT_MESSAGE_UPLOADIMAGE_PLACEHOLDER"));
  addSubview(tvInput);

  auto layout = std::make_shared<views::CollectionViewFlowLayout>();
  layout->minimumLineSpacing = 0;
  layout->minimumInteritemSpacing = 0;
  collection = std::make_shared<views::CollectionView>(views::Rect(14, 140, width - 24, 200), layout);
  collection->setBackgroundColor(views::Color::white());
  collection->registerCell<KLTUploadImageCell>(kUploadCellIdentifier);
  auto self = foundation::shared_this(this);
  collection->setDataSource(self);
  collection->setDelegate(self);
  addSubview(collection);
  addUploadButton();
}

void KLTUploadImageView::layoutSubviews() {
  views::View::layoutSubviews();
  const auto b = bounds();
  vBanner->setFrame({0, 0, b.width(), 36});
  bannerLabel_->setFrame({14, 0, b.width() - 28, 36});
  tvInput->setFrame({14, 50, b.width() - 28, 80});
  // The grid takes what is left below 140 with a 14-point margin: 446 points in a view 600 high.
  // Under a height of 154 the result would be negative, so it stops at 0.
  collection->setFrame({14, 140, b.width() - 24, std::max(0.0, b.height() - 140 - 14)});
}

std::string KLTUploadImageView::text() const { return tvInput->text(); }

// Looks at the last entry only, which is enough because pictures are inserted at the front and the
// tile stays last; a second call adds nothing.
void KLTUploadImageView::addUploadButton() {
  if (!uploadImages.empty() && isAddTile(uploadImages.items().back())) return;
  uploadImages.addObject(
      KPPhotoImage::createPhotoImage(KPPhotoImageKindAdd, std::nullopt, views::Image::named("photo_add")));
}

// Drops the add tile once the sheet is full, counting pictures only: with maxCount 3, two pictures
// and the tile keep the tile, three pictures and the tile lose it.
void KLTUploadImageView::removeUploadButton() {
  if (static_cast<int>(images().size()) >= maxCount && !uploadImages.empty() &&
      isAddTile(uploadImages.items().back())) {
    uploadImages.removeObjectAt(uploadImages.size() - 1);
  }
}

void KLTUploadImageView::addUploadImage(const KPPhotoImagePtr& picture) { uploadImages.insertPhotoImage(picture, 0); }

void KLTUploadImageView::addUploadImages(const std::vector<KPPhotoImagePtr>& pictures) {
  // Each picture goes in at the front, so the list is walked backwards to keep the given order:
  // adding A, B to an existing C gives B, C and then A, B, C.
  for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) addUploadImage(*it);
  removeUploadButton();
  collection->reloadData();
}

// Leaves the add tile alone in the list but does not reload the collection; the caller has to, as
// reloadSelectImages does.
void KLTUploadImageView::removeAllUploadImages() {
  uploadImages.removeAllObjects();
  addUploadButton();
}

void KLTUploadImageView::removePhotoByUser(const KPPhotoImagePtr& picture) {
  auto weak = foundation::weak_this(this);
  confirmDialog("ALERT_CONTENT_UPLOAD_DELETE", "ALERT_BUTTON_DELETE", [weak, picture] {
    auto self = weak.lock();
    if (!self) return;
    self->uploadImages.removePhotoImage(picture);
    // Only one add tile, and only while there is room.
    if (static_cast<int>(self->images().size()) < self->maxCount) self->addUploadButton();
    self->collection->reloadData();
    // Runs after the removal, so that updateConfirm, reached through this handler, counts the
    // pictures that remain.
    if (self->onDeleteHandler) self->onDeleteHandler(picture);
  });
}

void KLTUploadImageView::closeKeyboard() { tvInput->resignFirstResponder(); }

std::int64_t KLTUploadImageView::numberOfItems(views::CollectionView&, std::int64_t) {
  return static_cast<std::int64_t>(uploadImages.size());
}

std::shared_ptr<views::CollectionViewCell> KLTUploadImageView::cellForItem(views::CollectionView& view,
                                                                           const views::IndexPath& indexPath) {
  auto cell = std::static_pointer_cast<KLTUploadImageCell>(view.dequeueReusableCell(kUploadCellIdentifier, indexPath));
  const auto& picture = uploadImages.at(static_cast<std::size_t>(indexPath.item()));
  cell->setDatasource(picture);
  // The handlers are set at each use because the cell comes from the reuse pool, and they hold the
  // view weakly because the view itself holds the collection with its cells.
  auto weak = foundation::weak_this(this);
  cell->onDeleteClick = [weak](const KPPhotoImagePtr& p) {
    if (auto self = weak.lock()) self->removePhotoByUser(p);
  };
  cell->onDetailClick = [weak](const KPPhotoImagePtr& p) {
    auto self = weak.lock();
    if (!self) return;
    if (p->isTile()) {
      if (self->onAddHandler) self->onAddHandler();
      return;
    }
    // The index counts pictures without tiles and is looked up at tap time, so earlier deletions
    // cannot make it stale. With A, B, C a tap on B gives 1; a picture no longer listed gives 0.
    const auto pictures = self->images();
    const auto it = std::find(pictures.begin(), pictures.end(), p);
    if (self->onDetailHandler)
      self->onDetailHandler(pictures, it == pictures.end() ? 0 : static_cast<std::size_t>(it - pictures.begin()));
  };
  return cell;
}

std::optional<views::Size> KLTUploadImageView::sizeForItem(views::CollectionView&, views::CollectionViewLayout&,
                                                           const views::IndexPath&) {
  // Four tiles fill a row, as the collection is 24 points narrower than the view and has no
  // spacing. On a screen 384 wide the side is 90.
  const double side = (views::Screen::main().size().width - 24) * 0.25;
  return views::Size{side, side};
}

// ---- view model -----------------------------------------------------------------------------------------------

void KLTUploadImageViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initData();
  initView();
}

void KLTUploadImageViewModel::initView() {
  uploadView = KLTUploadImageView::uploadImageView();
  uploadView->maxCount = 3;
  setView(uploadView);
  // The view model owns the view, so the view's blocks hold the model weakly through a raw pointer whose life
  // they cannot outlast.
  uploadView->onDetailHandler = [this](const std::vector<KPPhotoImagePtr>& pictures, std::size_t index) {
    showUploadImageLarge(pictures, index);
  };
  uploadView->onAddHandler = [this] { showPhotos(); };
  uploadView->onDeleteHandler = [this](const KPPhotoImagePtr&) { updateConfirm(); };
}

// Builds the button at the first call and keeps it, while the bar items around it are new each
// time. initView must have run before, because updateConfirm reads uploadView once the button
// exists.
std::vector<std::shared_ptr<views::BarButtonItem>> KLTUploadImageViewModel::navigationRightItem() {
  if (!btnConfirm) {
    btnConfirm = std::make_shared<views::Button>(views::Rect(0, 0, 56, 44));
    btnConfirm->setTitle("发送");
    btnConfirm->setTitleFont(views::Font::system(14));
    btnConfirm->setTitleColor(KLTColor::blueColor01(), views::ControlState::Normal);
    btnConfirm->setTitleColor(views::Color::rgb(191, 188, 184), views::ControlState::Disabled);
    btnConfirm->addTarget([this] { onConfirmClick(); }, views::ControlEvent::TouchUpInside);
  }
  updateConfirm();
  return {views::BarButtonItem::fixedSpace(-14), views::BarButtonItem::withView(btnConfirm)};
}

void KLTUploadImageViewModel::updateConfirm() {
  if (btnConfirm) btnConfirm->setEnabled(!uploadView->images().empty());
}

// Takes the images as the whole new selection: showPhotos hands the picker the current pictures as
// chosen, so they are cleared before its answer goes in. The reload here is needed for an empty
// list, where addUploadImages is not called.
void KLTUploadImageViewModel::reloadSelectImages(const std::vector<KPPhotoImagePtr>& images) {
  uploadView->removeAllUploadImages();
  if (!images.empty()) uploadView->addUploadImages(images);
  uploadView->collection->reloadData();
  updateConfirm();
}

// Keeps what is shown and puts the new pictures before it; addUploadImages reloads the grid
// itself.
void KLTUploadImageViewModel::addCaptureImages(const std::vector<KPPhotoImagePtr>& images) {
  if (!images.empty()) uploadView->addUploadImages(images);
  updateConfirm();
}

void KLTUploadImageViewModel::onCancelHandle() {
  std::weak_ptr<KLTUploadImageViewModel> weak = shared_from_this();
  confirmDialog("ALERT_CONTENT_UPLOAD_EXIT", "ALERT_BUTTON_EXIT", [weak] {
    if (auto self = weak.lock()) self->cancel();
  });
}

// Closes without asking, which is why onCancelHandle puts its dialog before it. Does nothing
// unless the controller is a KLTImageController.
void KLTUploadImageViewModel::cancel() {
  if (auto sheet = std::dynamic_pointer_cast<KLTImageController>(controller())) sheet->dismissBlock([] {});
}

// The message is built and queued before the sheet closes, since its text is read from the sheet's
// field. Without a class dictionary in data() the class id stays empty.
void KLTUploadImageViewModel::sendMessage(const foundation::Json& attachment) {
  const auto* classData = std::any_cast<foundation::Json>(&data());
  const auto classId = classData ? foundation::json::textValue(*classData, "oid") : std::nullopt;
  auto message = KLTMessage::sendMessage(std::nullopt, uploadView->text(), foundation::Json(attachment), 0, classId);
  KLTSenderManager::sendMessage(message);
  cancel();
}

void KLTUploadImageViewModel::showUploadImageLarge(const std::vector<KPPhotoImagePtr>& pictures, std::size_t index) {
  auto gallery = KPPhotoLibrary::createPhotoGalleryController();
  // With no pictures a null list is passed, not an empty one. The limit 3 also stands in
  // showPhotos and as maxCount in initView, and the three must stay equal.
  const auto chosen = uploadView->images();
  gallery->setType(KPPhotoLibraryTypeGallery, KPPhotoLibraryModeView, 3, pictures,
                   chosen.empty() ? nullptr : KPPhotoList::make(chosen));
  gallery->setIndex(index);
  gallery->showInController(controller());
}

void KLTUploadImageViewModel::showPhotos() {
  KPPhotoLibrary::showPhotoLibrary(KPPhotoLibraryTypeGroup | KPPhotoLibraryTypePhotos | KPPhotoLibraryTypeCamera |
                                       KPPhotoLibraryTypeGallery,
                                   KPPhotoLibraryModeSelect, 3, {}, uploadView->images(), controller());
}
