/*
 * Loads the names for one topic and shows them as tags under a count line. The controller copies
 * its ids into the view model and attaches it, which builds the scroll view and starts the load at
 * once. The reply's names become tags, and a forced layout then lets the view measure the cloud
 * and resize its container and scrolling area. Failures of either kind end in loadFailed, whose
 * button runs the load again.
 */
#include "homework/KLTTopicNotUserController.h"

#include "api/ErrorMessages.h"
#include "api/KLTHomeworkService.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "homework/KLTTopicStatistics.h"
#include "notebooks/KLTNotebookContent.h"
#include "platform/di/Container.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/views/CollectionView.h"
#include "ui/KLTColor.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPPromptUtil.h"
#include "ui/ZKTagListView.h"

using foundation::Json;
using views::Rect;

// ---- view ----

KLTTopicNotUserView::KLTTopicNotUserView() { initView(); }

void KLTTopicNotUserView::initView() {
  setBackgroundColor(views::Color::white());
  // Starts with room for the count line alone; updateTagHeight enlarges it once the cloud has been
  // measured.
  contentView = std::make_shared<views::View>(Rect(0, 0, KLTHomeworkText::screenWidth(), kLabelHeight));
  contentView->setBackgroundColor(views::Color::white());
  addSubview(contentView);
  labTitle = std::make_shared<views::Label>();
  labTitle->setFont(views::Font::system(12));
  labTitle->setTextColor(KLTColor::grayColor03());
  labTitle->setTextAlignment(views::TextAlignment::Left);
  contentView->addSubview(labTitle);
  vTags = std::make_shared<ZKTagListView>();
  vTags->tagTextContentEdgeInsets = views::EdgeInsets{0, 8, 0, 8};
  vTags->tagTextFont = views::Font::system(13);
  vTags->tagTextColor = views::Color::white();
  vTags->tagBackgroundColor = KLTColor::blueColor04();
  vTags->tagStrokeColor = KLTColor::blueColor04();
  vTags->tagSize = views::Size{100, 24};
  contentView->addSubview(vTags);
  addObserver();
}

void KLTTopicNotUserView::addObserver() {
  // The cloud lays out its tags when it is laid out; its content height is read after each layout pass of this view.
}

// Works in two steps: the cloud is laid out at the last known height, then its real content height
// is read and applied if it differs. On a first pass tagHeight_ is 0; a content height of 80 is
// stored, and the next pass finds 80 again and changes nothing.
void KLTTopicNotUserView::layoutSubviews() {
  ScrollView::layoutSubviews();
  const double w = KLTHomeworkText::screenWidth();
  labTitle->setFrame(Rect(14, 0, w - 28, kLabelHeight));
  vTags->setFrame(Rect(14, kLabelHeight, w - 28, tagHeight_));
  // The cloud must be laid out before its content size is read, or the height would be that of the
  // previous tags.
  vTags->layoutIfNeeded();
  const double height = vTags->collectionView() ? vTags->collectionView()->contentSize().height : 0;
  if (height != tagHeight_) updateTagHeight(height);
}

// The container and the scrolling area get the same height, the cloud's plus the 44-point count
// line: 80 gives 124. Were the scrolling area left behind, the last tags could not be scrolled to.
void KLTTopicNotUserView::updateTagHeight(double height) {
  tagHeight_ = height;
  const double w = KLTHomeworkText::screenWidth();
  vTags->setFrame(Rect(14, kLabelHeight, w - 28, height));
  contentView->setFrame(Rect(0, 0, w, height + kLabelHeight));
  setContentSize(views::Size{w, height + kLabelHeight});
}

// ---- view model ----

void KLTTopicNotUserViewModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  if (!homeworkService) homeworkService = di::getBeanFromDIContainer<KLTHomeworkService>();
  notView = std::make_shared<KLTTopicNotUserView>();
  controller->view()->addSubview(notView);
  KLTHomeworkLayout::fill(*controller->view(), notView);
  setView(notView);
  // The model owns notView, whose tag list keeps the callback below, so the callback must not own
  // the model.
  std::weak_ptr<KLTTopicNotUserViewModel> weak = weak_from_this();
  notView->vTags->setCompletionBlockWithSelected([weak](std::int64_t index) {
    auto self = weak.lock();
    // The index is signed and comes from the tag list, so both ends are checked before it is used
    // on tags.
    if (!self || index < 0 || static_cast<std::size_t>(index) >= self->notView->vTags->tags.size()) return;
    self->onUserClick(self->notView->vTags->tags[static_cast<std::size_t>(index)].object<KLTTagModel>());
  });
  // A tapped tag arrives here through onUserClick; gotoUserDetail does nothing with it.
  lifetime_ += userClick_.signal().subscribe([weak](const std::shared_ptr<KLTTagModel>& tag) {
    if (auto self = weak.lock()) self->gotoUserDetail(tag);
  });
  // Comes last because the reply's handlers write into notView and its tag list.
  loadNotUser();
}

void KLTTopicNotUserViewModel::loadNotUser() {
  KPPromptUtil::prompt()->startProgress(std::string());
  std::weak_ptr<KLTTopicNotUserViewModel> weak = weak_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  homeworkService->get_topic_statistic(homeworkId, topicId, classId)
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            KPPromptUtil::prompt()->stopProgress();
            auto self = weak.lock();
            if (!self) return;
            // The list reads the names alone; a reply without them has none.
            if (!KLTTopicStatistic::names(reply)) return self->loadFailed(KPAddition::badReplyError().description);
            // Takes away the failed state of an earlier attempt before the names are filled in.
            KLTLoadFailed::hide(*self->notView, self->failedView_);
            self->prepareNotData(reply);
          },
          [weak](const foundation::Error& error) {
            const auto reason = KPAddition::errorMessage(error).value_or("");
            // With the model alive the failure is shown over its list; once it has gone there is
            // no list left, and a toast carries the text.
            if (auto self = weak.lock()) self->loadFailed(reason);
            else KPPromptUtil::prompt()->showToast(reason);
          });
}

// Serves both an error and a reply whose names cannot be read. The retry goes through loadNotUser,
// so it shows the progress indicator again.
void KLTTopicNotUserViewModel::loadFailed(const std::string& reason) {
  std::weak_ptr<KLTTopicNotUserViewModel> weak = weak_from_this();
  KLTLoadFailed::tell(*notView, failedView_, false, reason, [weak] {
    if (auto self = weak.lock()) self->loadNotUser();
  });
}

// False until the model is attached, as notView does not exist before that.
bool KLTTopicNotUserViewModel::showsFailed() const { return notView && KLTLoadFailed::shows(*notView, failedView_); }

void KLTTopicNotUserViewModel::prepareNotData(const Json& reply) {
  std::vector<ZKTag> tags;
  // Makes one tag per name, repeated names included, so the count line equals the number of tags:
  // three names give 3. The key stays empty because only the name is shown.
  for (const auto& name : KLTTopicStatistic::names(reply).value_or(std::vector<std::string>()))
    tags.emplace_back(KLTTagModel::tagWithKey(std::string(), name));
  notView->vTags->tags = tags;
  notView->labTitle->setText(foundation::str::format(KLTHomeworkText::localized("TEXT_THISCLASSCANNOT_COUNT"),
                                                     {static_cast<std::int64_t>(tags.size())}));
  // The reload has to precede the layout, which measures the cloud's content.
  if (notView->vTags->collectionView()) notView->vTags->collectionView()->reloadData();
  notView->setNeedsLayout();
  // Runs layoutSubviews now, so the container fits the new tags before this method returns.
  notView->layoutIfNeeded();
}

// ---- controller ----

KLTTopicNotUserController::~KLTTopicNotUserController() {
  // The manager is made in viewDidLoad, so it is null for a controller whose view never loaded.
  if (modelManager_) modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDealloc(); });
}

void KLTTopicNotUserController::loadView() { setView(KLTHomeworkLayout::makeRootView()); }

void KLTTopicNotUserController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  setBackTitle(topicTitle);
  view()->setBackgroundColor(views::Color::white());
  // Creates modelManager_, which the next line uses without a check.
  registerViewModel();
  modelManager_->doAllViewModelFunctions([](KLTViewModel& model) { model.viewDidLoad(); });
}

void KLTTopicNotUserController::registerViewModel() {
  modelManager_ = std::make_shared<KLTViewModelManager>();
  notViewModel = KLTViewModel::viewModel<KLTTopicNotUserViewModel>({});
  notViewModel->topicId = topicId;
  notViewModel->homeworkId = homeworkId;
  notViewModel->classId = classId;
  notViewModel->userType = userType;
  // The fields above must be filled before this call, because attaching sends the request with
  // them. Later changes to the controller's fields do not reach the model.
  notViewModel->addToViewController(foundation::shared_this(this));
  modelManager_->registerViewModel(notViewModel);
}
