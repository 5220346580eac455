/*
 * Prepares a white screen and creates its alert view without showing it.
 */
#include "app/KLTWaitController.h"

#include "platform/views/Color.h"
#include "ui/KLTAlertView.h"

using views::ViewController;

void KLTWaitController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  alertView = std::make_shared<KLTAlertView>();
}
