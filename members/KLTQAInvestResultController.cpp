/*
 * Dresses a blank white page; memberName is read once on load, so set it beforehand.
 */
#include "members/KLTQAInvestResultController.h"

void KLTQAInvestResultController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(memberName);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
}
