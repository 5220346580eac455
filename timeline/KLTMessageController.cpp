/*
 * Builds the message screen out of view models, for one message or for the messages of a class.
 * Loading the view creates the model manager, picks a set of models by what the screen was given
 * and by the user type, lays out and connects their views, and then passes the view's life cycle
 * on to them. The models reach each other through handlers set here, which hold weak pointers. In
 * class mode a shared KLTAlertManager is armed with this screen and its entities, and pop() clears
 * it again.
 */
#include "timeline/KLTMessageController.h"

#include "ui/KLTLayoutView.h"
#include "classes/KLTAlertManager.h"
#include "classes/KLTTeacherMsgToolViewModel.h"
#include "composer/KLTSenderPanelViewModel.h"
#include "composer/KLTSenderToolViewModel.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "status/KLTLatestCommentViewModel.h"
#include "store/KLTMe.h"
#include "store/KLTUserEntity.h"
#include "timeline/KLTMessageHelperViewModel.h"
#include "timeline/KLTMessageViewModel.h"
#include "timeline/KLTNavigationViewModel.h"
#include "timeline/KLTParentMsgToolViewModel.h"

using views::LayoutAttribute;

namespace {
constexpr double kTeacherToolHeight = 59;
constexpr double kParentToolHeight = 39;
// The list reaches this far under the tool bar. For a parent its top is at 39 - 3 = 36.
constexpr double kToolOverlap = 3;
constexpr double kButtonMargin = 14;
}  // namespace

// The manager exists only once the view has loaded, so a screen that was never shown has no models
// to tell.
KLTMessageController::~KLTMessageController() {
  if (viewModelManager_) viewModelManager_->doAllViewModelFunctions([](KLTViewModel& m) { m.viewDealloc(); });
}

// Does nothing before registerViewModels() has run, which lets the life cycle methods call it
// without a check of their own.
template <class Block>
void KLTMessageController::forEachModel(Block block) {
  if (viewModelManager_) viewModelManager_->doAllViewModelFunctions(block);
}

// The root view must be a KLTLayoutView: the layout code below casts to it with
// static_pointer_cast, which does not check the type.
void KLTMessageController::loadView() {
  setView(std::make_shared<KLTLayoutView>(views::Screen::main().bounds()));
}

void KLTMessageController::viewDidLoad() {
  setUseLeftItem(1);
  setNavigationStyle(0);
  KLTBaseViewController::viewDidLoad();
  initViews();
  // Must come before the loop below, which would otherwise find no models. By the time a model
  // gets its viewDidLoad, its view is laid out and its handlers are set.
  registerViewModels();
  forEachModel([](KLTViewModel& m) { m.viewDidLoad(); });
}

void KLTMessageController::shadowImage() {
  if (auto nav = navigationController()) nav->navigationBar().setShadowImage(views::Image());
}

// The base class goes first and the models after it, as in the other three appearance methods.
// pop() has the opposite order.
void KLTMessageController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  forEachModel([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTMessageController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  forEachModel([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}

void KLTMessageController::viewWillDisappear(bool animated) {
  KLTBaseViewController::viewWillDisappear(animated);
  forEachModel([animated](KLTViewModel& m) { m.viewWillDisappear(animated); });
}

void KLTMessageController::viewDidDisappear(bool animated) {
  KLTBaseViewController::viewDidDisappear(animated);
  forEachModel([animated](KLTViewModel& m) { m.viewDidDisappear(animated); });
}

void KLTMessageController::pop() {
  // The models are told while the screen is still in place, before the base class takes it away.
  forEachModel([](KLTViewModel& m) { m.pop(); });
  KLTBaseViewController::pop();
  // Reset also in single-message mode, where it was not armed.
  if (auto guard = di::getBeanFromDIContainer<KLTAlertManager>()) {
    // Watching stops before the references are cleared, so the guard does not observe with half of
    // its targets gone. It comes from the container and not from this screen, so letting go of the
    // models does not reset it.
    guard->destoryObserver();
    guard->setMessageController(nullptr);
    guard->setCurrentStudent(nullptr);
    guard->setCurrentClass(nullptr);
  }
}

void KLTMessageController::initViews() { view()->setBackgroundColor(views::Color::white()); }

void KLTMessageController::registerViewModels() {
  viewModelManager_ = std::make_unique<KLTViewModelManager>();
  auto me = di::getBeanFromDIContainer<KLTMe>();
  // Without a KLTMe, or with no type set in it, the user counts as KLTUserTypeNone.
  const auto userType = me ? me->currentUserType().value_or(KLTUserTypeNone) : KLTUserTypeNone;
  // A message takes precedence over a class or student, since single-message mode may have a
  // student too. With none of the three the screen stays without models.
  if (messageEntity())
    addSingleMessageViewModels(userType);
  else if (classEntity() || studentEntity())
    addClassMessageViewModels(userType);
}

// Needs the manager to exist. The builders set entities, user type and insets before this call and
// constrain the model's view after it; keep that order for a new model.
void KLTMessageController::add(const std::shared_ptr<KLTViewModel>& model) {
  model->addToViewController(foundation::shared_this(this));
  viewModelManager_->registerViewModel(model);
}

// A type that is neither parent nor teacher gets no models here, though the guard is still armed.
void KLTMessageController::addClassMessageViewModels(KLTUserType userType) {
  if (userType == KLTUserTypeParent) addParentMessageViewModels(userType);
  if (userType == KLTUserTypeTeacher) addTeacherMessageViewModels(userType);
  // The guard returns home when the class is dismissed or the user removed from it while the screen is open.
  if (auto guard = di::getBeanFromDIContainer<KLTAlertManager>()) {
    // The guard gets its class, student and screen before addObserver(), so it has all of them
    // when it starts to watch.
    guard->setCurrentClass(classEntity());
    guard->setCurrentStudent(studentEntity());
    guard->setMessageController(foundation::shared_this(this));
    guard->addObserver();
  }
}

// Call it before wireList(), with the input bar's model already added. The bar starts out hidden
// below the screen.
void KLTMessageController::layoutInputBar(bool classMode) {
  auto& layout = std::static_pointer_cast<KLTLayoutView>(view())->layout;
  auto bar = senderToolViewModel->view();
  layout.make(bar, LayoutAttribute::Left).equalToSuperview();
  layout.make(bar, LayoutAttribute::Right).equalToSuperview();
  // The offset moves the bar down by its own height, which puts its top edge on the bottom edge of
  // the screen.
  auto& bottom = layout.make(bar, LayoutAttribute::Bottom).equalToSuperview().offset(KLTSenderToolViewModel::kBarHeight);
  layout.make(bar, LayoutAttribute::Height)
      .equalTo(KLTSenderToolViewModel::kBarHeight)
      .withPriority(classMode ? 800 : views::LayoutPriority::Required);
  // The model gets a pointer to the constraint held by the layout, so that constraint must stay in
  // place while the model may move the bar.
  senderToolViewModel->setBottomConstraint(&bottom);
}

// Expects the list and input bar models, and in class mode also the navigation and latest-comment
// models: they are used without a null check. Which tool bar model is set decides where the list
// begins.
void KLTMessageController::wireList(bool classMode) {
  auto& layout = std::static_pointer_cast<KLTLayoutView>(view())->layout;
  auto table = messageViewModel->view();
  // The teacher's list hangs from the bottom of its tool bar and so moves with it. The parent's
  // bar has a fixed height at the top, so a constant offset will do; a single message has no bar
  // and starts at 0.
  if (teacherToolViewModel)
    layout.make(table, LayoutAttribute::Top).equalTo(teacherToolViewModel->view(), LayoutAttribute::Bottom)
        .offset(-kToolOverlap);
  else
    layout.make(table, LayoutAttribute::Top).equalToSuperview().offset(classMode && parentToolViewModel
                                                                            ? kParentToolHeight - kToolOverlap
                                                                            : 0);
  layout.make(table, LayoutAttribute::Left).equalToSuperview();
  layout.make(table, LayoutAttribute::Right).equalToSuperview();
  // Tied to the input bar's top, the list fills the screen while the bar is hidden and gets
  // shorter when it comes up.
  layout.make(table, LayoutAttribute::Bottom).equalTo(senderToolViewModel->view(), LayoutAttribute::Top);

  // The handlers are stored in other models. A strong pointer here would let those models keep the
  // input bar's model alive.
  std::weak_ptr<KLTSenderToolViewModel> sender = senderToolViewModel;
  // Takes any arguments and ignores them, so one lambda fits handlers with different signatures.
  auto closeInput = [sender](auto&&...) {
    if (auto bar = sender.lock()) bar->endEditing(true);
  };
  messageViewModel->onScrollHandler = closeInput;
  messageViewModel->onAlertShowHandler = closeInput;
  messageViewModel->onCommentClickHandler = [sender](const views::DataRecord& message) {
    if (auto bar = sender.lock()) bar->showCommentAtMessage(message);
  };
  // Passes the clicked comment along with the message, where the handler above opens the input for
  // the message alone.
  messageViewModel->onCommentAtClickHandler = [sender](const views::DataRecord& message,
                                                       const KLTCommentEntityPtr& comment) {
    if (auto bar = sender.lock()) bar->showCommentAtMessage(message, comment);
  };
  // Single-message mode creates neither a navigation nor a latest-comment model, so these lines
  // must stay inside the check.
  if (classMode) {
    messageViewModel->onPushControllerHandler = closeInput;
    navigationViewModel->onPushControllerHandler = closeInput;
    // As the table's footer this view scrolls with the list and needs no constraints of its own.
    messageViewModel->table()->setTableFooterView(lastestViewModel->view());
  }
}

// Only a list and an input bar: no tool bar, navigation model or write button.
void KLTMessageController::addSingleMessageViewModels(KLTUserType userType) {
  messageViewModel = KLTViewModel::viewModel<KLTMessageViewModel>({});
  messageViewModel->setMessageEntity(messageEntity());
  messageViewModel->setStudentEntity(studentEntity());
  messageViewModel->setUserType(userType);
  add(messageViewModel);
  senderToolViewModel = KLTViewModel::viewModel<KLTSenderToolViewModel>({});
  // The inset is the bar's height, the same distance by which layoutInputBar() puts it below the
  // edge.
  senderToolViewModel->setEdgeInsets({0, 0, -KLTSenderToolViewModel::kBarHeight, 0});
  senderToolViewModel->setStudentEntity(studentEntity());
  senderToolViewModel->setUserType(userType);
  add(senderToolViewModel);
  layoutInputBar(false);
  wireList(false);
}

// The helper model comes last because it is handed the tool bar and panel models, which have to
// exist by then. Constraints and handlers follow once all the models are added.
void KLTMessageController::addTeacherMessageViewModels(KLTUserType userType) {
  auto clazz = classEntity();
  setBackTitle(clazz ? clazz->clazz_name() : std::nullopt);
  navigationViewModel = KLTViewModel::viewModel<KLTNavigationViewModel>({});
  navigationViewModel->setUserType(userType);
  navigationViewModel->setClassEntity(clazz);
  add(navigationViewModel);
  messageViewModel = KLTViewModel::viewModel<KLTMessageViewModel>({});
  messageViewModel->setClassEntity(clazz);
  messageViewModel->setUserType(userType);
  add(messageViewModel);
  lastestViewModel = KLTViewModel::viewModel<KLTLatestCommentViewModel>({});
  lastestViewModel->setUserType(userType);
  lastestViewModel->setClassEntity(clazz);
  add(lastestViewModel);
  // This model gets the class on creation, where the others get it through a setter.
  teacherToolViewModel = KLTViewModel::viewModel<KLTTeacherMsgToolViewModel>(clazz);
  add(teacherToolViewModel);
  senderToolViewModel = KLTViewModel::viewModel<KLTSenderToolViewModel>({});
  senderToolViewModel->setClassEntity(clazz);
  senderToolViewModel->setUserType(userType);
  senderToolViewModel->setEdgeInsets({0, 0, -KLTSenderToolViewModel::kBarHeight, 0});
  add(senderToolViewModel);
  senderPanelViewModel = KLTViewModel::viewModel<KLTSenderPanelViewModel>({});
  senderPanelViewModel->setClassEntity(clazz);
  senderPanelViewModel->setUserType(userType);
  add(senderPanelViewModel);
  helpViewModel = KLTViewModel::viewModel<KLTMessageHelperViewModel>({});
  helpViewModel->setToolViewModel(teacherToolViewModel);
  helpViewModel->setSendViewModel(senderPanelViewModel);
  helpViewModel->setClassEntity(clazz);
  add(helpViewModel);

  auto& layout = std::static_pointer_cast<KLTLayoutView>(view())->layout;
  auto tool = teacherToolViewModel->view();
  auto& top = layout.make(tool, LayoutAttribute::Top).equalToSuperview();
  layout.make(tool, LayoutAttribute::Left).equalToSuperview();
  layout.make(tool, LayoutAttribute::Right).equalToSuperview();
  layout.make(tool, LayoutAttribute::Height).equalTo(kTeacherToolHeight);
  // Gives the tool bar's model the constraint that places it. The list's top is tied to the bar's
  // bottom, so the list follows when this one changes.
  teacherToolViewModel->setTopConstraint(&top);
  layoutInputBar(true);
  wireList(true);
  auto button = senderPanelViewModel->view();
  // Offsets run to the right and down, so the negative margin moves the button inward from the
  // corner. It is tied to the screen and not to the input bar, so it stays put when the bar moves.
  layout.make(button, LayoutAttribute::Right).equalToSuperview().offset(-kButtonMargin);
  layout.make(button, LayoutAttribute::Bottom).equalToSuperview().offset(-kButtonMargin);
  layout.size(button, {KLTSenderPanelViewModel::kButtonSize, KLTSenderPanelViewModel::kButtonSize});
  // The tool bar sits over the list's top edge.
  view()->bringSubviewToFront(tool);

  std::weak_ptr<KLTSenderToolViewModel> sender = senderToolViewModel;
  teacherToolViewModel->onPushControllerHandler = [sender] {
    if (auto bar = sender.lock()) bar->endEditing(true);
  };
  std::weak_ptr<KLTTeacherMsgToolViewModel> teacherTool = teacherToolViewModel;
  // These two handlers are separate from onScrollHandler, which wireList() has set to close the
  // input, so they do not replace it.
  messageViewModel->onScrollUpHandler = [teacherTool](views::ScrollView&) {
    if (auto bar = teacherTool.lock()) bar->showTeacherMsgTool();
  };
  messageViewModel->onScrollDownHandler = [teacherTool](views::ScrollView&) {
    if (auto bar = teacherTool.lock()) bar->hideTeacherMsgTool();
  };
}

void KLTMessageController::addParentMessageViewModels(KLTUserType userType) {
  auto student = studentEntity();
  auto clazz = classEntity();
  setBackTitle(foundation::str::format(foundation::Bundle::main().localizedString("TEXT_CHILDCLASS_NAME"),
                                       {student ? student->name().value_or("") : ""}));
  // -1 stands for no class found, either because the student or class is missing or because the
  // class is not in the student's list.
  std::int64_t classIndex = -1;
  if (student && clazz) {
    const auto classes = student->clazzs();
    // With classes A, B and C and the screen opened for B, the index is 1. The loop runs to the
    // end, so if a class is listed twice the later position wins.
    for (std::size_t i = 0; i < classes.size(); ++i)
      if (classes[i] == clazz) classIndex = static_cast<std::int64_t>(i);
  }
  navigationViewModel = KLTViewModel::viewModel<KLTNavigationViewModel>({});
  navigationViewModel->setUserType(userType);
  navigationViewModel->setStudentEntity(student);
  // The parent's models get the class as a position in the student's list and not as an entity.
  // All of them start from the same index.
  navigationViewModel->setClassIndex(classIndex);
  add(navigationViewModel);
  messageViewModel = KLTViewModel::viewModel<KLTMessageViewModel>({});
  messageViewModel->setStudentEntity(student);
  messageViewModel->setClassIndex(classIndex);
  messageViewModel->setUserType(userType);
  add(messageViewModel);
  lastestViewModel = KLTViewModel::viewModel<KLTLatestCommentViewModel>({});
  lastestViewModel->setUserType(userType);
  lastestViewModel->setStudentEntity(student);
  lastestViewModel->setClassIndex(classIndex);
  add(lastestViewModel);
  parentToolViewModel = KLTViewModel::viewModel<KLTParentMsgToolViewModel>({});
  parentToolViewModel->setStudentEntity(student);
  parentToolViewModel->setClassIndex(classIndex);
  add(parentToolViewModel);
  senderToolViewModel = KLTViewModel::viewModel<KLTSenderToolViewModel>({});
  senderToolViewModel->setEdgeInsets({0, 0, -KLTSenderToolViewModel::kBarHeight, 0});
  senderToolViewModel->setStudentEntity(student);
  senderToolViewModel->setClassIndex(classIndex);
  senderToolViewModel->setUserType(userType);
  add(senderToolViewModel);
  // No write button: its send-type panel is the teacher's, and unplaced it sat at the top-left under the filter.

  auto& layout = std::static_pointer_cast<KLTLayoutView>(view())->layout;
  auto tool = parentToolViewModel->view();
  layout.make(tool, LayoutAttribute::Top).equalToSuperview();
  layout.make(tool, LayoutAttribute::Left).equalToSuperview();
  layout.make(tool, LayoutAttribute::Right).equalToSuperview();
  // No constraint is handed to this model, unlike the teacher's, so the bar keeps its place and
  // the list can use a fixed offset.
  layout.make(tool, LayoutAttribute::Height).equalTo(kParentToolHeight);
  layoutInputBar(true);
  wireList(true);
  // The list reaches 3 under the bar, so the bar has to be in front of it.
  view()->bringSubviewToFront(tool);

  std::weak_ptr<KLTSenderToolViewModel> sender = senderToolViewModel;
  parentToolViewModel->onPushControllerHandler = [sender] {
    if (auto bar = sender.lock()) bar->endEditing(true);
  };
  std::weak_ptr<KLTMessageViewModel> list = messageViewModel;
  std::weak_ptr<KLTNavigationViewModel> navigation = navigationViewModel;
  std::weak_ptr<KLTLatestCommentViewModel> latest = lastestViewModel;
  // A choice in the filter goes to the list, the navigation and the latest comments together, so
  // that they show the same class. Each is held weakly, and one that is gone is skipped.
  parentToolViewModel->onClassClickHandler = [list, navigation, latest](std::int64_t index) {
    if (auto m = list.lock()) m->setClassIndex(index);
    if (auto m = navigation.lock()) m->setClassIndex(index);
    if (auto m = latest.lock()) m->setClassIndex(index);
  };
}
