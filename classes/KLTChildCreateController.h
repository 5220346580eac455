#pragma once
// Child creation: a parent who joins a class for a child the app does not know yet gives the child's name (at
// most 20 characters) and their own identity towards the child (mother, father or their own text); both may hold
// only letters, digits and CJK ideographs. The server creates the child for the class; when the class already
// has children of that name (error 602 with them under "users") the parent binds one of them, which completes
// the join and returns the opener's stack to its root, or creates a new child anyway. A created child is added
// to the cached children and its id appended to the opener's selection. Made from the storyboard "ClassEdit"
// with the identifier "KLTStudentCreateController".
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "platform/views/TipBubble.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPTextField.h"

class KLTContactChildConfirmView;

class KLTChildCreateController : public KLTBaseViewController,
                                 public views::TableViewDataSource,
                                 public views::TableViewDelegate {
 public:
  // The longest child name, in UTF-16 units.
  static constexpr std::int32_t kNameLimit = 20;
  enum TipsType { TipsNone = 0, TipsNameNone = 1, TipsWrong = 2, TipsRoleNone = 3 };

  std::string className() const override { return "KLTChildCreateController"; }

  std::optional<std::string> classId;
  // The opener's selected child ids; the new child's id is appended.
  std::weak_ptr<std::vector<std::string>> selectArray;
  std::weak_ptr<views::ViewController> baseController;
  // The class's name for the header (the opener's `className`; that name is the controller's class name here).
  std::string clazzName;
  bool createOnly = false;

  // Outlets.
  std::shared_ptr<KPTextField> tfChildName, tfRoleName;
  std::vector<std::shared_ptr<views::Button>> btnTips;
  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::View> vAddClassResult, vHeader;
  std::shared_ptr<views::Label> labError, labClass, labTitle;
  std::shared_ptr<views::Button> btnSave;

  int tipsType() const { return tipsType_; }
  const std::shared_ptr<views::TipBubble>& tipsView() const { return tipsView_; }
  bool isFirstInputIdentity() const { return isFirstInputIdentity_; }
  const std::vector<std::string>& datasource() const { return datasource_; }
  // The offer of existing children, while shown.
  std::shared_ptr<KLTContactChildConfirmView> confirmView() const { return confirmView_.lock(); }

  void loadView() override;
  void viewDidLoad() override;
  std::vector<std::shared_ptr<views::BarButtonItem>> navigationRightCustomerItems() override;

  // A child name or identity: letters, digits and CJK ideographs U+4E00–U+9FA5 only, checked untrimmed.
  static bool isValidChildText(const std::string& text);
  static std::string tipsText(int type);

  void save();
  void showTips(const std::shared_ptr<views::Button>& at);
  void closeTips();
  void createStudent(bool mustCreate);
  void chooseExistChild(const foundation::Error& error);
  void bindStudent(const std::string& studentId);

  // The identity options.
  std::int64_t numberOfSections(views::TableView& table) override;
  std::int64_t numberOfRows(views::TableView& table, std::int64_t section) override;
  std::shared_ptr<views::TableViewCell> cellForRow(views::TableView& table, const views::IndexPath& path) override;
  void didSelectRow(views::TableView& table, const views::IndexPath& path) override;

 private:
  void layoutForm();

  std::vector<std::string> datasource_;
  int tipsType_ = TipsNone;
  std::shared_ptr<views::TipBubble> tipsView_;
  std::weak_ptr<views::View> tipsTarget_;
  bool isFirstInputIdentity_ = true;
  std::weak_ptr<KLTContactChildConfirmView> confirmView_;
  rx::Lifetime lifetime_;
};
