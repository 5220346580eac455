#pragma once
// The album list: the bottom screen of the picker when the type has bit 1. One row per album with a photo (the
// camera roll first), showing the first photo, the name and the number of photos. A row opens the grid of that
// album, or the gallery when the picker has no grid. The photo permission is checked, and the rows rebuilt, each
// time the screen comes into view; a refusal closes the picker after its dialog. A grid that goes back posts its
// chosen list, which this screen takes over when it is not empty.
#include <memory>

#include "photos/KPPhotoController.h"
#include "photos/KPPhotoLibraryUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "ui/KPBaseTableViewCell.h"

class KPPhotoGroupController : public KPPhotoController {
 public:
  KPPhotoGroupController();
  std::string className() const override { return "KPPhotoGroupController"; }

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;

  // A non-empty list in the notification's object becomes a copy of it as the chosen list.
  void setDefaultSelectImages(const foundation::Notification& notification);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void initView();
  void initData() override;
  void initDataFromImages();
  void initDataFromLibrary();
  // The handler every row gets (none when rows do nothing).
  views::TableFormItem::Handler selectionHandler();
  void gotoPhotoes(const std::string& groupURL, const std::optional<std::string>& title);
  void gotoGallery(const KPPhotoGroupSummaryPtr& summary);

  // The rows' section.
  std::shared_ptr<views::TableFormSection> section() const;

 private:
  foundation::ObserverToken popToken_;
  // Answers of an older rebuild are dropped.
  std::uint64_t generation_ = 0;
};

// One album row, 78 points high: the first photo, the name and the number of photos, and an arrow.
class KPPhotoGroupCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KPPhotoGroupCell"; }
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);

  std::shared_ptr<views::ImageView> ivThumb;
  std::shared_ptr<views::Label> labName;
  std::shared_ptr<views::Label> labCount;
  std::shared_ptr<views::ImageView> ivArrow;

  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  void showDataInLibrary(const KPPhotoGroupSummary& summary);
  void showDataInImages() {}
};
