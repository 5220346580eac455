#include "timeline/TimelineRegistration.h"

#include "platform/views/Storyboard.h"
#include "timeline/KLTMessageTimeHeader.h"

void registerTimelineClasses() {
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
