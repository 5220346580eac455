#pragma once
// The pieces of the choice panel: a prepared row record, the row item, the row cell (avatar, one or two text
// lines, a tick on the right, a hairline at the bottom) and the title area (one or two centred lines). The rules
// that turn a child record of the server into a row's texts — display name and masked phone — live here once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/Json.h"
#include "platform/views/TableViewCell.h"

namespace views {
class Button;
class ImageView;
class Label;
}  // namespace views

// A row built by the panel's owner.
struct KLTConfirmItemFormatData {
  std::string oid;
  std::string title;
  std::string subTitle;
  std::string iconName;
};

// What a row stands for: a child record (data kind 0) or a prepared row (data kind 1).
using KLTConfirmRecord = std::variant<foundation::Json, std::shared_ptr<KLTConfirmItemFormatData>>;

// One row of the panel.
struct KLTConfirmItem {
  double customHeight = 56;
  std::uint64_t dataType = 0;
  bool isShowSubTitle = true;
  KLTConfirmRecord datasource;
  std::function<void(KLTConfirmItem&)> selectionHandler;
};

class KLTConfirmItemCell : public views::TableViewCell {
 public:
  static constexpr char kReuseIdentifier[] = "KLTConfirmItemCell";

  KLTConfirmItemCell();
  std::string className() const override { return "KLTConfirmItemCell"; }

  // "name<second name>" when both are there and differ, else the name ("" when missing).
  static std::string identifyName(const foundation::Json& record);
  // Characters 4 to 7 of a phone of at least 8 characters become "****"; anything else gives "****" alone.
  static std::string phoneFormatString(const foundation::Json& phone);
  static double heightWithItem(const KLTConfirmItem& item) { return item.customHeight; }

  const std::shared_ptr<KLTConfirmItem>& item() const { return item_; }
  void setItem(std::shared_ptr<KLTConfirmItem> item) { item_ = std::move(item); }
  // Fills the row from its item.
  void cellWillAppear();
  std::string identifyName() const;

  void setSelected(bool selected, bool animated = false) override;
  // A finger on the row changes nothing.
  void setHighlighted(bool, bool = false) override {}

  bool isShowSubTitle() const { return isShowSubTitle_; }
  void setIsShowSubTitle(bool show);
  void layoutSubviews() override;

  const std::shared_ptr<views::ImageView>& avHead() const { return avHead_; }
  const std::shared_ptr<views::Button>& selectedStatusButton() const { return selectedStatusButton_; }
  const std::shared_ptr<views::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<views::Label>& subTitleLabel() const { return subTitleLabel_; }

 private:
  void setUpView();

  std::shared_ptr<KLTConfirmItem> item_;
  std::shared_ptr<views::ImageView> avHead_;
  std::shared_ptr<views::Button> selectedStatusButton_;
  std::shared_ptr<views::Label> titleLabel_, subTitleLabel_;
  std::shared_ptr<views::View> footerLine_;
  bool isShowSubTitle_ = true;
};

class KLTContactChildConfirmTitleView : public views::View {
 public:
  KLTContactChildConfirmTitleView();
  explicit KLTContactChildConfirmTitleView(const views::Rect& frame);
  std::string className() const override { return "KLTContactChildConfirmTitleView"; }

  bool isShowSubtitle() const { return isShowSubtitle_; }
  void setIsShowSubtitle(bool show);
  // The subtitle line shows "" for a missing or empty subtitle.
  void updateTitle(const std::string& title, const std::optional<std::string>& subTitle);
  void layoutSubviews() override;

  const std::shared_ptr<views::Label>& majorLabel() const { return majorLabel_; }
  const std::shared_ptr<views::Label>& subLabel() const { return subLabel_; }
  const std::shared_ptr<views::View>& centerManagerView() const { return centerManagerView_; }

 private:
  void initModelView();

  std::shared_ptr<views::Label> majorLabel_, subLabel_;
  std::shared_ptr<views::View> centerManagerView_;
  bool isShowSubtitle_ = true;
};
