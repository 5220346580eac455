#pragma once
// The form row shared by the contact editors and the notebook editor: a small caption above one text field, a
// hairline along the bottom, an optional required marker in the bottom-right corner and an optional error notice
// (an alert icon beside the field and a bubble below it, shown in the table). KLTContactEditorPhoneRoleCell is the
// first row of the add-contact form: a phone part on the left and a role part on the right.
//
// The notice follows the notification "TextFieldValueErrorNotification" posted with the cell itself as object
// (a `const views::View*`): userInfo "isShowAction" true shows the text of "msg", false removes the notice. Main thread
// only.
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "platform/views/TableViewCell.h"
#include "ui/KLTPopoverView.h"
#include "ui/KPTextField.h"

inline constexpr char TextFieldValueErrorNotification[] = "TextFieldValueErrorNotification";

class KLTContactEditorCell : public views::TableViewCell {
 public:
  static constexpr std::int64_t kNoticeTag = 1000;
  static constexpr std::int64_t kNoticeIconTag = 1001;

  explicit KLTContactEditorCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                                std::string reuseIdentifier = "KLTContactEditorCell");

  // The editor cell shown at `row` of the form's one section, or null when that row is not in view.
  static std::shared_ptr<KLTContactEditorCell> visibleAt(const std::shared_ptr<views::TableView>& table,
                                                         std::int64_t row);
  // Gives the keyboard to the field of the editor cell shown at `row`, when the row is in view and lacks it.
  static void beginEditingAt(const std::shared_ptr<views::TableView>& table, std::int64_t row);
  std::string className() const override { return "KLTContactEditorCell"; }

  const std::shared_ptr<views::Label>& topTitleLabel() const { return topTitleLabel_; }
  const std::shared_ptr<KPTextField>& textField() const { return textField_; }
  const std::shared_ptr<views::View>& footerLine() const { return footerLine_; }
  const std::shared_ptr<views::View>& leftView() const { return leftView_; }
  const std::shared_ptr<PolygonView>& isRequireFlag() const { return isRequireFlag_; }

  // Shows or hides the required marker (hidden on a new cell).
  bool isRequire() const { return isRequire_; }
  void setIsRequire(bool require);
  // Whether the text field takes touches (not on a new cell).
  bool canEditable() const { return canEditable_; }
  void setCanEditable(bool editable);

  // The notice in the table (the cell's superview); moved to this row when one is already shown.
  void showNoticePopMessage(const std::string& message);
  void disMissPop();
  // The notice icon (kNoticeIconTag) or bubble (kNoticeTag) among the rows' views, or null.
  static std::shared_ptr<views::View> noticeView(const views::View& rows, std::int64_t tag);

  void layoutSubviews() override;

 protected:
  std::shared_ptr<views::View> leftView_;

 private:
  void onNotice(const foundation::Notification& notification);

  std::shared_ptr<views::Label> topTitleLabel_;
  std::shared_ptr<KPTextField> textField_;
  std::shared_ptr<views::View> footerLine_;
  std::shared_ptr<PolygonView> isRequireFlag_;
  bool isRequire_ = false;
  bool canEditable_ = false;
  foundation::ObserverToken noticeToken_;
};

class KLTContactEditorPhoneRoleCell : public KLTContactEditorCell {
 public:
  static constexpr double kRoleWidth = 124;

  explicit KLTContactEditorPhoneRoleCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                                         std::string reuseIdentifier = "KLTContactEditorPhoneRoleCell");
  std::string className() const override { return "KLTContactEditorPhoneRoleCell"; }

  const std::shared_ptr<views::View>& rightManagerView() const { return rightManagerView_; }
  const std::shared_ptr<views::Label>& rightLabel() const { return rightLabel_; }
  const std::shared_ptr<KPTextField>& rightTextField() const { return rightTextField_; }
  const std::shared_ptr<views::View>& rightFooterLine() const { return rightFooterLine_; }

  // A tap on the role part.
  std::function<void(KLTContactEditorPhoneRoleCell&)> choiceActionHandle;
  // A tap on the phone part while the phone field is not editing.
  std::function<void(KLTContactEditorPhoneRoleCell&)> editActionHandle;

  void layoutSubviews() override;

 private:
  std::shared_ptr<views::View> rightManagerView_;
  std::shared_ptr<views::Label> rightLabel_;
  std::shared_ptr<KPTextField> rightTextField_;
  std::shared_ptr<views::View> rightFooterLine_;
};
