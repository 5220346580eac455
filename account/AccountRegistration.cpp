/*
 * Registers the account area's factories, so that its screens, cells, views and manager can later
 * be made from a name or a route type. One call to registerAccountClasses does it all: it
 * registers the feedback manager, a scene of the storyboard "Home" and a view nib itself, then
 * runs the helpers for "Login", "Mine" and the routes. What is stored is mostly lambdas, so a
 * screen is built when its identifier or route is asked for, not during registration. Identifiers
 * are plain text and the compiler cannot check them, so a name changed here must be changed
 * wherever it is looked up.
 */
#include "account/AccountRegistration.h"

#include "account/KLTAccountEditController.h"
#include "account/KLTAccountMainController.h"
#include "account/KLTAppAboutController.h"
#include "account/KLTAppHelperController.h"
#include "account/KLTFeedbackCells.h"
#include "account/KLTFeedbackController.h"
#include "account/KLTFeedbackManager.h"
#include "account/KLTFillUserNameController.h"
#include "account/KLTInvestigationCell.h"
#include "account/KLTLoginController.h"
#include "account/KLTMineChildController.h"
#include "account/KLTMineChildEditController.h"
#include "account/KLTMineChildEditRoleController.h"
#include "account/KLTMineChildInfoController.h"
#include "account/KLTNoticeSettingController.h"
#include "account/KLTRegisterController.h"
#include "account/KLTRoleChoiceController.h"
#include "account/KLTRoleSelectController.h"
#include "account/KLTSettingController.h"
#include "account/KLTUserAlertHelpController.h"
#include "account/KLTVerifyCodeController.h"
#include "frame/KLTInjectionModule.h"
#include "frame/ScreenRoutes.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TableFormManager.h"
#include "ui/CellNibs.h"

namespace {

// The sign-in storyboard: its navigation controller starts at the account start screen.
void registerLoginScenes() {
  using views::Storyboard;
  // This factory builds its own root screen, so whoever asks for this identifier gets a navigation
  // stack ready to present. The entry after it gives the same kind of start screen without a stack
  // around it.
  Storyboard::registerFactory("Login", "KLTLoginNavController", [] {
    return std::make_shared<views::NavigationController>(std::make_shared<KLTAccountMainController>());
  });
  Storyboard::registerFactory("Login", "KLTAccountMainController",
                              [] { return std::make_shared<KLTAccountMainController>(); });
  // KLTAccountMainController passes this identifier as a literal when its login button is tapped,
  // so the two texts have to stay equal.
  Storyboard::registerFactory("Login", "KLTLoginController", [] { return std::make_shared<KLTLoginController>(); });
  Storyboard::registerFactory("Login", "KLTVerifyCodeController",
                              [] { return std::make_shared<KLTVerifyCodeController>(); });
  Storyboard::registerFactory("Login", "KLTRoleChoiceController",
                              [] { return std::make_shared<KLTRoleChoiceController>(); });
  // The start screen's register button looks up this identifier in the same way.
  Storyboard::registerFactory("Login", "KLTRegisterController",
                              [] { return std::make_shared<KLTRegisterController>(); });
}

// The screens of the storyboard "Mine" and the cells of their interface files.
void registerMineScenes() {
  using views::Storyboard;
  // Each run of one of these factories makes a new controller, so nothing typed or loaded in an
  // earlier one carries over through the factory.
  Storyboard::registerFactory("Mine", "KLTAccountEditController",
                              [] { return std::make_shared<KLTAccountEditController>(); });
  Storyboard::registerFactory("Mine", "KLTAppAboutController", [] { return std::make_shared<KLTAppAboutController>(); });
  Storyboard::registerFactory("Mine", "KLTUserAlertHelpController",
                              [] { return std::make_shared<KLTUserAlertHelpController>(); });
  Storyboard::registerFactory("Mine", "KLTNoticeSettingController",
                              [] { return std::make_shared<KLTNoticeSettingController>(); });
  Storyboard::registerFactory("Mine", "KLTSettingController", [] { return std::make_shared<KLTSettingController>(); });
  Storyboard::registerFactory("Mine", "KLTMineChildController", [] { return std::make_shared<KLTMineChildController>(); });
  Storyboard::registerFactory("Mine", "KLTMineChildInfoController",
                              [] { return std::make_shared<KLTMineChildInfoController>(); });
  Storyboard::registerFactory("Mine", "KLTMineChildEditController",
                              [] { return std::make_shared<KLTMineChildEditController>(); });
  Storyboard::registerFactory("Mine", "KLTMineChildEditRoleController",
                              [] { return std::make_shared<KLTMineChildEditRoleController>(); });
  // These two cells name no background and so take the helper's default, unlike the chat cells
  // below, which pass a clear one.
  registerCellNib<KLTNoticeSettingCell>("KLTNoticeSettingCell");
  registerCellNib<KLTMineStudentCell>("KLTMineStudentCell");
  // The chat's rows lie on the chat's background.
  registerCellNib<KLTFeedbackFromCell>("KLTFeedbackFromCell", views::Color::clear());
  registerCellNib<KLTFeedbackToCell>("KLTFeedbackToCell", views::Color::clear());
  // This cell is registered by its class alone, without the nib helper, so no background can be
  // given here.
  views::TableCellClasses::registerClass<KLTInvestigationCell>("KLTInvestigationCell");
}

// The screens other folders open with a route: the help pages, the feedback chat, the role switch and the name
// overlay.
void registerAccountRoutes() {
  // The type is copied before the controller is handed back, and thus before its view loads. That
  // order matters: the help screen reads `type` once, in viewDidLoad, and a value set later would
  // not change the page it asked for.
  routes::registerScreen<routes::HelpPage>([](const routes::HelpPage& route) {
    auto help = std::make_shared<KLTAppHelperController>();
    help->type = route.type;
    return help;
  });
  // The chat gets its four values before anyone else sees it, so its view can rely on them when it
  // loads. A field added to the route also has to be copied here, or it is dropped silently.
  routes::registerScreen<routes::FeedbackChat>([](const routes::FeedbackChat& route) {
    auto chat = std::make_shared<KLTFeedbackController>();
    chat->from = route.from;
    chat->classId = route.classId;
    chat->defaultContent = route.defaultContent;
    chat->backgroundContent = route.backgroundContent;
    return chat;
  });
  routes::registerScreen<routes::RoleSwitch>([](const routes::RoleSwitch& route) {
    // The identifier and the class differ on purpose of lookup: "KLTRoleChangeController" in
    // "Home" is registered in registerAccountClasses with a factory for KLTRoleSelectController.
    // The type given to instantiate must match what that factory makes.
    auto role = views::Storyboard::named("Home").instantiate<KLTRoleSelectController>("KLTRoleChangeController");
    role->userType = route.userType;
    return role;
  });
  // The route's parameter is unnamed because nothing in it is used.
  routes::registerScreen<routes::UserNameOverlay>([](const routes::UserNameOverlay&) {
    auto overlay = std::make_shared<KLTFillUserNameController>();
    // The overlay is told to show while it is being made, so the opener receives one that has
    // already been asked to appear and need not call show() itself.
    overlay->show();
    return overlay;
  });
}

}  // namespace

// Has to run before the first lookup of these names or routes, since a lookup can only find what
// is already registered. The helpers do not depend on each other's order: the role route needs its
// "Home" scene when it is opened, not when it is registered.
void registerAccountClasses() {
  // The manager is entered twice under one name, as a subclass of BaseManager and as a singleton
  // of the injection module; keep both texts the same.
  BaseManager::registerSubclass<KLTFeedbackManager>("KLTFeedbackManager");
  KLTInjectionModule::addOtherSingleton<KLTFeedbackManager>("KLTFeedbackManager");

  views::Storyboard::registerFactory("Home", "KLTRoleChangeController",
                                     [] { return std::make_shared<KLTRoleSelectController>(); });
  views::Nib::registerFactory("KLTAddUserNameView", [] { return std::make_shared<KLTAddUserNameView>(); });
  registerLoginScenes();
  registerMineScenes();
  registerAccountRoutes();
}
