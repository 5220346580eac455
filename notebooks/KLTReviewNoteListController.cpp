#include "notebooks/KLTReviewNoteListController.h"

#include "platform/views/View.h"

void KLTReviewNoteListController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
}
