/*
 * Shows a grid of photos, with optional camera and video tiles, and keeps the user's choice in the
 * shared selection list. viewDidLoad builds the collection view, then the permission check leads
 * to initData, which fills datasources from the caller's pictures or from the library and reloads.
 * A tap on a tile's mark goes from the cell through its handlers into the list, whose signals
 * refresh the count on the confirm button; a tap elsewhere opens the gallery or the camera.
 * Library answers hop to the main queue, and generation_ discards those of an earlier load.
 */
#include "photos/KPPhotosController.h"

#include <algorithm>

#include "photos/KPPhotoAlerts.h"
#include "photos/KPPhotoCamera.h"
#include "photos/KPPhotoGallery.h"
#include "photos/KPPhotoLibraryUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/ViewControllerAdditional.h"

namespace {
constexpr char kPhotosCellIdentifier[] = "KPPhotosCell";

// A record without usable date information counts as 0 and so sorts behind photos with a positive
// date.
std::int64_t dateOf(const KPPhotoImagePtr& record) {
  const auto& info = record->photoInfo();
  if (!info.is_object() || !info.contains(KPALAssetsDate) || !info[KPALAssetsDate].is_number()) return 0;
  return info[KPALAssetsDate].get<std::int64_t>();
}
bool hasAssetInfo(const KPPhotoImagePtr& record) {
  return record->photoInfo().is_object() && !record->photoInfo().empty();
}
}  // namespace

// The list is shared with other screens and can outlive the grid, so the subscriptions are ended
// here.
KPPhotosController::~KPPhotosController() {
  for (auto& d : listBindings_) d.dispose();
  replaceBinding_.dispose();
}

void KPPhotosController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  KPPhotoController::viewDidLoad();
  initView();
  // Needs initView to have run: with access allowed, initData is called at once and reloads the
  // collection view.
  checkAuth();
  bindSelectImages(selectImages());
  auto weak = foundation::weak_this(this);
  // The signals belong to one list object, so when the whole list is replaced, as after the
  // gallery closes, the grid must bind to the new one and refresh the count itself.
  replaceBinding_ = selectImagesReplaced().subscribe([weak](const KPPhotoListPtr& list) {
    if (auto self = weak.lock()) {
      self->bindSelectImages(list);
      self->updatebtnSelect();
    }
  });
}

void KPPhotosController::bindSelectImages(const KPPhotoListPtr& list) {
  // Ends the bindings to the previous list first; otherwise changes to a list no longer in use
  // would still update the button, and binding the same list twice would update it twice.
  for (auto& d : listBindings_) d.dispose();
  listBindings_.clear();
  if (!list) return;
  auto weak = foundation::weak_this(this);
  auto update = [weak](const KPPhotoImagePtr&) {
    if (auto self = weak.lock()) self->updatebtnSelect();
  };
  listBindings_.push_back(list->didAddSignal().subscribe(update));
  listBindings_.push_back(list->didRemoveSignal().subscribe(update));
}

void KPPhotosController::updatebtnSelect() {
  // The button does not exist outside select mode or before the first appearance, while the list's
  // signals may already arrive.
  if (!btnSelect) return;
  // Shows the chosen count and the limit: three of nine gives "确定<3/9>".
  btnSelect->setTitle(foundation::str::format("确定<%lu/%lu>", {static_cast<std::int64_t>(selectImages()->size()),
                                                               static_cast<std::int64_t>(maxNum())}));
}

void KPPhotosController::viewWillAppear(bool animated) {
  KPPhotoController::viewWillAppear(animated);
  setNavigationRight();
}

// Runs on each appearance and makes a new button, so the title is filled from the current list
// before the button is shown.
void KPPhotosController::setNavigationRight() {
  if (mode() != KPPhotoLibraryModeSelect) return;
  btnSelect = std::make_shared<views::Button>(views::Rect(0, 0, 96, 44));
  btnSelect->setTitleColor(views::Color::rgb(47, 171, 247));
  btnSelect->setTitleFont(views::Font::system(14));
  updatebtnSelect();
  auto weak = foundation::weak_this(this);
  // The controller holds the button, so a strong capture here would keep both alive for good.
  btnSelect->addTarget([weak] { if (auto self = weak.lock()) self->onConfirmClick(); },
                       views::ControlEvent::TouchUpInside);
  KPAdditional::setNavigationRightItem(*this, views::BarButtonItem::withView(btnSelect), 0);
}

void KPPhotosController::initView() {
  auto root = layoutView();
  root->setBackgroundColor(views::Color::white());
  auto layout = std::make_shared<views::CollectionViewFlowLayout>();
  layout->minimumLineSpacing = 0;
  layout->minimumInteritemSpacing = 0;
  const auto screen = views::Screen::main().size();
  // This frame is just a start; the root's layout function below sets the real one from the view's
  // bounds.
  collection = std::make_shared<views::CollectionView>(views::Rect(0, 0, screen.width, screen.height - 64), layout);
  collection->setBackgroundColor(views::Color::white());
  auto self = foundation::shared_this(this);
  collection->setDataSource(self);
  collection->setDelegate(self);
  collection->registerCell<KPPhotosCell>(kPhotosCellIdentifier);
  root->addSubview(collection);
  std::weak_ptr<views::CollectionView> weakCollection = collection;
  root->layout = [weakCollection](const views::Rect& b) {
    // The 10-point margins left and right add up to the 20 that sizeForItem takes off the screen
    // width; change both together.
    if (auto c = weakCollection.lock()) c->setFrame({10, 10, b.width() - 20, b.height() - 10});
  };
  if (maxNum() > 1) {
    collection->setAllowsSelection(true);
    collection->setAllowsMultipleSelection(true);
  }
}

void KPPhotosController::initData() {
  // Makes answers still on their way from an earlier load stale, since each request compares the
  // number it captured with this one.
  ++generation_;
  datasources.clear();
  if (hasType(KPPhotoLibraryTypeCamera)) initCamera();
  if (hasType(KPPhotoLibraryTypeVideo)) initVideo();
  // Pictures given by the caller take the place of the library, which is then not read at all.
  if (!images().empty()) {
    initDataFromImages();
  } else {
    initDataFromLibrary();
  }
  // Shows what is there at once; photos from the library come later with a reload of their own.
  collection->reloadData();
}

void KPPhotosController::initDataFromImages() { datasources = images(); }

void KPPhotosController::initCamera() {
  // The tile has no URL and no asset information, and sortPhotos uses the latter to keep it in
  // front of the photos.
  datasources.push_back(
      KPPhotoImage::createPhotoImage(KPPhotoImageKindCamera, std::nullopt, views::Image::named("photo_camera")));
}

// Works in two rounds when no album is set. The first finds the camera roll, takes the album URL
// from its summary and calls this method again; the second lists that album's photos. The
// generation does not change between them, so one new initData cancels either round.
void KPPhotosController::initDataFromLibrary() {
  auto weak = foundation::weak_this(this);
  const auto generation = generation_;
  // Answers come on the library's thread; the tiles change on the main queue.
  auto fail = [weak, generation](const foundation::Error&) {
    KPOnMain([weak, generation] {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      self->datasources.clear();
      self->collection->reloadData();
    });
  };
  if (groupURL_) {
    KPPhotoLibraryUtil::photosInPhotoLibrary(
        *groupURL_,
        [weak, generation](const std::vector<KPPhotoImagePtr>& photos) {
          KPOnMain([weak, generation, photos] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation || photos.empty()) return;
            // Appended, not assigned, so that tiles added by initData stay in the list.
            self->datasources.insert(self->datasources.end(), photos.begin(), photos.end());
            self->sortPhotos();
            self->collection->reloadData();
          });
        },
        fail);
    return;
  }
  KPPhotoLibraryUtil::groupSavePhotosInPhotoLibrary(
      [weak, generation](const device::PhotoGroup& group) {
        // The summary comes only if some photo yields a thumbnail; a camera roll without one
        // leaves the grid with its tiles.
        KPAdditional::groupInfo(group, [weak, generation](const KPPhotoGroupSummaryPtr& summary) {
          KPOnMain([weak, generation, summary] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation) return;
            self->setGroupURL(summary->info[KPALAssetsGroupURL].get<std::string>());
            self->initDataFromLibrary();
          });
        });
      },
      fail);
}

void KPPhotosController::sortPhotos() {
  // Moves records without asset information to the front in their old order. A camera tile and
  // photos dated 100, 300 and 200 end up as tile, 300, 200, 100.
  auto firstPhoto = std::stable_partition(datasources.begin(), datasources.end(),
                                          [](const KPPhotoImagePtr& r) { return !hasAssetInfo(r); });
  // Newest first; being stable, it leaves photos with equal dates in the library's order.
  std::stable_sort(firstPhoto, datasources.end(),
                   [](const KPPhotoImagePtr& a, const KPPhotoImagePtr& b) { return dateOf(a) > dateOf(b); });
}

std::int64_t KPPhotosController::numberOfItems(views::CollectionView&, std::int64_t) {
  return static_cast<std::int64_t>(datasources.size());
}

std::shared_ptr<views::CollectionViewCell> KPPhotosController::cellForItem(views::CollectionView& view,
                                                                           const views::IndexPath& indexPath) {
  // The cast holds because initView registered KPPhotosCell under this identifier.
  auto cell = std::static_pointer_cast<KPPhotosCell>(view.dequeueReusableCell(kPhotosCellIdentifier, indexPath));
  const auto& record = datasources.at(static_cast<std::size_t>(indexPath.item()));
  if (record->type() == KPPhotoImageKindVideo) {
    photoCellVideoForItem(*cell, record);
  } else if (record->type() == KPPhotoImageKindCamera) {
    photoCellCameraForItem(*cell, record);
  } else {
    photoCellPhotoForItem(*cell, record);
  }
  return cell;
}

std::optional<views::Size> KPPhotosController::sizeForItem(views::CollectionView&, views::CollectionViewLayout&,
                                                           const views::IndexPath&) {
  // A column count below 1 falls back to 3, which also avoids a division by zero.
  const int columns = numsInRow_ >= 1 ? numsInRow_ : 3;
  // On a screen 380 points wide with 3 columns a tile is (380 - 20) / 3 = 120 points square.
  const double w = (views::Screen::main().size().width - 20) / columns;
  return views::Size{w, w};
}

std::optional<views::EdgeInsets> KPPhotosController::insetForSection(views::CollectionView&,
                                                                     views::CollectionViewLayout&, std::int64_t) {
  if (edgeInsets_ == views::EdgeInsets()) return views::EdgeInsets();
  return edgeInsets_;
}

void KPPhotosController::didSelectItem(views::CollectionView& view, const views::IndexPath& indexPath) {
  // The collection view's own selection is cleared at once because the choice lives in
  // selectImages and is changed through the tile's mark, not by tapping the tile.
  view.deselectItem(indexPath, true);
  const auto position = static_cast<std::size_t>(indexPath.item());
  if (position >= datasources.size()) return;
  const auto kind = datasources[position]->type();
  if (kind == KPPhotoImageKindVideo) return gotoVideo();
  if (kind == KPPhotoImageKindCamera) return gotoCamera();
  gotoGallery(datasources, position);
}

void KPPhotosController::photoCellPhotoForItem(KPPhotosCell& cell, const KPPhotoImagePtr& record) {
  auto chosen = selectImages();
  // Must precede setDatasource, which copies this flag to the mark. The list decides, so a reused
  // cell or a reload after the gallery shows the current choice.
  record->setSelected(chosen->containsPhotoImage(record));
  cell.setDatasource(record);
  // The mark is shown only when more than one picture may be chosen.
  cell.setType(maxNum() > 1 ? 1 : 0);
  cell.setClipsToBounds(false);
  auto weak = foundation::weak_this(this);
  cell.onSelectHandler = [weak](const KPPhotoImagePtr& r, bool& allow) {
    auto self = weak.lock();
    if (!self) return;
    // With a limit of 9 the ninth picture is added at size 8; at size 9 the dialog appears and
    // allow tells the cell to stay unmarked. Adding fires the list's signal, which updates the
    // confirm button.
    if (self->selectImages()->size() < self->maxNum()) {
      self->selectImages()->addPhotoImage(r);
      allow = true;
    } else {
      KPShowLimitDialog(self->maxNum());
      allow = false;
    }
  };
  cell.onDeselectHandler = [weak](const KPPhotoImagePtr& r) {
    if (auto self = weak.lock()) self->selectImages()->removePhotoImage(r);
  };
}

void KPPhotosController::photoCellCameraForItem(KPPhotosCell& cell, const KPPhotoImagePtr& record) {
  record->setSelected(false);
  cell.setDatasource(record);
  cell.setType(0);
  // Cells are reused, so the handlers of a photo shown here before must be removed.
  cell.onSelectHandler = nullptr;
  cell.onDeselectHandler = nullptr;
}

void KPPhotosController::photoCellVideoForItem(KPPhotosCell& cell, const KPPhotoImagePtr& record) {
  photoCellCameraForItem(cell, record);
}

void KPPhotosController::onConfirmClick() {
  auto chosen = selectImages();
  // A list exactly at the limit passes. It can be longer when the caller hands in more chosen
  // pictures than the limit allows, since setType does not compare the two.
  if (chosen->size() > maxNum()) {
    KPShowLimitDialog(maxNum());
    return;
  }
  if (chosen->empty()) {
    KPShowOKDialog(KPPhotoText("TEXT_MESSAGE_UPLOADIMAGE_NO"));
    return;
  }
  // The block captures the list and not the controller, so the result can still be posted once the
  // grid is gone.
  KPAdditional::dismissBlock(*this, [chosen] { KPPhotoLibrary::finishSelectInPhotoLibrary(chosen); });
}

void KPPhotosController::gotoGallery(const std::vector<KPPhotoImagePtr>& list, std::uint64_t index) {
  // Without the gallery bit a tap on a photo does nothing.
  if (!hasType(KPPhotoLibraryTypeGallery)) return;
  auto gallery = KPPhotoLibrary::createPhotoGalleryController();
  gallery->setInController(inController());
  gallery->setType(type(), mode(), maxNum(), KPPhotoImagesWithoutTiles(list), selectImages());
  gallery->setIndex(hasType(KPPhotoLibraryTypeCamera) && index > 0 ? index - 1 : index);
  auto weak = foundation::weak_this(this);
  gallery->onGalleryDismissHandler = [weak](const KPPhotoListPtr& chosen) {
    auto self = weak.lock();
    if (!self) return;
    // The grid takes a copy, so later changes to the gallery's list do not reach it. Replacing the
    // list rebinds the confirm button; the reload then redraws the marks.
    self->setSelectImages(chosen ? chosen->copy() : KPPhotoList::make());
    self->collection->reloadData();
  };
  gallery->showInController(foundation::shared_this(this));
}

void KPPhotosController::gotoCamera() {
  if (!hasType(KPPhotoLibraryTypeCamera)) return;
  // Refused when the list is already full, as a new shot would have no room: at a limit of 9 the
  // camera opens with 8 chosen but not with 9.
  if (selectImages()->size() >= maxNum()) {
    KPShowLimitDialog(maxNum());
    return;
  }
  // List and host are taken before the dismissal, because the block must not depend on this
  // controller still being alive.
  auto chosen = selectImages();
  std::weak_ptr<views::ViewController> host = inController();
  KPAdditional::dismissBlock(*this, [chosen, host] {
    KPPhotoCameraUtil::showCamera(
        [chosen](bool granted, const std::shared_ptr<KPPhotoCameraController>& camera) {
          // Hands over the same list, so the camera continues from the pictures already chosen
          // here.
          if (granted && camera) camera->setSelectImages(chosen);
        },
        host.lock());
  });
}

void KPPhotosController::pop() {
  // Posted before the base class pops the screen, so the album list has the current choice by the
  // time it shows again.
  foundation::NotificationCenter::defaultCenter().post(KLTPhotosControllerPopNotification, selectImages());
  KPPhotoController::pop();
}

// ---- the tile -------------------------------------------------------------------------------------------------

KPPhotosCell::KPPhotosCell() {
  btnThumb = std::make_shared<views::Button>();
  btnThumb->setClipsToBounds(true);
  // Lets taps on the picture through to the cell, so they arrive in didSelectItem and are not
  // swallowed by the button.
  btnThumb->setUserInteractionEnabled(false);
  btnThumb->setBackgroundColor(views::Color::rgb(249, 248, 247));
  btnThumb->layer().setCornerRadius(1);
  contentView().addSubview(btnThumb);
  btnSelection = std::make_shared<views::Button>();
  btnSelection->setBackgroundColor(views::Color::clear());
  // Leaves the mark 21 by 21 points of the 36-point button, so the area that takes the tap is
  // larger than the picture in it.
  btnSelection->setContentEdgeInsets({15, 11, 0, 4});
  btnSelection->setImage(views::Image::named("photo_cell_unselect"), views::ControlState::Normal);
  btnSelection->setImage(views::Image::named("photo_cell_select"), views::ControlState::Selected);
  btnSelection->setImage(views::Image::named("photo_cell_select"), views::ControlState::Highlighted);
  contentView().addSubview(btnSelection);
  btnSelection->addTarget(
      [this] {
        onSelectionClick();
      },
      views::ControlEvent::TouchUpInside);
}

void KPPhotosCell::layoutSubviews() {
  views::CollectionViewCell::layoutSubviews();
  const auto b = bounds();
  // Since the flow layout has no spacing, the gaps come from here: a 120-point tile gets a
  // 112-point thumbnail with 8 points free beside it and 4 above and below.
  btnThumb->setFrame({0, 4, b.width() - 8, b.height() - 8});
  // The mark sits in the tile's bottom right corner and overlaps the thumbnail; being added after
  // it, it is drawn on top.
  btnSelection->setFrame({b.width() - 36, b.height() - 36, 36, 36});
}

void KPPhotosCell::setType(std::uint64_t type) {
  type_ = type;
  // Type 1 shows the mark; any other value hides it and with it the way to choose the photo.
  btnSelection->setHidden(type != 1);
}

void KPPhotosCell::setDatasource(const KPPhotoImagePtr& record) {
  // Stored before the styles run, because showThumb's answer is compared with it.
  datasource_ = record;
  if (!record) return;
  if (record->type() == KPPhotoImageKindCamera || record->type() == KPPhotoImageKindVideo) {
    useCameraStyle(record);
  } else {
    useImageStyle(record);
  }
}

void KPPhotosCell::showThumb(const KPPhotoImagePtr& record) {
  // Clears the previous photo of a reused cell, which would otherwise stay visible until the new
  // thumbnail arrives.
  btnThumb->setImage(views::Image(), views::ControlState::Normal);
  auto weak = foundation::weak_this(this);
  // Weak, so a pending thumbnail does not keep a record alive after the grid has dropped it.
  std::weak_ptr<KPPhotoImage> weakRecord = record;
  record->imageThumb([weak, weakRecord](const views::Image& image) {
    KPOnMain([weak, weakRecord, image] {
      auto self = weak.lock();
      auto shown = weakRecord.lock();
      // A late thumbnail must not land on a tile reused for another photo meanwhile.
      if (!self || !shown || self->datasource_ != shown) return;
      self->btnThumb->setImage(image, views::ControlState::Normal);
    });
  });
}

void KPPhotosCell::useCameraStyle(const KPPhotoImagePtr& record) {
  // Both styles set background and content mode, since a reused cell may last have shown the other
  // kind.
  btnThumb->setBackgroundColor(views::Color::white());
  btnThumb->setImageContentMode(views::ContentMode::Center);
  showThumb(record);
}

void KPPhotosCell::useImageStyle(const KPPhotoImagePtr& record) {
  btnThumb->setBackgroundColor(views::Color::rgb(249, 248, 247));
  btnThumb->setImageContentMode(views::ContentMode::ScaleAspectFill);
  // Reads the record's flag as it stands, so the flag must be up to date before the record is
  // given to the cell.
  btnSelection->setSelected(record->selected());
  showThumb(record);
}

void KPPhotosCell::onSelectionClick() {
  if (!datasource_) return;
  if (btnSelection->isSelected()) {
    // The handler removes the photo from the list and the record's flag follows; without a handler
    // just the mark changes.
    if (onDeselectHandler) {
      onDeselectHandler(datasource_);
      datasource_->setSelected(false);
    }
    btnSelection->setSelected(false);
    return;
  }
  bool allow = true;
  if (onSelectHandler) {
    // The handler may refuse by setting allow to false. Flag and mark both take its answer, so a
    // refused photo stays unmarked.
    onSelectHandler(datasource_, allow);
    datasource_->setSelected(allow);
    btnSelection->setSelected(allow);
  } else {
    btnSelection->setSelected(true);
  }
}
