/*
 * Shows sign progress in one scroll view by hosting three view models and passing the screen's
 * life cycle on to them. viewDidLoad first builds the scroll and content views, then creates and
 * registers the models, then tells them all that the view has loaded. From there, appearance
 * events and destruction reach the models through modelManager_. contentHeight_ is the shared
 * state: the member model's height reports change it, and layoutContent turns it into frames and a
 * scroll size.
 */
#include "homework/KLTExerciseProcessControllerV2_1.h"

#include <algorithm>

#include "homework/KLTHomeworkViewController.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"
#include "cards/KLTSignProgressModels.h"
#include "ui/KLTWhiteAlert.h"

using foundation::Json;
using KLTHomeworkText::localized;
using KLTHomeworkText::recordText;
using views::Rect;

KLTExerciseProcessControllerV2_1::~KLTExerciseProcessControllerV2_1() {
  // The manager is null if the view was never loaded. The models are still alive here, because
  // members are destroyed only after this body has run.
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

// On a screen 667 high this gives 667 - 64 - 39 = 564.
double KLTExerciseProcessControllerV2_1::visibleHeight() { return views::Screen::main().bounds().height() - 64 - 39; }

void KLTExerciseProcessControllerV2_1::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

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
  // Set before the layout handler is installed, so that the first layout pass already has a usable
  // height.
  contentHeight_ = visibleHeight();
  auto weak = foundation::weak_this(this);
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect&) {
    if (auto self = weak.lock()) self->layoutContent();
  });
}

void KLTExerciseProcessControllerV2_1::layoutContent() {
  const double w = scroll->bounds().width();
  contentView->setFrame(Rect(0, 0, w, contentHeight_));
  scroll->setContentSize(views::Size{w, contentHeight_});
  // A layout pass can come before registerViewModels has created the models; until then only the
  // content view and scroll size are set.
  if (!signProcessModel) return;
  const auto& circle = signProcessModel->view();
  // With w = 375 the circle sits at x = (375 - 176) / 2 = 99.5 and ends at y = 80 + 176 = 256,
  // which puts the members at 336.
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
  auto weak = foundation::weak_this(this);
  signMemberModel->setOnViewHeightHandler([weak](double h) {
    auto me = weak.lock();
    if (!me) return;
    views::View::animate(0.3, [me, h] {
      // 176 + 160 is the members' top edge, 336, so the content ends h below it. A report of 300
      // gives 636; with a visible height of 564, a report of 200 gives 536 and is raised to 564.
      me->contentHeight_ = std::max(h + kCircleSize + 160, visibleHeight());
      me->layoutContent();
    });
  });
  layoutContent();
}

void KLTExerciseProcessControllerV2_1::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  // An appearance event is passed on only once viewDidLoad has created the manager.
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewWillAppear(animated); });
}

void KLTExerciseProcessControllerV2_1::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  if (modelManager_)
    modelManager_->doAllViewModelFunctions([animated](KLTViewModel& model) { model.viewDidAppear(animated); });
}
