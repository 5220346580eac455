/*
 * Fills the lookup tables of the class screens: storyboard scenes, route builders, nib factories,
 * table cell classes and the alert manager's place in the container. Mostly factories are stored,
 * so a screen, view or cell is built when something asks for it by name or route, not here.
 * registerClassesClasses is the single entry point and the helpers in the unnamed namespace each
 * fill one table for it. The strings are lookup keys, so renaming one means changing its users
 * too.
 */
#include "classes/ClassesRegistration.h"

#include "classes/KLTChildSelectController.h"
#include "classes/KLTClassSearchController.h"
#include "frame/KLTInjectionModule.h"
#include "classes/KLTAlertManager.h"
#include "classes/KLTChildCreateController.h"
#include "classes/KLTClassCreateControllerV3.h"
#include "classes/KLTClassCreateInfoController.h"
#include "classes/KLTClassInfoController.h"
#include "classes/KLTClassJoinController.h"
#include "classes/KLTClassListCell.h"
#include "classes/KLTInviteListView.h"
#include "classes/KLTJoinStudentCell.h"
#include "classes/KLTSearchRowViews.h"
#include "frame/ScreenRoutes.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"
#include "ui/KLTLocationModel.h"

namespace {

// The scenes of the storyboard "ClassEdit" that the join screens open.
void registerClassEditScenes() {
  using views::Storyboard;
  // The scene identifier differs from the class it builds: asking for "KLTStudentCreateController"
  // yields a KLTChildCreateController.
  Storyboard::registerFactory("ClassEdit", "KLTStudentCreateController",
                              [] { return std::make_shared<KLTChildCreateController>(); });
  Storyboard::registerFactory("ClassEdit", "KLTChildSelectController",
                              [] { return std::make_shared<KLTChildSelectController>(); });
  Storyboard::registerFactory("ClassEdit", "KLTClassSearchController",
                              [] { return std::make_shared<KLTClassSearchController>(); });
  // The class information screen is a scene of the storyboard "ClassInfo".
  Storyboard::registerFactory("ClassInfo", "KLTClassInfoController",
                              [] { return std::make_shared<KLTClassInfoController>(); });
}

// The screens the homes and the message screen open with a route.
void registerClassRoutes() {
  routes::registerScreen<routes::ClassInfo>([](const routes::ClassInfo& route) {
    auto info = views::Storyboard::named("ClassInfo").instantiate<KLTClassInfoController>("KLTClassInfoController");
    // The entities are set before the screen is returned, so whoever opens the route gets a screen
    // that already knows its class and child.
    info->classEntity = route.classEntity;
    info->studentEntity = route.student;
    return info;
  });
  routes::registerScreen<routes::ClassJoin>(
      [](const routes::ClassJoin& route) { return KLTClassJoinController::withStep(route.step); });
  routes::registerScreen<routes::ClassCreate>([](const routes::ClassCreate& route) {
    // Unlike the class information screen, this one is constructed directly and needs no
    // storyboard scene.
    auto create = std::make_shared<KLTClassCreateControllerV3>();
    create->step = static_cast<std::uint64_t>(route.step);
    return create;
  });
}

// A cell class whose cells come from its nib.
template <class Cell>
void registerNibCellClass(const std::string& name) {
  // The factory keeps its own copy of the name, because it runs long after this call has returned.
  // The height function is registered beside it, so a row's height can be asked for without
  // loading a cell.
  views::TableCellClasses::registerClass(
      name,
      [name](views::TableViewCellStyle, const std::string& identifier) -> std::shared_ptr<views::TableViewCell> {
        auto cell = views::Nib::load<views::TableViewCell>(name);
        // The nib is loaded by class name and knows nothing of the identifier asked for, so the
        // identifier is set here for later reuse. A nib that gives no cell passes on as null.
        if (cell) cell->setReuseIdentifier(identifier);
        return cell;
      },
      &Cell::heightWithItem);
}

}  // namespace

void registerClassesClasses() {
  BaseManager::registerSubclass<KLTAlertManager>("KLTAlertManager");
  KLTInjectionModule::addOtherSingleton<KLTAlertManager>("KLTAlertManager");
  // The sender pool, below the screens, tells a class's refusal of a message through the alert manager.
  KLTSenderPoolOption::setClassDenyAlert(
      [](const std::string& text) { di::getBeanFromDIContainer<KLTAlertManager>()->showClassDenyAlert(text); });

  registerClassEditScenes();
  registerClassRoutes();
  KLTJoinStudentCells::registerNibs();
  views::Nib::registerFactory("KLTClassInfoView", [] { return std::make_shared<KLTClassInfoView>(); });
  views::Nib::registerFactory("KLTInviteListView", [] { return std::make_shared<KLTInviteListView>(); });
  views::Nib::registerFactory("KLTLocationInfoView", [] { return std::make_shared<KLTLocationInfoView>(); });
  KLTSearchRowViews::registerClasses();
  views::TableCellClasses::registerClass<KLTClassListCell>("KLTClassListCell");
  views::TableCellClasses::registerClass<KLTClassListTitleCell>("KLTClassListTitleCell");
  // The name serves both as the cell class's key and as the nib's name, so the two must stay
  // equal.
  registerNibCellClass<KLTJoinStudentCell>("KLTJoinStudentCell");
  registerNibCellClass<KLTStudentAddCell>("KLTStudentAddCell");
}
