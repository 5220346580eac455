/*
 * Sets up an empty white page, choosing the back item and bar style before the base class loads.
 */
#include "account/KLTUserAlertHelpController.h"

#include "platform/foundation/Bundle.h"

void KLTUserAlertHelpController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  KLTBaseViewController::viewDidLoad();
  setBackTitle(foundation::Bundle::main().localizedString("TITLE_CONTROLLER_ALERTHELP"));
  view()->setBackgroundColor(views::Color::white());
}
