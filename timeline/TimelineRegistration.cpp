#include "timeline/TimelineRegistration.h"

#include "platform/views/TableFormManager.h"
#include "timeline/KLTBaseMessageCell.h"
#include "timeline/KLTMessageFooterCard.h"
#include "timeline/KLTMessageFormateCard.h"
#include "timeline/KLTMessageHeaderCard.h"
#include "timeline/KLTMessageHomeworkCard.h"
#include "timeline/KLTMessageImageCard.h"
#include "timeline/KLTMessageTextCards.h"

namespace {

// The cards of a message row, by the names the row item asks for. The confirm and comment cards come with the
// status screens; until then those parts have no card and keep only their margins.
void registerMessageCards() {
  KLTSubCardClasses::registerClass<KLTMessageHeaderCard>("KLTMessageHeaderCard");
  KLTSubCardClasses::registerClass<KLTMessageTitleCard>("KLTMessageTitleCard");
  KLTSubCardClasses::registerClass<KLTMessageContentCard>("KLTMessageContentCard");
  KLTSubCardClasses::registerClass<KLTMessageFormateCard>("KLTMessageFormateCard");
  KLTSubCardClasses::registerClass<KLTMessageImageCard>("KLTMessageImageCard");
  KLTSubCardClasses::registerClass<KLTMessageHomeworkCard>("KLTMessageHomeworkCard");
  KLTSubCardClasses::registerClass<KLTMessageFooterCard>("KLTMessageFooterCard");
  views::TableCellClasses::registerClass<KLTBaseMessageFromCell>("KLTBaseMessageFromCell");
  views::TableCellClasses::registerClass<KLTBaseMessageToCell>("KLTBaseMessageToCell");
}

}  // namespace

void registerTimelineClasses() { registerMessageCards(); }
