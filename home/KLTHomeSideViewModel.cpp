/*
 * Runs the menu beside the home: a button in the navigation bar slides it in, and a chosen row
 * closes it and opens a screen, the role switch or the logout question. addToViewController has to
 * come first, because it makes the menu controller whose actions are followed here; viewDidLoad
 * then builds the bar item. Chosen rows are looked up by action name or by number in two tables,
 * and both ways end in open(). A dot on the bar item stands for the sum of the unread counts of
 * the message, activity and feedback managers.
 */
#include "home/KLTHomeSideViewModel.h"

#include <map>

#include "account/KLTFeedbackManager.h"
#include "frame/ScreenRoutes.h"
#include "home/KLTActivityManager.h"
#include "home/KLTHomeShared.h"
#include "home/KLTMainLeftControllerV3.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/views/Label.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"
#include "ui/KPBadgeView.h"
#include "ui/KPButton.h"
#include "ui/KPSeperatorView.h"
#include "ui/KPSideViewController.h"
#include "ui/ViewControllerAdditional.h"

// Only open() reads a row. It calls `screen` for push rows alone, so those must have one, while
// the role switch and logout rows leave it null.
struct KLTHomeSideViewModel::MenuRow {
  enum class Kind { push, roleSwitch, logout };
  Kind kind = Kind::push;
  // The screen pushed (for Kind::push), without animation unless `animated`.
  std::shared_ptr<views::ViewController> (*screen)() = nullptr;
  bool animated = false;
  // The event recorded before the screen opens.
  const char* event = nullptr;
};

namespace {
const views::Color kDotColor = views::Color::rgb(225, 42, 41);
using foundation::localized;
using Row = KLTHomeSideViewModel::MenuRow;
using Screen = std::shared_ptr<views::ViewController>;

// With the scene as a template argument each scene gets its own plain function, which fits the
// table's function pointer; a capturing lambda would not.
template <const char* scene>
Screen mine() {
  return views::Storyboard::named("Mine").instantiate(scene);
}
// Named arrays, since a string literal cannot be a template argument.
constexpr char kActivities[] = "KLTAcitivityController";
constexpr char kSettings[] = "KLTSettingController";
constexpr char kChildren[] = "KLTMineChildController";
constexpr char kAccount[] = "KLTAccountEditController";
constexpr char kNoticeSettings[] = "KLTNoticeSettingController";
constexpr char kAbout[] = "KLTAppAboutController";

Screen feedbackChat() {
  routes::FeedbackChat chat;
  chat.from = routes::FeedbackChat::kFromSideMenu;
  return routes::screen(chat);
}
Screen allNotebooks() { return routes::screen(routes::ReviewNotebooks{}); }
Screen helpPage() { return routes::screen(routes::HelpPage{KLTHelpPageTypeGeneral}); }

// The menu's rows by the action name its rows publish.
const std::map<std::string, Row>& actionRows() {
  // The table holds functions, not screens: a screen is asked for only when its row is chosen. An
  // action missing here just closes the menu.
  static const std::map<std::string, Row> rows = {
      {"activity", {Row::Kind::push, mine<kActivities>}},
      {"change", {Row::Kind::roleSwitch}},
      {"review", {Row::Kind::push, allNotebooks, false, "childs'review"}},
      {"advice", {Row::Kind::push, feedbackChat}},
      {"setting", {Row::Kind::push, mine<kSettings>}},
  };
  return rows;
}

// The older personal panel's rows by their number.
const std::map<std::int64_t, Row>& numberedRows() {
  // Numbers 3 and 6 have no row, so choosing one opens nothing. Row 11 is the only one in either
  // table that is pushed with animation.
  static const std::map<std::int64_t, Row> rows = {
      {1, {Row::Kind::roleSwitch}},
      {2, {Row::Kind::push, mine<kChildren>}},
      {4, {Row::Kind::push, mine<kAccount>}},
      {5, {Row::Kind::push, mine<kNoticeSettings>}},
      {7, {Row::Kind::push, mine<kAbout>}},
      {8, {Row::Kind::logout}},
      {9, {Row::Kind::push, feedbackChat}},
      {10, {Row::Kind::push, mine<kActivities>}},
      {11, {Row::Kind::push, helpPage, true}},
  };
  return rows;
}
}  // namespace

void KLTHomeSideViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  // The base goes first, as initViews asks for controller() at once.
  KLTViewModel::addToViewController(controller);
  initViews();
  initData();
}

void KLTHomeSideViewModel::viewDidLoad() {
  addLeftItem();
  showOrHideOtherBadge();
}

void KLTHomeSideViewModel::viewDealloc() {}

void KLTHomeSideViewModel::initViews() {
  auto controller = this->controller();
  auto nav = controller ? controller->navigationController() : nullptr;
  if (nav) {
    // The hairline between the open menu and the home screen, just left of the home screen's edge.
    auto line = std::make_shared<KPSeperatorView>();
    auto navView = nav->view();
    line->setFrame({-1, 0, 1, navView->bounds().size.height});
    navView->addSubview(line);
    navView->bringSubviewToFront(line);
  }
  // Called only to fill the cache early; if the side controller cannot be found yet, later calls
  // look again.
  sideController();
  leftController_ = std::make_shared<KLTMainLeftControllerV3>();
}

// Held weakly, because the side controller is an ancestor of this home and a strong reference
// could keep both alive. A failed search is not remembered; the result is null while the
// navigation controller does not sit in a KPSideViewController, so callers check it.
std::shared_ptr<KPSideViewController> KLTHomeSideViewModel::sideController() {
  if (auto side = sideController_.lock()) return side;
  auto controller = this->controller();
  auto nav = controller ? controller->navigationController() : nullptr;
  auto side = nav ? std::dynamic_pointer_cast<KPSideViewController>(nav->parentViewController()) : nullptr;
  sideController_ = side;
  return side;
}

void KLTHomeSideViewModel::initData() {
  std::weak_ptr<KLTHomeSideViewModel> weak = weak_from_this();
  lifetime_ += leftController_->actionChanges().takeUntil(lifetime_).subscribe(
      [weak](const std::optional<std::string>& action) {
        if (auto self = weak.lock()) self->showAction(action);
      });
  // Each count starts with its current value, so that one that never changes (a failed fetch) does not hold the
  // dot back from the others.
  auto recount = [weak](std::int64_t) {
    // The new value is ignored and all counts are read afresh, so it does not matter which manager
    // reports first. A change that comes before the bar item exists draws nothing; viewDidLoad
    // catches up with it.
    if (auto self = weak.lock()) self->showOrHideOtherBadge();
  };
  if (auto messages = di::getBeanFromDIContainer<KLTMessageManager>())
    lifetime_ += messages->didChangeOtherUnreadMessageCount().takeUntil(lifetime_).subscribe(recount);
  if (auto activities = di::getBeanFromDIContainer<KLTActivityManager>())
    lifetime_ += activities->didChangeUnreadActivityCount().takeUntil(lifetime_).subscribe(recount);
  if (auto feedback = di::getBeanFromDIContainer<KLTFeedbackManager>())
    lifetime_ += feedback->didChangeUnreadFeedbackCount().takeUntil(lifetime_).subscribe(recount);
}

void KLTHomeSideViewModel::addLeftItem() {
  // On a screen 320 wide the item is 240 wide: the button takes 0 to 60 and the title 68 to 240.
  const double width = views::Screen::main().size().width - 80;
  toolView_ = std::make_shared<views::View>(views::Rect{0, 0, width, 44});
  auto button = std::make_shared<views::Button>(views::Rect{0, 0, 60, 44});
  button->setImage(views::Image::named("common_icon_more"));
  KPButton::setFitImageSize(*button);
  button->setContentHorizontalAlignment(views::ContentHorizontalAlignment::Left);
  std::weak_ptr<KLTHomeSideViewModel> weak = weak_from_this();
  // The model holds toolView_, which holds the button, so a strong capture would close a cycle.
  button->addTarget([weak] {
    if (auto self = weak.lock()) self->showLeftBar();
  }, views::ControlEvent::TouchUpInside);
  auto title = std::make_shared<views::Label>(views::Rect{68, 0, std::ceil(width) - 68, 44});
  title->setFont(views::Font::system(14));
  title->setTextColor(views::Color::white());
  title->setTextAlignment(views::TextAlignment::Left);
  title->setBackgroundColor(views::Color::clear());
  title->setText(localized("TEXT_HOME_APPNAME"));
  toolView_->addSubview(button);
  toolView_->addSubview(title);
  if (auto controller = this->controller())
    KPAdditional::setNavigationLeftItem(*controller, views::BarButtonItem::withView(toolView_));
}

// The tag is the only record that a dot is shown. Counts of 0, 2 and 1 add up to 3 and add a dot;
// a later total of 5 finds it and changes nothing; a total of 0 fades it out.
void KLTHomeSideViewModel::showOrHideOtherBadge() {
  if (!toolView_) return;
  std::int64_t total = 0;
  if (auto messages = di::getBeanFromDIContainer<KLTMessageManager>()) total += messages->other_unread_message_count();
  if (auto activities = di::getBeanFromDIContainer<KLTActivityManager>()) total += activities->unread_activity_count();
  if (auto feedback = di::getBeanFromDIContainer<KLTFeedbackManager>()) total += feedback->unread_feedback_count();
  auto dot = std::dynamic_pointer_cast<KPBadgeView>(toolView_->viewWithTag(kBadgeTag));
  if (total < 1 && dot) {
    // The fading dot gives up its tag at once, so that a count coming back makes a new one.
    dot->setTag(0);
    dot->hideAnimated(true);
  } else if (total >= 1 && !dot) {
    dot = std::make_shared<KPBadgeView>();
    dot->setType(KPBadgeTypeDot);
    dot->setLimitSize({8, 8});
    dot->setBackgroundColor(kDotColor);
    dot->setTag(kBadgeTag);
    dot->showAtPoint({16, 14}, toolView_);
  }
}

// The same menu controller is pushed each time, so it keeps its state between openings.
void KLTHomeSideViewModel::showLeftBar() {
  if (auto side = sideController()) side->pushViewController(leftController_, views::SideDirection::Left, kMenuOffset, true);
  leftController_->actionType = 0;
  if (onSideShow) onSideShow();
}

void KLTHomeSideViewModel::push(const std::shared_ptr<views::ViewController>& screen, bool animated) {
  auto controller = this->controller();
  auto nav = controller ? controller->navigationController() : nullptr;
  // A route that yields no screen is passed over here, so rows need not check.
  if (nav && screen) nav->pushViewController(screen, animated);
}

void KLTHomeSideViewModel::presentRoleSwitch() {
  auto side = sideController();
  auto role = routes::screen(routes::RoleSwitch{KLTSignedInUser::userType()});
  if (!side || !role) return;
  // Makes the side controller the context that an over-current-context presentation covers, so the
  // switch lies over the whole side container, with the screen below showing through the 40%
  // black. These settings must be in place before presenting.
  side->setDefinesPresentationContext(true);
  role->setModalPresentationStyle(views::ModalPresentationStyle::OverCurrentContext);
  role->setModalTransitionStyle(views::ModalTransitionStyle::CrossDissolve);
  role->view()->setBackgroundColor(views::Color::black().withAlpha(0.4));
  side->presentViewController(role, true);
}

void KLTHomeSideViewModel::showAction(const std::optional<std::string>& action) {
  // The menu closes for a null or unknown action too. The rows found here push without animation,
  // so the new screen is in place while the menu slides away.
  if (auto side = sideController()) side->popViewController(true);
  if (!action) return;
  if (auto row = actionRows().find(*action); row != actionRows().end()) open(row->second);
}

// Unlike showAction, opens the row before closing the menu; a number without a row still closes
// it.
void KLTHomeSideViewModel::showController(std::int64_t number) {
  if (auto row = numberedRows().find(number); row != numberedRows().end()) open(row->second);
  if (auto side = sideController()) side->popViewController(true);
}

void KLTHomeSideViewModel::open(const MenuRow& row) {
  // Recorded ahead of the switch, so that the event precedes the screen; rows without an event
  // record nothing.
  if (row.event) device::Analytics::shared().event(row.event);
  switch (row.kind) {
    case MenuRow::Kind::push: push(row.screen(), row.animated); break;
    case MenuRow::Kind::roleSwitch: presentRoleSwitch(); break;
    case MenuRow::Kind::logout: confirmLogout(); break;
  }
}

void KLTHomeSideViewModel::confirmLogout() {
  auto alert = std::make_shared<KLTAlertView>();
  alert->setButtonTitles({localized("ALERT_BUTTON_CANCEL"), localized("ALERT_BUTTON_OK")});
  alert->setButtonWithScale(foundation::Json::array({"1", "1"}));
  alert->setTitle(localized("ALERT_TITLE_LOGOUT"));
  alert->titleLabel()->setTextColor(views::Color::rgb(228, 83, 65));
  auto me = di::getBeanFromDIContainer<KLTMe>();
  std::optional<foundation::Json> phone = me ? foundation::valueForKeyPath(*me, "userInfo.phone") : std::nullopt;
  // A missing phone goes into the text as a null value rather than stopping the question.
  alert->setContent(foundation::str::format(localized("ALERT_CONTENT_LOGOUT"), {phone.value_or(foundation::Json())}));
  // Captures nothing: the alert comes in as an argument, so it does not hold itself, and the user
  // is looked up at the tap. Index 1 is the second title, OK; either button closes the alert.
  alert->onButtonTouchUpInside = [](CustomAlertView& shown, int index) {
    if (index == 1)
      if (auto me = di::getBeanFromDIContainer<KLTMe>()) me->logout();
    shown.close();
  };
  alert->show();
}
