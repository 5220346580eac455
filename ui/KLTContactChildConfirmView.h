#pragma once
// A white card that asks the user to pick one of a short list of records, or none: a title area, a one-pixel
// line, a scrolling table of choice rows with a tick on the chosen one, and one full-width button that hands the
// choice (or "none") to the owner's block. The owner presents it in a pop-up, fills it and gives it its size.
//
// Rows are child records of the server (data kind 0: the child's display name and the parent's masked phone) or
// prepared rows (kind 1). Default texts ask about children; a panel made with custom texts keeps the owner's
// title and shows the owner's cancel and confirm texts on the button.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rx/Property.h"
#include "platform/views/View.h"
#include "ui/KLTConfirmItemCell.h"

namespace views {
class Button;
class TableView;
}  // namespace views

class KLTContactChildConfirmView : public views::View {
 public:
  using ChoiceHandler = std::function<void(bool noneChosen, const std::optional<KLTConfirmRecord>& chosen)>;
  using SelectedItemHandler = std::function<void(const KLTConfirmRecord& chosen)>;

  KLTContactChildConfirmView();
  explicit KLTContactChildConfirmView(const views::Rect& frame);
  // A panel with the owner's texts on the button: `cancelTitle` while no row is chosen, `confirmTitle` once one is.
  static std::shared_ptr<KLTContactChildConfirmView> initWithCustomBottomcancelTitle(const std::string& cancelTitle,
                                                                                      const std::string& confirmTitle);
  ~KLTContactChildConfirmView() override;
  std::string className() const override { return "KLTContactChildConfirmView"; }

  // Filling: the rows become the records, in order, and the choice is cleared.
  void updateChildren(const std::optional<std::vector<foundation::Json>>& children);
  void updateWithFormatItems(const std::optional<std::vector<std::shared_ptr<KLTConfirmItemFormatData>>>& items);
  void updateUI();
  // Custom texts only: shows the text on the button.
  void updateBottomTitle(const std::string& title);
  void updateSubmitButton();
  void submitSender();
  // Lays the parts out again with the current topHeight and bottomHeight.
  void reloadHeight();

  std::string identifyName(const foundation::Json& record) const { return KLTConfirmItemCell::identifyName(record); }
  std::string phoneFormatString(const foundation::Json& record) const;
  std::shared_ptr<KLTConfirmItemFormatData> changeDataToModel(const foundation::Json& record) const;

  std::uint64_t dataType() const { return dataType_; }
  double cellHeight() const { return cellHeight_; }
  void setCellHeight(double h) { cellHeight_ = h; }
  double topHeight() const { return topHeight_.get(); }
  void setTopHeight(double h) { topHeight_.set(h); }
  double bottomHeight() const { return bottomHeight_.get(); }
  void setBottomHeight(double h) { bottomHeight_.set(h); }
  // The new values of topHeight and bottomHeight after each change.
  rx::Signal<double> customTopHeightChangeSignal() const { return topHeight_.changes(); }
  rx::Signal<double> bottomHeightChangeSignal() const { return bottomHeight_.changes(); }
  // From now on a new topHeight or bottomHeight resizes the title area or the button at once.
  void bindChangeSignal();
  double sepHeight() const;
  bool isCustomNoticeTitle() const { return isCustomNoticeTitle_; }
  bool itemShowSubTitle() const { return itemShowSubTitle_; }
  void setItemShowSubTitle(bool show) { itemShowSubTitle_ = show; }
  const ChoiceHandler& choiceHandler() const { return choiceHandler_; }
  void setChoiceHandler(ChoiceHandler handler) { choiceHandler_ = std::move(handler); }
  const SelectedItemHandler& selectedItemHandler() const { return selectedItemHandler_; }
  void setSelectedItemHandler(SelectedItemHandler handler) { selectedItemHandler_ = std::move(handler); }
  const std::optional<KLTConfirmRecord>& selectedItem() const { return selectedItem_; }
  // Every assignment updates the button and tells selectedItemHandler of a chosen record.
  void setSelectedItem(std::optional<KLTConfirmRecord> item);
  const std::vector<KLTConfirmRecord>& items() const { return items_; }
  const std::optional<std::string>& cancelTitle() const { return cancelTitle_; }
  const std::optional<std::string>& confirmTitle() const { return confirmTitle_; }

  const std::shared_ptr<KLTContactChildConfirmTitleView>& topTitleView() const { return topTitleView_; }
  const std::shared_ptr<views::View>& topSepLine() const { return topSepLine_; }
  const std::shared_ptr<views::TableView>& table() const { return table_; }
  const std::shared_ptr<views::Button>& submitButton() const { return submitButton_; }

  void layoutSubviews() override;

 private:
  class Rows;
  void initUI();
  void fill(std::uint64_t dataType, std::vector<KLTConfirmRecord> records);

  std::uint64_t dataType_ = 0;
  double cellHeight_ = 56;
  rx::Property<double> topHeight_{72};
  rx::Property<double> bottomHeight_{44};
  // The heights the layout uses: they follow topHeight and bottomHeight at once once bindChangeSignal ran (a
  // custom panel), and on reloadHeight otherwise.
  double laidTopHeight_ = 72;
  double laidBottomHeight_ = 44;
  bool isCustomNoticeTitle_ = false;
  bool itemShowSubTitle_ = true;
  ChoiceHandler choiceHandler_;
  SelectedItemHandler selectedItemHandler_;
  std::vector<KLTConfirmRecord> items_;
  std::optional<KLTConfirmRecord> selectedItem_;
  std::optional<std::string> cancelTitle_, confirmTitle_;
  std::shared_ptr<KLTContactChildConfirmTitleView> topTitleView_;
  std::shared_ptr<views::View> topSepLine_;
  std::shared_ptr<views::TableView> table_;
  std::shared_ptr<views::Button> submitButton_;
  std::shared_ptr<Rows> rows_;
  std::vector<rx::Disposable> heightSubscriptions_;
};
