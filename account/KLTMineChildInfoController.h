#pragma once
// One child of a parent: its name, the parent's identity toward it and the parent's phone, from which the name and
// identity editors open and the child is deleted. It follows the child's "name" and "identity_name", so an editor's
// save shows at once. Scene "KLTMineChildInfoController" of the storyboard "Mine".
#include <memory>
#include <optional>
#include <string>

#include "platform/rx/Lifetime.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/ScrollView.h"
#include "store/KLTClass.h"
#include "ui/KLTBaseViewController.h"

class KLTAlertView;
class KLTStudentService;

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
