#pragma once
// The sign-up form (name, number, password), which checks its fields with tips at them and records the attempt; it
// creates no account.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account/KLTBaseLoginController.h"
#include "frame/KLTUserType.h"
#include "platform/views/TextField.h"

class KPTextField;

class KLTRegisterController : public KLTBaseLoginController {
 public:
  enum TipsType : std::int64_t {
    TipsNone = 0,
    TipsNameNone = 1,
    TipsNameWrong = 2,
    TipsAccountNone = 3,
    TipsAccountWrong = 4,
    TipsPasswordNone = 5,
    TipsPasswordWrong = 6,
  };

  std::string className() const override { return "KLTRegisterController"; }
  void viewDidLoad() override;
  void pop() override;

  void onRegsiterClick();
  bool checkName();
  bool checkAccount();
  bool checkPassword();
  static std::string tipsString(std::int64_t type);
  void bindErrorTextInView(views::Button& tip, std::int64_t type);
  bool showOrHideTipsWithinView(const std::shared_ptr<views::Button>& tip);
  void closeKeyboard();
  void requestRegister();
  // The return key: name → number → password → keyboard closed.
  bool textFieldShouldReturn(views::TextField& field);
  // Not reached from any control: the role choice, and the network error alert.
  void showRoleChoice();
  void showNetAlert();

  std::shared_ptr<KPTextField> tfName, tfAccount, tfPassword;
  std::shared_ptr<views::Button> btnRegister;
  std::shared_ptr<views::View> vContainer;
  std::vector<std::shared_ptr<views::Button>> btnTips;
  const KLTLoginTips& tips() const { return tips_; }

 private:
  void initTextField();
  void removeTextFieldBlock();

  KLTLoginTips tips_;
};
