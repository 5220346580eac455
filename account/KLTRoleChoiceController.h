#pragma once
// The first role choice after a sign-in of a user without a role: teacher or parent. The server stores it, then the
// home screen of that role shows.
#include <cstdint>
#include <memory>
#include <string>

#include "account/KLTBaseLoginController.h"
#include "frame/KLTUserType.h"
#include "platform/rx/Lifetime.h"

class KLTRoleChoiceController : public KLTBaseLoginController {
 public:
  std::string className() const override { return "KLTRoleChoiceController"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void onTeacherClick();
  void onParent();
  void requestChooseRole(KLTUserType userType);
  void showMain(KLTUserType userType);

  std::shared_ptr<views::Button> btnTeacher, btnParent;

 private:
  rx::Lifetime lifetime_;
};
