/*
 * Leads a user into an existing class in up to four steps: give a name, search by class number or
 * phone number, choose a class, and, for a parent, choose the children. One controller class
 * serves all the steps; its `step` decides which single view model it creates, and that model
 * builds the step's view, its right-hand button and its requests. Each step makes the next
 * controller, sets the data it needs and pushes it. The search result feeds the class list, and
 * the chosen class feeds the child list, whose ticks are sent as the join request. Teachers leave
 * the chain at the class list for a separate screen.
 */
#include "classes/KLTClassJoinController.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "frame/StringHelpers.h"
#include "classes/KLTChildCreateController.h"
#include "classes/KLTClassCreateInfoController.h"
#include "classes/KLTClassJoinShared.h"
#include "classes/KLTClassListCell.h"
#include "classes/KLTJoinStudentCell.h"
#include "platform/device/Analytics.h"
#include "platform/di/Container.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/ImageView.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KLTTipStyle.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPPromptUtil.h"
#include "ui/KPSeperatorView.h"
#include "ui/ViewControllerAdditional.h"

using views::Rect;
using KLTJoinShared::localized;

namespace KLTStepViews {

std::shared_ptr<views::Label> hintLabel(const std::string& key, double width) {
  auto label = std::make_shared<views::Label>(Rect(0, 0, width, 52));
  label->setText(localized(key));
  label->setFont(views::Font::system(16));
  label->setTextColor(KLTColor::greenColor01());
  label->setTextAlignment(views::TextAlignment::Center);
  return label;
}

// `direction` picks the edge of the 1 point strip that the separator is drawn on; callers pass top
// above a row and bottom below it.
std::shared_ptr<views::View> line(double y, double width, unsigned direction) {
  auto sp = std::make_shared<KPSeperatorView>(Rect(0, y, width, 1));
  sp->setSpDirection(direction);
  sp->setSpColor(KLTColor::grayColor04());
  return sp;
}

std::shared_ptr<KPTextField> inputField(const Rect& frame, const std::string& placeholderKey) {
  auto field = std::make_shared<KPTextField>(frame);
  field->setTextColor(KLTColor::blackColor01());
  field->setFont(views::Font::system(14));
  field->setPlaceholder(localized(placeholderKey));
  return field;
}

std::shared_ptr<views::View> rowIcon(const std::string& image) {
  auto icon = std::make_shared<views::ImageView>(Rect(14, (kStepRowHeight - 24) / 2, 24, 24));
  icon->setImage(views::Image::named(image));
  return icon;
}

}  // namespace KLTStepViews

using namespace KLTStepViews;

// ---- controller

std::shared_ptr<KLTClassJoinController> KLTClassJoinController::withStep(std::int64_t step) {
  // registerViewModel() reads the step once, when the view loads, so the step and the data that
  // goes with it must be set before the controller is shown.
  auto controller = std::make_shared<KLTClassJoinController>();
  controller->step = step;
  return controller;
}

KLTClassJoinController::~KLTClassJoinController() {
  // The manager does not exist if the view was never loaded.
  if (modelManager) modelManager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

// Works before and after the view loads: the number is kept for a step 2 model still to be made,
// and passed on at once to one that exists.
void KLTClassJoinController::setPhone(const std::string& phone) {
  phone_ = phone;
  if (step2ViewModel) step2ViewModel->setPhone(phone);
}

namespace {
// The screen's view: the list of steps 3 and 4 fills it whatever size the navigation controller gives it.
class KLTClassJoinRootView : public views::View {
 public:
  using views::View::View;
  void layoutSubviews() override {
    views::View::layoutSubviews();
    // Only the list view is stretched; the views of steps 1 and 2 keep the fixed frames they were
    // made with.
    for (const auto& sub : subviews())
      if (std::dynamic_pointer_cast<KLTClassJoinListView>(sub)) sub->setFrame(bounds());
  }
};
}  // namespace

void KLTClassJoinController::loadView() {
  setView(std::make_shared<KLTClassJoinRootView>(views::Screen::main().bounds()));
}

void KLTClassJoinController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  setBackTitle(localized("TITLE_CONTROLLER_CLASSJOIN"));
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  registerViewModel();
  modelManager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

// Creates the one model that belongs to the step, so the other three pointers stay null, which
// other methods rely on to find the active step. Input such as the phone number, search result or
// class is set before attach(), because addToViewController() reads it while building the view.
// Any other step leaves the screen without a model.
void KLTClassJoinController::registerViewModel() {
  modelManager = std::make_unique<KLTViewModelManager>();
  auto self = foundation::shared_this(this);
  auto attach = [&](const std::shared_ptr<KLTViewModel>& model) {
    model->addToViewController(self);
    modelManager->registerViewModel(model);
  };
  switch (step) {
    case 1:
      step1ViewModel = KLTViewModel::viewModel<KLTClassJoinStep1ViewModel>({});
      attach(step1ViewModel);
      break;
    case 2:
      step2ViewModel = KLTViewModel::viewModel<KLTClassJoinStep2ViewModel>({});
      step2ViewModel->setPhone(phone_);
      attach(step2ViewModel);
      break;
    case 3:
      step3ViewModel = KLTViewModel::viewModel<KLTClassJoinStep3ViewModel>({});
      step3ViewModel->searchResut = searchResut;
      step3ViewModel->searchKey = searchKey;
      attach(step3ViewModel);
      break;
    case 4:
      step4ViewModel = KLTViewModel::viewModel<KLTClassJoinStep4ViewModel>({});
      step4ViewModel->classObj = classObj;
      attach(step4ViewModel);
      break;
    default:
      break;
  }
}

void KLTClassJoinController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (modelManager) modelManager->doAllViewModelFunctions([&](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTClassJoinController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  if (modelManager) modelManager->doAllViewModelFunctions([&](KLTViewModel& m) { m.viewDidAppear(animated); });
}

void KLTClassJoinController::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  if (modelManager) modelManager->doAllViewModelFunctions([&](KLTViewModel& m) { m.viewDidDisappear(animated); });
}

// At most one of the models exists, so the order of the tests does not matter.
std::vector<std::shared_ptr<views::BarButtonItem>> KLTClassJoinController::navigationRightCustomerItems() {
  if (step1ViewModel) return step1ViewModel->navigationRightCustomerItems();
  if (step2ViewModel) return step2ViewModel->navigationRightCustomerItems();
  if (step3ViewModel) return step3ViewModel->navigationRightCustomerItems();
  if (step4ViewModel) return step4ViewModel->navigationRightCustomerItems();
  return {};
}

// Going back from step 2 returns to the root and so passes over a step 1 beneath it, where the
// name has already been saved. The other steps go back in the usual way.
void KLTClassJoinController::pop() {
  if (step != 2) {
    KLTBaseViewController::pop();
    return;
  }
  view()->endEditing();
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}

namespace KLTJoinStepItems {

// Makes a new button at each call and stores it in `button`, so whatever enabled state the earlier
// one had is lost and the caller has to set it again where it matters. The spacer comes first in
// the list; its width may be negative, as in the -14 and -19 that the steps pass.
std::vector<std::shared_ptr<views::BarButtonItem>> make(std::shared_ptr<views::Button>& button, const std::string& key,
                                                        double width, double space, std::function<void()> action) {
  button = std::make_shared<views::Button>(Rect(0, 0, width, 44));
  button->setTitle(localized(key));
  button->setTitleColor(KLTColor::blueColor01());
  button->setTitleColor(KLTColor::grayColor02(), views::ControlState::Disabled);
  button->setTitleFont(views::Font::system(14));
  button->addTarget(std::move(action), views::ControlEvent::TouchUpInside);
  return {views::BarButtonItem::fixedSpace(space), views::BarButtonItem::withView(button)};
}

}  // namespace KLTJoinStepItems

// ---- step 1

KLTClassJoinStep1::KLTClassJoinStep1(const std::string& hintKey, const std::string& icon,
                                     const std::string& placeholderKey)
    : views::View(Rect(0, 0, views::Screen::main().bounds().width(), 98)) {
  // The parts stack up to the 98 points of the view: the hint takes 0 to 52, a line sits at 52,
  // the row starts at 53 and the closing line is at 97.
  const double width = bounds().width();
  addSubview(hintLabel(hintKey, width));
  addSubview(line(52, width, KPSeperatorDirectionTop));
  auto row = std::make_shared<views::View>(Rect(0, 53, width, kStepRowHeight));
  row->addSubview(rowIcon(icon));
  // The field starts at 46, after the margin, the icon and a gap (14 + 24 + 8), and ends 14 short
  // of the right edge: 260 wide on a 320 point screen.
  tfName = inputField(Rect(14 + 24 + 8, 0, width - 14 - (14 + 24 + 8), kStepRowHeight), placeholderKey);
  row->addSubview(tfName);
  addSubview(row);
  addSubview(line(97, width, KPSeperatorDirectionBottom));
}

void KLTClassJoinStep1ViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  stepView = std::make_shared<KLTClassJoinStep1>(hintKey());
  setView(stepView);
  controller->view()->addSubview(stepView);
  // The model owns the view, which owns the field and its block, so a strong capture would keep
  // all of them alive for good.
  std::weak_ptr<KLTClassJoinStep1ViewModel> weak = weak_from_this();
  stepView->tfName->setDidChangeBlock([weak](views::TextField& field) {
    auto self = weak.lock();
    // The button comes from navigationRightCustomerItems() and may not exist yet when the text
    // changes.
    if (self && self->btnNext) self->btnNext->setEnabled(!field.text().empty());
  });
  stepView->tfName->becomeFirstResponder();
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTClassJoinStep1ViewModel::navigationRightCustomerItems() {
  std::weak_ptr<KLTClassJoinStep1ViewModel> weak = weak_from_this();
  return KLTJoinStepItems::make(btnNext, "TEXT_NEXTSTEP", 56, -14, [weak] {
    if (auto self = weak.lock()) self->gotoNextStep();
  });
}

std::shared_ptr<views::ViewController> KLTClassJoinStep1ViewModel::nextController() const {
  return KLTClassJoinController::withStep(2);
}

// Trims before it tests, while the change block looks at the raw text: a field holding only spaces
// enables the button and then ends here with the toast.
bool KLTClassJoinStep1ViewModel::checkValidate() {
  if (!Additional::trimString(stepView->tfName->text()).empty()) return true;
  KPPromptUtil::prompt()->showToast(localized("TOAST_NAME_EMPTY"));
  return false;
}

void KLTClassJoinStep1ViewModel::gotoNextStep() {
  if (checkValidate()) completeName();
}

// Sends the trimmed name, stores the name the server answers with in the signed-in user, and then
// moves on. A failure shows a toast and stays on this step.
void KLTClassJoinStep1ViewModel::completeName() {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(localized("TOAST_NAME_UPDATING"));
  auto me = di::getBeanFromDIContainer<KLTMe>();
  std::weak_ptr<KLTClassJoinStep1ViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  me->updateName(Additional::trimString(stepView->tfName->text()))
      .take(1)
      .subscribe(
          [weak, me, prompt](const foundation::Json& reply) {
            prompt->stopProgress();
            if (auto user = me->userInfo()) {
              // The name is taken from the reply and not from the field, so the stored user
              // matches what the server kept. Both it and the user are captured by value, because
              // the update may run after this handler has returned.
              const auto saved = foundation::json::textValue(reply, "name");
              user->updateAsync([user, saved] { user->setName(saved); });
            }
            // Tested last on purpose: the progress indicator and the stored user are dealt with
            // even when the screen is gone, and only the push needs it.
            auto self = weak.lock();
            if (self) KLTJoinShared::push(self->controller(), self->nextController());
          },
          [prompt](const foundation::Error& error) {
            prompt->showToast(KPAddition::errorMessage(error).value_or(""));
          });
}

// ---- step 2

KLTClassJoinStep2::KLTClassJoinStep2() : views::View(Rect(0, 0, views::Screen::main().bounds().width(), 140)) {
  // Uses the same vertical layout as step 1, but the row also holds the help button in its last 32
  // points. On a 320 point screen the button starts at 288, and the field runs from 46 to 267, a
  // width of 221, which leaves 21 points between them.
  const double width = bounds().width();
  addSubview(hintLabel("TITLE_CONTROLLER_CLASSSEARCH", width));
  addSubview(line(52, width, KPSeperatorDirectionTop));
  auto row = std::make_shared<views::View>(Rect(0, 53, width, kStepRowHeight));
  row->addSubview(rowIcon("class_num"));
  btnHelp = std::make_shared<views::Button>(Rect(width - 32, 0, 32, kStepRowHeight));
  btnHelp->setImage(views::Image::named("class_num_help"));
  btnHelp->setImageContentMode(views::ContentMode::ScaleAspectFit);
  btnHelp->setImageEdgeInsets({0, 0, 0, 14});
  const double fieldX = 14 + 24 + 8;
  tfNumber = inputField(Rect(fieldX, 0, btnHelp->frame().minX() - 21 - fieldX, kStepRowHeight),
                        "TEXT_CLASSSEARCH_PLACEHOLDER");
  // One field takes both kinds of key. 11 characters is the length of a phone number, and
  // checkValidateInSearchResult() tells the two apart by length, treating anything over 10 as a
  // phone number.
  tfNumber->setMaxLength(11);
  tfNumber->setKeyboardType(views::KeyboardType::NumberPad);
  row->addSubview(tfNumber);
  row->addSubview(btnHelp);
  addSubview(row);
  addSubview(line(97, width, KPSeperatorDirectionBottom));
}

// Closes an open bubble first, so that at most one is up. The bubble is placed in the superview,
// so nothing happens before this view has been added to the screen.
void KLTClassJoinStep2::showHelp() {
  closeHelp();
  auto container = superview();
  if (!container) return;
  popView = KLTTipStyle::bubble(localized("Text_ClassNum_Tips_Info"), views::TextAlignment::Left);
  popView->presentPointingAt(btnHelp, container, true);
}

// May be called at any time, including when no bubble is open; the change block does so for each
// edit that leaves text in the field.
void KLTClassJoinStep2::closeHelp() {
  if (!popView) return;
  popView->dismiss(true);
  popView = nullptr;
}

// Callable before the view or the button exists: the number is kept, and addToViewController()
// puts it into the field later. The button is updated here as well, since this text comes from
// code and not from typing.
void KLTClassJoinStep2ViewModel::setPhone(const std::string& phone) {
  phone_ = phone;
  if (stepView) stepView->tfNumber->setText(phone);
  if (btnNext) btnNext->setEnabled(hasKey());
}

// False before the view exists and for a field of blanks, which matches the trimming in
// searchClass().
bool KLTClassJoinStep2ViewModel::hasKey() const {
  return stepView && !Additional::trimString(stepView->tfNumber->text()).empty();
}

void KLTClassJoinStep2ViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  stepView = std::make_shared<KLTClassJoinStep2>();
  setView(stepView);
  controller->view()->addSubview(stepView);
  std::weak_ptr<KLTClassJoinStep2> weakView = stepView;
  stepView->btnHelp->addTarget([weakView] {
    if (auto v = weakView.lock()) v->onHelpClick();
  }, views::ControlEvent::TouchUpInside);
  // The stored number goes in before the change block is installed; the button's first state comes
  // from navigationRightCustomerItems() instead.
  stepView->tfNumber->setText(phone_);
  std::weak_ptr<KLTClassJoinStep2ViewModel> weak = weak_from_this();
  stepView->tfNumber->setDidChangeBlock([weak](views::TextField&) {
    auto self = weak.lock();
    if (!self) return;
    const bool key = self->hasKey();
    if (self->btnNext) self->btnNext->setEnabled(key);
    // The first usable character puts the help bubble away; an empty or blank field leaves it
    // open.
    if (key) self->stepView->closeHelp();
  });
  stepView->tfNumber->becomeFirstResponder();
}

// Runs at each appearance, so returning from step 3 brings the bubble back. It waits for the
// appearance because showHelp() needs a superview.
void KLTClassJoinStep2ViewModel::viewDidAppear(bool) {
  if (stepView) stepView->showHelp();
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTClassJoinStep2ViewModel::navigationRightCustomerItems() {
  std::weak_ptr<KLTClassJoinStep2ViewModel> weak = weak_from_this();
  auto items = KLTJoinStepItems::make(btnNext, "TEXT_NEXTSTEP", 56, -14, [weak] {
    if (auto self = weak.lock()) self->gotoNextStep();
  });
  // The item is made anew at every appearance: it starts from what the field holds, not enabled over an empty one.
  btnNext->setEnabled(hasKey());
  return items;
}

void KLTClassJoinStep2ViewModel::gotoNextStep() {
  stepView->tfNumber->resignFirstResponder();
  searchClass();
}

void KLTClassJoinStep2ViewModel::searchClass() {
  const std::string key = Additional::trimString(stepView->tfNumber->text());
  // Nothing to look for: the server would only answer that the number is missing.
  if (key.empty()) return;
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  std::weak_ptr<KLTClassJoinStep2ViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  di::getBeanFromDIContainer<KLTClassService>()->findClass(key).take(1).subscribe(
      [weak, prompt, key](const foundation::Json& reply) {
        // The indicator comes down before the result is judged, as that may put up an alert or
        // push the next step.
        prompt->stopProgress();
        if (auto self = weak.lock()) self->checkValidateInSearchResult(reply, key);
      },
      [weak, prompt, key](const foundation::Error& error) {
        prompt->stopProgress();
        // The server's message is the default and is replaced in one case only: a refused key of
        // 11 characters reads as an unknown phone number, while a refused 6 character class number
        // keeps the server's own text.
        std::string text = KPAddition::errorMessage(error).value_or("");
        // A phone number the server turned down means no such teacher; a request that got no answer, or that the
        // server failed to serve, says why instead.
        if (foundation::str::utf16Length(key) == 11 && KLTJoinShared::serverRefused(error))
          text = localized("ALERT_CONTENT_PHONE_NOT_FOUND");
        if (weak.lock()) showErrorAlert(text);
      });
}

// Decides where a search result leads. With a phone number or for a parent, a non-empty list goes
// straight to step 3; an empty one gives an alert whose text depends on the kind of key. For
// anyone else with a class number, the first class's join status decides between going on and
// explaining why not.
void KLTClassJoinStep2ViewModel::checkValidateInSearchResult(const foundation::Json& reply, const std::string& key) {
  const foundation::Json& found = foundation::json::listAt(reply, "clazzs").value();
  const bool usable = !found.empty();
  // 11 characters make a phone number, while 10 or fewer make a class number.
  const bool phone = foundation::str::utf16Length(key) > 10;
  if (phone) {
    // No join status is tested for a phone search, since the list may hold several classes with
    // different statuses; step 3 tests the one a teacher taps.
    if (usable) gotoNextStepController(found, key);
    else showErrorAlert(localized("ALERT_CONTENT_PHONE_NOT_FOUND"));
    return;
  }
  if (!usable) {
    showErrorAlert(localized("ALERT_CONTENT_CLASS_NOT_FOUND"));
    return;
  }
  // A parent joins on behalf of children, so the status that counts belongs to each child and is
  // looked up in step 4.
  if (KLTSignedInUser::userType() == KLTUserTypeParent) {
    gotoNextStepController(found, key);
    return;
  }
  const auto& first = found.front();
  const auto status = first.is_object() && first.contains("join_status")
                          ? KLTJoin::status(first["join_status"])
                          : std::nullopt;
  // A status that is missing or can't be read is treated as 0.
  switch (status.value_or(0)) {
    case KLTJoinStatusNotJoined: gotoNextStepController(found, key); break;
    case KLTJoinStatusWaitingVerify: showErrorAlert(localized("ALERT_CONTENT_ALREADY_SEND_JOIN")); break;
    case KLTJoinStatusJoined: showErrorAlert(localized("ALERT_CONTENT_ALREADY_IN_CLASS")); break;
    default: break;
  }
}

void KLTClassJoinStep2ViewModel::gotoNextStepController(const foundation::Json& list, const std::string& key) {
  const auto type = KLTSignedInUser::userType();
  if (type == KLTUserTypeTeacher) device::Analytics::shared().event("Tlookupclass-next");
  if (type == KLTUserTypeParent) device::Analytics::shared().event("Plookupclass-next");
  auto next = KLTClassJoinController::withStep(3);
  // Both values must be set before the push, because step 3 builds its title and rows from them
  // when its view loads.
  next->searchResut = list;
  next->searchKey = key;
  KLTJoinShared::push(controller(), next);
}

void KLTClassJoinStep2ViewModel::showErrorAlert(const std::string& text) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(text);
  alert->setButtonTitles({localized("ALERT_BUTTON_REVOKEOK")});
  alert->buttonTitleColor = KLTColor::redColor01();
  alert->show();
}

// ---- steps 3 and 4: the list view

KLTClassJoinListView::KLTClassJoinListView() {
  labTitle = std::make_shared<views::Label>();
  labTitle->setTextAlignment(views::TextAlignment::Center);
  labTitle->setNumberOfLines(0);
  addSubview(labTitle);
  auto sp = std::make_shared<KPSeperatorView>();
  sp->setSpDirection(KPSeperatorDirectionTop);
  sp->setSpColor(KLTColor::grayColor04());
  // The separator has no field of its own; layoutSubviews() finds it again by this tag.
  sp->setTag(1);
  addSubview(sp);
  table = std::make_shared<views::TableView>(Rect(), views::TableViewStyle::Plain);
  table->setSeparatorStyle(views::TableViewSeparatorStyle::None);
  addSubview(table);
}

// Puts both texts in one label, the subtitle smaller and grey after a blank line, which is why the
// label has no line limit. An empty subtitle leaves the heading alone, without the trailing line
// breaks.
void KLTClassJoinListView::showTitle(const std::string& heading, const std::string& subtitle) {
  views::TextAttributes big;
  big.font = views::Font::system(16);
  big.color = KLTColor::greenColor01();
  views::AttributedString text(heading, big);
  if (!subtitle.empty()) {
    views::TextAttributes small = big;
    small.font = views::Font::system(13);
    small.color = KLTColor::grayColor03();
    text.append("\n\n" + subtitle, small);
  }
  labTitle->setAttributedText(text);
}

// Splits the height into 72 for the title, 1 for the separator and the rest for the table. A
// height of 460 gives the table 387; a height below 73 would turn negative, so it is held at 0.
void KLTClassJoinListView::layoutSubviews() {
  views::View::layoutSubviews();
  const auto b = bounds();
  labTitle->setFrame(Rect(0, 0, b.width(), 72));
  if (auto sp = viewWithTag(1)) sp->setFrame(Rect(0, 72, b.width(), 1));
  table->setFrame(Rect(0, 73, b.width(), std::max(0.0, b.height() - 73)));
}

namespace {
// The frame set here is just a starting size; the root view's layoutSubviews() fits the list to
// the screen again whenever it lays out.
std::shared_ptr<KLTClassJoinListView> listView(views::ViewController& controller) {
  auto v = std::make_shared<KLTClassJoinListView>();
  v->setFrame(controller.view()->bounds());
  controller.view()->addSubview(v);
  return v;
}
}  // namespace

// ---- step 3

void KLTClassJoinStep3ViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  stepView = listView(*controller);
  setView(stepView);
  // A result that isn't an array counts as no classes, both in this number and in the rows further
  // down.
  const auto count = searchResut.is_array() ? searchResut.size() : 0;
  stepView->showTitle(localized("TEXT_CHOOSE_JOIN_CLASS"),
                      searchKey.empty() ? std::string()
                                        : foundation::str::format(localized("TEXT_CHOOSE_JOIN_CLASS_SUBTITLE"),
                                                                  {searchKey, static_cast<std::uint64_t>(count)}));
  stepView->table->registerCell<KLTClassListCell>("KLTClassListCell");
  // The manager, the mapping from item to cell and the section must be in place before
  // showClassList(), which adds its rows to the first section.
  tableManager = views::TableFormManager::make(stepView->table);
  tableManager->mapItemClass("KLTClassListItem", "KLTClassListCell");
  tableManager->addSection(views::TableFormSection::make());
  std::vector<KLTClassEntityPtr> records;
  if (searchResut.is_array())
    for (const auto& clazz : searchResut) records.push_back(KLTClassEntity::entityWithDictionary(clazz));
  showClassList(records);
}

// Redraws the rows from the records they hold when the screen comes back, without asking the
// server again.
void KLTClassJoinStep3ViewModel::viewWillAppear(bool) { stepView->table->reloadData(); }

std::vector<std::shared_ptr<views::BarButtonItem>> KLTClassJoinStep3ViewModel::navigationRightCustomerItems() {
  std::weak_ptr<KLTClassJoinStep3ViewModel> weak = weak_from_this();
  return KLTJoinStepItems::make(btnNext, "TEXT_NEW_SEARCH", 70, -14, [weak] {
    if (auto self = weak.lock()) self->gotoPreviousStep();
  });
}

// Adds one row per class. A tap on the row and a tap on its add control both end in
// gotoNextStep(), so the rules about who may go on are kept in one place.
void KLTClassJoinStep3ViewModel::showClassList(const std::vector<KLTClassEntityPtr>& records) {
  if (records.empty()) return;
  auto section = tableManager->sections().front();
  std::weak_ptr<KLTClassJoinStep3ViewModel> weak = weak_from_this();
  for (const auto& record : records) {
    auto row = std::make_shared<KLTClassListItem>();
    row->setSelectionStyle(views::TableViewCellSelectionStyle::None);
    row->setDatasource(record);
    // The handler is stored in a row that this model's table manager owns, hence the weak
    // reference.
    row->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
      item->deselectRow(true);
      if (auto self = weak.lock()) self->gotoNextStep(item->datasource().object<KLTClassEntity>());
    };
    row->classListCellTapAddHandle = [weak](const std::shared_ptr<KLTClassListItem>& item) {
      if (auto self = weak.lock()) self->gotoNextStep(item->datasource().object<KLTClassEntity>());
    };
    section->addItem(row);
  }
}

// Parents go on to choose a child whatever status the class carries. Teachers go on only with a
// class they have not joined; for one that is joined or waiting, and for any other user type, a
// tap does nothing.
void KLTClassJoinStep3ViewModel::gotoNextStep(const KLTClassEntityPtr& clazz) {
  if (!clazz) return;
  const auto type = KLTSignedInUser::userType();
  if (type == KLTUserTypeParent) gotoChooseChild(clazz);
  if (type == KLTUserTypeTeacher && KLTJoin::status(clazz->join_status()) == KLTJoinStatusNotJoined) gotoClassInfo(clazz);
}

void KLTClassJoinStep3ViewModel::gotoChooseChild(const KLTClassEntityPtr& clazz) {
  device::Analytics::shared().event("class_Join_class2");
  auto next = KLTClassJoinController::withStep(4);
  next->classObj = clazz;
  KLTJoinShared::push(controller(), next);
}

void KLTClassJoinStep3ViewModel::gotoClassInfo(const KLTClassEntityPtr& clazz) {
  auto owner = controller();
  if (!owner) return;
  KLTClassCreateInfoController::present(owner, clazz, std::nullopt);
}

// Starts a new search: clears the number in the step 2 screen below and then goes back one screen.
// The ordinary back button leaves that number in place.
void KLTClassJoinStep3ViewModel::gotoPreviousStep() {
  auto owner = controller();
  if (!owner) return;
  if (auto nav = owner->navigationController()) {
    const auto& stack = nav->viewControllers();
    auto self = std::find(stack.begin(), stack.end(), owner);
    // Walks down the stack from the screen just below this one. With root, step 1, step 2 and step
    // 3 on the stack, the reverse iterator made from step 3 starts at step 2. The nearest step 2
    // is cleared and the walk ends.
    for (auto it = std::make_reverse_iterator(self); it != stack.rend(); ++it) {
      auto join = std::dynamic_pointer_cast<KLTClassJoinController>(*it);
      if (join && join->step == 2) {
        join->setPhone("");
        break;
      }
    }
  }
  // The qualified call runs the base class's pop directly and bypasses any override, so it goes
  // back a single screen.
  if (auto base = std::dynamic_pointer_cast<KLTBaseViewController>(owner)) base->KLTBaseViewController::pop();
}

// ---- step 4

void KLTClassJoinStep4ViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  stepView = listView(*controller);
  setView(stepView);
  const std::string name = classObj ? classObj->clazz_name().value_or("") : "";
  stepView->showTitle(localized("TEXT_CHOOSE_CHILDREN"),
                      name.empty() ? std::string()
                                   : foundation::str::format(localized("TEXT_CHOOSE_CHILDREN_SUBTITLE"), {name}));
  KLTJoinStudentCells::registerOn(*stepView->table);
  // Only the table is prepared here. The rows are filled by reloadStudents() at each appearance,
  // so a child added on another screen turns up on return.
  tableManager = views::TableFormManager::make(stepView->table);
  tableManager->mapItemClass("KLTJoinStudentItem", "KLTJoinStudentCell");
  tableManager->mapItemClass("KLTStudentAddItem", "KLTStudentAddCell");
  tableManager->addSection(views::TableFormSection::make());
}

std::vector<std::shared_ptr<views::BarButtonItem>> KLTClassJoinStep4ViewModel::navigationRightCustomerItems() {
  std::weak_ptr<KLTClassJoinStep4ViewModel> weak = weak_from_this();
  return KLTJoinStepItems::make(btnNext, "TEXT_JOIN", 70, -19, [weak] {
    if (auto self = weak.lock()) self->gotoNext();
  });
}

// Has to follow each change to the selection, since the join button is enabled only while a child
// is ticked. The button may not have been made yet.
void KLTClassJoinStep4ViewModel::selectionChanged() {
  if (btnNext) btnNext->setEnabled(!selectedDatasource->empty());
}

bool KLTClassJoinStep4ViewModel::checkSelectedStudent(const std::string& id) const {
  return std::find(selectedDatasource->begin(), selectedDatasource->end(), id) != selectedDatasource->end();
}

void KLTClassJoinStep4ViewModel::viewWillAppear(bool) {
  selectionChanged();
  // The rows show at once with the statuses known so far; the request then fetches fresh ones and
  // rebuilds the rows when the reply comes.
  loadJoinState(reloadStudents());
}

// Opens the form for a new child by itself when the user has none. The flag limits this to once
// per screen, so that closing the form without adding a child does not open it again straight
// away.
void KLTClassJoinStep4ViewModel::viewDidAppear(bool) {
  auto children = di::getBeanFromDIContainer<KLTClass>()->parentClasses();
  if (notFirst || (children && !children->empty())) return;
  gotoCreateStudent(false);
  notFirst = true;
}

// Rebuilds the rows from the stored children, and the ticks from the selection, which outlives the
// rows. Returns the children's ids for the status request, or nothing when there are no children.
// The row for adding a child is there in both cases.
std::optional<std::vector<std::string>> KLTClassJoinStep4ViewModel::reloadStudents() {
  auto section = tableManager->sections().front();
  section->removeAllItems();
  const auto children = di::getBeanFromDIContainer<KLTClass>()->parentClasses();
  std::optional<std::vector<std::string>> ids;
  std::weak_ptr<KLTClassJoinStep4ViewModel> weak = weak_from_this();
  if (children && !children->empty()) {
    ids.emplace();
    // Empty when there are several children, so the automatic tick below can't apply to any of
    // them.
    const std::string onlyChild = children->size() == 1 ? children->front()->oid().value_or("") : "";
    // Rows are added from the last child to the first, while inserting at the front keeps the ids
    // in stored order: children A, B, C give rows C, B, A and ids A, B, C.
    for (auto it = children->rbegin(); it != children->rend(); ++it) {
      const std::string id = (*it)->oid().value_or("");
      ids->insert(ids->begin(), id);
      const auto known = studentMapping.find(id);
      // A child whose status has not been fetched counts as 2, the one value that can be ticked,
      // so the list is usable before the reply.
      const std::int64_t status = known == studentMapping.end() ? 2 : known->second;
      // Ticks an only child for the user, but not on the assumed 2: the status must really have
      // come from the server, so this can't happen before the first reply. The test against the
      // selection prevents a second entry.
      if (!id.empty() && id == onlyChild && known != studentMapping.end() && status == 2 && !checkSelectedStudent(id)) {
        selectedDatasource->push_back(id);
        selectionChanged();
      }
      auto row = std::make_shared<KLTJoinStudentItem>();
      row->setDatasource(*it);
      row->joinStatus = status;
      row->studentSelected = checkSelectedStudent(id);
      row->setSelectionStyle(views::TableViewCellSelectionStyle::None);
      row->selectionHandler = [weak, id](const std::shared_ptr<views::TableFormItem>& item) {
        item->deselectRow(true);
        auto row = std::static_pointer_cast<KLTJoinStudentItem>(item);
        // Status 2 flips the tick; any other status forces it off, so a child who can't join is
        // not selectable.
        row->studentSelected = row->joinStatus == 2 ? !row->studentSelected : false;
        row->reloadRow();
        auto self = weak.lock();
        if (!self) return;
        // The selection holds ids and not rows, because the rows are thrown away at each reload.
        auto& selected = *self->selectedDatasource;
        if (row->studentSelected) {
          device::Analytics::shared().event("choosechild");
          if (!self->checkSelectedStudent(id)) selected.push_back(id);
        } else {
          // Removes all entries with this id; nothing happens if the child was not selected.
          selected.erase(std::remove(selected.begin(), selected.end(), id), selected.end());
        }
        self->selectionChanged();
      };
      section->addItem(row);
    }
  }
  auto add = std::make_shared<KLTStudentAddItem>();
  add->setSelectionStyle(views::TableViewCellSelectionStyle::None);
  add->selectionHandler = [weak](const std::shared_ptr<views::TableFormItem>& item) {
    item->deselectRow(true);
    if (auto self = weak.lock()) self->gotoCreateStudent(true);
  };
  section->addItem(add);
  stepView->table->reloadData();
  return ids;
}

// Asks for the children's statuses in this class, and does nothing without children or without a
// class. A failed request just takes the indicator down, and the rows keep the statuses they had.
void KLTClassJoinStep4ViewModel::loadJoinState(const std::optional<std::vector<std::string>>& ids) {
  if (!ids || ids->empty() || !classObj) return;
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  std::weak_ptr<KLTClassJoinStep4ViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  di::getBeanFromDIContainer<KLTClassService>()
      ->get_class_student_status(classObj->oid(), KLTJoinShared::joinIds(*ids))
      .take(1)
      .subscribe(
          [weak, prompt](const foundation::Json& reply) {
            prompt->stopProgress();
            auto self = weak.lock();
            if (!self) return;
            KLTJoinShared::applyStatuses(reply, self->studentMapping);
            // A child ticked before the reply came may have turned out to be in the class already
            // or waiting: it can no longer be sent.
            KLTJoinShared::dropUnjoinable(*self->selectedDatasource, self->studentMapping);
            // The order counts: the statuses are stored, the selection is cut down to match, and
            // only then are the button and the rows refreshed from both.
            self->selectionChanged();
            // The returned ids are ignored here; passing them to loadJoinState() again would
            // repeat the request without end.
            self->reloadStudents();
          },
          [prompt](const foundation::Error&) { prompt->stopProgress(); });
}

// Sends all ticked children in one request. Success shows the waiting toast and leaves the join
// screens; a failure keeps the screen and its ticks for another try.
void KLTClassJoinStep4ViewModel::gotoNext() {
  auto prompt = KPPromptUtil::prompt();
  // Repeats the test behind the button's enabled state, so an empty selection can't be sent
  // however this is reached.
  if (selectedDatasource->empty()) {
    prompt->showToast(localized("TOAST_CHILDSELECT_NONE"));
    return;
  }
  device::Analytics::shared().event("choosechild-done");
  const auto type = KLTSignedInUser::userType();
  prompt->startProgress(std::string());
  // Keeps the model alive until the reply, so the success events and the toast still come if the
  // screen has closed; only the return to the main screen needs the controller.
  auto self = shared_from_this();
  di::getBeanFromDIContainer<KLTClassService>()->joinClass(
      classObj ? classObj->oid() : std::nullopt, type, KLTJoinShared::joinIds(*selectedDatasource),
      [self, type, prompt](const foundation::Json&) {
        if (type == KLTUserTypeTeacher) device::Analytics::shared().event("Tjionclass-wait");
        if (type == KLTUserTypeParent) device::Analytics::shared().event("Pjionclass-wait");
        prompt->showToast(localized("TOAST_APPLYJOINCLASS_WAITING"));
        if (auto owner = self->controller()) KLTJoinShared::popToMain(*owner);
      },
      [prompt](const foundation::Error& error) { prompt->showToast(KPAddition::errorMessage(error).value_or("")); });
}

// Presents the child form in a navigation stack of its own, on top of this step. `createOnly` is
// false when the form opens by itself for a user without children, and true from the add row.
void KLTClassJoinStep4ViewModel::gotoCreateStudent(bool createOnly) {
  device::Analytics::shared().event("addchild");
  auto owner = controller();
  if (!owner) return;
  auto create = views::Storyboard::named("ClassEdit").instantiate<KLTChildCreateController>("KLTStudentCreateController");
  create->classId = classObj ? classObj->oid() : std::nullopt;
  // Hands over the selection itself and not a copy of the ids, so a change the form makes to it
  // counts here too; viewWillAppear() then refreshes the button and the ticks.
  create->selectArray = selectedDatasource;
  create->baseController = owner;
  create->clazzName = classObj ? classObj->clazz_name().value_or("") : "";
  create->createOnly = createOnly;
  owner->presentViewController(std::make_shared<views::NavigationController>(create), true);
}
