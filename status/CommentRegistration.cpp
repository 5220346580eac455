#include "status/CommentRegistration.h"

#include "cards/KLTBaseMessageSubItem.h"
#include "cards/KLTMessageCommentCard.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"
#include "status/KLTClassCommentController.h"
#include "status/KLTSystemNoticeViewModel.h"
#include "ui/CellNibs.h"

void registerCommentClasses() {
  KLTSubCardClasses::registerClass<KLTMessageCommentCard>("KLTMessageCommentCard");
  registerCellNib<KLTNoticeNoteCell>("KLTNoticeNoteCell", views::Color::clear());
  registerCellNib<KLTNoticeOptionCell>("KLTNoticeOptionCell", views::Color::clear());
  registerCellNib<KLTHistoryCommentCell>("KLTHistoryCommentCell");
  registerCellNib<KLTHistoryCommentHeader>("KLTHistoryCommentHeader");
}
