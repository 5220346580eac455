#pragma once
// The two editors of a parent's child, opened from the child info screen: the child's name (at most 20
// characters) and the parent's identity toward the child (at most 4, with the presets "妈妈" and "爸爸" in a list
// that closes when the text is a preset). Both save through PUT "modifyStudentsIdentify", which always carries the
// child's id, identity and name, and write the server's stored values back into the shared child object, whose
// observers (info screen, list row) follow at once. Scenes "KLTMineChildEditController" and
// "KLTMineChildEditRoleController" of the storyboard "Mine".
#include <memory>
#include <string>
#include <vector>

#include "platform/views/Button.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTCellDataSource.h"
#include "ui/KPTextField.h"

class KLTStudentService;

// What both editors share: the child, the field with its line, the save button and the request.
class KLTMineChildEditBase : public KLTBaseViewController {
 public:
  // The longest text a change may leave in a field, in UTF-16 units.
  static constexpr std::int32_t kChangeLimit = 20;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  // Set by the opener before the screen loads; held weakly (the object of the cached list).
  void setChildObj(const KLTStudentEntityPtr& child) { childObj_ = child; }
  KLTStudentEntityPtr childObj() const { return childObj_.lock(); }

  virtual void onSaveClick() = 0;

  std::shared_ptr<KPTextField> field;
  // The line under the field: light blue while editing, else beige.
  std::shared_ptr<views::View> vSp;
  // The bar's save button, made on each appearance.
  std::shared_ptr<views::Button> saveButton;
  // The container's unless set before the view loads.
  std::shared_ptr<KLTStudentService> studentService;

 protected:
  virtual std::string backTitleKey() const = 0;
  virtual std::string placeholder() const = 0;
  // PUT with the child's id and these two texts; on success `store` gets the reply, the toast shows and the
  // screen pops when it has gone.
  void editStudent(const std::optional<std::string>& identityName, const std::optional<std::string>& studentName,
                   std::function<void(KLTStudentEntity&, const foundation::Json& reply)> store);

 private:
  std::weak_ptr<KLTStudentEntity> childObj_;
};

class KLTMineChildEditController : public KLTMineChildEditBase {
 public:
  std::string className() const override { return "KLTMineChildEditController"; }
  void viewDidLoad() override;
  // Empty → "TOAST_EDIT_NAME_EMPTY"; white space only → "TOAST_EDIT_CHILDNAME_EMPTY"; else the name as typed.
  void onSaveClick() override;
  const std::shared_ptr<KPTextField>& tfName() const { return field; }

 protected:
  std::string backTitleKey() const override { return "TITLE_CONTROLLER_CHILDEDIT"; }
  std::string placeholder() const override { return "孩子的姓名"; }
};

class KLTMineChildEditRoleController : public KLTMineChildEditBase, public KLTCellProtocol {
 public:
  static constexpr std::int32_t kIdentityLength = 4;
  static constexpr double kListHeight = 90;

  std::string className() const override { return "KLTMineChildEditRoleController"; }
  void loadView() override;
  void viewDidLoad() override;
  // Empty → "TOAST_EDIT_IDENTITY_EMPTY" (blanks are accepted); else the identity as typed.
  void onSaveClick() override;
  const std::shared_ptr<KPTextField>& tfRole() const { return field; }

  // Opens (90 high, arrow at 0) or closes (0 high, arrow turned 180°) the preset list over 0.3 s.
  void showPresets(bool open);
  bool presetsOpen() const { return presetsOpen_; }

  std::shared_ptr<views::Button> btnExpand;
  std::shared_ptr<views::TableView> presetTable;
  const std::vector<std::string> presets{"妈妈", "爸爸"};

  // The preset list's configuration.
  std::string cellTableClass(views::TableView&, const views::IndexPath&, const views::DataRecord&) override {
    return "TableViewCell";
  }
  std::optional<std::string> cellTableIdentify(views::TableView&, const views::IndexPath&,
                                               const views::DataRecord&) override {
    return std::string("roleCell");
  }
  void cellTableCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                     const views::DataRecord& data) override;
  std::optional<double> cellTableHeightiOS7(views::TableView&, const views::IndexPath&,
                                            const views::DataRecord&) override {
    return kListHeight / 2;
  }
  void cellTableDidSelectedCell(views::TableView& table, views::TableViewCell*, const views::IndexPath& p) override;
  std::optional<foundation::Json> cellDataArray() const override;

 protected:
  std::string backTitleKey() const override { return "TITLE_CONTROLLER_CHILDROLE"; }
  std::string placeholder() const override { return "你是孩子的"; }

 private:
  void textDidChange();

  std::shared_ptr<KLTCellDataSource> dataSource_;
  std::shared_ptr<KLTCellDelegate> delegate_;
  bool presetsOpen_ = true;
};
