#include "homework/KLTTopicStatistics.h"

#include <algorithm>

#include "account/KLTFeedbackController.h"
#include "api/ErrorMessages.h"
#include "api/KLTHomeworkService.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/di/Container.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "store/KLTAppConfig.h"
#include "store/KLTUserEntity.h"
#include "ui/KLTColor.h"
#include "ui/KPButton.h"
#include "ui/KLTLoadFailedView.h"
#include "ui/KPPromptUtil.h"

using foundation::Json;
using KLTHomeworkText::localized;
using views::Rect;

namespace {

std::int32_t count(const Json& reply, const char* key) {
  return static_cast<std::int32_t>(KLTHomeworkText::integer(foundation::valueForKeyPath(reply, key)));
}

}  // namespace

// ---- bar ----

KLTTopicProcessView::KLTTopicProcessView() {
  setBackgroundColor(views::Color::clear());
  labArea = std::make_shared<views::Label>();
  labArea->setFont(views::Font::system(12));
  labArea->setTextAlignment(views::TextAlignment::Center);
  vBar = std::make_shared<views::View>();
  labPercent = std::make_shared<views::Label>();
  labPercent->setFont(views::Font::system(18));
  labPercent->setTextAlignment(views::TextAlignment::Right);
  labPercent->setText("0");
  labUnit = std::make_shared<views::Label>();
  labUnit->setFont(views::Font::system(10));
  labUnit->setText("%");
  for (const auto& v : std::initializer_list<std::shared_ptr<views::View>>{vBar, labArea, labPercent, labUnit})
    addSubview(v);
  // Bars start inactive: grey, without their number.
  setIsActive(false);
  auto background = std::make_shared<views::TapGestureRecognizer>();
  auto number = std::make_shared<views::TapGestureRecognizer>();
  addGestureRecognizer(background);
  labPercent->setUserInteractionEnabled(true);
  labPercent->addGestureRecognizer(number);
  background->addTarget([this](views::GestureRecognizer& g) {
    if (g.state() == views::GestureState::Ended) handleBackgroundTaped();
  });
  number->addTarget([this](views::GestureRecognizer& g) {
    if (g.state() == views::GestureState::Ended) handlePercentLabelTaped();
  });
}

KLTTopicProcessView::~KLTTopicProcessView() {
  stopTimer();
  for (const auto& g : gestureRecognizers()) removeGestureRecognizer(g.get());
  for (const auto& g : labPercent->gestureRecognizers()) labPercent->removeGestureRecognizer(g.get());
  delegate.reset();
}

void KLTTopicProcessView::layoutSubviews() {
  const double w = bounds().width(), h = bounds().height();
  labArea->setFrame(Rect(0, h - 20, w, 20));
  const double barWidth = std::min(36.0, w);
  vBar->setFrame(Rect((w - barWidth) / 2, h - 20 - 4 - barHeight_, barWidth, barHeight_));
  labPercent->setFrame(Rect(0, vBar->frame().y() - 26, w / 2 + 10, 22));
  labUnit->setFrame(Rect(w / 2 + 10, vBar->frame().y() - 20, w / 2 - 10, 14));
}

void KLTTopicProcessView::setIsActive(bool active) {
  isActive_ = active;
  labPercent->setHidden(!active);
  labUnit->setHidden(!active);
  if (active) {
    vBar->setBackgroundColor(KLTColor::blueColor04());
    labArea->setTextColor(KLTColor::blueColor04());
    if (auto d = delegate.lock()) d->processViewDidActive(*this);
  } else {
    vBar->setBackgroundColor(KLTColor::grayColor01());
    labArea->setTextColor(KLTColor::grayColor02());
  }
}

void KLTTopicProcessView::setAreaType(const std::string& key) {
  areaType_ = key;
  labArea->setText(areaString(key));
}

std::string KLTTopicProcessView::areaString(const std::string& key) {
  if (key == "clz") return localized("TEXT_PROBLEM_AREANAME_THISCLASS");
  if (key == "schl") return localized("TEXT_PROBLEM_AREANAME_THISSCHOOL");
  if (key == "area") return localized("TEXT_PROBLEM_AREANAME_THISAREA");
  if (key == "city") return localized("TEXT_PROBLEM_AREANAME_THISCITY");
  return std::string();
}

double KLTTopicProcessView::percent(std::int64_t a, std::int64_t b) {
  if (b == 0) return 0;
  const double p = static_cast<double>(a) / static_cast<double>(b);
  return p * 100 > 100 ? 1 : p;
}

std::int64_t KLTTopicProcessView::wholePercent(std::int64_t a, std::int64_t b) {
  // Integers throughout: a fraction such as 29 / 100 × 100 comes out of floating point as 28.999…
  if (b == 0) return 0;
  return std::clamp<std::int64_t>(a * 100 / b, 0, 100);
}

void KLTTopicProcessView::showTips() {
  hideTips();
  const std::string text =
      foundation::str::format(localized("Text_TopicProcess_Tips_NoCompare"),
                              {wholePercent(problemCount, maxCount), static_cast<std::int64_t>(problemCount),
                               static_cast<std::int64_t>(maxCount)});
  tip_ = std::make_shared<views::TipBubble>(text);
  tip_->setBubbleColor(views::Color::rgb(67, 69, 75, 0.9));
  tip_->setTextFont(views::Font::system(11));
  tip_->setTextAlignment(views::TextAlignment::Center);
  tip_->setMaxWidth(120);
  tip_->setSidePadding(10);
  tip_->setTopBottomPadding(10);
  tip_->presentPointingAt(labPercent, foundation::shared_this(this), true);
}

void KLTTopicProcessView::hideTips() {
  if (tip_) tip_->dismiss(true);
  tip_.reset();
}

void KLTTopicProcessView::startAnimation() { startTimer(problemCount, maxCount); }

void KLTTopicProcessView::startTimer(std::int32_t a, std::int32_t b) {
  stopTimer();
  step_ = 0;
  timerA_ = a;
  timerB_ = b;
  // The timer holds the bar until its steps are done.
  auto self = foundation::shared_this(this);
  auto current = std::make_shared<std::weak_ptr<dispatch::Timer>>();
  timer_ = dispatch::Timer::start(dispatch::mainQueue(), std::chrono::milliseconds(20), [self, current] {
    if (self->timer_ && self->timer_ == current->lock()) self->timeChanged();
  });
  *current = timer_;
}

void KLTTopicProcessView::stopTimer() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

void KLTTopicProcessView::timeChanged() {
  if (step_ >= kSteps) {
    stopTimer();
    return;
  }
  const std::int64_t n = ++step_;
  const std::int64_t a = static_cast<std::int64_t>(timerA_) * n, b = static_cast<std::int64_t>(timerB_) * kSteps;
  textAnimate(wholePercent(a, b));
  histogramAnimate(percent(a, b));
}

void KLTTopicProcessView::textAnimate(std::int64_t shown) { labPercent->setText(std::to_string(shown)); }

void KLTTopicProcessView::histogramAnimate(double fraction) {
  barHeight_ = fraction * 100 * kPointsPerPercent + kMinBarHeight;
  setNeedsLayout();
  layoutIfNeeded();
}

void KLTTopicProcessView::handleBackgroundTaped() {
  if (!isActive_) setIsActive(true);
}

void KLTTopicProcessView::handlePercentLabelTaped() {
  if (!isActive_) return;
  if (auto d = delegate.lock()) d->processViewDidShowDetail(*this);
  showTips();
}

// ---- statistics page ----

bool KLTTopicStatistic::readable(const Json& reply) {
  if (!reply.is_object()) return false;
  for (const char* key : {"clazz_not_user_number", "clazz_number", "school_not_user_number", "school_number",
                          "area_not_user_number", "area_number", "city_not_user_number", "city_number"}) {
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_number()) return false;
  }
  return true;
}

void KLTTopicProcessController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  if (!homeworkService) homeworkService = di::getBeanFromDIContainer<KLTHomeworkService>();
  auto root = view();
  root->setBackgroundColor(views::Color::white());
  labProblemCount = std::make_shared<views::Label>();
  labProblemCount->setFont(views::Font::system(14));
  labProblemCount->setTextColor(KLTColor::blackColor01());
  labProblemName = std::make_shared<views::Label>();
  labProblemName->setFont(views::Font::system(12));
  labProblemName->setTextColor(KLTColor::grayColor03());
  labProblemName->setNumberOfLines(0);
  root->addSubview(labProblemCount);
  root->addSubview(labProblemName);
  for (int i = 0; i < 4; ++i) {
    auto container = std::make_shared<views::View>();
    containers.push_back(container);
    root->addSubview(container);
  }
  btnFeedback = std::make_shared<views::Button>();
  btnFeedback->setImage(views::Image::named("homework_topic_feedback"));
  KPButton::setFitImageSize(*btnFeedback);
  KPButton::setBackgroundColor(*btnFeedback, views::Color::white(), views::ControlState::Normal);
  KPButton::setBackgroundColor(*btnFeedback, views::Color::rgb(249, 248, 247), views::ControlState::Highlighted);
  btnFeedback->addTarget([this] { onFeedbackClick(); }, views::ControlEvent::TouchUpInside);
  root->addSubview(btnFeedback);
  std::weak_ptr<views::ViewController> weak = shared_from_this();
  KLTHomeworkLayout::onLayout(*root, [weak](const Rect& bounds) {
    if (auto self = std::static_pointer_cast<KLTTopicProcessController>(weak.lock()))
      self->viewDidLayoutSubviewsOf(bounds);
  });
}

void KLTTopicProcessController::viewDidLayoutSubviewsOf(const Rect& bounds) {
  const double w = bounds.width();
  const double barArea = 100 * KLTTopicProcessView::kPointsPerPercent + KLTTopicProcessView::kMinBarHeight + 60;
  const double cell = w / 4;
  for (std::size_t i = 0; i < containers.size(); ++i)
    containers[i]->setFrame(Rect(cell * static_cast<double>(i), 20, cell, barArea));
  labProblemCount->setFrame(Rect(14, 20 + barArea + 14, w - 28, 20));
  labProblemName->setFrame(Rect(14, labProblemCount->frame().maxY() + 6, w - 28, 40));
  btnFeedback->setFrame(Rect(w - 14 - 44, bounds.height() - 14 - 44, 44, 44));
}

void KLTTopicProcessController::requestTopicProcess() {
  KPPromptUtil::prompt()->startProgress(std::string());
  std::weak_ptr<views::ViewController> weak = shared_from_this();
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  homeworkService->get_topic_statistic(homeworkId, topicId, classId)
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            KPPromptUtil::prompt()->stopProgress();
            auto self = std::static_pointer_cast<KLTTopicProcessController>(weak.lock());
            if (!self) return;
            if (!KLTTopicStatistic::readable(reply)) return self->loadFailed(KPAddition::badReplyError().description);
            KLTLoadFailed::hide(*self->view(), self->failedView_);
            self->shown_ = true;
            self->updateProcess(reply);
          },
          [weak](const foundation::Error& error) {
            const auto reason = KPAddition::errorMessage(error).value_or("");
            if (auto self = std::static_pointer_cast<KLTTopicProcessController>(weak.lock())) self->loadFailed(reason);
            else KPPromptUtil::prompt()->showToast(reason);
          });
}

void KLTTopicProcessController::loadFailed(const std::string& reason) {
  std::weak_ptr<views::ViewController> weak = shared_from_this();
  KLTLoadFailed::tell(*view(), failedView_, shown_, reason, [weak] {
    if (auto self = std::static_pointer_cast<KLTTopicProcessController>(weak.lock())) self->requestTopicProcess();
  });
}

bool KLTTopicProcessController::showsFailed() { return KLTLoadFailed::shows(*view(), failedView_); }

void KLTTopicProcessController::updateProcess(const Json& replyIn) {
  const Json reply = replyIn.is_object() ? replyIn : Json::object();
  struct Area {
    const char* key;
    const char* problem;
    const char* total;
  };
  static constexpr Area kAreas[] = {{"clz", "clazz_not_user_number", "clazz_number"},
                                    {"schl", "school_not_user_number", "school_number"},
                                    {"area", "area_not_user_number", "area_number"},
                                    {"city", "city_not_user_number", "city_number"}};
  std::string names;
  if (auto it = reply.find("student_names"); it != reply.end() && it->is_array()) {
    for (const auto& name : *it) {
      if (!names.empty()) names += ",";
      if (name.is_string()) names += name.get<std::string>();
    }
  }
  // The bars of an earlier reply go: a reply replaces them.
  for (const auto& old : topicProccessArray) {
    old->stopTimer();
    old->hideTips();
    old->removeFromSuperview();
  }
  std::vector<std::shared_ptr<KLTTopicProcessView>> bars;
  for (std::size_t i = 0; i < 4 && i < containers.size(); ++i) {
    auto bar = addTopicProcessInView(containers[i]);
    bar->setAreaType(kAreas[i].key);
    bar->problemCount = count(reply, kAreas[i].problem);
    bar->maxCount = count(reply, kAreas[i].total);
    bars.push_back(bar);
  }
  topicProccessArray.clear();
  if (!bars.empty()) bars.front()->setIsActive(true);
  for (const auto& bar : bars) bar->startAnimation();
  topicProccessArray = bars;
  labProblemCount->setText(
      foundation::str::format("本班%d人不会做", {static_cast<std::int64_t>(count(reply, "clazz_not_user_number"))}));
  labProblemName->setText(names);
}

std::shared_ptr<KLTTopicProcessView> KLTTopicProcessController::addTopicProcessInView(
    const std::shared_ptr<views::View>& container) {
  auto bar = views::Nib::load<KLTTopicProcessView>("KLTTopicProcessView");
  bar->setTag(KLTTopicProcessView::kTag);
  bar->delegate = std::dynamic_pointer_cast<KLTTopicProcessViewDelegate>(shared_from_this());
  container->addSubview(bar);
  KLTHomeworkLayout::fill(*container, bar);
  // The bar keeps the container's bounds.
  bar->setFrame(container->bounds());
  return bar;
}

void KLTTopicProcessController::processViewDidActive(KLTTopicProcessView& active) {
  if (auto container = active.superview()) {
    if (auto parent = container->superview()) parent->bringSubviewToFront(container);
  }
  for (const auto& bar : topicProccessArray) {
    if (bar.get() == &active) continue;
    bar->setIsActive(false);
    bar->hideTips();
  }
}

void KLTTopicProcessController::onFeedbackClick() {
  if (!navigationController()) return;
  auto chat = std::make_shared<KLTFeedbackController>();
  chat->from = KLTFeedbackController::kFromHomeworkTopic;
  chat->classId = classId;
  navigationController()->pushViewController(chat, true);
}

// ---- analysis page ----

void KLTTopicAnalysisController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  if (!homeworkService) homeworkService = di::getBeanFromDIContainer<KLTHomeworkService>();
  webView = std::make_shared<views::WebView>();
  webView->setScalesPageToFit(true);
  webView->setDelegate(std::dynamic_pointer_cast<views::WebViewDelegate>(shared_from_this()));
  indiator = std::make_shared<views::ActivityIndicator>(views::ActivityIndicatorStyle::Gray);
  view()->addSubview(webView);
  view()->addSubview(indiator);
  KLTHomeworkLayout::fill(*view(), webView);
  std::weak_ptr<views::ActivityIndicator> weak = indiator;
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect& bounds) {
    if (auto i = weak.lock()) i->setFrame(Rect(bounds.width() / 2 - 10, bounds.height() / 2 - 10, 20, 20));
  });
  // A page asked for before the configuration came has no address: it is asked for again once the configuration is
  // in.
  if (auto config = di::getBeanFromDIContainer<KLTAppConfig>()) {
    lifetime_ += config->didLoadConfig01().subscribe([weak = std::weak_ptr<views::ViewController>(shared_from_this())](
                                                         const std::shared_ptr<KLTAppConfig>&) {
      auto self = std::static_pointer_cast<KLTTopicAnalysisController>(weak.lock());
      if (self && !self->addressed_) self->requestTopicAnalysis();
    });
  }
  requestTopicAnalysis();
}

void KLTTopicAnalysisController::requestTopicAnalysis() {
  ++analysisRequests_;
  std::weak_ptr<views::ViewController> weak = shared_from_this();
  homeworkService->get_topic(
      topicId, canDo ? 1 : 0, homeworkId, classId, studentName, studentId,
      [weak](const Json& reply) {
        auto self = std::static_pointer_cast<KLTTopicAnalysisController>(weak.lock());
        const std::string url = KLTHomeworkText::text(foundation::valueForKeyPath(reply, "url"));
        if (!self || url.empty()) return;
        KLTLoadFailed::hide(*self->webView, self->failedView_);
        self->addressed_ = true;
        self->showHtmlString(url);
      },
      [weak](const foundation::Error& error) {
        auto self = std::static_pointer_cast<KLTTopicAnalysisController>(weak.lock());
        if (!self) return;
        const auto reason = KPAddition::errorMessage(error).value_or(KPAddition::transportErrorText(error.code));
        KLTLoadFailed::show(*self->webView, self->failedView_, reason, [weak] {
          if (auto again = std::static_pointer_cast<KLTTopicAnalysisController>(weak.lock()))
            again->requestTopicAnalysis();
        });
      });
}

void KLTTopicAnalysisController::showHtmlString(const std::string& url) { webView->loadRequest(url); }
void KLTTopicAnalysisController::didStartLoad(views::WebView&) { indiator->startAnimating(); }
void KLTTopicAnalysisController::didFinishLoad(views::WebView&) { indiator->stopAnimating(); }
void KLTTopicAnalysisController::didFailLoad(views::WebView&, const foundation::Error&) { indiator->stopAnimating(); }

// ---- the pager ----

void KLTTopicOperationController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  initViews();
}

void KLTTopicOperationController::initViews() {
  vTop = std::make_shared<views::View>();
  vTop->setBackgroundColor(views::Color::white());
  btnAnalysis = std::make_shared<views::Button>();
  btnProcess = std::make_shared<views::Button>();
  for (const auto& [button, title] :
       {std::pair{btnAnalysis, std::string("解析")}, std::pair{btnProcess, std::string("统计")}}) {
    button->setTitle(title);
    button->setTitleFont(views::Font::system(14));
    button->setTitleColor(KLTColor::grayColor03());
    button->setTitleColor(KLTColor::blueColor01(), views::ControlState::Selected);
    KPButton::setFitImageSize(*button);
    vTop->addSubview(button);
  }
  btnAnalysis->addTarget([this] { onAnalysisClick(); }, views::ControlEvent::TouchUpInside);
  btnProcess->addTarget([this] { onProcessClick(); }, views::ControlEvent::TouchUpInside);
  view()->addSubview(vTop);
  // Only a teacher has a second page: anyone else gets no tab bar.
  topBarHeight_ = userType == KLTUserTypeTeacher ? kTopBarHeight : 0;
  vTop->setHidden(topBarHeight_ == 0);
  generatePageController();
}

void KLTTopicOperationController::generatePageController() {
  auto analysis = views::Storyboard::named("Exercise").instantiate<KLTTopicAnalysisController>(
      "KLTTopicAnalysisController");
  analysis->canDo = canDo;
  analysis->homeworkId = homeworkId;
  analysis->topicId = topicId;
  analysis->classId = classId;
  analysis->studentName = studentName;
  analysis->userType = userType;
  analysis->studentId = studentId;
  auto process = views::Storyboard::named("Exercise").instantiate<KLTTopicProcessController>(
      "KLTTopicProcessController");
  process->homeworkId = homeworkId;
  process->topicId = topicId;
  process->classId = classId;
  process->userType = userType;
  viewControllers = userType == KLTUserTypeTeacher
                        ? std::vector<std::shared_ptr<views::ViewController>>{analysis, process}
                        : std::vector<std::shared_ptr<views::ViewController>>{analysis};
  pageController = std::make_shared<views::PageViewController>();
  pageController->view()->setBackgroundColor(views::Color::white());
  auto self = foundation::shared_this(this);
  pageController->setDataSource(self);
  pageController->setDelegate(self);
  if (index < 0 || static_cast<std::size_t>(index) >= viewControllers.size()) index = 0;
  addChildViewController(pageController);
  view()->addSubview(pageController->view());
  std::weak_ptr<KLTTopicOperationController> weak = self;
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect& bounds) {
    auto me = weak.lock();
    if (!me) return;
    me->vTop->setFrame(Rect(0, 0, bounds.width(), me->topBarHeight_));
    me->btnAnalysis->setFrame(Rect(0, 0, bounds.width() / 2, me->topBarHeight_));
    me->btnProcess->setFrame(Rect(bounds.width() / 2, 0, bounds.width() / 2, me->topBarHeight_));
    me->pageController->view()->setFrame(
        Rect(0, me->topBarHeight_, bounds.width(), std::max(0.0, bounds.height() - me->topBarHeight_)));
  });
  pageController->didMoveToParentViewController(this);
  if (index != 0) {
    showProcess();
    process->loadViewIfNeeded();
    process->requestTopicProcess();
  } else {
    showAnalysis();
  }
  pageController->setViewControllers({viewControllers[static_cast<std::size_t>(index)]}, views::PageDirection::Forward,
                                     true);
}

void KLTTopicOperationController::showAnalysis() {
  btnAnalysis->setSelected(true);
  btnProcess->setSelected(false);
}

void KLTTopicOperationController::showProcess() {
  btnAnalysis->setSelected(false);
  btnProcess->setSelected(true);
}

std::optional<std::size_t> KLTTopicOperationController::positionOf(const views::ViewController& page) const {
  for (std::size_t i = 0; i < viewControllers.size(); ++i)
    if (viewControllers[i].get() == &page) return i;
  return std::nullopt;
}

std::optional<std::size_t> KLTTopicOperationController::shownPosition() const {
  auto page = pageController ? pageController->currentPage() : nullptr;
  return page ? positionOf(*page) : std::nullopt;
}

void KLTTopicOperationController::onAnalysisClick() {
  showAnalysis();
  if (shownPosition() == std::optional<std::size_t>(0)) return;
  auto page = std::static_pointer_cast<KLTTopicAnalysisController>(viewControllers[0]);
  pageController->setViewControllers({page}, views::PageDirection::Reverse, true, [page](bool) {
    page->requestTopicAnalysis();
  });
}

void KLTTopicOperationController::onProcessClick() {
  showProcess();
  if (viewControllers.size() < 2 || shownPosition() == std::optional<std::size_t>(1)) return;
  auto page = std::static_pointer_cast<KLTTopicProcessController>(viewControllers[1]);
  pageController->setViewControllers({page}, views::PageDirection::Forward, true, [page](bool) {
    page->requestTopicProcess();
  });
}

std::shared_ptr<views::ViewController> KLTTopicOperationController::viewControllerBefore(views::PageViewController&,
                                                                                         views::ViewController& page) {
  auto at = positionOf(page);
  return at && *at > 0 ? viewControllers[*at - 1] : nullptr;
}

std::shared_ptr<views::ViewController> KLTTopicOperationController::viewControllerAfter(views::PageViewController&,
                                                                                        views::ViewController& page) {
  auto at = positionOf(page);
  return at && *at + 1 < viewControllers.size() ? viewControllers[*at + 1] : nullptr;
}

void KLTTopicOperationController::didFinishAnimating(views::PageViewController&, bool,
                                                     const std::vector<std::shared_ptr<views::ViewController>>&,
                                                     bool completed) {
  if (!completed) return;
  const auto at = shownPosition();
  if (!at) return;
  if (*at == 0) {
    showAnalysis();
  } else {
    showProcess();
    std::static_pointer_cast<KLTTopicProcessController>(viewControllers[*at])->requestTopicProcess();
  }
}
