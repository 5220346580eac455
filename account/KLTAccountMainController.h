#pragma once
// The account start screen: the app's name over a sign-in and a register button, which lead to the phone screen
// and the sign-up form of the storyboard "Login".
#include <memory>
#include <string>

#include "account/KLTBaseLoginController.h"

class KLTAccountMainController : public KLTBaseLoginController {
 public:
  std::string className() const override { return "KLTAccountMainController"; }
  void viewDidLoad() override;
  // The buttons' segues: the login button leads to the phone screen (recording "start"), the register button to
  // the sign-up form.
  void prepareForSegue(const std::shared_ptr<views::ViewController>& destination);

  std::shared_ptr<views::Button> btnLogin, btnRegister;

 private:
  void performSegue(const std::string& identifier);
};
