/*
 * Fills the registries from which the home screens are made by name: the activity manager as a
 * singleton, storyboard scenes, table cell classes and nibs. Scenes and nibs are entered as
 * factories, so no screen is built while registering. The home scenes chain through the
 * storyboard: the navigation controller asks for the main controller by name, which in turn asks
 * for the home content.
 */
#include "home/HomeRegistration.h"

#include "frame/KLTInjectionModule.h"
#include "home/KLTAcitivityController.h"
#include "home/KLTActivityManager.h"
#include "home/KLTHomeControllerV3.h"
#include "home/KLTMainController.h"
#include "home/KLTMainLeftController.h"
#include "home/KLTMainLeftControllerV3.h"
#include "home/KLTParentHome.h"
#include "home/KLTTeacherHome.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"

namespace {

// The factory just default-constructs V, so a view that needs its awakeFromNib step runs it from
// its own constructor, as KLTActivityView does.
template <class V>
void registerNib(const std::string& name) {
  views::Nib::registerFactory(name, [] { return std::make_shared<V>(); });
}

}  // namespace

void registerHomeClasses() {
  BaseManager::registerSubclass<KLTActivityManager>("KLTActivityManager");
  KLTInjectionModule::addOtherSingleton<KLTActivityManager>("KLTActivityManager");

  using views::Storyboard;
  // The home navigation controller: its root is the container, whose one tab is the home content.
  Storyboard::registerFactory("Home", "KLTHomeNavController", [] {
    // This lookup happens when the factory runs, not during registration, so the main controller's
    // factory may be registered further down.
    auto main = Storyboard::named("Home").instantiate<KLTMainController>("KLTMainController");
    return std::make_shared<views::NavigationController>(main);
  });
  Storyboard::registerFactory("Home", "KLTMainController", [] {
    auto main = std::make_shared<KLTMainController>();
    main->setViewControllers({Storyboard::named("Home").instantiate("KLTHomeControllerV3")});
    return main;
  });
  Storyboard::registerFactory("Home", "KLTHomeControllerV3", [] { return std::make_shared<KLTHomeControllerV3>(); });
  Storyboard::registerFactory("Mine", "KLTAcitivityController",
                              [] { return std::make_shared<KLTAcitivityController>(); });

  // Four of these five cells are registered again as nibs below, under the same names;
  // KLTMainLeftSp has a class entry alone.
  views::TableCellClasses::registerClass<KLTHomeClassCell>("KLTHomeClassCell");
  views::TableCellClasses::registerClass<KLTHomeStudentCell>("KLTHomeStudentCell");
  views::TableCellClasses::registerClass<KLTMainLeftCell>("KLTMainLeftCell");
  views::TableCellClasses::registerClass<KLTMainLeftSp>("KLTMainLeftSp");
  views::TableCellClasses::registerClass<KLTMineCell>("KLTMineCell");
  // The interface files of the home screens, built in code.
  registerNib<KLTTeacherHomeEmptyView>("KLTTeacherHomeEmptyView");
  registerNib<KLTParentHomeEmptyView>("KLTParentHomeEmptyView");
  registerNib<KLTHomeClassCell>("KLTHomeClassCell");
  registerNib<KLTHomeStudentCell>("KLTHomeStudentCell");
  registerNib<KLTMainLeftHeader>("KLTMainLeftHeader");
  registerNib<KLTMainLeftCell>("KLTMainLeftCell");
  registerNib<KLTMineCell>("KLTMineCell");
  registerNib<KLTActivityView>("KLTActivityView");
}
