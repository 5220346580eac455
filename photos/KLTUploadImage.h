#pragma once
// The picture upload sheet: a modal sheet for a short class message of a text and up to three pictures. Under a
// green banner it holds a text field (at most 200 characters) and a grid of picture tiles ending with an add
// tile while there is room; the bar has the close button with the title and the send button "发送", enabled
// exactly while a picture is shown. The add tile opens the picker (select mode, at most 3, the sheet's pictures
// chosen); a picture opens the gallery in view mode; deleting a picture and closing the sheet ask first.
//
// KLTUploadImageObserverViewModel lives on a host screen: it watches the picker's two result notifications
// (from its viewDidLoad until viewDealloc) and opens the sheet over the host, or updates the open one. Nothing
// hosts it yet. The send button's action is empty; sendMessage stores the text and a given attachment list as
// an outgoing message of the sheet's class and queues it with the sender pool.
#include <functional>
#include <memory>
#include <vector>

#include "frame/ViewModels.h"
#include "photos/KPPhotoImage.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Button.h"
#include "platform/views/CollectionView.h"
#include "platform/views/Label.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPPlaceholderTextView.h"

class KLTImageController;

class KLTUploadImageObserverViewModel : public KLTViewModel,
                                        public std::enable_shared_from_this<KLTUploadImageObserverViewModel> {
 public:
  // data(): the class (a dictionary with "oid") the pictures are meant for.
  std::shared_ptr<KLTImageController> imageController;

  void viewDidLoad() override;
  void viewDealloc() override;
  void uploadImages(const foundation::Notification& notification);
  void reloadOrAddUploadView(const std::string& name, const std::vector<KPPhotoImagePtr>& images);
  void resetImageController() { imageController.reset(); }

 private:
  std::vector<foundation::ObserverToken> tokens_;
};

class KLTUploadImageCell : public views::CollectionViewCell {
 public:
  KLTUploadImageCell();
  std::string className() const override { return "KLTUploadImageCell"; }

  std::shared_ptr<views::Button> btnImage;
  std::shared_ptr<views::Button> btnDelete;
  const KPPhotoImagePtr& datasource() const { return datasource_; }
  void setDatasource(const KPPhotoImagePtr& picture);
  std::function<void(const KPPhotoImagePtr&)> onDetailClick;
  std::function<void(const KPPhotoImagePtr&)> onDeleteClick;

  void showImages(const KPPhotoImagePtr& picture);
  void layoutSubviews() override;

 private:
  std::shared_ptr<views::View> container_;
  KPPhotoImagePtr datasource_;
};

class KLTUploadImageView : public views::View,
                           public views::CollectionViewDataSource,
                           public views::CollectionViewDelegateFlowLayout {
 public:
  static std::shared_ptr<KLTUploadImageView> uploadImageView();
  std::string className() const override { return "KLTUploadImageView"; }

  std::shared_ptr<views::View> vBanner;
  std::shared_ptr<KPPlaceholderTextView> tvInput;
  std::shared_ptr<views::CollectionView> collection;
  // The pictures in display order, then the add tile while there is room.
  KPPhotoList uploadImages;
  int maxCount = 3;

  std::function<void(const std::vector<KPPhotoImagePtr>& pictures, std::size_t index)> onDetailHandler;
  std::function<void()> onAddHandler;
  std::function<void(const KPPhotoImagePtr&)> onDeleteHandler;

  std::string text() const;
  // The pictures without tiles.
  std::vector<KPPhotoImagePtr> images() const { return uploadImages.photoImages(); }

  void addUploadButton();
  void removeUploadButton();
  void addUploadImage(const KPPhotoImagePtr& picture);
  void addUploadImages(const std::vector<KPPhotoImagePtr>& pictures);
  void removeAllUploadImages();
  void removePhotoByUser(const KPPhotoImagePtr& picture);
  void closeKeyboard();

  void layoutSubviews() override;
  std::int64_t numberOfItems(views::CollectionView&, std::int64_t) override;
  std::shared_ptr<views::CollectionViewCell> cellForItem(views::CollectionView&, const views::IndexPath&) override;
  std::optional<views::Size> sizeForItem(views::CollectionView&, views::CollectionViewLayout&,
                                         const views::IndexPath&) override;

 private:
  void init();
  std::shared_ptr<views::Label> bannerLabel_;
};

class KLTUploadImageViewModel : public KLTViewModel,
                                public std::enable_shared_from_this<KLTUploadImageViewModel> {
 public:
  // data(): the class dictionary.
  std::shared_ptr<KLTUploadImageView> uploadView;
  std::shared_ptr<views::Button> btnConfirm;

  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  void initData() {}
  void initView();
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightItem();
  void reloadSelectImages(const std::vector<KPPhotoImagePtr>& images);
  void addCaptureImages(const std::vector<KPPhotoImagePtr>& images);
  void onConfirmClick() {}
  void onCancelHandle();
  void cancel();
  void sendMessage(const foundation::Json& attachment);
  void showUploadImageLarge(const std::vector<KPPhotoImagePtr>& pictures, std::size_t index);
  void showPhotos();
  void updateConfirm();
};
