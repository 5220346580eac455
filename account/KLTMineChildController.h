#pragma once
// A parent's children: the list (one row per child of KLTClass's parentClasses, newest first, following every
// change of that list) and one child's info (its name, the parent's identity toward it and the parent's phone),
// from which the name and identity editors open and the child is deleted. Both screens follow the child's "name"
// and "identity_name", so an editor's save shows everywhere at once. Scenes "KLTMineChildController" and
// "KLTMineChildInfoController" of the storyboard "Mine".
#include <memory>
#include <optional>
#include <string>

#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KPBaseTableViewCell.h"

class KLTAlertView;
class KLTStudentService;

// A child's row; its datasource is the child. It reloads its row whenever the child's name or identity changes.
class KLTMineStudentItem : public views::TableFormItem {
 public:
  std::string className() const override { return "KLTMineStudentItem"; }
  static std::shared_ptr<KLTMineStudentItem> itemWithChild(const KLTStudentEntityPtr& child);

 private:
  rx::Lifetime lifetime_;
};

// A child's row, 56 high: the name, and the parent's identity toward the child on the right. The interface file
// "KLTMineStudentCell".
class KLTMineStudentCell : public KPBaseTableViewCell {
 public:
  std::string className() const override { return "KLTMineStudentCell"; }
  void cellDidLoad() override;
  void cellWillAppear() override;
  void layoutSubviews() override;
  static double heightWithItem(const std::shared_ptr<views::TableFormItem>&, const views::TableFormManager&) {
    return 56;
  }

  std::shared_ptr<views::Label> labName, labRole;
};

class KLTMineChildController : public KLTBaseViewController {
 public:
  // The tag of the "no children" text.
  static constexpr std::int64_t kEmptyTag = 35209;

  std::string className() const override { return "KLTMineChildController"; }
  void loadView() override;
  void viewDidLoad() override;

  // Pushes the child's info screen.
  void gotoInfo(const KLTStudentEntityPtr& child);
  // Rows from the current list, or the "no children" text.
  void reloadStudents();

  std::shared_ptr<views::TableView> table;
  std::shared_ptr<views::TableFormManager> tableManager;

 private:
  void initData();
  void initViews();
  void addObserver();

  std::shared_ptr<KLTClass> classes_;
  rx::Lifetime lifetime_;
};

class KLTMineChildInfoController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTMineChildInfoController"; }
  void loadView() override;
  void viewDidLoad() override;

  // Set by the opener before the screen loads; held weakly (the object of the cached list).
  void setChildObj(const KLTStudentEntityPtr& child) { childObj_ = child; }
  KLTStudentEntityPtr childObj() const { return childObj_.lock(); }

  void gotoEditInfo();
  void gotoEditRole();
  void onDeleteClick();
  // Takes the child out of the cached list at once and asks the server to delete it; a failure puts it back.
  void removeStudent();
  void getStudentIdentity();

  std::shared_ptr<views::ScrollView> contentView;
  std::shared_ptr<views::ImageView> headerImage;
  std::shared_ptr<views::Label> labName, labRole, labAccount, labAge;
  std::shared_ptr<views::Button> btnInfo, btnRole, btnAccount, btnDelete;
  // The delete alert while it is shown.
  std::shared_ptr<KLTAlertView> deleteAlert;
  // The container's unless set before the view loads.
  std::shared_ptr<KLTStudentService> studentService;

 private:
  void initData();
  void initViews();
  void addObserver();

  std::weak_ptr<KLTStudentEntity> childObj_;
  rx::Lifetime lifetime_;
};
