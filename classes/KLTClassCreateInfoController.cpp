/*
 * Puts up a class card over the opener, fills it from one request and sends a join request from
 * it. The controller copies the class record, the id and a weak opener into its view model as its
 * view loads; the view model then builds the loading view and the hidden card, starts the request
 * and swaps one for the other on the reply. The card knows nothing of the service: its two buttons
 * call handlers that the view model installs. Whether a class record was given also decides what
 * follows a successful join. Replies and handlers hold the view model weakly, so one that comes
 * after it is gone changes nothing here.
 */
#include "classes/KLTClassCreateInfoController.h"

#include "api/ErrorMessages.h"
#include "api/KLTClassService.h"
#include "frame/DateHelpers.h"
#include "classes/KLTClassJoinShared.h"
#include "platform/di/Container.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/ImageView.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPButton.h"
#include "ui/KPPromptUtil.h"

using views::Rect;
using KLTJoinShared::localized;

namespace {

// Shared by the loading view and the card. Both are centred in the same root view, so the card
// ends up exactly where the loading view stood.
constexpr double kInfoCardHeight = 255;

// A count as plain decimal text (never grouped, never in exponent form): a number cut to its whole part, a text as
// it came; anything else shows nothing.
std::string countText(const foundation::Json& info, const char* key) {
  if (auto text = foundation::json::textValue(info, key)) return *text;
  const auto count = foundation::json::nonNullValue(info, key);
  if (!count || !count->is_number()) return "";
  // A number that yields no 64-bit value shows as "0", unlike a missing count, which shows
  // nothing.
  return std::to_string(foundation::json::int64Value(*count).value_or(0));
}

std::shared_ptr<views::Label> cardLabel(double size, const views::Color& color) {
  auto label = std::make_shared<views::Label>();
  label->setFont(views::Font::system(size));
  label->setTextColor(color);
  label->setTextAlignment(views::TextAlignment::Center);
  return label;
}

std::shared_ptr<views::Button> blueButton(const std::string& title) {
  auto button = std::make_shared<views::Button>();
  button->setTitle(title);
  button->setTitleColor(views::Color::white());
  button->setTitleFont(views::Font::system(15));
  KPButton::setNormalColor(*button, views::Color::rgb(47, 171, 247), views::Color::rgb(44, 160, 231), 4);
  return button;
}

}  // namespace

// ---- loading view

KLTClassCreateInfoLoadingView::KLTClassCreateInfoLoadingView() {
  // The same width as the card's white container, which keeps 14 points free on each side: 347 on
  // a screen 375 wide.
  const double width = views::Screen::main().bounds().width() - 28;
  setFrame(Rect(0, 0, width, kInfoCardHeight));
  setBackgroundColor(views::Color::white());
  layer().setCornerRadius(4);
  // The image's centre lies 10 points above the middle to leave room for the text: its top is at
  // 127.5 - 32 = 95.5, its bottom at 139.5, and the label starts at 147.5.
  auto image = std::make_shared<views::ImageView>(Rect((width - 44) / 2, kInfoCardHeight / 2 - 10 - 22, 44, 44));
  image->setImage(views::Image::named("class_info_loading"));
  addSubview(image);
  auto label = cardLabel(14, KLTColor::grayColor02());
  label->setFrame(Rect(14, image->frame().maxY() + 8, width - 28, 15));
  label->setText(localized("TEXT_CLASSINFO_LOADING"));
  addSubview(label);
}

void KLTClassCreateInfoLoadingView::startLoading() {
  if (loading) return;
  loading = true;
  views::View::animate(0.3, [this] { setTransform(views::AffineTransform::identity()); });
}

void KLTClassCreateInfoLoadingView::stopLoading() {
  loading = false;
  removeFromSuperview();
}

// ---- info view

KLTClassInfoView::KLTClassInfoView() {
  vContainer = std::make_shared<views::View>();
  vContainer->setBackgroundColor(views::Color::white());
  vContainer->layer().setCornerRadius(4);
  vContainer->setClipsToBounds(true);
  addSubview(vContainer);
  labClassName = cardLabel(17, KLTColor::blackColor01());
  labCreator = cardLabel(13, KLTColor::grayColor03());
  labTeacherCount = cardLabel(20, KLTColor::blueColor01());
  labParentCount = cardLabel(20, KLTColor::blueColor01());
  labStudentCount = cardLabel(20, KLTColor::blueColor01());
  for (const auto& l : {labClassName, labCreator, labTeacherCount, labParentCount, labStudentCount})
    vContainer->addSubview(l);
  for (const char* caption : {"老师", "家长", "学生"}) {
    auto l = cardLabel(12, KLTColor::grayColor03());
    l->setText(caption);
    // The captions have no fields of their own; layoutSubviews finds them by this tag and pairs
    // them with the counts by the order in which they are added here. A new subview must not reuse
    // the tag, and a reordering here must be matched there.
    l->setTag(100);
    vContainer->addSubview(l);
  }
  vSp = std::make_shared<views::View>();
  vSp->setBackgroundColor(KLTColor::grayColor04());
  vContainer->addSubview(vSp);
  // Despite its name this is the cancel button: its tap runs onCancelHandler.
  btnCreate = blueButton("取消");
  btnJoin = blueButton("申请加入");
  vContainer->addSubview(btnCreate);
  vContainer->addSubview(btnJoin);
  // The lambdas capture a plain `this`, since a shared pointer to the view held by its own button
  // would keep both alive. The handlers are looked up at the tap, so they can be set after
  // construction.
  btnJoin->addTarget([this] { if (onJoinHandler) onJoinHandler(*this); }, views::ControlEvent::TouchUpInside);
  btnCreate->addTarget([this] { if (onCancelHandler) onCancelHandler(); }, views::ControlEvent::TouchUpInside);
}

// Lays out by hand inside the container. With bounds 375 by 255 the container is 347 wide, each
// count column about 115.7, and each button (347 - 42) / 2 = 152.5: one spans 14 to 166.5, the
// other 180.5 to 333, which leaves 14 between them and at both edges.
void KLTClassInfoView::layoutSubviews() {
  views::View::layoutSubviews();
  const auto b = bounds();
  const Rect box(14, 0, b.width() - 28, b.height());
  vContainer->setFrame(box);
  const double w = box.width();
  labClassName->setFrame(Rect(14, 24, w - 28, 22));
  labCreator->setFrame(Rect(14, 54, w - 28, 16));
  const double third = w / 3;
  std::vector<std::shared_ptr<views::View>> captions;
  for (const auto& sub : vContainer->subviews())
    if (sub->tag() == 100) captions.push_back(sub);
  const std::shared_ptr<views::Label> counts[] = {labTeacherCount, labParentCount, labStudentCount};
  for (int i = 0; i < 3; ++i) {
    counts[i]->setFrame(Rect(third * i, 96, third, 26));
    if (i < static_cast<int>(captions.size())) captions[i]->setFrame(Rect(third * i, 126, third, 16));
  }
  const double scale = views::Screen::main().scale();
  // One physical pixel wide and centred: at scale 2 it is 0.5 points wide and starts 0.25 left of
  // the middle.
  vSp->setFrame(Rect(w / 2 - 0.5 / scale, 172, 1 / scale, 40));
  btnCreate->setFrame(Rect(14, b.height() - 58, (w - 42) / 2, 40));
  btnJoin->setFrame(Rect(w / 2 + 7, b.height() - 58, (w - 42) / 2, 40));
}

void KLTClassInfoView::setClassInfo(const foundation::Json& info) {
  classInfo_ = info;
  const auto text = [&](const char* path) {
    return foundation::json::textValue(foundation::valueForKeyPath(info, path)).value_or("");
  };
  labClassName->setText(text("clazz_name"));
  std::string month;
  // The time is divided by 1000 before formatting, so 1500000000000 is passed on as 1500000000.
  // Without a numeric time the month stays empty and the line still shows the creator.
  if (const auto t = foundation::valueForKeyPath(info, "create_time"); t && t->is_number())
    month = KLTTimeDisplay::displayYearMonth(t->get<double>() / 1000);
  labCreator->setText(foundation::str::format(localized("TEXT_CLASS_CREATE_CLASSINFO"), {text("user.name"), month}));
  labTeacherCount->setText(countText(info, "teacher_count"));
  labParentCount->setText(countText(info, "parent_count"));
  labStudentCount->setText(countText(info, "student_count"));
}

// The slide starts from the sideways shift that useInfo gave the card. The labels are filled and
// the card unhidden first, so that it moves in complete; on a second call the shift is already
// gone and only the texts change.
void KLTClassInfoView::show(const foundation::Json& info) {
  setClassInfo(info);
  setHidden(false);
  views::View::animate(0.3, [this] { setTransform(views::AffineTransform::identity()); });
}

// ---- view model

void KLTClassCreateInfoViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  useLoading();
  useInfo();
  // A class record takes precedence over an id set beforehand. Both views must exist by now,
  // because loadClassInfo uses the loading view at once and its reply uses the card.
  if (classObj) classId = classObj->oid();
  loadClassInfo(classId);
}

void KLTClassCreateInfoViewModel::useLoading() {
  auto root = controller()->view();
  vLoading = std::make_shared<KLTClassCreateInfoLoadingView>();
  vLoading->setCenter(root->bounds().center());
  root->addSubview(vLoading);
}

void KLTClassCreateInfoViewModel::useInfo() {
  auto root = controller()->view();
  const double width = views::Screen::main().bounds().width();
  vClassInfo = views::Nib::load<KLTClassInfoView>("KLTClassInfoView");
  vClassInfo->setFrame(Rect(0, 0, width, kInfoCardHeight));
  vClassInfo->setCenter(root->bounds().center());
  vClassInfo->setHidden(true);
  // Parks the card one screen width to the right. The frame and centre are set before this, while
  // the transform is still the identity, so that removing the shift brings the card to the centre.
  vClassInfo->setTransform(views::AffineTransform::translation(width, 0));
  root->addSubview(vClassInfo);
  std::weak_ptr<KLTClassCreateInfoViewModel> weak = weak_from_this();
  vClassInfo->onJoinHandler = [weak](KLTClassInfoView& view) {
    auto self = weak.lock();
    if (!self) return;
    // The id comes from the loaded info, so the request is for the class whose data the card
    // shows.
    self->joinClassWithClassId(foundation::json::textValue(foundation::valueForKeyPath(view.classInfo(), "oid")));
  };
  vClassInfo->onCancelHandler = [weak] {
    auto self = weak.lock();
    if (auto owner = self ? self->controller() : nullptr) owner->dismissViewController(true);
  };
}

// Only the first reply is used, and the subscription is kept in lifetime_. Either outcome removes
// the loading view; success shows the card, while failure leaves it hidden and dismisses the
// controller after the toast, which is empty if the error has no message.
void KLTClassCreateInfoViewModel::loadClassInfo(const std::optional<std::string>& clazzId) {
  vLoading->startLoading();
  std::weak_ptr<KLTClassCreateInfoViewModel> weak = weak_from_this();
  lifetime_ += di::getBeanFromDIContainer<KLTClassService>()
                   ->getClassInfo(clazzId, true)
                   .take(1)
                   .subscribe(
                       [weak](const foundation::Json& reply) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (self->vLoading) self->vLoading->stopLoading();
                         self->vClassInfo->show(reply);
                       },
                       [weak](const foundation::Error& error) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (self->vLoading) self->vLoading->stopLoading();
                         self->vLoading = nullptr;
                         KPPromptUtil::prompt()->showToast(KPAddition::errorMessage(error).value_or(""));
                         if (auto owner = self->controller()) owner->dismissViewController(true);
                       });
}

void KLTClassCreateInfoViewModel::joinClassWithClassId(const std::optional<std::string>& clazzId) {
  auto prompt = KPPromptUtil::prompt();
  prompt->startProgress(std::string());
  const KLTUserType userType = KLTSignedInUser::userType();
  std::weak_ptr<KLTClassCreateInfoViewModel> weak = weak_from_this();
  // This call is not put in lifetime_, so its reply may come after the view model is gone. The
  // callbacks therefore hold the prompt themselves and stop the progress before they check the
  // weak pointer; otherwise the progress would stay up.
  di::getBeanFromDIContainer<KLTClassService>()->joinClass(
      clazzId, userType, std::nullopt,
      [weak, prompt](const foundation::Json&) {
        prompt->stopProgress();
        auto self = weak.lock();
        if (!self) return;
        // Only the join flow has a record. It is the object the opener passed in, so the opener's
        // copy of the pointer sees the new status; a failed join leaves it as it was.
        if (self->classObj) self->classObj->setJoin_status(foundation::Json(6));
        self->showJoinSuccess();
      },
      [weak, prompt](const foundation::Error& error) {
        prompt->stopProgress();
        if (auto self = weak.lock()) self->showJoinFail(KPAddition::errorMessage(error).value_or(""));
      });
}

void KLTClassCreateInfoViewModel::showJoinSuccess() {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(localized("ALERT_CONTENT_WAITING_FOR_APPLY"));
  alert->setButtonTitles({localized("ALERT_BUTTON_REVOKEOK")});
  std::weak_ptr<KLTClassCreateInfoViewModel> weak = weak_from_this();
  alert->onSelectHandler = [weak](std::int64_t) {
    auto self = weak.lock();
    auto owner = self ? self->controller() : nullptr;
    if (!owner) return;
    // Both values are read now and captured by value, because the completion below runs once the
    // card is dismissed, when the view model may no longer exist. The opener stays weak: if it has
    // gone by then, no stack is popped.
    const bool createFlow = !self->classObj;
    auto base = self->baseController;
    owner->dismissViewController(true, [createFlow, base] {
      auto opener = base.lock();
      if (!createFlow || !opener) return;
      if (auto nav = opener->navigationController()) nav->popToRootViewController(true);
    });
  };
  alert->show();
}

// No select handler is set, so closing the dialog leaves the card as it is, and the teacher can
// send the request again or cancel.
void KLTClassCreateInfoViewModel::showJoinFail(const std::string& text) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(text);
  alert->setButtonTitles({localized("ALERT_BUTTON_REVOKEOK")});
  alert->show();
}

// ---- controller

std::shared_ptr<KLTClassCreateInfoController> KLTClassCreateInfoController::present(
    const std::shared_ptr<views::ViewController>& opener, const KLTClassEntityPtr& classObj,
    const std::optional<std::string>& classId) {
  auto card = std::make_shared<KLTClassCreateInfoController>();
  // These three must be set before view() is called below: that call loads the view, and
  // viewDidLoad hands them to the view model and starts the request. Set later, they would not
  // reach it. `opener` must not be null, and the card holds it only weakly.
  card->classObj = classObj;
  card->classId = classId;
  card->baseController = opener;
  card->setModalPresentationStyle(views::ModalPresentationStyle::OverCurrentContext);
  card->setModalTransitionStyle(views::ModalTransitionStyle::CrossDissolve);
  card->view()->setBackgroundColor(views::Color::black().withAlpha(0.4));
  std::shared_ptr<views::ViewController> presenter = opener->parentViewController();
  if (!presenter) presenter = opener;
  presenter->presentViewController(card, true);
  return card;
}

KLTClassCreateInfoController::~KLTClassCreateInfoController() {
  // The manager is created in viewDidLoad, so it is null for a controller whose view never loaded.
  if (modelManager) modelManager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

void KLTClassCreateInfoController::loadView() {
  setView(std::make_shared<views::View>(views::Screen::main().bounds()));
}

void KLTClassCreateInfoController::viewDidLoad() {
  KLTBaseViewController::viewDidLoad();
  modelManager = std::make_unique<KLTViewModelManager>();
  infoViewModel = KLTViewModel::viewModel<KLTClassCreateInfoViewModel>(classId);
  infoViewModel->classId = classId;
  // The inputs go in before addToViewController, which starts loading with them at once. The model
  // is registered before the loop below, or it would miss its viewDidLoad.
  infoViewModel->classObj = classObj;
  infoViewModel->baseController = baseController;
  infoViewModel->addToViewController(foundation::shared_this(this));
  modelManager->registerViewModel(infoViewModel);
  modelManager->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTClassCreateInfoController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  // Relies on viewDidLoad having created the manager; there is no null check here as there is in
  // the destructor.
  modelManager->doAllViewModelFunctions([&](KLTViewModel& m) { m.viewWillAppear(animated); });
}
