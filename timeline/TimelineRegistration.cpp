#include "timeline/TimelineRegistration.h"

#include "cards/KLTMessageFooterCard.h"
#include "cards/KLTMessageFormateCard.h"
#include "cards/KLTMessageHeaderCard.h"
#include "cards/KLTMessageHomeworkCard.h"
#include "cards/KLTMessageImageCard.h"
#include "cards/KLTMessageTextCards.h"
#include "cards/KLTTeacherMsgTool.h"
#include "frame/ScreenRoutes.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/Window.h"
#include "timeline/KLTBaseMessageCell.h"
#include "timeline/KLTFilterView.h"
#include "timeline/KLTMessageController.h"
#include "timeline/KLTMessageTimeHeader.h"
#include "timeline/KLTMessageTipCell.h"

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

// The tip row of the message list (welcome, history help, a revoked message's text).
void registerTipRow() {
  views::TableCellClasses::registerClass(
      "KLTMessageTipCell",
      [](views::TableViewCellStyle style, const std::string& identifier) {
        return std::make_shared<KLTMessageTipCell>(style, identifier);
      },
      &KLTMessageTipCell::heightWithItem);
}

// The teacher's tool bar, built in code from its interface file's name.
void registerTeacherTool() {
  views::Nib::registerFactory("KLTTeacherMsgTool", [] {
    auto tool = std::make_shared<KLTTeacherMsgTool>();
    tool->awakeFromNib();
    return tool;
  });
}

// The parent's class filter and its rows.
void registerClassFilter() {
  views::Nib::registerFactory("KLTFilterView", [] {
    auto filter = std::make_shared<KLTFilterView>();
    filter->setFrame(views::Rect(0, 0, views::Screen::main().size().width, KLTFilterView::kBarHeight));
    filter->awakeFromNib();
    return filter;
  });
  views::Nib::registerFactory("KLTInviteClassCell", [] {
    auto cell = std::make_shared<KLTInviteClassCell>();
    cell->awakeFromNib();
    return cell;
  });
}

}  // namespace

void registerTimelineClasses() {
  views::Storyboard::registerFactory("ClassInfo", "KLTMessageController",
                                     [] { return std::make_shared<KLTMessageController>(); });
  // The homes open a class's messages, and the class comment list a comment's message, with a route.
  routes::registerScreen<routes::ClassMessage>([](const routes::ClassMessage& route) {
    auto screen = views::Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
    screen->setMessageEntity(route.message);
    screen->setClassEntity(route.classEntity);
    screen->setBackTitle(route.backTitle);
    screen->setStudentEntity(route.student);
    return screen;
  });
  registerMessageCards();
  registerTimeRow();
  registerTipRow();
  registerTeacherTool();
  registerClassFilter();
}
