/*
 * Builds the confirm screen in code and carries a tap on the send button through to the message
 * manager and the stored message. The controller's viewDidLoad creates the view model, copies its
 * own fields into it and attaches it, then forwards lifecycle calls to it. Text changes meet in
 * one method that resizes the field, moves the separator, switches the button and ends the help
 * bubble. Sending goes from the button through onConfirmClick to confirm, whose success handler
 * updates the message and pushes the next controller. Handlers hold the view model weakly, so the
 * views it owns do not keep it alive.
 */
#include "status/KLTUserConfirmController.h"

#include <algorithm>
#include <cmath>

#include "api/ErrorMessages.h"
#include "frame/AppData.h"
#include "frame/StringHelpers.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Window.h"
#include "status/KLTConfirmHelp.h"
#include "status/KLTConfirmInfoController.h"
#include "timeline/KLTMessageCardLayout.h"
#include "ui/KLTColor.h"
#include "ui/KLTPopoverView.h"
#include "ui/KPGestureView.h"
#include "ui/KPPlaceholderTextView.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewPop.h"

using views::Rect;

namespace {
constexpr double kFieldTop = 44;
// Distance from the field's bottom to the separator, kept at every field height: with a line
// height of 16 the field is 17 high, ends at 44 + 17 = 61, and the separator lies at 105.
constexpr double kSeparatorGap = 44;
constexpr double kBubble = 50;

using foundation::localized;
// Serves both to draw the text and to measure it in textChanged; with two different fonts the
// computed height would no longer fit the text.
views::Font fieldFont() { return views::Font::system(13); }
}  // namespace

// ---- view model -------------------------------------------------------------------------------------------------

KLTConfirmViewModel::~KLTConfirmViewModel() { removePopover(); }

// The init methods reach the root view through controller(), so the base class receives the
// controller before they run.
void KLTConfirmViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  initViews();
}

// The text view has to exist first: loadPopover makes its background clear and inserts the bubble
// beneath it.
void KLTConfirmViewModel::initViews() {
  initTextView();
  initBubble();
}

void KLTConfirmViewModel::initTextView() {
  auto root = controller()->view();
  const double width = views::Screen::main().size().width;
  tvContent_ = std::make_shared<KPPlaceholderTextView>(Rect(14, kFieldTop, width - 28, fieldFont().lineHeight() + 1));
  tvContent_->setFont(fieldFont());
  tvContent_->setTextColor(KLTColor::blackColor01());
  // Without insets and line padding the text fills the whole frame width, which is the width
  // textChanged measures with: 375 - 28 = 347 on a screen 375 wide.
  tvContent_->setTextContainerInset({0, 0, 0, 0});
  tvContent_->setLineFragmentPadding(0);
  tvContent_->setText(localized("TEXT_CONFIRM_PLACHOLDER"));
  root->addSubview(tvContent_);
  // Indented on the left only, it runs to the right screen edge: 14 + 361 = 375 on a screen 375
  // wide.
  separator_ = std::make_shared<KPSeperatorView>(Rect(14, tvContent_->frame().maxY() + kSeparatorGap, width - 14, 1));
  separator_->setSpDirection(KPSeperatorDirectionTop);
  separator_->setSpColor(KLTColor::grayColor04());
  root->addSubview(separator_);
  std::weak_ptr<KLTConfirmViewModel> weak = weak_from_this();
  tvContent_->setDidChangeText([weak](KPPlaceholderTextView&) {
    if (auto self = weak.lock()) self->textChanged();
  });
  // The text was set before the handler was attached, so this call does the first layout; the
  // default text may need more than one line.
  textChanged();
}

void KLTConfirmViewModel::textChanged() {
  const std::string text = tvContent_->text();
  const double width = views::Screen::main().size().width - 28;
  const double line = fieldFont().lineHeight();
  const double h = KLTMessageCardLayout::textHeight(text, fieldFont(), width);
  auto frame = tvContent_->frame();
  // An empty text still gets the height of one line, so the field never collapses; the extra 1
  // matches the height given at creation.
  frame.size.height = std::max(h, line) + 1;
  tvContent_->setFrame(frame);
  auto lineFrame = separator_->frame();
  lineFrame.origin.y = frame.maxY() + kSeparatorGap;
  separator_->setFrame(lineFrame);
  // The button is made separately, when the bar items are asked for, so it can still be null here.
  // Text that trims to nothing disables it, in line with confirm, which sends the trimmed text.
  if (btnSend_) btnSend_->setEnabled(!Additional::trimString(text).empty());
  // The first edit ends the help. During the initial call from initTextView there is no popover
  // yet, so nothing happens.
  if (hasPopover()) removePopover();
}

void KLTConfirmViewModel::initBubble() { loadPopover(); }

// Shows the help while the stored count is 0 or 1 and raises it each time: the first visit stores
// 1, the second stores 2, and the third finds 2 and returns. The count is saved before anything is
// shown, so a visit counts even if the help is never tapped.
void KLTConfirmViewModel::loadPopover() {
  auto& settings = KLTAppData::appData();
  const auto times = settings.inConfirmTimes();
  if (times > 1) return;
  settings.setInConfirmTimes(times + 1);
  settings.saveSetting();
  auto root = controller()->view();
  // The circle's centre is at y = 25.5 + 25 = 50.5, which falls in the first text line, as that
  // starts at 44.
  vBubble_ = KLTConfirmHelp::makeBubble(Rect(14, 25.5, kBubble, kBubble), root);
  // The pulse sits on the start of the text: it goes beneath the (clear) text view, so the first characters stay
  // readable over it.
  tvContent_->setBackgroundColor(views::Color::clear());
  root->insertSubviewBelow(vBubble_, tvContent_);
  vPop_ = KLTConfirmHelp::makePopover("TEXT_CONFIRM_HELP", false, *vBubble_, root);
  std::weak_ptr<KLTConfirmViewModel> weak = weak_from_this();
  auto remove = [weak] {
    if (auto self = weak.lock()) self->removePopover();
  };
  vBubble_->onClickHandler = [remove](KPGestureView&) { remove(); };
  vPop_->tapHandler = remove;
  ScaleAnimation::startCircleAnimation(*vBubble_, KLTColor::grayColor05());
}

// Owning a popover is not enough: one that was already taken off its parent view counts as gone.
bool KLTConfirmViewModel::hasPopover() const { return vPop_ && vPop_->superview(); }

// Can be called repeatedly, from a tap, an edit or the destructor: both pointers are reset at the
// end, so a further call finds nothing to do. The animation is stopped before the bubble leaves
// its parent.
void KLTConfirmViewModel::removePopover() {
  if (vPop_) vPop_->removeFromSuperview();
  if (vBubble_) {
    ScaleAnimation::stopCircleAnimation(*vBubble_);
    vBubble_->removeFromSuperview();
  }
  vPop_.reset();
  vBubble_.reset();
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTConfirmViewModel::navigationRightItem() {
  // Each call replaces btnSend_, so textChanged from then on switches only the newest button.
  btnSend_ = std::make_shared<views::Button>(Rect(0, 0, 56, 44));
  btnSend_->setTitle(std::string("发送"));
  btnSend_->setTitleFont(views::Font::system(14));
  btnSend_->setTitleColor(views::Color::rgb(47, 171, 247), views::ControlState::Normal);
  btnSend_->setTitleColor(views::Color::rgb(191, 188, 184), views::ControlState::Disabled);
  std::weak_ptr<KLTConfirmViewModel> weak = weak_from_this();
  btnSend_->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onConfirmClick();
      },
      views::ControlEvent::TouchUpInside);
  return {views::BarButtonItem::fixedSpace(-14), views::BarButtonItem::withView(btnSend_)};
}

void KLTConfirmViewModel::onConfirmClick() {
  // Logged at the tap, before it is known whether anything can be sent.
  device::Analytics::shared().event("Pfeedback-sent");
  confirm();
}

void KLTConfirmViewModel::confirm() {
  auto prompt = KPPromptUtil::prompt();
  auto child = studentObj.lock();
  // The id is copied out now because the child is held weakly and may be gone when the reply
  // arrives. A vanished child gives no id, just like a child that has none.
  const auto studentId = child ? child->oid() : std::nullopt;
  prompt->startProgress(std::string());
  auto manager = di::getBeanFromDIContainer<KLTMessageManager>();
  auto signal = manager->sendMessageConfirm(messageObj, studentId, Additional::trimString(tvContent_->text()));
  if (!signal) {
    // No child id (or no message): the manager has nothing to send, so the indicator must not wait for it.
    prompt->showToast(localized("TOAST_CONFIRM_NOCHILD"));
    return;
  }
  std::weak_ptr<KLTConfirmViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  signal->take(1).subscribe(
      [weak, studentId](const foundation::Json&) {
        KPPromptUtil::prompt()->showToast(localized("TOAST_CONFIRM_SUCCESS"));
        auto self = weak.lock();
        // With the view model gone the toast has still been shown, but this handler neither
        // updates the message nor opens a page.
        if (!self) return;
        auto message = self->messageObj;
        // Dereferencing studentId relies on the check above: without an id there was no signal and
        // so no reply. The update comes before gotoConfirmInfo, so the next screen starts from the
        // new state.
        message->updateSync([&] { message->addMessageConfirmInfo(*studentId, 1); });
        self->gotoConfirmInfo();
      },
      [](const foundation::Error& error) {
        KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTConfirmViewModel::gotoConfirmInfo() {
  auto info = std::make_shared<KLTConfirmInfoController>();
  info->messageObj = messageObj;
  info->studentObj = studentObj;
  info->userType = userType;
  // Selects the detail page of the pager.
  info->index = 1;
  auto owner = controller();
  // A controller that is gone or stands in no navigation stack means that nothing is pushed.
  if (auto navigation = owner ? owner->navigationController() : nullptr) navigation->pushViewController(info, true);
}

// ---- controller -------------------------------------------------------------------------------------------------

KLTUserConfirmController::~KLTUserConfirmController() {
  // The manager is created in viewDidLoad, so it is null when the view was never loaded.
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTUserConfirmController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  // A child that is gone or has no name leaves the name in the title empty.
  auto child = studentEntity.lock();
  setBackTitle(foundation::str::format(localized("TITLE_CONTROLLER_CONFIRM"),
                                       {child ? child->name().value_or("") : std::string()}));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // Registration comes before the broadcast, so the model has its views by the time its own
  // viewDidLoad runs.
  registerViewModels();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

// The fields are copied once, so the owner must set messageObj, studentEntity and userType before
// the view loads; later changes to them do not reach the model.
void KLTUserConfirmController::registerViewModels() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  confirmViewModel = KLTViewModel::viewModel<KLTConfirmViewModel>({});
  confirmViewModel->messageObj = messageObj;
  confirmViewModel->studentObj = studentEntity;
  confirmViewModel->userType = userType;
  confirmViewModel->addToViewController(foundation::shared_this(this));
  modelManager_->registerViewModel(confirmViewModel);
}

void KLTUserConfirmController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (modelManager_) modelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTUserConfirmController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  if (modelManager_) modelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}

void KLTUserConfirmController::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidDisappear(animated); });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTUserConfirmController::navigationRightCustomerItems() {
  // Asked before viewDidLoad has created the view model, this returns an empty list rather than a
  // button without a target.
  return confirmViewModel ? confirmViewModel->navigationRightItem() : std::vector<std::shared_ptr<views::BarButtonItem>>{};
}
