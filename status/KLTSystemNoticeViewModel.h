#pragma once
// The signed-in user's unhandled system notices, a dark panel across the top of the home screen. Membership notices
// are rows with one confirm button; a join request (2010) has an accept and a refuse button. A notice leaves the
// list once handled (`is_deal`). While a row is listed the transparent panel spans the host's content below the
// navigation bar (screen height − 64) and takes every touch outside the rows; with none it is a 3-high shadow strip.
// A red banner slides in above the rows while the network is unreachable.
//
// The host (the home screen) creates the model, calls addToViewController, brings `view()` to the front and calls
// showSystemNotice whenever it shows its class list or empty page. The model also lists anew on every notice the
// keeper (KLTSystemNotice) announces, on every batch the background poll stored (announced by the message
// manager) and whenever a listed notice becomes handled. Main thread only.
//
// A user's notices run to tens of thousands, so the list costs what the panel shows: it is read on the store's queue
// as the notices' ids and kinds, and a row's item (with its record and deal watch) and cell are made as the table
// shows the row. A new listing keeps the made item of every row whose notice is still listed (found by the notice's
// id) and lets the others go.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/ViewModels.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTSystemNoticeEntity.h"
#include "ui/KPBaseTableViewCell.h"

namespace views {
class Button;
class ImageView;
}  // namespace views

// A notice row; its record is the KLTSystemNoticeEntity. Each handler gets the item.
class KLTSystemNoticeItem : public views::TableFormItem {
 public:
  KLTSystemNoticeEntityPtr notice() const { return datasource().object<KLTSystemNoticeEntity>(); }
  // Sets the record and starts the deal watch on it: once the record's `is_deal` becomes true, onDealHandler runs
  // (asynchronously on the main queue) while it is set. The watch ends with the item.
  void setNotice(const KLTSystemNoticeEntityPtr& notice);

  Handler onConfirmHandler;
  Handler onDealHandler;

 private:
  rx::Lifetime lifetime_;
};

class KLTSystemNoticeNoteItem : public KLTSystemNoticeItem {
 public:
  std::string className() const override { return "KLTSystemNoticeNoteItem"; }
};

class KLTSystemNoticeOptionItem : public KLTSystemNoticeItem {
 public:
  std::string className() const override { return "KLTSystemNoticeOptionItem"; }
  Handler onCancelHandler;
};

// The cells of the two interface files "KLTNoticeNoteCell" and "KLTNoticeOptionCell", which the panel's table hands
// its rows (showRow) rather than a table-form manager its items.
class KLTNoticeCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  // 124 for text of one 13-point line (measured within the screen width − 28); each further line adds its height.
  static double contentHeight(const KLTSystemNoticeEntityPtr& notice);
  // The height of the item's record (the interface file's registration asks for it).
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);

  void awakeFromNib() override;
  void cellDidLoad() override;
  void cellWillAppear() override;
  // Out of view, the cell lets go of its row: the row's item may go with its notice.
  void cellDidDisappear() override;
  void layoutSubviews() override;

  // Shows the row: builds the cell's views the first time, then fills them from the row's notice.
  void showRow(const std::shared_ptr<KLTSystemNoticeItem>& row);
  const std::shared_ptr<KLTSystemNoticeItem>& row() const { return row_; }
  KLTSystemNoticeEntityPtr notice() const { return row_ ? row_->notice() : nullptr; }

  std::shared_ptr<views::Label> labTitle, labTime, labContent;

 protected:
  // Sends the row's confirm handler (btnSubmit / btnJoin) when the cell still shows the notice the finger came
  // down on: a list made again under the finger may have put another notice in this row, which the tap never meant.
  void onConfirmClick();
  // The buttons' touch down: remembers the notice shown.
  void onButtonDown();
  bool showsPressedNotice() const;
  // The buttons along the row's bottom, right to left.
  virtual std::vector<std::shared_ptr<views::Button>> buttons() const = 0;

 private:
  std::shared_ptr<KLTSystemNoticeItem> row_;
  bool built_ = false;
  std::weak_ptr<KLTSystemNoticeEntity> pressedNotice_;
};

class KLTNoticeNoteCell : public KLTNoticeCell {
 public:
  using KLTNoticeCell::KLTNoticeCell;
  std::string className() const override { return "KLTNoticeNoteCell"; }
  void awakeFromNib() override;
  std::shared_ptr<views::Button> btnSubmit;

 protected:
  std::vector<std::shared_ptr<views::Button>> buttons() const override { return {btnSubmit}; }
};

class KLTNoticeOptionCell : public KLTNoticeCell {
 public:
  using KLTNoticeCell::KLTNoticeCell;
  std::string className() const override { return "KLTNoticeOptionCell"; }
  void awakeFromNib() override;
  void cellWillAppear() override;
  std::shared_ptr<views::Button> btnCancel, btnJoin;

 protected:
  void onCancelClick();
  std::vector<std::shared_ptr<views::Button>> buttons() const override { return {btnJoin, btnCancel}; }
};

class KLTSystemNoticeViewModel : public KLTViewModel, public std::enable_shared_from_this<KLTSystemNoticeViewModel> {
 public:
  static constexpr double kBannerHeight = 36;
  static constexpr double kShadowHeight = 3;

  ~KLTSystemNoticeViewModel() override;

  // The base first (the controller is kept weakly), then the panel, then the watches.
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // Ends the watches.
  void viewDealloc() override;

  // Lists the store's notices anew: the signed-in user's unhandled notices for every role or the current one,
  // newest first, types without a row left out. The list is read on the store's queue and shown on the main queue; a
  // call while one is reading lists once more after it.
  void showSystemNotice();
  void showNetError();
  void hideNetError();
  // Table height := the content height, at most screen height − 64; the panel that limit while rows show, else 3.
  void updateNoticeTable(views::Size contentSize);

  // A row's item for the notice, its handlers set.
  std::shared_ptr<KLTSystemNoticeItem> addNoteSystemNotice(const KLTSystemNoticeEntityPtr& notice);
  std::shared_ptr<KLTSystemNoticeItem> addOptionSystemNotice(const KLTSystemNoticeEntityPtr& notice);
  // Answers a join request. Accepting records "accept-jionclass" first. A request handled already is not answered
  // again. A request without a usable "clazz_id" and "apply_id" can never be answered: it is marked handled without
  // a request, so it leaves the list, and a toast says why.
  void acceptOrRefuseApply(const KLTSystemNoticeEntityPtr& notice, bool accept);
  // Once a row has left the list the rows below slide up; for this long the row buttons take no tap, so a quick
  // second tap meant for the row that left does not answer the one that took its place.
  static constexpr std::chrono::milliseconds kRowSettleTime{600};
  bool takesRowTaps() const;

  // The rows listed: their notices' ids, top to bottom.
  std::vector<std::string> listedNotices() const;
  std::size_t rowCount() const { return rows_.size(); }
  // The item of a listed row, made (with its record) when first asked for; null past the rows.
  std::shared_ptr<KLTSystemNoticeItem> itemAt(std::size_t row);
  // The item of the listed notice's row while one is made, else null.
  std::shared_ptr<KLTSystemNoticeItem> madeItem(const std::string& oid) const;

  std::shared_ptr<views::Label> labBanner;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::ImageView> shadow;

 private:
  class Panel;
  class SizeObserver;
  class Rows;
  struct Row {
    std::string oid;
    bool option = false;  // a join request's row, with its two buttons
    KLTSystemNoticeEntityPtr record;  // read with the list, until the item takes it
    std::shared_ptr<KLTSystemNoticeItem> item;
  };
  // The records read with the list, for the rows a listing shows first.
  static constexpr std::size_t kRecordsAhead = 16;
  // Made items beyond this many are let go of where their rows are far from the view.
  static constexpr std::size_t kMadeItems = 64;

  void initViews();
  void initData();
  // Shows a listing read for `userId`: rows whose notice stays keep their items.
  void showListed(const std::optional<std::string>& userId, std::vector<KLTSystemNoticeEntity::Listed> listed);
  // Lets go of the made items of rows more than a view's height away from the view.
  void releaseFarItems();

  std::vector<Row> rows_;
  // The rows with a made item.
  std::vector<std::size_t> made_;
  // The user the rows were listed for (their records are found by it).
  std::optional<std::string> listedUser_;
  bool listing_ = false, listAgain_ = false;
  std::shared_ptr<Rows> rowsSource_;
  std::shared_ptr<SizeObserver> sizeObserver_;
  std::optional<dispatch::TimePoint> rowsMovedAt_;
  double bannerHeight_ = 0, tableHeight_ = 0;
  rx::Lifetime lifetime_;
};
