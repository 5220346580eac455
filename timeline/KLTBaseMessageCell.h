#pragma once
// The table cell of one message card: the sender's picture beside a white rounded card view that hosts the parts'
// cards while the row is on screen, over a beige shadow that shows 1 pt below it. The cell stacks the cards from
// top to bottom (each card's top is the previous bottom + the previous bottom margin + its own top margin, heights
// rounded up), makes the row item active, and turns a long press on a sent card into the copy and revoke menu and
// a tap on a sent card into the report event. The row is max(sum of the parts + 9, 34) high.
//
// KLTBaseMessageFromCell shows received messages (picture on the left), KLTBaseMessageToCell those the signed-in
// teacher sent (picture on the right). The cards belong to the row item; a cell only borrows them. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "cards/KLTBaseMessageItem.h"
#include "platform/views/Button.h"
#include "ui/KPBaseTableViewCell.h"
#include "ui/KPGestureView.h"

class KLTBaseMessageCell : public KPBaseTableViewCell {
 public:
  using MessageAction = std::function<void(const views::DataRecord& message)>;
  static constexpr double kRevokeSeconds = 120;
  static constexpr int kShareTypeCopy = 21;

  explicit KLTBaseMessageCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                              std::string reuseIdentifier = {});
  std::string className() const override { return "KLTBaseMessageCell"; }

  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);

  void cellDidLoad() override;
  void cellWillAppear() override;
  void cellDidDisappear() override;
  void loadCard();
  // Sends cardWillAppear to every part's card.
  void showCard();
  void unloadCard();
  void onHeaderClick() {}
  void onCardLongPress(KPGestureView& view);
  void onCardClick(KPGestureView& view);

  // ---- the copy and revoke menu
  // "revoke" for the message's sender, "copy" when its tag-free content is not empty; nothing without an entry.
  // Copy calls the copy action at once and fills the pasteboard 0.5 s later; revoke calls the revoke action within
  // 120 s of the message's creation and otherwise explains that it is too late.
  void messageOnRevoke(MessageAction revoke, MessageAction copy);
  // The display content to the pasteboard, or the "nothing to copy" toast.
  void copyMessageContent(const views::DataRecord& message);

  std::shared_ptr<KLTBaseMessageItem> messageItem() const { return itemAs<KLTBaseMessageItem>(); }
  const std::shared_ptr<views::Button>& btnHeader() const { return btnHeader_; }
  const std::shared_ptr<KPGestureView>& vGesture() const { return vGesture_; }
  const std::shared_ptr<views::View>& vShadow() const { return vShadow_; }

 protected:
  virtual void remakeViews() {}
  // The card view's and the shadow's frames for the row (x, widths) with the row's height.
  void placeCardView(double x, double cardWidth, double shadowWidth);

 private:
  void initViews();

  std::shared_ptr<views::Button> btnHeader_;
  std::shared_ptr<KPGestureView> vGesture_;
  std::shared_ptr<views::View> vShadow_;
};

class KLTBaseMessageFromCell : public KLTBaseMessageCell {
 public:
  using KLTBaseMessageCell::KLTBaseMessageCell;
  std::string className() const override { return "KLTBaseMessageFromCell"; }
  void cellWillAppear() override;

 protected:
  void remakeViews() override;
};

class KLTBaseMessageToCell : public KLTBaseMessageCell {
 public:
  using KLTBaseMessageCell::KLTBaseMessageCell;
  std::string className() const override { return "KLTBaseMessageToCell"; }
  void cellWillAppear() override;

 protected:
  void remakeViews() override;
};
