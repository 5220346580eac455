/*
 * Runs the life cycle common to the contact detail screens: it builds the root view, has the
 * subclass register its two models, then passes load and appearance events to them through
 * modelManager. Members the content model publishes are put into the navigation model's userData,
 * and an edit that model reports comes back, filtered by id, to the subclass's updateData. The
 * subscriptions live in lifetime_ and capture weak pointers, so they keep neither the screen nor a
 * model alive. Closing waits until the screen has appeared once.
 */
#include "members/KLTContactDetailBaseController.h"

#include "api/ErrorMessages.h"
#include "api/KLTPhoneBookService.h"
#include "members/KLTContactDetailNavModels.h"
#include "members/KLTContactDetailRows.h"
#include "members/KLTContactDetailViewModels.h"
#include "members/KLTLayoutRootView.h"
#include "members/KLTMemberEntity.h"
#include "platform/device/Analytics.h"
#include "platform/device/URLOpener.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/NavigationController.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"

using foundation::Json;

namespace {
using foundation::localized;
}  // namespace

void KLTContactDetailBaseController::loadView() {
  auto root = std::make_shared<KLTLayoutRootView>(views::Screen::main().bounds());
  auto weak = foundation::weak_this(this);
  root->onLayout = [weak] {
    auto self = weak.lock();
    // content() can still be null, as in KLTContactDetailController before registerViewModel has
    // created its model; a layout pass that early does nothing.
    if (auto model = self ? self->content() : nullptr) model->layoutViews();
  };
  setView(root);
}

void KLTContactDetailBaseController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_CONTACT_DETAIL"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  registerViewModel();
  // registerViewModel must have set modelManager by now, as attachModels does, because it is used
  // here without a check.
  modelManager->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTContactDetailBaseController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (modelManager) modelManager->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTContactDetailBaseController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  // Set once and not cleared again, so after the first appearance pop() closes at once instead of
  // being held back.
  appeared_ = true;
  if (!pendingPop_) return;
  pendingPop_ = false;
  // After the push has finished: a stack still ending its transition would ignore the pop.
  auto weak = foundation::weak_this(this);
  dispatch::mainQueue()->async([weak] {
    if (auto self = weak.lock()) self->pop();
  });
}

void KLTContactDetailBaseController::viewWillDisappear(bool animated) {
  KLTBaseViewController::viewWillDisappear(animated);
  if (modelManager) {
    modelManager->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillDisappear(animated); });
  }
}

void KLTContactDetailBaseController::pop() {
  if (!appeared_) {
    // A navigation stack that is still pushing this screen would ignore the pop.
    pendingPop_ = true;
    return;
  }
  popPastNewContactScreen(*this);
  // Progress is stopped only on the path that really closes; a held-back pop reaches this line
  // when viewDidAppear runs it again.
  if (alertManager()) alertManager()->stopProgress();
}

void popPastNewContactScreen(views::ViewController& screen) {
  auto nav = screen.navigationController();
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  if (stack.empty()) return;
  std::shared_ptr<views::ViewController> target;
  if (stack.size() < 3) {
    // In a stack of two the first controller is the one beneath; in a stack of one it is the
    // screen itself.
    target = stack.front();
  } else {
    // For [list, new contact, detail] self is 2: the target starts as index 1 and moves to index 0
    // because of its class name. The size of at least three keeps self - 2 in range.
    const std::size_t self = stack.size() - 1;
    target = stack[self - 1];
    if (target->className() == "KLTNewContactPersonController") target = stack[self - 2];
  }
  // typeid on a reference to a polymorphic object gives its dynamic type. The predicate therefore
  // accepts a controller of exactly the target's class, not a subclass, and does not compare
  // instances.
  const views::ViewController& targetController = *target;
  const auto& targetType = typeid(targetController);
  KPAdditional::popToViewControllerClass(
      screen, [&targetType](const views::ViewController& c) { return typeid(c) == targetType; });
}

void KLTContactDetailBaseController::forwardMembers(const std::shared_ptr<KLTContactDetailBaseViewModel>& content,
                                                    const std::shared_ptr<KLTContactDetailNavBaseModel>& nav) {
  std::weak_ptr<KLTContactDetailNavBaseModel> weakNav = nav;
  lifetime_ += content->contactDetailDataChanged().subscribe([weakNav](const Json& member) {
    if (auto model = weakNav.lock()) model->userData.set(member);
  });
}

void KLTContactDetailBaseController::bindDataUpdateSignal(const std::shared_ptr<KLTContactDetailNavBaseModel>& nav) {
  auto weak = foundation::weak_this(this);
  std::weak_ptr<KLTContactDetailNavBaseModel> weakNav = nav;
  lifetime_ += nav->dataUpdateSignal().subscribe([weak, weakNav](const Json& changed) {
    auto self = weak.lock();
    auto model = weakNav.lock();
    if (!self || !model) return;
    const auto shown = model->userData.get();
    const auto shownId = shown ? foundation::json::identityValue(*shown, "oid") : std::nullopt;
    const auto changedId = foundation::json::identityValue(changed, "oid");
    // Lets through only an update for the member on screen: with "7" shown, a change for "7" goes
    // on and one for "8" is dropped. A missing id on either side also drops it.
    if (!shownId || !changedId || *shownId != *changedId) return;
    self->updateData(changed);
  });
}

void KLTContactDetailBaseController::attachModels(const std::shared_ptr<KLTContactDetailBaseViewModel>& content,
                                                  const std::shared_ptr<KLTContactDetailNavBaseModel>& nav,
                                                  const std::function<void()>& giveContent) {
  modelManager = std::make_shared<KLTViewModelManager>();
  // shared_from_this needs a controller already owned by a shared_ptr, so this must not run from a
  // constructor.
  auto self = shared_from_this();
  // The navigation model shows its edit panel in this view; without one its showEditorAction
  // returns early.
  nav->setView(view());
  nav->addToViewController(self);
  modelManager->registerViewModel(nav);
  // Subscribed before the content gets its data, so a member the opener gave reaches the navigation model at once.
  forwardMembers(content, nav);
  giveContent();
  content->addToViewController(self);
  modelManager->registerViewModel(content);
  bindDataUpdateSignal(nav);
}
