#pragma once
// The app's own modal alert: a white panel with an optional title, content text and custom view and a set of
// buttons, laid out as a dialog (buttons side by side), a list (full-width rows, at most six visible, the rest
// scroll) or a toast (the content alone). show() lays it out and shows it as the prompt service's single pop-up;
// a button tap calls onSelectHandler with the button's index and then closes the alert. A tap outside closes a
// list or a toast without a call and does nothing to a dialog.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "platform/views/View.h"

namespace views {
class TableFormItem;
}  // namespace views

enum KLTWhiteAlertType : unsigned {
  KLTWhiteAlertTypeDialog = 0,
  KLTWhiteAlertTypeList = 1,
  KLTWhiteAlertTypeToast = 2,
};

class KLTWhiteAlert : public views::View {
 public:
  static constexpr double kRowHeight = 44;
  static constexpr int kVisibleRows = 6;
  static constexpr std::int64_t kContentSeperatorTag = 1000;

  KLTWhiteAlert();
  std::string className() const override { return "KLTWhiteAlert"; }
  // A new alert of the type with the default fonts and colours.
  static std::shared_ptr<KLTWhiteAlert> alertWithType(unsigned type);

  unsigned type() const { return type_; }
  void setType(unsigned type) { type_ = type; }

  // The title label's text; an empty text makes no label.
  std::string title() const;
  void setTitle(const std::string& title);
  std::string content() const;
  void setContent(const std::string& content);
  const std::shared_ptr<views::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<views::Label>& contentLabel() const { return contentLabel_; }

  // One button per title; a button's index is its position and its tag.
  const std::vector<std::string>& buttonTitles() const { return buttonTitles_; }
  void setButtonTitles(std::vector<std::string> titles);
  const std::vector<std::shared_ptr<views::Button>>& buttons() const { return buttons_; }

  // A custom view below the content of a dialog.
  const std::shared_ptr<views::View>& vCustomer() const { return vCustomer_; }
  void setVCustomer(std::shared_ptr<views::View> view);

  std::function<void(std::int64_t index)> onSelectHandler;

  // Carried with the alert from its showing to its button handler: the table row it is about.
  std::shared_ptr<views::TableFormItem> item;
  // Phone numbers and an SMS text that travel with the alert.
  std::vector<std::string> phones;
  std::optional<std::string> short_message;

  // Look. Per-button lists win over the single colour when they are not empty.
  std::optional<views::Color> spColor;
  views::Color titleColor = views::Color::rgb(68, 68, 68);
  views::Font titleFont = views::Font::system(14);
  views::Color contentColor = views::Color::rgb(191, 188, 184);
  views::Font contentFont = views::Font::system(14);
  views::ContentHorizontalAlignment buttonTitleMode = views::ContentHorizontalAlignment::Center;
  std::optional<views::Color> buttonTitleColor = views::Color::rgb(47, 171, 247);
  std::vector<views::Color> buttonTitleColors;
  std::optional<views::Color> buttonNormalColor, buttonHighlightColor, buttonDisableColor;
  std::vector<views::Color> buttonNormalColors, buttonHighlightColors, buttonDisableColors;
  views::EdgeInsets buttonTitleInsets;
  views::Font buttonTitleFont = views::Font::system(14);
  // List only: the title colour of the row at selectIndex (none: no row is marked).
  std::optional<views::Color> buttonSelectColor;
  std::int32_t selectIndex = 0;

  // Lays out for the type and shows the alert as the modal pop-up.
  void show();
  // Closes the pop-up when it shows this alert, and lets go of the custom view.
  void hide();

  void resizeSubViews();
  void resizeUseToastStyle();
  void resizeUseListStyle();
  void resizeUseDialogStyle();

  // The scroll area of the list layout (after a list layout).
  const std::shared_ptr<views::ScrollView>& listScrollView() const { return scroll_; }

 private:
  void initViews();
  // A new label for a non-empty text in place of the old one.
  void replaceLabel(std::shared_ptr<views::Label>& label, const std::string& text, int lines);
  std::shared_ptr<views::Button> createSelectDialogButton(const std::string& title);
  void onButtonSelected(const views::Button& button);
  void setTitleStyle(views::Label* label);
  void setContentStyle(views::Label* label);
  void styleButton(views::Button& button, std::size_t index);
  // The text's height within the width W − 28 and `height`.
  double textHeight(const views::Label& label, double height) const;
  double width() const;

  unsigned type_ = KLTWhiteAlertTypeDialog;
  std::shared_ptr<views::Label> titleLabel_;
  std::shared_ptr<views::Label> contentLabel_;
  std::vector<std::string> buttonTitles_;
  std::vector<std::shared_ptr<views::Button>> buttons_;
  std::shared_ptr<views::View> vCustomer_;
  std::shared_ptr<views::ScrollView> scroll_;
  std::vector<std::shared_ptr<views::View>> rowSeperators_;
};
