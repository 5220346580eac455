#pragma once
// A small menu: a vertical stack of equal-height rows, each with a leading icon, a title, an optional trailing image
// button, a grey highlight while pressed and a separator line. The owner adds rows, calls updateUI once and hears
// of taps through one block with the row and its index.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Image.h"
#include "platform/views/View.h"

namespace views {
class Button;
class ImageView;
class Label;
}  // namespace views

class KLTPanelListItem : public views::View {
 public:
  using Handler = std::function<void(KLTPanelListItem&)>;

  KLTPanelListItem(const std::optional<std::string>& title, const views::Image& iconImage,
                   const views::Image& trailingImage);
  std::string className() const override { return "KLTPanelListItem"; }

  double iconPadding() const { return iconPadding_; }
  void setIconPadding(double p);
  // The gap between the icon and the title, and between the title and the trailing button.
  double paddingWithContent() const { return paddingWithContent_; }
  void setPaddingWithContent(double p);
  bool isShowSperateLine() const { return isShowSperateLine_; }
  void setIsShowSperateLine(bool show);
  views::Color titleColor() const;
  void setTitleColor(const views::Color& color);
  const Handler& selectedItemHandler() const { return selectedItemHandler_; }
  void setSelectedItemHandler(Handler h) { selectedItemHandler_ = std::move(h); }
  const Handler& tapTrailingButtonHandler() const { return tapTrailingButtonHandler_; }
  void setTapTrailingButtonHandler(Handler h) { tapTrailingButtonHandler_ = std::move(h); }

  const std::shared_ptr<views::Button>& selectedButton() const { return selectedButton_; }
  const std::shared_ptr<views::ImageView>& leadingIcon() const { return leadingIcon_; }
  const std::shared_ptr<views::Label>& titleLabel() const { return titleLabel_; }
  // Null when the row was made without a trailing image.
  const std::shared_ptr<views::Button>& trailingButton() const { return trailingButton_; }
  const std::shared_ptr<views::View>& separatorLine() const { return separatorLine_; }

  void layoutSubviews() override;

 private:
  double iconPadding_ = 14;
  double paddingWithContent_ = 4;
  bool isShowSperateLine_ = false;
  Handler selectedItemHandler_, tapTrailingButtonHandler_;
  std::shared_ptr<views::View> alignmentView_;
  std::shared_ptr<views::Button> selectedButton_;
  std::shared_ptr<views::ImageView> leadingIcon_;
  std::shared_ptr<views::Label> titleLabel_;
  std::shared_ptr<views::Button> trailingButton_;
  std::shared_ptr<views::View> separatorLine_;
};

class KLTListItemPanel : public views::View {
 public:
  using ListHandler = std::function<void(KLTPanelListItem& row, std::int64_t index)>;

  KLTListItemPanel();
  explicit KLTListItemPanel(const views::Rect& frame);
  std::string className() const override { return "KLTListItemPanel"; }

  // Rows take the panel's title colour, separator setting and padding when added; the row is returned so that the
  // caller can set its trailing button's handler.
  std::shared_ptr<KLTPanelListItem> addItemWithTitle(const std::optional<std::string>& title,
                                                     const views::Image& iconImage, const views::Image& trailingImage);
  // Lays the rows out (call once, after the last row was added).
  void updateUI();
  void selectedItem(KLTPanelListItem& row);

  double itemHeight() const { return itemHeight_; }
  void setItemHeight(double h) { itemHeight_ = h; }
  double paddingWithContent() const { return paddingWithContent_; }
  void setPaddingWithContent(double p) { paddingWithContent_ = p; }
  views::EdgeInsets contentEdigeInsets() const { return contentEdigeInsets_; }
  void setContentEdigeInsets(const views::EdgeInsets& insets) { contentEdigeInsets_ = insets; }
  bool isShowSperateLine() const { return isShowSperateLine_; }
  void setIsShowSperateLine(bool show) { isShowSperateLine_ = show; }
  double cornerRadius() const { return layer().cornerRadius(); }
  void setCornerRadius(double r) { layer().setCornerRadius(r); }
  const views::Color& titleColor() const { return titleColor_; }
  void setTitleColor(const views::Color& c) { titleColor_ = c; }
  const ListHandler& selectedListHandler() const { return selectedListHandler_; }
  void setSelectedListHandler(ListHandler h) { selectedListHandler_ = std::move(h); }
  const std::shared_ptr<views::View>& listContainer() const { return listContainer_; }
  const std::vector<std::shared_ptr<KLTPanelListItem>>& items() const { return items_; }

  // As high as the rows and the top and bottom insets.
  views::Size sizeThatFits(views::Size size) const override;
  void layoutSubviews() override;

 private:
  double itemHeight_ = 44;
  double paddingWithContent_ = 4;
  views::EdgeInsets contentEdigeInsets_{0, 14, 0, 14};
  bool isShowSperateLine_ = true;
  views::Color titleColor_ = views::Color::white();
  ListHandler selectedListHandler_;
  std::shared_ptr<views::View> listContainer_;
  std::vector<std::shared_ptr<KLTPanelListItem>> items_;
  // How many rows updateUI laid out; rows added later are not placed.
  std::size_t laidOut_ = 0;
};
