#pragma once
#include <memory>
#include <string>

#include "platform/views/ViewController.h"

class KLTAlertView;

// The waiting screen of the root's third container ("Main" / "KLTWaitController"): a white screen with its
// alert view (made with the view, shown by whoever fills it).
class KLTWaitController : public views::ViewController {
 public:
  std::string className() const override { return "KLTWaitController"; }
  void viewDidLoad() override;

  std::shared_ptr<KLTAlertView> alertView;
};
