#pragma once
// The member detail screen on the kit's configuration-driven table: a header row (avatar and name) and phone rows
// with call and SMS buttons — one phone-only row for a teacher, one row per parent for a student. For the class's
// creator a "从本班移出" button under the table removes the member after a confirmation, offered only once the
// member is known and never on the viewer's own entry. Numbers are masked for parent viewers (teachers' never);
// calls dial only a digits-only number. Nothing in the app opens this screen yet: an opener sets the fields and
// pushes it. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTCellDataSource.h"

namespace views {
class Button;
class Label;
class TableView;
}  // namespace views
class KLTMemberDetailController;

class KLTMemberDetailConfig : public KLTCellProtocol {
 public:
  using Json = foundation::Json;
  static constexpr double kHeaderHeight = 136;
  static constexpr double kPhoneHeight = 56;

  Json entity = Json::object();
  KLTUserType userType() const { return userType_; }
  bool isCreator = false;
  std::weak_ptr<KLTMemberDetailController> controller;

  void setEntity(const Json& member);
  void formatEntityData(const Json& member);
  const Json& rows() const { return rows_; }

  std::optional<Json> cellDataArray() const override { return rows_; }
  std::optional<std::int64_t> cellTableNumberInSection(views::TableView&, std::int64_t) override {
    return static_cast<std::int64_t>(rows_.size());
  }
  std::string cellTableClass(views::TableView&, const views::IndexPath&, const views::DataRecord& row) override;
  std::optional<double> cellTableHeightiOS7(views::TableView&, const views::IndexPath&,
                                            const views::DataRecord& row) override;
  void cellTableCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                     const views::DataRecord& row) override;

  // Dials the row's number when it is digits only and the device can; else the toast "此设备不支持电话功能".
  void callAction(const Json& row);
  void smsAction(const Json& row);

 private:
  Json rows_ = Json::array();
  KLTUserType userType_ = KLTUserTypeNone;
};

class KLTMemberInfoCell : public views::TableViewCell {
 public:
  explicit KLTMemberInfoCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                             std::string reuseIdentifier = "KLTMemberInfoCell");
  std::string className() const override { return "KLTMemberInfoCell"; }
  foundation::Json dictionary;
  std::shared_ptr<views::Button> avHead;
  std::shared_ptr<views::Label> nameLabel;
  std::shared_ptr<views::View> footerLine;
  void layoutSubviews() override;
};

class KLTPhoneInfoCell : public views::TableViewCell {
 public:
  explicit KLTPhoneInfoCell(views::TableViewCellStyle style = views::TableViewCellStyle::Default,
                            std::string reuseIdentifier = "KLTPhoneInfoCell");
  std::string className() const override { return "KLTPhoneInfoCell"; }
  foundation::Json dictionary;
  std::shared_ptr<views::Label> nameLabel, phoneLabel;
  std::shared_ptr<views::Button> smsButton, phoneButton;
  std::shared_ptr<views::View> footerLine;
  bool isJustShowPhone = false;
  std::function<void(const foundation::Json& row)> tapSmsHandle, tapCallPhoneHandle;

  // The number as this viewer sees it: masked for a parent viewer on any row but a teacher's.
  static std::string shownPhone(const foundation::Json& row);
  void layoutSubviews() override;
};

class KLTMemberDetailController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTMemberDetailController"; }

  bool isCreator = false;
  std::optional<std::string> classId, userId, studentId;
  std::optional<foundation::Json> person;

  std::shared_ptr<KLTMemberDetailConfig> config;
  std::shared_ptr<KLTCellDataSource> tableDataSource;
  std::shared_ptr<KLTCellDelegate> tableDelegate;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::Button> deleteUserButton;

  void loadView() override;
  void viewDidLoad() override;
  void initDataModel();
  void initViewModel();
  void loadPerson();
  static std::optional<foundation::Json> teacherPhoneBook(const foundation::Json& entry);
  static std::optional<foundation::Json> studentPhoneBook(const foundation::Json& entry);
  void reloadDataModel(const foundation::Json& member);
  // Creates the removal button when the creator looks at a known member other than themselves.
  void updateDeleteButton();
  void deleteUserAlert();
  // Removes the member at the server with the progress indicator up (it takes every touch); a removal asked for
  // while one runs does nothing.
  void deleteUser();
  void pop() override;
  void layoutViews();

 private:
  bool removing_ = false;
  rx::Lifetime lifetime_;
};
