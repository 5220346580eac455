#pragma once
// The result page of the member questionnaire ("Contacts"/"KLTQAInvestResultController"): an empty white page
// whose back title is the member's name.
#include <string>

#include "ui/KLTBaseViewController.h"

class KLTQAInvestResultController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTQAInvestResultController"; }
  std::string memberName;
  void viewDidLoad() override;
};
