/*
 * Builds the picker's album rows and opens the next screen from them. initData empties the table's
 * one section and fills it again, with one row for a fixed list of pictures or with a row per
 * album the library reports. Library answers pass through two callbacks to the main queue, where a
 * generation number decides whether they still belong to the current rows. Tapping a row pushes
 * the grid or the gallery with the picker's settings and chosen list.
 */
#include "photos/KPPhotoGroupController.h"

#include "photos/KPPhotoAlerts.h"
#include "photos/KPLayoutView.h"
#include "photos/KPPhotoGalleryContoller.h"
#include "photos/KPPhotosController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"
#include "ui/ViewControllerAdditional.h"

KPPhotoGroupController::KPPhotoGroupController() {
  // The token lives as long as this screen; a notification after it has gone reaches nobody.
  popToken_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTPhotosControllerPopNotification, [this](const foundation::Notification& n) { setDefaultSelectImages(n); });
}

void KPPhotoGroupController::setDefaultSelectImages(const foundation::Notification& notification) {
  // The pointer form of any_cast gives null instead of throwing when the object holds another
  // type, so such a notification is ignored.
  auto list = std::any_cast<KPPhotoListPtr>(&notification.object);
  if (!list || !*list || (*list)->empty()) return;
  // A separate list over the same records: later additions or removals in the sender's list do not
  // reach this one.
  setSelectImages((*list)->copy());
}

void KPPhotoGroupController::viewDidLoad() {
  setUseLeftItem(KPLeftItemDismiss);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(KPPhotoText("TITLE_CONTROLLER_PHOTOGROUP"));
  KPPhotoController::viewDidLoad();
  initView();
}

void KPPhotoGroupController::viewWillAppear(bool animated) {
  KPPhotoController::viewWillAppear(animated);
  checkAuth();
}

void KPPhotoGroupController::initView() {
  auto root = layoutView();
  root->setBackgroundColor(views::Color::white());
  table = std::make_shared<views::TableView>(views::Rect(0, 7, root->bounds().width(), root->bounds().height() - 7));
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  root->addSubview(table);
  std::weak_ptr<views::TableView> weakTable = table;
  root->layout = [weakTable](const views::Rect& b) {
    if (auto t = weakTable.lock()) t->setFrame({0, 7, b.width(), b.height() - 7});
  };
  tableManager = views::TableFormManager::make(table);
  tableManager->mapItemClass("TableFormItem", "KPPhotoGroupCell");
  // initData and the library answers use this section without a null check, so initView has to run
  // before them.
  tableManager->addSection(views::TableFormSection::make());
}

std::shared_ptr<views::TableFormSection> KPPhotoGroupController::section() const {
  return tableManager && !tableManager->sections().empty() ? tableManager->sections().front() : nullptr;
}

void KPPhotoGroupController::initData() {
  // Makes answers still under way stale: a block that captured 3 finds 4 here and returns, so a
  // quick second rebuild does not list an album twice.
  ++generation_;
  section()->removeAllItems();
  table->reloadData();
  if (!images().empty()) {
    initDataFromImages();
  } else {
    initDataFromLibrary();
  }
}

void KPPhotoGroupController::initDataFromImages() {
  auto item = std::make_shared<views::TableFormItem>(std::string("图片"));
  item->selectionHandler = selectionHandler();
  section()->addItem(item);
  table->reloadData();
}

void KPPhotoGroupController::initDataFromLibrary() {
  auto weak = foundation::weak_this(this);
  const auto generation = generation_;
  // Answers come on the library's thread; the rows change on the main queue.
  KPPhotoLibraryUtil::groupsInPhotoLibrary(
      [weak, generation](const device::PhotoGroup& group) {
        KPAdditional::groupInfo(group, [weak, generation](const KPPhotoGroupSummaryPtr& summary) {
          dispatch::mainQueue()->async([weak, generation, summary] {
            auto self = weak.lock();
            // Checked here on the main queue and not earlier, because a rebuild can happen between
            // the library's answer and this moment.
            if (!self || self->generation_ != generation) return;
            auto item = std::make_shared<views::TableFormItem>();
            item->setDatasource(views::DataRecord(summary));
            item->setAccessoryType(views::TableViewCellAccessory::DisclosureIndicator);
            item->selectionHandler = self->selectionHandler();
            const auto& type = summary->info[KPALAssetsGroupType];
            // The type is read as a number only when it is one. Answers in the order A, saved
            // photos, B give the rows saved photos, A, B.
            if (type.is_number_integer() && type.get<std::int64_t>() == device::kPhotoGroupSavedPhotos) {
              self->section()->insertItem(item, 0);
            } else {
              self->section()->addItem(item);
            }
            // Reloading for each answer lets rows show up as summaries arrive, without waiting for
            // the last album.
            self->table->reloadData();
          });
        });
      },
      [weak, generation](const foundation::Error&) {
        dispatch::mainQueue()->async([weak, generation] {
          auto self = weak.lock();
          if (!self || self->generation_ != generation) return;
          // Rows that arrived before the failure go too, so no partial album list stays on screen.
          self->section()->removeAllItems();
          self->table->reloadData();
        });
      });
}

// This screen holds the rows through tableManager and the rows hold their handler, so a strong
// capture would form a cycle. The type is tested when the handler is made, not at the tap, and the
// grid wins when both bits are set.
views::TableFormItem::Handler KPPhotoGroupController::selectionHandler() {
  auto weak = foundation::weak_this(this);
  if (hasType(KPPhotoLibraryTypePhotos)) {
    return [weak](const std::shared_ptr<views::TableFormItem>& item) {
      auto self = weak.lock();
      if (!self) return;
      item->deselectRow(true);
      auto summary = item->datasource().object<const KPPhotoGroupSummary>();
      if (!summary) return;
      self->gotoPhotoes(summary->info[KPALAssetsGroupURL].get<std::string>(),
                        foundation::json::textValue(summary->info, KPALAssetsGroupName));
    };
  }
  if (hasType(KPPhotoLibraryTypeGallery)) {
    return [weak](const std::shared_ptr<views::TableFormItem>& item) {
      auto self = weak.lock();
      if (!self) return;
      item->deselectRow(true);
      self->gotoGallery(item->datasource().object<const KPPhotoGroupSummary>());
    };
  }
  return {};
}

void KPPhotoGroupController::gotoPhotoes(const std::string& groupURL, const std::optional<std::string>& title) {
  auto photos = KPPhotoLibrary::createPhotoesController();
  photos->setGroupURL(groupURL);
  photos->setBackTitle(title);
  photos->setInController(inController());
  // The album and the picker settings are in place before the push, so the grid can rely on them
  // when its view loads.
  photos->setType(type(), mode(), maxNum(), images(), selectImages());
  if (auto nav = navigationController()) nav->pushViewController(photos, true);
}

void KPPhotoGroupController::gotoGallery(const KPPhotoGroupSummaryPtr&) {
  auto gallery = KPPhotoLibrary::createPhotoGalleryController();
  gallery->setInController(inController());
  gallery->setType(type(), mode(), maxNum(), images(), selectImages());
  if (auto nav = navigationController()) nav->pushViewController(gallery, true);
}

// ---- the row --------------------------------------------------------------------------------------------------

double KPPhotoGroupCell::heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
  // 64 points of thumbnail with 7 above and 7 below, matching the square that layoutSubviews
  // centres.
  return 78;
}

void KPPhotoGroupCell::cellDidLoad() {
  KPBaseTableViewCell::cellDidLoad();
  setNormalBackgroundColor(views::Color::white());
  setSelectionBackgroundColor(KLTColor::grayColor01());
  ivThumb = std::make_shared<views::ImageView>(views::Rect(14, 7, 64, 64));
  // Fill together with clipping crops a photo that is not square to the 64-point square instead of
  // distorting it.
  ivThumb->setContentMode(views::ContentMode::ScaleAspectFill);
  ivThumb->setClipsToBounds(true);
  ivThumb->setBackgroundColor(views::Color::black());
  ivThumb->layer().setCornerRadius(2);
  labName = std::make_shared<views::Label>();
  labCount = std::make_shared<views::Label>();
  for (const auto& label : {labName, labCount}) {
    label->setFont(views::Font::system(14));
    label->setTextColor(views::Color::rgb(68, 68, 68));
  }
  ivArrow = std::make_shared<views::ImageView>(views::Image::named("photo_arrow"));
  ivArrow->setContentMode(views::ContentMode::ScaleAspectFit);
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{ivThumb, labName, labCount, ivArrow})
    contentView().addSubview(v);
}

void KPPhotoGroupCell::layoutSubviews() {
  KPBaseTableViewCell::layoutSubviews();
  if (!ivThumb) return;
  const auto b = bounds();
  const double mid = b.height() / 2;
  ivThumb->setFrame({14, mid - 32, 64, 64});
  const double left = 14 + 64 + 14;
  // What is left between the thumbnail and the arrow. In a row 320 wide the labels run from 92 to
  // 285 and the arrow starts at 299; below 127 the width stays 0 instead of turning negative.
  const double width = std::max(0.0, b.width() - left - 14 - 7 - 14);
  // With the middle at 39, the name spans 19 to 39 and the count 43 to 63.
  labName->setFrame({left, mid - 10 - 10, width, 20});
  labCount->setFrame({left, mid + 14 - 10, width, 20});
  ivArrow->setFrame({b.width() - 14 - 7, mid - 6.5, 7, 13});
}

void KPPhotoGroupCell::cellWillAppear() {
  KPBaseTableViewCell::cellWillAppear();
  auto summary = item() ? item()->datasource().object<const KPPhotoGroupSummary>() : nullptr;
  if (summary) {
    showDataInLibrary(*summary);
  } else {
    showDataInImages();
  }
}

void KPPhotoGroupCell::showDataInLibrary(const KPPhotoGroupSummary& summary) {
  // Name, count and image are written even when missing, so a reused cell keeps nothing of its
  // former album. A missing name gives an empty text, a missing or non-numeric count gives 0.
  labName->setText(foundation::json::textValue(summary.info, KPALAssetsGroupName).value_or(""));
  const auto& count = summary.info.value(KPALAssetsGroupCount, foundation::Json(0));
  labCount->setText(std::to_string(count.is_number() ? count.get<std::int64_t>() : 0));
  ivThumb->setImage(summary.first);
}
