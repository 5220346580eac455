#pragma once
// What the two editors of a parent's child share (KLTMineChildEditController, KLTMineChildEditRoleController),
// opened from the child info screen: the child, the field with its line, the save button and the request. Both
// save through PUT "modifyStudentsIdentify", which always carries the child's id, identity and name, and write the
// server's stored values back into the shared child object, whose observers (info screen, list row) follow at once.
#include <functional>
#include <optional>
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
