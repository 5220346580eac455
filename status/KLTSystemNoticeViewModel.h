#pragma once
// The signed-in user's unhandled system notices, a dark panel across the top of the home screen. Membership notices
// are rows with one confirm button; a join request (2010) has an accept and a refuse button. A notice leaves the
// list once handled (`is_deal`). While a row is listed the transparent panel spans the host's content below the
// navigation bar (screen height − 64) and takes every touch outside the rows; with none it is a 3-high shadow strip.
// A red banner slides in above the rows while the network is unreachable.
//
// The host (the home screen) creates the model, calls addToViewController, brings `view()` to the front and calls
// showSystemNotice whenever it shows its class list or empty page. The model also rebuilds on every notice the
// keeper (KLTSystemNotice) announces, on every batch the background poll stored (announced by the message
// manager) and whenever a listed notice becomes handled. Main thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "frame/ViewModels.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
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

// The cells of the two interface files "KLTNoticeNoteCell" and "KLTNoticeOptionCell".
class KLTNoticeCell : public KPBaseTableViewCell {
 public:
  using KPBaseTableViewCell::KPBaseTableViewCell;
  // 124 for text of one 13-point line (measured within the screen width − 28); each further line adds its height.
  static double contentHeight(const KLTSystemNoticeEntityPtr& notice);
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item, const views::TableFormManager&);

  void awakeFromNib() override;
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;

  std::shared_ptr<views::Label> labTitle, labTime, labContent;

 protected:
  // Sends the item's confirm handler (btnSubmit / btnJoin) when the cell still shows the notice the finger came
  // down on: a list rebuilt under the finger may have put another notice in this row, which the tap never meant.
  void onConfirmClick();
  // The buttons' touch down: remembers the notice shown.
  void onButtonDown();
  bool showsPressedNotice() const;
  // The buttons along the row's bottom, right to left.
  virtual std::vector<std::shared_ptr<views::Button>> buttons() const = 0;

 private:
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

  // Rebuilds the list from the store: the signed-in user's unhandled notices for every role or the current one,
  // newest first, types without a row left out.
  void showSystemNotice();
  void showNetError();
  void hideNetError();
  // Table height := the content height, at most screen height − 64; the panel that limit while rows show, else 3.
  void updateNoticeTable(views::Size contentSize);

  std::shared_ptr<views::TableFormItem> addNoteSystemNotice(const KLTSystemNoticeEntityPtr& notice);
  std::shared_ptr<views::TableFormItem> addOptionSystemNotice(const KLTSystemNoticeEntityPtr& notice);
  // Answers a join request. Accepting records "accept-jionclass" first. A request handled already is not answered
  // again. A request without a usable "clazz_id" and "apply_id" can never be answered: it is marked handled without
  // a request, so it leaves the list, and a toast says why.
  void acceptOrRefuseApply(const KLTSystemNoticeEntityPtr& notice, bool accept);
  // Once a row has left the list the rows below slide up; for this long the row buttons take no tap, so a quick
  // second tap meant for the row that left does not answer the one that took its place.
  static constexpr std::chrono::milliseconds kRowSettleTime{600};
  bool takesRowTaps() const;

  std::shared_ptr<views::Label> labBanner;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;
  std::shared_ptr<views::ImageView> shadow;

 private:
  class Panel;
  class SizeObserver;
  void initViews();
  void initData();

  std::shared_ptr<views::TableFormSection> section_;
  std::shared_ptr<SizeObserver> sizeObserver_;
  std::optional<dispatch::TimePoint> rowsMovedAt_;
  double bannerHeight_ = 0, tableHeight_ = 0;
  rx::Lifetime lifetime_;
};
