/*
 * Implements two screens that share the same layout helpers. The progress screen creates three
 * view models from messageObj, forwards its life cycle to them through modelManager_ and
 * recomputes its frames whenever the view is laid out or the member model reports a new height.
 * The operation screen fills one homework page from its records, shows it in a page container and
 * answers a matching revoke notice with a dialog that pops it. Both read their input records while
 * loading, so these must be set before that. Both also need to be owned by a shared_ptr, since
 * their handlers are built from weak references to themselves.
 */
#include "homework/KLTExerciseScreens.h"

#include <algorithm>

#include "homework/KLTHomeworkViewController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "status/KLTSignProgressModels.h"
#include "ui/KLTWhiteAlert.h"

using foundation::Json;
using KLTHomeworkText::localized;
using KLTHomeworkText::recordText;
using views::Rect;

namespace {

// Returns text only when the path leads to a JSON string. A missing path or a value of another
// type gives nullopt, so a homework_id stored as the number 12 isn't turned into "12".
std::optional<std::string> jsonText(const Json& json, const char* path) {
  auto v = foundation::valueForKeyPath(json, path);
  return v && v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
}

}  // namespace

// ---- progress screen ----

KLTExerciseProcessControllerV2_1::~KLTExerciseProcessControllerV2_1() {
  // Gives each registered model its viewDealloc call while the screen's members still exist; a
  // screen whose view never loaded has no manager and skips this.
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

// A screen 812 high leaves 812 - 64 - 39 = 709. This is both the starting content height and the
// lower limit for later ones.
double KLTExerciseProcessControllerV2_1::visibleHeight() { return views::Screen::main().bounds().height() - 64 - 39; }

void KLTExerciseProcessControllerV2_1::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

// The order matters: registerViewModels adds the models' views to the contentView made by
// buildViews, and the models hear viewDidLoad only after all three are registered and placed.
void KLTExerciseProcessControllerV2_1::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  KLTBaseViewController::viewDidLoad();
  buildViews();
  registerViewModels();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTExerciseProcessControllerV2_1::buildViews() {
  scroll = std::make_shared<views::ScrollView>();
  view()->addSubview(scroll);
  KLTHomeworkLayout::fill(*view(), scroll);
  contentView = std::make_shared<views::View>();
  contentView->setBackgroundColor(views::Color::white());
  scroll->addSubview(contentView);
  contentHeight_ = visibleHeight();
  std::weak_ptr<views::ViewController> weak = shared_from_this();
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect&) {
    // The weak pointer is typed as the base class, so it is cast back; the cast is valid because
    // it was taken from this very object. Casting an expired, null pointer stays null, and the
    // call is skipped.
    if (auto self = std::static_pointer_cast<KLTExerciseProcessControllerV2_1>(weak.lock())) self->layoutContent();
  });
}

void KLTExerciseProcessControllerV2_1::layoutContent() {
  // The width comes from the scroll view, so a change of its size is picked up on the next pass,
  // while the height comes from contentHeight_.
  const double w = scroll->bounds().width();
  contentView->setFrame(Rect(0, 0, w, contentHeight_));
  scroll->setContentSize(views::Size{w, contentHeight_});
  // Checking one model stands for all three, as registerViewModels creates them together and runs
  // its own layout at the end.
  if (!signProcessModel) return;
  const auto& circle = signProcessModel->view();
  // For w = 414 the circle's x is (414 - 176) / 2 = 119. Its bottom is at 256, and another gap of
  // 80 puts the member view at 336 with a fixed height of 172.
  circle->setFrame(Rect((w - kCircleSize) / 2, 80, kCircleSize, kCircleSize));
  signMemberModel->view()->setFrame(Rect(0, circle->frame().maxY() + 80, w, 172));
  percentModel->view()->setFrame(contentView->bounds());
}

void KLTExerciseProcessControllerV2_1::registerViewModels() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  auto self = shared_from_this();
  signProcessModel = KLTViewModel::viewModel<KLTProcessViewModel>(messageObj);
  signProcessModel->addToViewController(self);
  modelManager_->registerViewModel(signProcessModel);
  signMemberModel = KLTViewModel::viewModel<KLTSignMemberModel>(messageObj);
  signMemberModel->setCompleteTitle(localized("TEXT_SIGN_COUNT"));
  signMemberModel->setIncompleteTitle(localized("TEXT_UNSIGN_COUNT"));
  signMemberModel->addToViewController(self);
  modelManager_->registerViewModel(signMemberModel);
  percentModel = KLTViewModel::viewModel<KLT100PercentViewModel>(messageObj);
  percentModel->addToViewController(self);
  modelManager_->registerViewModel(percentModel);
  // Back to front: members, percentage, circle.
  contentView->addSubview(signMemberModel->view());
  contentView->addSubview(percentModel->view());
  contentView->addSubview(signProcessModel->view());
  std::weak_ptr<views::ViewController> weak = self;
  // The screen owns the model and the model keeps this handler, so a strong capture would form a
  // cycle and neither would be released.
  signMemberModel->setOnViewHeightHandler([weak](double h) {
    auto me = std::static_pointer_cast<KLTExerciseProcessControllerV2_1>(weak.lock());
    if (!me) return;
    views::View::animate(0.3, [me, h] {
      // The sum is the 336 above the members plus their reported height: 500 gives 836. The
      // maximum keeps short lists from shrinking the content below the visible height. Both the
      // height and the frames change inside the block, so the move is animated.
      me->contentHeight_ = std::max(h + kCircleSize + 160, visibleHeight());
      me->layoutContent();
    });
  });
  // Places the newly added views at once instead of waiting for the next layout pass.
  layoutContent();
}

void KLTExerciseProcessControllerV2_1::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  // Without a loaded view there is no manager, and the event goes to the base class alone.
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewWillAppear(animated); });
}

void KLTExerciseProcessControllerV2_1::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewDidAppear(animated); });
}

// ---- operation screen ----

KLTExerciseOperationController::~KLTExerciseOperationController() { revokeObserver_.reset(); }

// Builds the collapsed bar, the page and its container, and subscribes to revoke notices last,
// when everything is in place.
void KLTExerciseOperationController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  vTop = std::make_shared<views::View>();
  btnContent = std::make_shared<views::Button>();
  btnProcess = std::make_shared<views::Button>();
  btnContent->addTarget([this] { onContentClick(); }, views::ControlEvent::TouchUpInside);
  btnProcess->addTarget([this] { onProcessClick(); }, views::ControlEvent::TouchUpInside);
  vTop->addSubview(btnContent);
  vTop->addSubview(btnProcess);
  vTop->setClipsToBounds(true);
  view()->addSubview(vTop);

  auto page = std::make_shared<KLTHomeworkViewController>();
  page->clazz_id = recordText(messageObj, "clazz_id");
  page->student_name = recordText(studentObj, "name");
  page->student_id = recordText(studentObj, "oid");
  page->userType = userType;
  // Both values stay empty on the page unless the attachment holds them as JSON strings.
  page->homework_id = jsonText(homeworkAttachment, "data.homework_id");
  page->book_name = jsonText(homeworkAttachment, "data.book_name");
  viewControllers = {page};

  pageController = std::make_shared<views::PageViewController>();
  pageController->view()->setBackgroundColor(views::Color::white());
  auto self = foundation::shared_this(this);
  pageController->setDataSource(self);
  pageController->setDelegate(self);
  pageController->setViewControllers({page}, views::PageDirection::Forward, true);
  addChildViewController(pageController);
  view()->addSubview(pageController->view());
  std::weak_ptr<KLTExerciseOperationController> weak = self;
  // Runs with the view's bounds on layout. The zero height hides the buttons only because vTop
  // clips its subviews, and the page container takes the full area.
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect& bounds) {
    auto me = weak.lock();
    if (!me) return;
    // The top bar is collapsed: its buttons take no room.
    me->vTop->setFrame(Rect(0, 0, bounds.width(), 0));
    me->pageController->view()->setFrame(Rect(0, 0, bounds.width(), bounds.height()));
  });
  pageController->didMoveToParentViewController(this);
  revokeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTDidReceiveRevokeMessageNotification, [weak](const foundation::Notification& n) {
        if (auto me = weak.lock()) me->onRevoke(n);
      });
}

void KLTExerciseOperationController::onRevoke(const foundation::Notification& notification) {
  const auto messageId = recordText(messageObj, "messageId");
  const auto* revoked = std::any_cast<std::string>(&notification.object);
  // A notice counts only if both ids exist and are equal; one about another message, or one whose
  // object isn't a std::string, leaves the screen as it is.
  if (!messageId || !revoked || *messageId != *revoked) return;
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  // A message without a publisher still brings up the dialog, with an empty name in its text.
  alert->setContent(foundation::str::format(localized("ALERT_CONTENT_MESSAGE_REVOKED"),
                                            {recordText(messageObj, "message.publisher").value_or("")}));
  alert->setButtonTitles({localized("ALERT_BUTTON_REVOKEOK")});
  std::weak_ptr<views::ViewController> weak = shared_from_this();
  // The dialog may outlive the screen, so it holds it weakly and pops it only if it still exists.
  alert->onSelectHandler = [weak](std::int64_t) {
    if (auto me = std::static_pointer_cast<KLTExerciseOperationController>(weak.lock())) me->pop();
  };
  alert->show();
}

std::shared_ptr<views::ViewController> KLTExerciseOperationController::viewControllerBefore(
    views::PageViewController&, views::ViewController& page) {
  // The search compares addresses, not contents. In a list of A and B, B is preceded by A, while A
  // and a page outside the list get null.
  for (std::size_t i = 0; i < viewControllers.size(); ++i)
    if (viewControllers[i].get() == &page) return i > 0 ? viewControllers[i - 1] : nullptr;
  return nullptr;
}

std::shared_ptr<views::ViewController> KLTExerciseOperationController::viewControllerAfter(
    views::PageViewController&, views::ViewController& page) {
  // i + 1 is checked before it is used as an index, so the last page has no successor; with one
  // page in the list there is nowhere to turn in either direction.
  for (std::size_t i = 0; i < viewControllers.size(); ++i)
    if (viewControllers[i].get() == &page) return i + 1 < viewControllers.size() ? viewControllers[i + 1] : nullptr;
  return nullptr;
}
