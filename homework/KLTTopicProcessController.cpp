/*
 * Builds the page with four empty containers, asks the service for the statistics and turns a good
 * reply into one animated bar per container. The view has to be loaded before requestTopicProcess,
 * because viewDidLoad finds the service and makes the containers and labels that updateProcess
 * fills; loading does not send the request. A reply is checked before it touches the page, and a
 * failure goes to loadFailed, whose retry starts the request again. The bars report back through
 * processViewDidActive, which keeps one of them active at a time.
 */
#include "homework/KLTTopicProcessController.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTHomeworkService.h"
#include "frame/ScreenRoutes.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/di/Container.h"
#include "platform/foundation/JsonUtil.h"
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
namespace json = foundation::json;
using KLTHomeworkText::localized;
using views::Rect;

namespace {

// A missing value becomes 0. The result is 32 bits wide because problemCount and maxCount are, so
// counts have to fit that range.
std::int32_t count(const Json& reply, const char* key) {
  return static_cast<std::int32_t>(json::int64Value(foundation::valueForKeyPath(reply, key)).value_or(0));
}

}  // namespace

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
  // Their order is the left-to-right order on screen, and updateProcess pairs container i with
  // area i.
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
  // The handler keeps a plain this: a shared pointer would close a ring from controller to button
  // to handler, and none of them would be freed.
  btnFeedback->addTarget([this] { onFeedbackClick(); }, views::ControlEvent::TouchUpInside);
  root->addSubview(btnFeedback);
  auto weak = foundation::weak_this(this);
  KLTHomeworkLayout::onLayout(*root, [weak](const Rect& bounds) {
    if (auto self = weak.lock())
      self->viewDidLayoutSubviewsOf(bounds);
  });
}

void KLTTopicProcessController::viewDidLayoutSubviewsOf(const Rect& bounds) {
  const double w = bounds.width();
  // Room for a full bar: 164 points for 100 percent, the 8-point minimum and 60 for the texts make
  // 232. In a container that high, a bar at 100 percent is 172 high and starts at 36, and its
  // number starts at 10, still inside.
  const double barArea = 100 * KLTTopicProcessView::kPointsPerPercent + KLTTopicProcessView::kMinBarHeight + 60;
  const double cell = w / 4;
  for (std::size_t i = 0; i < containers.size(); ++i)
    containers[i]->setFrame(Rect(cell * static_cast<double>(i), 20, cell, barArea));
  // The texts hang below the bars: the containers end at 20 + 232 = 252, so the count starts at
  // 266 and the names at 292.
  labProblemCount->setFrame(Rect(14, 20 + barArea + 14, w - 28, 20));
  labProblemName->setFrame(Rect(14, labProblemCount->frame().maxY() + 6, w - 28, 40));
  btnFeedback->setFrame(Rect(w - 14 - 44, bounds.height() - 14 - 44, 44, 44));
}

void KLTTopicProcessController::requestTopicProcess() {
  KPPromptUtil::prompt()->startProgress(std::string());
  auto weak = foundation::weak_this(this);
  // Runs to its reply even once the screen has gone, so that the reply takes the progress indicator down.
  homeworkService->get_topic_statistic(homeworkId, topicId, classId)
      .take(1)
      .subscribe(
          [weak](const Json& reply) {
            // Done before the weak pointer is tried, since the return for a closed page would
            // otherwise skip it.
            KPPromptUtil::prompt()->stopProgress();
            auto self = weak.lock();
            if (!self) return;
            // Both checks come before any change to the page, so a bad reply leaves the bars and
            // names of an earlier one in place.
            const auto names = KLTTopicStatistic::names(reply);
            if (!names || !KLTTopicStatistic::countsReadable(reply))
              return self->loadFailed(KPAddition::badReplyError().description);
            KLTLoadFailed::hide(*self->view(), self->failedView_);
            self->shown_ = true;
            self->updateProcess(reply);
          },
          [weak](const foundation::Error& error) {
            const auto reason = KPAddition::errorMessage(error).value_or("");
            // With the page gone there is no view to carry the failed state, so the reason is
            // shown as a toast alone.
            if (auto self = weak.lock()) self->loadFailed(reason);
            else KPPromptUtil::prompt()->showToast(reason);
          });
}

void KLTTopicProcessController::loadFailed(const std::string& reason) {
  auto weak = foundation::weak_this(this);
  // The retry handler holds the controller weakly, so a failed state left on screen does not keep
  // the page alive.
  KLTLoadFailed::tell(*view(), failedView_, shown_, reason, [weak] {
    if (auto self = weak.lock()) self->requestTopicProcess();
  });
}

bool KLTTopicProcessController::showsFailed() { return KLTLoadFailed::shows(*view(), failedView_); }

void KLTTopicProcessController::updateProcess(const Json& replyIn) {
  // A reply that is no dictionary counts as an empty one: four bars at 0 and no names. Replies
  // from requestTopicProcess have already passed countsReadable, so this matters to direct
  // callers.
  const Json reply = replyIn.is_object() ? replyIn : Json::object();
  struct Area {
    const char* key;
    const char* problem;
    const char* total;
  };
  // Each row gives the key areaString understands, then the part and the whole of the share. The
  // rows follow the order of the containers.
  static constexpr Area kAreas[] = {{"clz", "clazz_not_user_number", "clazz_number"},
                                    {"schl", "school_not_user_number", "school_number"},
                                    {"area", "area_not_user_number", "area_number"},
                                    {"city", "city_not_user_number", "city_number"}};
  std::string names;
  for (const auto& name : KLTTopicStatistic::names(reply).value_or(std::vector<std::string>())) {
    if (!names.empty()) names += ",";
    names += name;
  }
  // The bars of an earlier reply go: a reply replaces them.
  for (const auto& old : topicProccessArray) {
    // The timer goes first: its handler holds the bar, so taking the bar out of its container
    // would not end a running animation.
    old->stopTimer();
    old->hideTips();
    old->removeFromSuperview();
  }
  std::vector<std::shared_ptr<KLTTopicProcessView>> bars;
  for (std::size_t i = 0; i < 4 && i < containers.size(); ++i) {
    auto bar = addTopicProcessInView(containers[i]);
    bar->setAreaType(kAreas[i].key);
    // Both counts have to be in place before startAnimation, which copies them for the whole run.
    bar->problemCount = count(reply, kAreas[i].problem);
    bar->maxCount = count(reply, kAreas[i].total);
    bars.push_back(bar);
  }
  // Emptied before a bar is made active, because setIsActive(true) calls processViewDidActive at
  // once and that walks this list. The new bars need no switching off there, as they are built
  // inactive.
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
  // Set before the bar can become active, or its activation would go unreported. The bar keeps a
  // weak pointer, so it does not hold the controller.
  bar->delegate = foundation::shared_this(this);
  container->addSubview(bar);
  KLTHomeworkLayout::fill(*container, bar);
  // The bar keeps the container's bounds.
  bar->setFrame(container->bounds());
  return bar;
}

void KLTTopicProcessController::processViewDidActive(KLTTopicProcessView& active) {
  if (auto container = active.superview()) {
    // The bars sit in separate containers, so it is the container that must be raised for the
    // active bar to lie above its neighbours.
    if (auto parent = container->superview()) parent->bringSubviewToFront(container);
  }
  for (const auto& bar : topicProccessArray) {
    if (bar.get() == &active) continue;
    // Switching a bar off does not call the delegate, so this loop cannot set off another round.
    bar->setIsActive(false);
    bar->hideTips();
  }
}

void KLTTopicProcessController::onFeedbackClick() {
  if (!navigationController()) return;
  routes::FeedbackChat chat;
  chat.from = routes::FeedbackChat::kFromHomeworkTopic;
  chat.classId = classId;
  navigationController()->pushViewController(routes::screen(chat), true);
}
