#pragma once
// An empty white page with the white bar and a back item ("Mine", "KLTUserAlertHelpController").
#include "ui/KLTBaseViewController.h"

class KLTUserAlertHelpController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTUserAlertHelpController"; }
  void viewDidLoad() override;
};
