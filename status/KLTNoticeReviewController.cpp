/*
 * Stacks the views of three models of one message in a scrolling page: the ring at the top, the
 * members below it and the percentage view over the whole content. viewDidLoad makes the scroll
 * view first and then the models, whose views go into contentView. When the member view reports a
 * height, the handler stores it, works out the content height and runs layoutContent, which places
 * everything from contentHeight_ and memberHeight_. Appearance calls go on to the models through
 * modelManager_, which exists only once the view has loaded.
 */
#include "status/KLTNoticeReviewController.h"

#include <algorithm>

#include "homework/KLTHomeworkViewerRows.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Window.h"

using views::Rect;

namespace {
using foundation::localized;
// The least height of the content: 603 on a screen 667 high.
double minimumContent() { return views::Screen::main().size().height - 64; }
}  // namespace

KLTNoticeReviewController::~KLTNoticeReviewController() {
  // The manager is null if the view was never loaded; there are no models to tell then.
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTNoticeReviewController::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTNoticeReviewController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  setBackTitle(localized("TITLE_CONTROLLER_REVIEWNOTICE"));
  KLTBaseViewController::viewDidLoad();
  // Must come before registerViewModels, which adds the models' views to contentView.
  initView();
  registerViewModels();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTNoticeReviewController::initView() {
  view()->setBackgroundColor(views::Color::white());
  scroll = std::make_shared<views::ScrollView>();
  scroll->setDirectionalLockEnabled(true);
  view()->addSubview(scroll);
  KLTHomeworkLayout::fill(*view(), scroll);
  contentView = std::make_shared<views::View>();
  contentView->setBackgroundColor(views::Color::white());
  scroll->addSubview(contentView);
  // As tall as the screen until the member view tells its height.
  contentHeight_ = views::Screen::main().size().height;
  // The controller holds the view and the view holds this callback, so a strong capture would keep
  // the controller alive.
  auto weak = foundation::weak_this(this);
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect&) {
    if (auto self = weak.lock()) self->layoutContent();
  });
}

void KLTNoticeReviewController::registerViewModels() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  auto self = shared_from_this();
  circleProcessModel = KLTViewModel::viewModel<KLTProcessViewModel>(messageObj);
  circleProcessModel->addToViewController(self);
  contentView->addSubview(circleProcessModel->view());
  modelManager_->registerViewModel(circleProcessModel);
  reviewMemberModel = KLTViewModel::viewModel<KLTSignMemberModel>(messageObj);
  reviewMemberModel->setCompleteTitle(localized("TEXT_NOTICE_READ_COUNT"));
  reviewMemberModel->setIncompleteTitle(localized("TEXT_NOTICE_UNREAD_COUNT"));
  reviewMemberModel->addToViewController(self);
  contentView->addSubview(reviewMemberModel->view());
  modelManager_->registerViewModel(reviewMemberModel);
  percentModel = KLTViewModel::viewModel<KLT100PercentViewModel>(messageObj);
  percentModel->addToViewController(self);
  contentView->addSubview(percentModel->view());
  modelManager_->registerViewModel(percentModel);
  // Back to front: members, the full page, the ring.
  contentView->bringSubviewToFront(circleProcessModel->view());
  auto weak = foundation::weak_this(this);
  reviewMemberModel->setOnViewHeightHandler([weak](double h) {
    auto me = weak.lock();
    if (!me) return;
    views::View::animate(0.3, [me, h] {
      me->memberHeight_ = h;
      // On a screen 667 high, h = 500 gives 500 + 80 + 176 + 80 = 836. With h = 200 the sum is
      // 536, below the least height, so the content is 603 high.
      me->contentHeight_ = std::max(h + kGap + kRing + kGap, minimumContent());
      me->layoutContent();
    });
  });
  // Places the views from the starting heights, so the page is laid out even before the member
  // view reports one.
  layoutContent();
}

void KLTNoticeReviewController::layoutContent() {
  // The layout callback is set in initView, before the models exist, so a layout pass may come too
  // early to place anything.
  if (!circleProcessModel) return;
  const double w = views::Screen::main().size().width;
  contentView->setFrame(Rect(0, 0, w, contentHeight_));
  scroll->setContentSize(views::Size{w, contentHeight_});
  const auto& ring = circleProcessModel->view();
  ring->setFrame(Rect((w - kRing) / 2, kGap, kRing, kRing));
  // The ring ends at 80 + 176 = 256, so the members start at 336 whatever their height.
  reviewMemberModel->view()->setFrame(Rect(0, ring->frame().maxY() + kGap, w, memberHeight_));
  percentModel->view()->setFrame(contentView->bounds());
}

void KLTNoticeReviewController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  if (modelManager_) modelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewWillAppear(animated); });
}

void KLTNoticeReviewController::viewDidAppear(bool animated) {
  KLTBaseViewController::viewDidAppear(animated);
  if (modelManager_) modelManager_->doAllViewModelFunctions([animated](KLTViewModel& m) { m.viewDidAppear(animated); });
}
