#pragma once
// The photo grid, the picker's main screen: three columns of one album's photos (the camera roll unless an album
// was chosen), newest first, with a camera tile at the head when the type has bit 4. In select mode the bar's
// confirm button reads "确定<chosen/most>" and follows every append to and removal from the chosen list (also
// after the list object is replaced); each photo has a check button when more than one picture may be chosen. A
// photo opens the gallery at that photo, the camera tile closes the picker and opens the camera, and the confirm
// button closes the picker and posts the chosen list. Going back posts KLTPhotosControllerPopNotification first.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "photos/KPPhotoController.h"
#include "photos/KPPhotoLibrary.h"
#include "platform/rx/Disposable.h"
#include "platform/views/Button.h"
#include "platform/views/CollectionView.h"

class KPPhotosCell;

class KPPhotosController : public KPPhotoController,
                           public views::CollectionViewDataSource,
                           public views::CollectionViewDelegateFlowLayout {
 public:
  std::string className() const override { return "KPPhotosController"; }
  ~KPPhotosController() override;

  std::shared_ptr<views::CollectionView> collection;
  // The tiles in display order: the camera tile, then the photos.
  std::vector<KPPhotoImagePtr> datasources;
  std::shared_ptr<views::Button> btnSelect;

  // Columns; below 1 means 3.
  std::int32_t numsInRow() const { return numsInRow_; }
  void setNumsInRow(std::int32_t n) { numsInRow_ = n; }
  // The album shown; none means the camera roll.
  const std::optional<std::string>& groupURL() const { return groupURL_; }
  void setGroupURL(std::optional<std::string> url) { groupURL_ = std::move(url); }
  const views::EdgeInsets& edgeInsets() const { return edgeInsets_; }
  void setEdgeInsets(const views::EdgeInsets& insets) { edgeInsets_ = insets; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void pop() override;

  void updatebtnSelect();
  void setNavigationRight();
  void initView();
  void initData() override;
  void initDataFromImages();
  void initDataFromLibrary();
  void initCamera();
  void initVideo() {}
  void sortPhotos();

  void photoCellPhotoForItem(KPPhotosCell& cell, const KPPhotoImagePtr& record);
  void photoCellCameraForItem(KPPhotosCell& cell, const KPPhotoImagePtr& record);
  void photoCellVideoForItem(KPPhotosCell& cell, const KPPhotoImagePtr& record);
  void onConfirmClick();
  void gotoGallery(const std::vector<KPPhotoImagePtr>& list, std::uint64_t index);
  void gotoCamera();
  void gotoVideo() {}

  // The collection's data source, delegate and layout.
  std::int64_t numberOfItems(views::CollectionView&, std::int64_t section) override;
  std::shared_ptr<views::CollectionViewCell> cellForItem(views::CollectionView&,
                                                         const views::IndexPath& indexPath) override;
  void didSelectItem(views::CollectionView&, const views::IndexPath& indexPath) override;
  std::optional<views::Size> sizeForItem(views::CollectionView&, views::CollectionViewLayout&,
                                         const views::IndexPath&) override;
  std::optional<views::EdgeInsets> insetForSection(views::CollectionView&, views::CollectionViewLayout&,
                                                   std::int64_t) override;

 private:
  // Appends to and removals from `list` update the confirm title.
  void bindSelectImages(const KPPhotoListPtr& list);

  std::int32_t numsInRow_ = 0;
  std::optional<std::string> groupURL_;
  views::EdgeInsets edgeInsets_;
  std::vector<rx::Disposable> listBindings_;
  rx::Disposable replaceBinding_;
  std::uint64_t generation_ = 0;
};

// One tile: the thumbnail (taking no touches, so a tap is the grid's item selection) and, in select mode, the
// check button in its bottom-trailing corner.
class KPPhotosCell : public views::CollectionViewCell {
 public:
  KPPhotosCell();
  std::string className() const override { return "KPPhotosCell"; }

  std::shared_ptr<views::Button> btnThumb;
  std::shared_ptr<views::Button> btnSelection;

  // 1: select mode (check button shown); any other value: click mode.
  std::uint64_t type() const { return type_; }
  void setType(std::uint64_t type);
  const KPPhotoImagePtr& datasource() const { return datasource_; }
  void setDatasource(const KPPhotoImagePtr& record);

  // Asked before a record is marked; set `allow` false to refuse.
  std::function<void(const KPPhotoImagePtr&, bool& allow)> onSelectHandler;
  std::function<void(const KPPhotoImagePtr&)> onDeselectHandler;

  void useCameraStyle(const KPPhotoImagePtr& record);
  void useImageStyle(const KPPhotoImagePtr& record);
  void onSelectionClick();
  void layoutSubviews() override;

 private:
  // Asks for the record's thumbnail and sets it only while this tile still shows that record.
  void showThumb(const KPPhotoImagePtr& record);

  std::uint64_t type_ = 0;
  KPPhotoImagePtr datasource_;
};
