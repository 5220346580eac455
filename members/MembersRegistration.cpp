/*
 * Fills the lookup tables through which other code reaches this subsystem: container classes,
 * storyboard scenes, table cells and routed screens. No screen is created here; the scene and
 * route entries are factories that build a new controller each time they run. The strings act as
 * keys, so they must agree with the names used by the code that asks for them.
 */
#include "members/MembersRegistration.h"

#include "frame/ScreenRoutes.h"
#include "members/KLTClassMemberCell.h"
#include "members/KLTClassMemberControllerV3.h"
#include "members/KLTContactDetailController.h"
#include "members/KLTContactDetailEditorController.h"
#include "members/KLTParentsContactDetailController.h"
#include "members/KLTStudentContactDetailController.h"
#include "members/KLTContactDetailRows.h"
#include "members/KLTMemberDetailController.h"
#include "members/KLTMemberEntity.h"
#include "members/KLTMemberNavigationViewModel.h"
#include "members/KLTNewContactPersonController.h"
#include "members/KLTQAInvestResultController.h"
#include "members/KLTQAInvestigationController.h"
#include "platform/di/Container.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"
#include "ui/KLTContactEditorCell.h"

void registerMembersClasses() {
  di::registerClass<KLTMember>(di::Scope::Singleton, "KLTMember");
  di::registerClass<KLTMessageSender>(di::Scope::Singleton, "KLTMessageSender");
  views::Storyboard::registerFactory("Contacts", "KLTNewContactPersonController",
                                     [] { return std::make_shared<KLTNewContactPersonController>(); });
  views::Storyboard::registerFactory("Contacts", "KLTQAInvestigationController",
                                     [] { return std::make_shared<KLTQAInvestigationController>(); });
  // The questionnaire's submit asks for exactly this storyboard and scene name, so changing either
  // means changing both places.
  views::Storyboard::registerFactory("Contacts", "KLTQAInvestResultController",
                                     [] { return std::make_shared<KLTQAInvestResultController>(); });
  using views::TableCellClasses;
  // Cells are registered under a text key, which the compiler does not check against the class:
  // after renaming a class, look for the places that still use the old string.
  TableCellClasses::registerClass<KLTContactEditorCell>("KLTContactEditorCell");
  TableCellClasses::registerClass<KLTContactEditorPhoneRoleCell>("KLTContactEditorPhoneRoleCell");
  TableCellClasses::registerClass<KLTContactInfoCell>("KLTContactInfoCell");
  TableCellClasses::registerClass<KLTContactPhoneCell>("KLTContactPhoneCell");
  TableCellClasses::registerClass<KLTContactReviewCountCell>("KLTContactReviewCountCell");
  TableCellClasses::registerClass<KLTSepHeightLineCell>("KLTSepHeightLineCell");
  TableCellClasses::registerClass<KLTClassMemberCell>("KLTClassMemberCell");
  TableCellClasses::registerClass<KLTMemberAddCell>("KLTMemberAddCell");
  TableCellClasses::registerClass<KLTMemberInfoCell>("KLTMemberInfoCell");
  TableCellClasses::registerClass<KLTPhoneInfoCell>("KLTPhoneInfoCell");
  // The screens other folders open with a route.
  routes::registerScreen<routes::ClassMembers>([](const routes::ClassMembers& route) {
    auto members = std::make_shared<KLTClassMemberControllerV3>();
    // The class is set before the controller is returned, so whoever opens the route receives a
    // screen that already has it.
    members->setClassEntity(route.classEntity);
    return members;
  });
  // This route carries ids, not a class entity: the class, user and student ids are handed to the
  // controller one by one, so a field added to the route needs a line here as well.
  routes::registerScreen<routes::ContactDetail>([](const routes::ContactDetail& route) {
    auto detail = std::make_shared<KLTContactDetailController>();
    detail->classId = route.classId;
    detail->userId = route.userId;
    detail->studentId = route.studentId;
    return detail;
  });
}
