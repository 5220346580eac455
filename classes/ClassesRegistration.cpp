#include "classes/ClassesRegistration.h"

#include "classes/KLTChildSelectController.h"
#include "classes/KLTClassSearchController.h"
#include "frame/KLTInjectionModule.h"
#include "classes/KLTAlertManager.h"
#include "classes/KLTChildCreateController.h"
#include "classes/KLTClassCreateInfoController.h"
#include "classes/KLTClassInfoController.h"
#include "classes/KLTClassListCell.h"
#include "classes/KLTInviteListView.h"
#include "classes/KLTJoinStudentCell.h"
#include "classes/KLTSearchRowViews.h"
#include "frame/KLTInjectionModule.h"
#include "msgservice/KLTSenderPool.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"
#include "ui/KLTLocationModel.h"

namespace {

// The scenes of the storyboard "ClassEdit" that the join screens open.
void registerClassEditScenes() {
  using views::Storyboard;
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

// A cell class whose cells come from its nib.
template <class Cell>
void registerNibCellClass(const std::string& name) {
  views::TableCellClasses::registerClass(
      name,
      [name](views::TableViewCellStyle, const std::string& identifier) -> std::shared_ptr<views::TableViewCell> {
        auto cell = views::Nib::load<views::TableViewCell>(name);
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
  KLTJoinStudentCells::registerNibs();
  views::Nib::registerFactory("KLTClassInfoView", [] { return std::make_shared<KLTClassInfoView>(); });
  views::Nib::registerFactory("KLTInviteListView", [] { return std::make_shared<KLTInviteListView>(); });
  views::Nib::registerFactory("KLTLocationInfoView", [] { return std::make_shared<KLTLocationInfoView>(); });
  KLTSearchRowViews::registerClasses();
  views::TableCellClasses::registerClass<KLTClassListCell>("KLTClassListCell");
  views::TableCellClasses::registerClass<KLTClassListTitleCell>("KLTClassListTitleCell");
  registerNibCellClass<KLTJoinStudentCell>("KLTJoinStudentCell");
  registerNibCellClass<KLTStudentAddCell>("KLTStudentAddCell");
}
