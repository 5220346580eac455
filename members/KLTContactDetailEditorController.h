#pragma once
// The contact editor: the teacher who created a class changes one text of one member — a teacher's nickname in the
// class, a student's name or a parent's relation to the child. One editable row and a save button that acts only
// for a changed, non-blank text of a member kind the server can change (teacher, parent, student). A save sends the
// change, announces it with MemberUpdateNotification type 2 and closes; a failure shows the server's text and keeps
// the typed text. Opened from the edit panel of a contact detail screen. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frame/KLTUserType.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/rx/Property.h"
#include "platform/rx/Signal.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTCellDataSource.h"

class KLTClassEntity;
class KLTContactEditorCell;
class KLTContactDetailEditorController;
class KPTextField;
namespace views {
class Button;
class TableView;
}  // namespace views

class KLTContactUpdateModel {
 public:
  // a KLTUserType (other values possible).
  KLTUserType userType = KLTUserTypeNone;
  foundation::Json userData;
  rx::Property<std::string> theNickName;

  rx::Signal<std::string> theNickNameSignal() const { return theNickName.changes(); }
  rx::Signal<std::string> updateModelSignal() const { return theNickNameSignal(); }
};

class KLTContactUpdateConfig : public KLTCellProtocol, public std::enable_shared_from_this<KLTContactUpdateConfig> {
 public:
  std::shared_ptr<KLTContactUpdateModel> updateModel;
  std::weak_ptr<views::TableView> table;
  std::weak_ptr<KLTContactDetailEditorController> controller;
  std::shared_ptr<KLTContactEditorCell> editingCell;

  std::optional<std::int64_t> numberOfSection(views::TableView&) override { return 1; }
  std::optional<std::int64_t> cellTableNumberInSection(views::TableView&, std::int64_t) override { return 1; }
  std::string cellTableClass(views::TableView&, const views::IndexPath&, const views::DataRecord&) override {
    return "KLTContactEditorCell";
  }
  std::optional<double> cellTableHeightiOS7(views::TableView&, const views::IndexPath&,
                                            const views::DataRecord&) override {
    return 62;
  }
  void cellTableCell(views::TableView& table, views::TableViewCell& cell, const views::IndexPath& indexPath,
                     const views::DataRecord& configData) override;
  void cellTableDidSelectedCell(views::TableView&, views::TableViewCell*, const views::IndexPath& indexPath) override {
    setIndexPathToEdit(indexPath);
  }

  void setIndexPathToEdit(const views::IndexPath& indexPath);
  void endEditing();
  void bindTextField(KPTextField& field);
  bool indexCellIsVisable(std::int64_t row) const;
};

class KLTContactDetailEditorController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTContactDetailEditorController"; }

  std::shared_ptr<KLTClassEntity> classEntity;
  foundation::Json userDictionary = foundation::Json::object();
  std::optional<foundation::Json> extParams;

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<KLTContactUpdateModel> updateModel;
  std::shared_ptr<views::Button> saveButton;
  std::shared_ptr<KLTCellDataSource> tableDataSource;
  std::shared_ptr<KLTCellDelegate> tableDelegate;
  std::shared_ptr<KLTContactUpdateConfig> config;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void initDataModel();
  void initViewModel();
  void updateUI();
  void bindSaveState();
  // A changed, non-blank text of a teacher, parent or student. Other member kinds have nothing the server could
  // change, so they are never saved.
  bool canUpdateInfo() const;
  void submitDataToServer();
  rx::Signal<foundation::Json> updateUserInfo();
  // The member key edited: "student_name" (a pupil), "teacher_nick_name" (a teacher), else "identity_name".
  std::string editValueKey() const;
  // The member's current value under that key ("" when none).
  std::string editDefaultName() const;
  // The row's caption: "与孩子的关系" for a parent, else "在本班的昵称".
  std::string editCaption() const;

 private:
  void setSaveEnabled(bool enabled);
  rx::Lifetime lifetime_;
};
