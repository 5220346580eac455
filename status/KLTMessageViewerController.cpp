/*
 * Fills a two-section table with the students who viewed a message and those who did not, and
 * gives the sender buttons for help and a reminder. The controller makes the view model in
 * viewDidLoad; attaching the model builds the table, fills it from the stored message and then
 * asks for fresh confirm data. A fill goes through initData, which drops the rows and tap
 * subscriptions of the build before it. navigationRightItems makes the reminder button, but
 * applyRemindRule sets its enabled state, after a fill and at an appearance. messageObj must be
 * set before the view loads, as the model takes it there.
 */
#include "status/KLTMessageViewerController.h"

#include "status/KLTConfirmDetail.h"
#include "ui/KLTLayoutView.h"
#include "api/ErrorMessages.h"
#include "frame/ScreenRoutes.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "status/KLTUserAlertController.h"
#include "store/KLTMe.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTLayoutView.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
using views::Rect;

namespace {
using foundation::localized;
}  // namespace

// ---- view model ---------------------------------------------------------------------------------------------------

KLTMessageEntityPtr KLTMessageViewerViewModel::message() const { return KLTConfirmDetail::messageOf(*this); }

void KLTMessageViewerViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // initData needs the table and its manager, so the views come first. The ask goes last, when the
  // stored lists are already in the table.
  initViews();
  initData();
  loadLatestConfirmData();
}

void KLTMessageViewerViewModel::initViews() {
  std::tie(table, tableManager) = KLTConfirmDetail::makeTable(*controller(), lifetime_);
}

// Adds one section with a single item: the whole grid of names is one row of the table, sorted by
// name initial before it is handed over.
void KLTMessageViewerViewModel::initItem(const Json& records, const std::string& title) {
  auto section = KLTConfirmDetail::section(title);
  auto item = std::make_shared<KLTConfirmDetailInCompleteItem>();
  item->setDatasource(KLTConfirmDetail::sortedByNameInitial(records));
  // The subscription holds the model weakly and is kept in itemsLifetime_, not lifetime_, so that
  // a rebuild ends it together with the rows it belongs to.
  std::weak_ptr<KLTMessageViewerViewModel> weak = weak_from_this();
  *itemsLifetime_ += item->showUserInfo().subscribe([weak](const Json& record) {
    if (auto self = weak.lock()) self->gotoUserInfo(record);
  });
  section->addItem(item);
  tableManager->addSection(section);
}

void KLTMessageViewerViewModel::initData() {
  ++builds_;
  // Ends the taps of the build before. Kept in lifetime_ instead, they would pile up with each
  // rebuild until the model goes.
  itemsLifetime_ = std::make_unique<rx::Lifetime>();
  tableManager->removeAllSections();
  auto entity = message();
  // Without a message both lists are empty arrays, so the two sections are still built, with 0 in
  // their titles.
  const Json viewed = entity ? entity->messageLooksStudents() : Json::array();
  const Json unviewed = entity ? entity->messageUnLooksStudents() : Json::array();
  initItem(viewed, foundation::str::format(localized("TEXT_VIEWED_SECTION_TITLE"), {static_cast<std::int64_t>(viewed.size())}));
  initItem(unviewed,
           foundation::str::format(localized("TEXT_UNVIEW_SECTION_TITLE"), {static_cast<std::int64_t>(unviewed.size())}));
  table->reloadData();
  // The button's state depends on the unviewed list, which may differ from that of the last build.
  applyRemindRule();
}

// A missing remind_number counts as 0. With 1 reminder sent and 3 students left the button is
// enabled; with 2 sent, or no student left, it is disabled. Without a button, as for anyone but
// the sender, nothing happens.
void KLTMessageViewerViewModel::applyRemindRule() {
  auto entity = message();
  if (!btnAlert || !entity) return;
  const Json unviewed = entity->messageUnLooksStudents();
  btnAlert->setEnabled(entity->remind_number().value_or(0) < 2 && unviewed.is_array() && !unviewed.empty());
}

void KLTMessageViewerViewModel::viewWillAppear(bool animated) {
  KLTViewModel::viewWillAppear(animated);
  applyRemindRule();
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTMessageViewerViewModel::navigationRightItems() {
  // Cleared first, so that a call that ends up returning no items leaves no old button for
  // applyRemindRule to act on.
  btnAlert.reset();
  btnHelp.reset();
  auto entity = message();
  if (KLTSignedInUser::userType() != KLTUserTypeTeacher || !entity || !entity->isSender()) return {};
  std::weak_ptr<KLTMessageViewerViewModel> weak = weak_from_this();
  // Two halves of 44: help from 0, the reminder from 44 to 88.
  auto container = std::make_shared<views::View>(Rect(0, 0, 88, 44));
  btnAlert = std::make_shared<views::Button>(Rect(44, 0, 44, 44));
  btnAlert->setTitle(std::string("提醒"));
  btnAlert->setTitleFont(views::Font::system(14));
  btnAlert->setTitleColor(KLTColor::blueColor01(), views::ControlState::Normal);
  btnAlert->setTitleColor(KLTColor::grayColor03(), views::ControlState::Disabled);
  // The model holds the button, so a strong capture here would tie the two into a cycle that keeps
  // both alive.
  btnAlert->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onAlertClick();
      },
      views::ControlEvent::TouchUpInside);
  container->addSubview(btnAlert);
  btnHelp = std::make_shared<views::Button>(Rect(0, 0, 44, 44));
  btnHelp->setImage(views::Image::named("class_num_help"));
  btnHelp->setImageEdgeInsets({0, 20, 0, 0});
  KPButton::setFitImageSize(*btnHelp);
  btnHelp->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onHelpClick();
      },
      views::ControlEvent::TouchUpInside);
  container->addSubview(btnHelp);
  return {views::BarButtonItem::fixedSpace(-14), views::BarButtonItem::withView(container)};
}

// The new screen gets its message before the push. If no navigation controller is found, nothing
// is pushed.
void KLTMessageViewerViewModel::onAlertClick() {
  device::Analytics::shared().event("lookdetail-remind");
  auto alert = std::make_shared<KLTUserAlertController>();
  alert->alertType = 1;
  alert->messageObj = message();
  if (auto navigation = KLTConfirmDetail::navigationOf(controller())) navigation->pushViewController(alert, true);
}

void KLTMessageViewerViewModel::onHelpClick() {
  auto help = routes::screen(routes::HelpPage{KLTHelpPageTypeMessageViewer});
  if (auto navigation = KLTConfirmDetail::navigationOf(controller())) navigation->pushViewController(help, true);
}

void KLTMessageViewerViewModel::gotoUserInfo(const Json& record) {
  device::Analytics::shared().event("lookdetail-name");
  KLTConfirmDetail::openContactDetail(*this, record);
}

void KLTMessageViewerViewModel::loadLatestConfirmData() {
  KLTConfirmDetail::askLatestConfirmData(shared_from_this(), lifetime_, true);
}

// ---- controller ---------------------------------------------------------------------------------------------------

void KLTMessageViewerController::loadView() { setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds())); }

void KLTMessageViewerController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_MESSAGEVIEWER"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  registerViewModel();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTMessageViewerController::registerViewModel() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  viewerModel = KLTViewModel::viewModel<KLTMessageViewerViewModel>(messageObj);
  // Attaching builds and fills the table at once, so this has already happened when viewDidLoad
  // passes the models their own viewDidLoad.
  viewerModel->addToViewController(foundation::shared_this(this));
  modelManager_->registerViewModel(viewerModel);
}

void KLTMessageViewerController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  // Runs after the base call; the model then applies the reminder rule, which also sets the state
  // of a button made since the last fill.
  if (modelManager_) modelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTMessageViewerController::navigationRightCustomerItems() {
  // There is no model until registerViewModel has run, for example during the base class's
  // viewDidLoad; the bar then gets no items.
  return viewerModel ? viewerModel->navigationRightItems() : std::vector<std::shared_ptr<views::BarButtonItem>>{};
}
