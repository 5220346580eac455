#pragma once
// The rows the class search screens share, built in code under their interface file names:
// - KLTKeywordCell ("KLTKeywordCell"): a found school or class, its title with the searched keyword in blue and a
//   grey second line; its datasource is the dictionary of title:key:subTitle:data:.
// - KLTInputView ("KLTInputView"): icon, text field and a tip button with the dark tip bubble (older creation form).
// - KLTClassEditInputView ("KLTClassEditInputView"): a title label, the text field and the tip (class edit screen).
// - KLTTableLoadingItem / KLTTableLoadingCell ("KLTTableLoadingCell"): a row with an optional spinner and a title.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TipBubble.h"
#include "platform/views/View.h"
#include "ui/KPBaseTableViewCell.h"
#include "ui/KPSeperatorView.h"
#include "ui/KPTextField.h"

class KLTKeywordCell : public KPBaseTableViewCell {
 public:
  static constexpr double kHeight = 52;
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTKeywordCell"; }

  // {"title", "keyword", "subTitle", "data"}; a missing value is stored as null.
  static foundation::Json title(const std::optional<std::string>& title, const std::optional<std::string>& key,
                                const std::optional<std::string>& subTitle, const foundation::Json& data);

  std::shared_ptr<views::Label> labTitle;
  std::shared_ptr<views::Label> labSubTitle;

  void awakeFromNib() override;
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);

 private:
  std::shared_ptr<KPSeperatorView> line_;
};

// A field row with a tip button; showTip points the dark bubble at the button (in the row's superview, so that it
// may reach below the row) and shows the button; hideTip takes both away.
class KLTTipInputView : public views::View {
 public:
  std::shared_ptr<KPTextField> tfInput;
  std::shared_ptr<views::Button> btnTip;
  std::function<void(views::Button&)> onTipHandler;

  void showTip(const std::string& text);
  void hideTip();
  // The bubble shown now, or null.
  const std::shared_ptr<views::TipBubble>& tip() const { return tip_; }
  void onTipClick();

 protected:
  KLTTipInputView();

 private:
  std::shared_ptr<views::TipBubble> tip_;
};

class KLTInputView : public KLTTipInputView {
 public:
  KLTInputView();
  std::string className() const override { return "KLTInputView"; }
  void layoutSubviews() override;
  std::shared_ptr<views::ImageView> ivIcon;
};

class KLTClassEditInputView : public KLTTipInputView {
 public:
  KLTClassEditInputView();
  std::string className() const override { return "KLTClassEditInputView"; }
  void layoutSubviews() override;
  std::shared_ptr<views::Label> labInfo;

 private:
  std::shared_ptr<KPSeperatorView> line_;
};

// Its datasource is the row's title text.
class KLTTableLoadingItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTTableLoadingItem"; }
  bool isLoading = false;
  bool spHidden = false;
};

class KLTTableLoadingCell : public KPBaseTableViewCell {
 public:
  static constexpr double kDefaultHeight = 36;
  using KPBaseTableViewCell::KPBaseTableViewCell;
  std::string className() const override { return "KLTTableLoadingCell"; }

  std::shared_ptr<views::ActivityIndicator> indicator;
  std::shared_ptr<views::Label> labTitle;
  double layoutIndicatorWidth = 0;
  std::shared_ptr<KPSeperatorView> vSp;

  void cellDidLoad() override;
  void cellWillAppear() override;
  void showLoadingIndicator();
  void showTitle();
  void layoutSubviews() override;
  // The item's own height when above 0, else 36.
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>& item,
                               const views::TableFormManager& manager);
};

namespace KLTSearchRowViews {
// Registers the nibs and the cell classes above.
void registerClasses();
}
