#include "timeline/TimelineRegistration.h"

#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"
#include "timeline/KLTBaseMessageCell.h"
#include "timeline/KLTMessageFooterCard.h"
#include "timeline/KLTMessageFormateCard.h"
#include "timeline/KLTMessageHeaderCard.h"
#include "timeline/KLTMessageHomeworkCard.h"
#include "timeline/KLTMessageImageCard.h"
#include "timeline/KLTMessageTextCards.h"
#include "timeline/KLTMessageTimeHeader.h"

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

// The time row of day-grouped lists, from its interface file.
void registerTimeRow() {
  views::Nib::registerFactory("KLTMessageTimeHeader", [] {
    auto cell = std::make_shared<KLTMessageTimeHeader>();
    cell->setBackgroundColor(views::Color::clear());
    cell->awakeFromNib();
    return cell;
  });
  views::TableCellClasses::registerClass("KLTMessageTimeHeader", [](views::TableViewCellStyle,
                                                                    const std::string& identifier) {
    auto cell = views::Nib::load<KLTMessageTimeHeader>("KLTMessageTimeHeader");
    if (cell) cell->setReuseIdentifier(identifier);
    return cell;
  }, &KLTMessageTimeHeader::heightWithItem);
}

}  // namespace

void registerTimelineClasses() {
  registerMessageCards();
  registerTimeRow();
}
