/*
 * Keeps the selected tab, the page in the pager, the bar's buttons and the remind help in step. A
 * tap on a tab sets the state through showReport or showDetail and then moves the pager; a swipe
 * moves the pager first, and didFinishAnimating then sets the same state. Showing the detail page
 * runs the remind rule, which decides whether the help may appear. The help views hang in the
 * navigation controller's view, so they have to be taken down when this screen goes. Setup runs in
 * a fixed order: tabs, pages, then observers.
 */
#include "status/KLTConfirmInfoController.h"

#include "cards/KLTMessageCellUtil.h"
#include "status/KLTConfirmDetailController.h"
#include "status/KLTConfirmReportController.h"
#include "ui/KLTLayoutView.h"
#include "frame/AppData.h"
#include "frame/ScreenRoutes.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "status/KLTConfirmHelp.h"
#include "status/KLTUserAlertController.h"
#include "store/KLTMe.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTLayoutView.h"
#include "ui/KLTPopoverView.h"
#include "ui/KPButton.h"
#include "ui/KPGestureView.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"
#include "ui/ViewPop.h"

using views::Rect;

namespace {
constexpr double kTabHeight = 39;
constexpr std::int64_t kHelpPageOfConfirmInfo = 3;

using foundation::localized;


// The controller owns the buttons that keep these callbacks, so a strong capture would form a
// cycle and neither would be freed. The weak pointer is locked on each call, and a call after the
// controller is gone does nothing.
template <class Member>
std::function<void()> weakCall(const std::shared_ptr<KLTConfirmInfoController>& self, Member member) {
  std::weak_ptr<KLTConfirmInfoController> weak = self;
  return [weak, member] {
    if (auto me = weak.lock()) ((*me).*member)();
  };
}
}  // namespace

// The report sits at position 0 whenever there are pages; before generatePageController has run
// the result is null.
std::shared_ptr<KLTConfirmReportController> KLTConfirmInfoController::reportPage() const {
  return viewControllers_.empty() ? nullptr : std::dynamic_pointer_cast<KLTConfirmReportController>(viewControllers_[0]);
}

// Null for a message without a confirm request, since the list then holds the report alone.
std::shared_ptr<KLTConfirmDetailController> KLTConfirmInfoController::detailPage() const {
  return viewControllers_.size() < 2 ? nullptr : std::dynamic_pointer_cast<KLTConfirmDetailController>(viewControllers_[1]);
}

// Finds the pager's current page by identity in viewControllers_. Without a pager, or with a page
// that is not in the list, it falls back to 0, so 0 alone does not prove that the report is on
// screen.
std::size_t KLTConfirmInfoController::currentIndex() const {
  auto page = pageController_ ? pageController_->currentPage() : nullptr;
  for (std::size_t i = 0; i < viewControllers_.size(); ++i)
    if (viewControllers_[i] == page) return i;
  return 0;
}

// ---- life cycle ---------------------------------------------------------------------------------------------------

void KLTConfirmInfoController::loadView() { setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds())); }

// initViews comes before addObserver, which subscribes to a signal of the report page made there.
// The jump to the detail page comes last because it needs the tabs and the pager.
void KLTConfirmInfoController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  setBackTitle(localized("TITLE_CONTROLLER_CONFIRMINFO"));
  KLTBaseViewController::viewDidLoad();
  initViews();
  addObserver();
  if (index == 1) onDetailClick();
}

void KLTConfirmInfoController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  // Brings back what viewWillDisappear took down, for instance on return from the reminder screen
  // with the detail page still current.
  if (currentIndex() != 0) showAlertItem();
}

void KLTConfirmInfoController::viewWillDisappear(bool animated) {
  KLTBaseViewController::viewWillDisappear(animated);
  // The help lies in the navigation controller's view, which outlasts this screen's turn on top;
  // left there, it would cover the next screen.
  removeAlertItem();
}

// Adds the tab to vTop_, so the bar must exist first. The image with the suffix "_h" serves both
// the pressed and the selected state, matching the blue title.
std::shared_ptr<views::Button> KLTConfirmInfoController::makeTab(const std::string& titleKey, const std::string& image) {
  auto tab = std::make_shared<views::Button>();
  tab->setTitleFont(views::Font::system(12));
  tab->setTitleEdgeInsets({0, 7, 0, 0});
  tab->setTitle(localized(titleKey));
  tab->setTitleColor(KLTColor::grayColor03(), views::ControlState::Normal);
  tab->setTitleColor(KLTColor::blueColor01(), views::ControlState::Highlighted);
  tab->setTitleColor(KLTColor::blueColor01(), views::ControlState::Selected);
  tab->setImage(views::Image::named(image), views::ControlState::Normal);
  tab->setImage(views::Image::named(image + "_h"), views::ControlState::Highlighted);
  tab->setImage(views::Image::named(image + "_h"), views::ControlState::Selected);
  vTop_->addSubview(tab);
  return tab;
}

void KLTConfirmInfoController::initViews() {
  auto root = view();
  root->setBackgroundColor(views::Color::white());
  const double width = root->bounds().width();
  const std::int64_t needConfirm = KLTMessageCellUtil::messageNeedConfirmStatus(messageObj);
  // Without a confirm request the bar gets height 0 and its clipping hides the tabs. They are
  // still created, because showReport and showDetail use both buttons without a null check.
  const double tabHeight = needConfirm == 0 ? 0 : kTabHeight;
  vTop_ = std::make_shared<views::View>(Rect(0, 0, width, tabHeight));
  vTop_->setBackgroundColor(views::Color::white());
  vTop_->setClipsToBounds(true);
  root->addSubview(vTop_);
  // The line takes the last point of the bar, y 38 to 39, and the tabs end at 38 so that they do
  // not cover it.
  auto line = std::make_shared<KPSeperatorView>(Rect(0, kTabHeight - 1, width, 1));
  line->setSpDirection(KPSeperatorDirectionBottom);
  line->setSpColor(KLTColor::grayColor04());
  vTop_->addSubview(line);
  btnReport_ = makeTab("TEXT_CONFIRM_REPORT_BUTTON", "homework_sign_process");
  btnReport_->setFrame(Rect(0, 0, width / 2, kTabHeight - 1));
  btnReport_->addTarget(weakCall(foundation::shared_this(this),
                                 &KLTConfirmInfoController::onReportClick),
                        views::ControlEvent::TouchUpInside);
  btnDetail_ = makeTab("TEXT_CONFIRM_DETAIL_BUTTON", "confirm_detail");
  btnDetail_->setFrame(Rect(width / 2, 0, width / 2, kTabHeight - 1));
  btnDetail_->addTarget(weakCall(foundation::shared_this(this),
                                 &KLTConfirmInfoController::onDetailClick),
                        views::ControlEvent::TouchUpInside);
  // Runs after both tabs are made, since it calls showReport, which sets their selection, and
  // reads the bar's bottom edge to place the pager.
  generatePageController(needConfirm);
  KPButton::setFitImageSize(*btnReport_);
  KPButton::setFitImageSize(*btnDetail_);
}

void KLTConfirmInfoController::generatePageController(std::int64_t needConfirm) {
  auto report = std::make_shared<KLTConfirmReportController>();
  report->messageObj = messageObj;
  report->studentObj = studentObj;
  report->userType = userType;
  auto detail = std::make_shared<KLTConfirmDetailController>();
  detail->messageObj = messageObj;
  detail->studentObj = studentObj;
  // The order here fixes the positions that the rest of the class relies on: 0 is the report, 1
  // the detail page.
  viewControllers_ = needConfirm != 0 ? std::vector<std::shared_ptr<views::ViewController>>{report, detail}
                                      : std::vector<std::shared_ptr<views::ViewController>>{report};
  pageController_ = std::make_shared<views::PageViewController>();
  auto self = foundation::shared_this(this);
  pageController_->setDataSource(self);
  pageController_->setDelegate(self);
  pageController_->view()->setBackgroundColor(views::Color::white());
  showReport();
  // The pager starts on the report whatever index says; viewDidLoad moves it to the detail page
  // afterwards.
  pageController_->setViewControllers({report}, views::PageDirection::Forward, true);
  addChildViewController(pageController_);
  auto root = view();
  // The pager fills what the bar leaves: top is 39 with tabs and 0 without.
  const double top = vTop_->frame().maxY();
  pageController_->view()->setFrame(Rect(0, top, root->bounds().width(), root->bounds().height() - top));
  root->addSubview(pageController_->view());
  // The frame set above holds for the current size; with a KLTLayoutView as root, the same edges
  // are also given to its layout.
  if (auto layoutRoot = std::dynamic_pointer_cast<KLTLayoutView>(root)) layoutRoot->layout.edges(pageController_->view(), {top, 0, 0, 0});
}

// The callbacks hold the controller weakly, because lifetime_ is its own member and a strong
// capture would keep the controller alive through its own subscriptions.
void KLTConfirmInfoController::addObserver() {
  auto weak = foundation::weak_this(this);
  auto self = [weak] { return weak.lock(); };
  if (messageObj)
    lifetime_ += messageObj->didChangeConfirmStudents().subscribe([self](const std::optional<foundation::Json>&) {
      // A confirmation that arrives while the screen is open may leave nobody to remind, so the
      // button is judged again at once.
      if (auto me = self()) me->applyRemindRule();
    });
  if (auto report = reportPage())
    lifetime_ += report->showConfirmDetailSignal().subscribe([self](const rx::Unit&) {
      // Takes the same path as a tap on the detail tab, so tab, pager and remind buttons change
      // together.
      if (auto me = self()) me->onDetailClick();
    });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTConfirmInfoController::navigationRightCustomerItems() {
  // The old buttons are dropped before the check. When the bar is built again and the conditions
  // no longer hold, both pointers stay null, which the methods using them test for.
  btnAlert_.reset();
  btnHelp_.reset();
  if (KLTSignedInUser::userType() != KLTUserTypeTeacher || !messageObj || !messageObj->isSender() ||
      KLTMessageCellUtil::messageNeedConfirmStatus(messageObj) == 0)
    return {};
  auto container = std::make_shared<views::View>(Rect(0, 0, 88, 44));
  auto self = foundation::shared_this(this);
  btnAlert_ = std::make_shared<views::Button>(Rect(44, 0, 44, 44));
  // Both buttons start hidden, since they belong to the detail page; showAlertItem reveals them
  // and removeAlertItem hides them again.
  btnAlert_->setHidden(true);
  btnAlert_->setTitle(std::string("提醒"));
  btnAlert_->setTitleFont(views::Font::system(14));
  btnAlert_->setTitleColor(KLTColor::blueColor01(), views::ControlState::Normal);
  btnAlert_->setTitleColor(KLTColor::grayColor03(), views::ControlState::Disabled);
  btnAlert_->addTarget(weakCall(self, &KLTConfirmInfoController::onAlertClick), views::ControlEvent::TouchUpInside);
  container->addSubview(btnAlert_);
  btnHelp_ = std::make_shared<views::Button>(Rect(0, 0, 44, 44));
  btnHelp_->setHidden(true);
  btnHelp_->setImage(views::Image::named("class_num_help"));
  btnHelp_->setImageEdgeInsets({0, 20, 0, 0});
  KPButton::setFitImageSize(*btnHelp_);
  btnHelp_->addTarget(weakCall(self, &KLTConfirmInfoController::onHelpClick), views::ControlEvent::TouchUpInside);
  container->addSubview(btnHelp_);
  return {views::BarButtonItem::fixedSpace(-14), views::BarButtonItem::withView(container)};
}

// ---- pages --------------------------------------------------------------------------------------------------------

std::shared_ptr<views::ViewController> KLTConfirmInfoController::viewControllerBefore(views::PageViewController&,
                                                                                    views::ViewController& page) {
  // Starts at 1 because the first page has nothing before it; null ends the swipe there.
  for (std::size_t i = 1; i < viewControllers_.size(); ++i)
    if (viewControllers_[i].get() == &page) return viewControllers_[i - 1];
  return nullptr;
}

std::shared_ptr<views::ViewController> KLTConfirmInfoController::viewControllerAfter(views::PageViewController&,
                                                                                   views::ViewController& page) {
  // Written as i + 1 < size because size() - 1 is unsigned and would wrap to a huge number on an
  // empty list.
  for (std::size_t i = 0; i + 1 < viewControllers_.size(); ++i)
    if (viewControllers_[i].get() == &page) return viewControllers_[i + 1];
  return nullptr;
}

void KLTConfirmInfoController::didFinishAnimating(views::PageViewController&, bool,
                                                  const std::vector<std::shared_ptr<views::ViewController>>&,
                                                  bool completed) {
  // A swipe that was let go halfway leaves the old page in place, so the tabs must stay as they
  // are.
  if (!completed) return;
  if (currentIndex() != 0) showDetail();
  else showReport();
}

void KLTConfirmInfoController::onReportClick() {
  device::Analytics::shared().event("feedbackdetail-report");
  // The tab state is set before the pager moves and also when the page is already shown; only the
  // transition depends on the current position.
  showReport();
  if (currentIndex() != 0)
    pageController_->setViewControllers({viewControllers_.front()}, views::PageDirection::Reverse, true);
}

// Besides the tab, the report page's signal and a start index of 1 lead here.
void KLTConfirmInfoController::onDetailClick() {
  showDetail();
  if (currentIndex() != 1)
    pageController_->setViewControllers({viewControllers_.back()}, views::PageDirection::Forward, true);
}

void KLTConfirmInfoController::showReport() {
  btnReport_->setSelected(true);
  btnDetail_->setSelected(false);
  removeAlertItem();
}

void KLTConfirmInfoController::showDetail() {
  btnDetail_->setSelected(true);
  btnReport_->setSelected(false);
  showAlertItem();
}

// The button needs fewer than two reminders sent, a missing number counting as 0, and a non-empty
// list of waiting children. One reminder sent and three children waiting enables it; after a
// second it is disabled however many wait. Becoming enabled does not bring up the help, which only
// showAlertItem does.
void KLTConfirmInfoController::applyRemindRule() {
  if (!btnAlert_ || !messageObj) return;
  const auto waiting = messageObj->messageInConfirmStudents();
  btnAlert_->setEnabled(messageObj->remind_number().value_or(0) < 2 && waiting.is_array() && !waiting.empty());
  // The help points at the remind button: it goes with the button's use (the limit reached, nobody left to remind).
  if (!btnAlert_->isEnabled()) removeHelp();
}

void KLTConfirmInfoController::showAlertItem() {
  if (btnAlert_) btnAlert_->setHidden(false);
  if (btnHelp_) btnHelp_->setHidden(false);
  // The rule runs before the help is asked for, because showHelpAtView reads the button's enabled
  // state and shows nothing for a disabled one.
  applyRemindRule();
  showHelpAtView(btnHelp_);
}

// Works without the buttons too: for a user who has none, only the removal of the help is left,
// and that does nothing when no help is up.
void KLTConfirmInfoController::removeAlertItem() {
  if (btnAlert_) btnAlert_->setHidden(true);
  if (btnHelp_) btnHelp_->setHidden(true);
  removeHelp();
}

void KLTConfirmInfoController::onAlertClick() {
  device::Analytics::shared().event("feedbackdetail-remind");
  auto alert = std::make_shared<KLTUserAlertController>();
  alert->alertType = 2;
  alert->messageObj = messageObj;
  if (auto navigation = navigationController()) navigation->pushViewController(alert, true);
  // Using the reminder once retires the help for good. This only stores the setting; the views are
  // removed by removeHelp.
  donotShowHelp();
}

void KLTConfirmInfoController::onHelpClick() {
  auto help = routes::screen(routes::HelpPage{kHelpPageOfConfirmInfo});
  if (auto navigation = navigationController()) navigation->pushViewController(help, true);
}

namespace {
// The screen back leads to: the class message screen nearest the root.
bool isMessageScreen(const views::ViewController& c) { return c.className() == "KLTMessageController"; }
}  // namespace

// Goes by class name through the same test as backSwipeDestination, so the back item and the swipe
// agree on their target.
void KLTConfirmInfoController::pop() { KPAdditional::popToViewControllerClass(*this, isMessageScreen); }

std::shared_ptr<views::ViewController> KLTConfirmInfoController::backSwipeDestination() const {
  // Walks the stack from the root and takes the first match; null when there is no navigation
  // controller or no message screen in it.
  if (auto navigation = navigationController())
    for (const auto& c : navigation->viewControllers())
      if (isMessageScreen(*c)) return c;
  return nullptr;
}

// ---- remind help --------------------------------------------------------------------------------------------------

std::shared_ptr<views::View> KLTConfirmInfoController::vHelp() const {
  // The help is looked up by tag instead of being held in a field, so once it is removed no stale
  // pointer is left behind.
  auto navigation = navigationController();
  return navigation ? navigation->view()->viewWithTag(kHelpTag) : nullptr;
}

std::shared_ptr<views::View> KLTConfirmInfoController::vBubble() const {
  auto navigation = navigationController();
  return navigation ? navigation->view()->viewWithTag(kBubbleTag) : nullptr;
}

// Puts up the bubble and popover for the anchor, at most one pair at a time: either tag already
// present in the navigation view stops it. It also does nothing without an anchor or navigation
// controller, after the help was dismissed for good, or while the remind button cannot be used.
void KLTConfirmInfoController::showHelpAtView(const std::shared_ptr<views::View>& anchor) {
  auto navigation = navigationController();
  if (!anchor || !navigation || KLTAppData::appData().isHideRemindHelp() || vHelp() || vBubble()) return;
  if (!btnAlert_ || !btnAlert_->isEnabled()) return;
  auto root = navigation->view();
  // Pending layout is settled first; otherwise the anchor's converted position could come from old
  // frames.
  root->layoutIfNeeded();
  const auto p = anchor->convertPoint({anchor->bounds().width() / 2, anchor->bounds().height() / 2}, root.get());
  // The circle's centre lies 10 to the right of the anchor's: for p = (300, 60) the rect is (290,
  // 40, 40, 40), centred on (320 - 10, 60) = (310, 60). This matches the icon, whose left inset of
  // 20 leaves 20 to 44 of the 44 wide button, centred at 32 instead of 22.
  auto bubble = KLTConfirmHelp::makeBubble(Rect(p.x - 10, p.y - 20, 40, 40), root);
  bubble->setTag(kBubbleTag);
  // The popover starts under the tab bar: right under the bar's help icon it would cover the "确认详情" tab.
  const double belowTabs = vTop_ ? vTop_->convertRect(vTop_->bounds(), root.get()).maxY() + 4 : 0;
  auto popover = KLTConfirmHelp::makePopover("TEXT_MESSAGE_REMIND_HELP", true, *bubble, root, belowTabs);
  popover->setTag(kHelpTag);
  // The handlers belong to views in the navigation controller's view, which must not keep this
  // controller alive. Either tap both removes the views and stores that the help is done.
  auto weak = foundation::weak_this(this);
  auto dismiss = [weak] {
    if (auto self = weak.lock()) {
      self->removeHelp();
      self->donotShowHelp();
    }
  };
  bubble->onClickHandler = [dismiss](KPGestureView&) { dismiss(); };
  popover->tapHandler = dismiss;
  ScaleAnimation::startCircleAnimation(*bubble, KLTColor::grayColor05());
}

// May be called at any time, since each view is looked up and skipped when absent. The pulse is
// stopped while the bubble is still in hand, before it leaves its parent.
void KLTConfirmInfoController::removeHelp() {
  if (auto help = vHelp()) help->removeFromSuperview();
  if (auto bubble = vBubble()) {
    ScaleAnimation::stopCircleAnimation(*bubble);
    bubble->removeFromSuperview();
  }
}

void KLTConfirmInfoController::donotShowHelp() {
  KLTAppData::appData().setIsHideRemindHelp(true);
  // Saved at once, so that the choice does not depend on some later save.
  KLTAppData::appData().saveSetting();
}
