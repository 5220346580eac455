/*
 * Builds the screen from which students are reminded about a message, to look at it or to confirm
 * it as alertType says. The controller hands its message and alertType to the view model and
 * forwards view events to it; the model fills the view, fetches the reminder text and works the
 * send button. The record's remind_number ties the steps together: it decides whether a dialog
 * opens with the screen and whether the button is disabled on appearing, and a successful send
 * raises it and leaves the screen. Replies may arrive after the screen has gone, so their
 * callbacks hold the model weakly.
 */
#include "status/KLTUserAlertController.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTMessageService.h"
#include "cards/KLTMessageCardLayout.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "status/KLTConfirmDetail.h"
#include "store/KLTMessageEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KLTScreenMetrics.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPLabel.h"
#include "ui/KPPlaceholderTextView.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
using views::Rect;

namespace {
constexpr double kBannerHeight = 44;
constexpr double kNameHeight = 36;
// With three lines resizeTextContent still fits the field to its text; from the fourth it leaves
// the height alone.
constexpr std::uint64_t kScrollFromLines = 4;

using foundation::localized;
using KLTScreen::screenWidth;
}  // namespace

// ---- view ---------------------------------------------------------------------------------------------------------

KLTUserAlertView::KLTUserAlertView() : View(Rect(0, 0, screenWidth(), views::Screen::main().size().height)) {
  // The subviews are made here without frames. awakeFromNib places them and relies on the 13-point
  // font set here to work out the height of the one-line field.
  setBackgroundColor(views::Color::white());
  vBanner = std::make_shared<views::View>();
  vBanner->setBackgroundColor(KLTColor::grayColor01());
  addSubview(vBanner);
  labBanner = std::make_shared<views::Label>();
  labBanner->setFont(views::Font::system(14));
  labBanner->setTextColor(KLTColor::blackColor01());
  vBanner->addSubview(labBanner);
  vTo = std::make_shared<views::View>();
  addSubview(vTo);
  labName = std::make_shared<views::Label>();
  labName->setFont(views::Font::system(13));
  labName->setTextColor(KLTColor::grayColor03());
  vTo->addSubview(labName);
  vContent = std::make_shared<views::View>();
  addSubview(vContent);
  tvContent = std::make_shared<KPPlaceholderTextView>();
  tvContent->setFont(views::Font::system(13));
  tvContent->setTextColor(KLTColor::blackColor01());
  vContent->addSubview(tvContent);
}

void KLTUserAlertView::awakeFromNib() {
  tvContent->placeholderLabel()->setTextColor(views::Color::rgb(217, 217, 217));
  // Padding and insets are zero so that the text wraps at the field's full width, screen width −
  // 28, which is the width resizeTextContent measures with. Any inset added here has to be taken
  // off there too.
  tvContent->setLineFragmentPadding(0);
  tvContent->setTextContainerInset({0, 0, 0, 0});
  const double w = screenWidth();
  // The parts are stacked: banner from 0 to 44, name from 44 to 80, content from 80 down. Widths
  // are taken from the screen once, here; layoutSubviews changes only the content's height.
  vBanner->setFrame(Rect(0, 0, w, kBannerHeight));
  labBanner->setFrame(Rect(14, 0, w - 28, kBannerHeight));
  vTo->setFrame(Rect(0, kBannerHeight, w, kNameHeight));
  labName->setFrame(Rect(14, 0, w - 28, kNameHeight));
  vContent->setFrame(Rect(0, kBannerHeight + kNameHeight, w, 0));
  tvContent->setFrame(Rect(14, 0, w - 28, tvContent->font().lineHeight() + 1));
}

void KLTUserAlertView::layoutSubviews() {
  View::layoutSubviews();
  auto frame = vContent->frame();
  // The content takes what is left below its top edge: in a view 568 high it gets 568 − 80 = 488.
  // A view shorter than 80 gives 0 rather than a negative height.
  frame.size.height = std::max(0.0, bounds().height() - frame.y());
  vContent->setFrame(frame);
}

std::string KLTUserAlertView::content() const { return tvContent->text(); }

void KLTUserAlertView::setContent(const std::string& content) {
  // The text goes in before the resize, because resizeTextContent asks the field itself for its
  // number of lines.
  tvContent->setText(content);
  resizeTextContent(content);
}

void KLTUserAlertView::resizeTextContent(const std::string& text) {
  if (tvContent->numberOfLines() >= kScrollFromLines) {
    // Four lines or more: the field keeps its height and the text scrolls inside it.
    scrolls_ = true;
    return;
  }
  scrolls_ = false;
  const double line = tvContent->font().lineHeight();
  const double h = KLTMessageCardLayout::textHeight(text, tvContent->font(), screenWidth() - 28);
  auto frame = tvContent->frame();
  // Empty text still gets one line, and one point is added as in awakeFromNib: with a line height
  // of 16, empty text gives 17 and two lines measured at 32 give 33.
  frame.size.height = std::max(h, line) + 1;
  tvContent->setFrame(frame);
}

void KLTUserAlertView::setTitle(const std::string& title) {
  title_ = title;
  labBanner->setText(title);
}

void KLTUserAlertView::setName(const std::string& name) {
  name_ = name;
  labName->setText(name);
}

// ---- view model ---------------------------------------------------------------------------------------------------

KLTMessageEntityPtr KLTUserAlertViewModel::message() const { return KLTConfirmDetail::messageOf(*this); }

// Null until initViews has set the view, or when the view is of another type, so callers check the
// result.
std::shared_ptr<KLTUserAlertView> KLTUserAlertViewModel::alertView() const {
  return std::dynamic_pointer_cast<KLTUserAlertView>(view());
}

void KLTUserAlertViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  // The order matters: initViews needs the controller stored by the base, and initData and
  // loadAlertContent reach the labels and the text field through the view that initViews sets.
  KLTViewModel::addToViewController(controller);
  initViews();
  initData();
  loadAlertContent();
  showRemindAlert();
}

void KLTUserAlertViewModel::initViews() {
  auto alert = views::Nib::load<KLTUserAlertView>("KLTUserAlertView");
  // The text is only shown: sendAlert passes the message's id and alertType, not what stands in
  // this field.
  alert->tvContent->setEditable(false);
  auto root = controller()->view();
  alert->setFrame(root->bounds());
  root->addSubview(alert);
  setView(alert);
}

void KLTUserAlertViewModel::initData() {
  auto entity = message();
  auto alert = alertView();
  if (!entity || !alert) return;
  std::optional<std::string> titleKey;
  Json children;
  if (alertType == 1) {
    titleKey = "TEXT_MESSAGE_VIEW_REMIND_TITLE";
    children = entity->messageUnLooksStudents();
  } else if (alertType == 2) {
    titleKey = "TEXT_MESSAGE_CONFIRM_REMIND_TITLE";
    children = entity->messageInConfirmStudents();
  }
  // An alertType other than 1 or 2 leaves the title and name blank.
  if (!titleKey) return;
  alert->setTitle(localized(*titleKey));
  // The name line carries the number of students, so a list of three gives 3. Anything but an
  // array, such as a null value, counts as 0.
  alert->setName(foundation::str::format(localized("TEXT_MESSAGE_ALERT_TITLE"),
                                         {static_cast<std::int64_t>(children.is_array() ? children.size() : 0)}));
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTUserAlertViewModel::navigationRightItems() {
  // Each call makes a new button, and later enabling or disabling reaches only the latest one.
  // Until the first call btnSend is null, hence the checks elsewhere.
  btnSend = std::make_shared<views::Button>(Rect(0, 0, 56, 44));
  btnSend->setTitle(std::string("发送"));
  btnSend->setTitleFont(views::Font::system(14));
  btnSend->setTitleColor(KLTColor::blueColor01(), views::ControlState::Normal);
  btnSend->setTitleColor(KLTColor::grayColor03(), views::ControlState::Disabled);
  // The model owns the button and the button owns this handler; a strong pointer here would form a
  // cycle and keep both alive.
  std::weak_ptr<KLTUserAlertViewModel> weak = weak_from_this();
  btnSend->addTarget(
      [weak] {
        if (auto self = weak.lock()) self->onSendClick();
      },
      views::ControlEvent::TouchUpInside);
  return {views::BarButtonItem::fixedSpace(-14), views::BarButtonItem::withView(btnSend)};
}

void KLTUserAlertViewModel::viewDidAppear(bool animated) {
  KLTViewModel::viewDidAppear(animated);
  // This only ever disables: with fewer than two reminders the button keeps the state it had.
  if (btnSend && remindedTwice()) btnSend->setEnabled(false);
}

bool KLTUserAlertViewModel::remindedTwice() const {
  auto entity = message();
  // A record without a count is taken as never reminded. A count of 1 gives false, 2 gives true;
  // without a message the answer is false.
  return entity && entity->remind_number().value_or(0) > 1;
}

void KLTUserAlertViewModel::loadAlertContent() {
  // Runs when the model is added and again from the retry handler that alertContentFailed passes
  // on.
  auto entity = message();
  if (!entity) return;
  KPPromptUtil::prompt()->startProgress(std::string());
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  std::weak_ptr<KLTUserAlertViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  service->get_clazz_message_remind(entity->oid(), alertType)
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            KPPromptUtil::prompt()->stopProgress();
            auto self = weak.lock();
            if (!self) return;
            // No value here leads to the empty-text branch below, whereas a value of another type,
            // such as a number, is treated as a failed load.
            const auto field = foundation::json::nonNullValue(reply, "sms_message_template");
            if (field && !field->is_string())
              return self->alertContentFailed(KPAddition::badReplyError().description);
            auto alert = self->alertView();
            if (!alert) return;
            // After a successful retry the failure notice of the earlier attempt is still up, so
            // it goes before the text is shown.
            KLTLoadFailed::hide(*alert, self->failedView_);
            const std::string text = field ? field->get<std::string>() : std::string();
            if (text.empty()) {
              // No template: the content stays empty and "发送" is as the screen showed it.
              if (self->btnSend) self->btnSend->setEnabled(!self->remindedTwice());
              return;
            }
            // The template quotes the message as written; its title mark-up is shown as a title.
            alert->setContent(KLTMessageTag::readableOf(text));
            if (self->btnSend) self->btnSend->setEnabled(true);
          },
          [weak](const foundation::Error& error) {
            const auto reason = KPAddition::errorMessage(error).value_or("");
            // With the model gone there is no screen to show the failure on, so the reason appears
            // as a toast instead.
            if (auto self = weak.lock()) self->alertContentFailed(reason);
            else KPPromptUtil::prompt()->showToast(reason);
          });
}

void KLTUserAlertViewModel::alertContentFailed(const std::string& reason) {
  // Without the reminder text the button is disabled; a later load that succeeds decides its state
  // anew.
  if (btnSend) btnSend->setEnabled(false);
  auto alert = alertView();
  if (!alert) return KPPromptUtil::prompt()->showToast(reason);
  std::weak_ptr<KLTUserAlertViewModel> weak = weak_from_this();
  // failedView_ is the handle shared by this call, the hide in loadAlertContent and the check in
  // showsFailed. The retry handler holds the model weakly, so it does nothing once the model has
  // gone.
  KLTLoadFailed::tell(*alert, failedView_, false, reason, [weak] {
    if (auto self = weak.lock()) self->loadAlertContent();
  });
}

bool KLTUserAlertViewModel::showsFailed() const {
  auto alert = alertView();
  return alert && KLTLoadFailed::shows(*alert, failedView_);
}

void KLTUserAlertViewModel::showRemindAlert() {
  auto entity = message();
  const std::int64_t n = entity ? entity->remind_number().value_or(0) : 0;
  // No dialog before the first reminder. After one, left is 2 − 1 = 1 and the dialog's button says
  // continue; after two, left is 0 and its button closes the screen.
  if (n < 1) return;
  const std::int64_t left = 2 - n;
  auto dialog = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  dialog->setContent(foundation::str::format(localized("TEXT_CONTENT_MESSAGEREMIND"), {left}));
  dialog->buttonTitleColor = KLTColor::blueColor01();
  if (left < 1) {
    dialog->setButtonTitles({localized("TEXT_CLOSE")});
    // The dialog may outlast the screen, so it holds the controller weakly and pops only if it
    // still exists.
    std::weak_ptr<views::ViewController> owner = controller();
    dialog->onSelectHandler = [owner](std::int64_t) {
      if (auto screen = std::dynamic_pointer_cast<KPBaseViewController>(owner.lock())) screen->pop();
    };
  } else {
    dialog->setButtonTitles({localized("TEXT_CONTINUE")});
  }
  dialog->show();
}

void KLTUserAlertViewModel::sendAlert() {
  auto entity = message();
  if (!entity) return;
  KPPromptUtil::prompt()->startProgress(std::string());
  auto service = di::getBeanFromDIContainer<KLTMessageService>();
  std::weak_ptr<KLTUserAlertViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  service->send_clazz_message_remind(entity->oid(), alertType, std::nullopt)
      .take(1)
      .subscribe(
          [weak, entity](const Json&) {
            KPPromptUtil::prompt()->showToast(localized("TOAST_REMIND_SUCCESS"));
            // The record is captured strongly, so the count goes up even when the model has gone
            // before the reply. A missing count becomes 1. remindedTwice and showRemindAlert read
            // this value.
            entity->updateSync([&] { entity->setRemind_number(entity->remind_number().value_or(0) + 1); });
            auto self = weak.lock();
            if (auto screen = self ? std::dynamic_pointer_cast<KPBaseViewController>(self->controller()) : nullptr)
              screen->pop();
          },
          [](const foundation::Error& error) {
            // A failure leaves the count and the screen as they are.
            KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

// ---- controller ---------------------------------------------------------------------------------------------------

void KLTUserAlertController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_ALERTUSER"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  // The model is attached and registered first, so the viewDidLoad forwarded next reaches a model
  // that already has its view.
  registerViewModel();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTUserAlertController::registerViewModel() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  // messageObj and alertType are read once, here, so whoever opens the screen must set them before
  // its view loads.
  alertViewModel = KLTViewModel::viewModel<KLTUserAlertViewModel>(messageObj);
  // Has to come before addToViewController, which at once picks the title and requests the text by
  // this value.
  alertViewModel->alertType = alertType;
  alertViewModel->addToViewController(foundation::shared_this(this));
  modelManager_->registerViewModel(alertViewModel);
}

void KLTUserAlertController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  // The manager exists only from viewDidLoad on.
  if (modelManager_) modelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTUserAlertController::navigationRightCustomerItems() {
  // Until registerViewModel has made the model there is no send button to offer, so the list is
  // empty.
  return alertViewModel ? alertViewModel->navigationRightItems() : std::vector<std::shared_ptr<views::BarButtonItem>>{};
}
