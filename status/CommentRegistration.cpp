/*
 * Makes the comment screen, the comment card and the notice and comment cells available by name or
 * by route. The handler for the history route builds its screen through the storyboard factory
 * registered before it.
 */
#include "status/CommentRegistration.h"

#include "cards/KLTBaseMessageSubItem.h"
#include "cards/KLTMessageCommentCard.h"
#include "frame/ScreenRoutes.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"
#include "status/KLTClassCommentController.h"
#include "status/KLTSystemNoticeViewModel.h"
#include "ui/CellNibs.h"

void registerCommentClasses() {
  // The comment list of classes is a scene of the message screen's storyboard; the message screen opens its history
  // with a route.
  views::Storyboard::registerFactory("ClassInfo", "KLTClassCommentController",
                                     [] { return std::make_shared<KLTClassCommentController>(); });
  routes::registerScreen<routes::ClassCommentHistory>([](const routes::ClassCommentHistory& route) {
    auto comments =
        views::Storyboard::named("ClassInfo").instantiate<KLTClassCommentController>("KLTClassCommentController");
    // The fields are filled before the screen is handed back, because its viewDidLoad reads
    // historyMode to pick the title and the first step, and both modes use classIds.
    comments->classIds = route.classIds;
    comments->userType = route.userType;
    comments->studentEntity = route.student;
    comments->historyMode = true;
    comments->setBackTitle(route.backTitle);
    return comments;
  });
  // The string is the key by which the card class is looked up, so it must stay the same as the
  // name its users ask for.
  KLTSubCardClasses::registerClass<KLTMessageCommentCard>("KLTMessageCommentCard");
  registerCellNib<KLTNoticeNoteCell>("KLTNoticeNoteCell", views::Color::clear());
  registerCellNib<KLTNoticeOptionCell>("KLTNoticeOptionCell", views::Color::clear());
  registerCellNib<KLTHistoryCommentCell>("KLTHistoryCommentCell");
  registerCellNib<KLTHistoryCommentHeader>("KLTHistoryCommentHeader");
}
