/*
 * Hosts the topic's analysis page and, for a teacher, its statistics page in a page controller
 * with two tab buttons. A position in viewControllers ties everything together: 0 is the analysis
 * page, 1 the statistics page. Taps change the page themselves, while swipes ask the data source
 * for neighbours and report back in didFinishAnimating; both paths update the selected tab. The
 * ids, userType and index must be set before the view loads, since the pages are built from them
 * once.
 */
#include "homework/KLTTopicOperationController.h"

#include "homework/KLTTopicAnalysisController.h"
#include "homework/KLTTopicProcessController.h"
#include <algorithm>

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
  // The height is also read at each layout, so with 0 the page takes the whole view.
  vTop->setHidden(topBarHeight_ == 0);
  // Runs after the bar exists, because it selects a tab and lays out both buttons.
  generatePageController();
}

void KLTTopicOperationController::generatePageController() {
  auto analysis = views::Storyboard::named("Exercise").instantiate<KLTTopicAnalysisController>(
      "KLTTopicAnalysisController");
  // The analysis page sends its request as soon as its view loads, so its fields are filled before
  // it is handed to the page controller.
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
  // The order is relied on elsewhere: the click handlers and didFinishAnimating cast by position.
  // For anyone but a teacher the statistics page is not kept.
  viewControllers = userType == KLTUserTypeTeacher
                        ? std::vector<std::shared_ptr<views::ViewController>>{analysis, process}
                        : std::vector<std::shared_ptr<views::ViewController>>{analysis};
  pageController = std::make_shared<views::PageViewController>();
  pageController->view()->setBackgroundColor(views::Color::white());
  auto self = foundation::shared_this(this);
  pageController->setDataSource(self);
  pageController->setDelegate(self);
  // An index with no page falls back to the first: a parent's list has one page, so 1 becomes 0.
  // The lookups below depend on this.
  if (index < 0 || static_cast<std::size_t>(index) >= viewControllers.size()) index = 0;
  addChildViewController(pageController);
  view()->addSubview(pageController->view());
  // The layout callback is tied to this controller's own view, so it holds the controller weakly.
  std::weak_ptr<KLTTopicOperationController> weak = self;
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect& bounds) {
    auto me = weak.lock();
    if (!me) return;
    me->vTop->setFrame(Rect(0, 0, bounds.width(), me->topBarHeight_));
    // Each tab takes half the width: 160 points each at a width of 320.
    me->btnAnalysis->setFrame(Rect(0, 0, bounds.width() / 2, me->topBarHeight_));
    me->btnProcess->setFrame(Rect(bounds.width() / 2, 0, bounds.width() / 2, me->topBarHeight_));
    // The limit at 0 keeps the page's height from going negative while the view is lower than the
    // bar, as with empty bounds.
    me->pageController->view()->setFrame(
        Rect(0, me->topBarHeight_, bounds.width(), std::max(0.0, bounds.height() - me->topBarHeight_)));
  });
  // Completes the containment begun by addChildViewController, after the child's view is in place.
  pageController->didMoveToParentViewController(this);
  // Past the check above, a non-zero index can only be 1, so this is a teacher and the statistics
  // page is in the list. That page is asked for its content here, once its view is loaded; the
  // analysis page asks for itself in viewDidLoad.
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

// Together with showProcess this keeps exactly one tab selected; neither changes the page.
void KLTTopicOperationController::showAnalysis() {
  btnAnalysis->setSelected(true);
  btnProcess->setSelected(false);
}

void KLTTopicOperationController::showProcess() {
  btnAnalysis->setSelected(false);
  btnProcess->setSelected(true);
}

// Compares addresses, so only the very controllers in the list have a position; any other page
// gives none.
std::optional<std::size_t> KLTTopicOperationController::positionOf(const views::ViewController& page) const {
  for (std::size_t i = 0; i < viewControllers.size(); ++i)
    if (viewControllers[i].get() == &page) return i;
  return std::nullopt;
}

// Asks the page controller rather than the tabs, which the click handlers switch before the page
// changes.
std::optional<std::size_t> KLTTopicOperationController::shownPosition() const {
  auto page = pageController ? pageController->currentPage() : nullptr;
  return page ? positionOf(*page) : std::nullopt;
}

void KLTTopicOperationController::onAnalysisClick() {
  showAnalysis();
  // A tap on the tab of the page already shown sends no new request.
  if (shownPosition() == std::optional<std::size_t>(0)) return;
  auto page = std::static_pointer_cast<KLTTopicAnalysisController>(viewControllers[0]);
  // Slides backwards, as this page stands before the other. The request waits for the end of the
  // transition, and the callback's own reference keeps the page alive until then.
  pageController->setViewControllers({page}, views::PageDirection::Reverse, true, [page](bool) {
    page->requestTopicAnalysis();
  });
}

void KLTTopicOperationController::onProcessClick() {
  showProcess();
  // The size is tested first because viewControllers[1] exists only for a teacher.
  if (viewControllers.size() < 2 || shownPosition() == std::optional<std::size_t>(1)) return;
  auto page = std::static_pointer_cast<KLTTopicProcessController>(viewControllers[1]);
  pageController->setViewControllers({page}, views::PageDirection::Forward, true, [page](bool) {
    page->requestTopicProcess();
  });
}

std::shared_ptr<views::ViewController> KLTTopicOperationController::viewControllerBefore(views::PageViewController&,
                                                                                         views::ViewController& page) {
  auto at = positionOf(page);
  // The first page has no predecessor, and neither has a page outside the list; from position 1
  // the answer is page 0.
  return at && *at > 0 ? viewControllers[*at - 1] : nullptr;
}

std::shared_ptr<views::ViewController> KLTTopicOperationController::viewControllerAfter(views::PageViewController&,
                                                                                        views::ViewController& page) {
  auto at = positionOf(page);
  // Adding 1 before comparing guards the end of the list: with a single page, 0 + 1 is not below
  // 1, so there is nothing to swipe to.
  return at && *at + 1 < viewControllers.size() ? viewControllers[*at + 1] : nullptr;
}

void KLTTopicOperationController::didFinishAnimating(views::PageViewController&, bool,
                                                     const std::vector<std::shared_ptr<views::ViewController>>&,
                                                     bool completed) {
  // A swipe that was let go halfway leaves the old page in place, so the tabs stay as they are.
  if (!completed) return;
  // Read after the transition, so this is the page arrived at.
  const auto at = shownPosition();
  if (!at) return;
  if (*at == 0) {
    showAnalysis();
  } else {
    showProcess();
    // The cast holds because the only position other than 0 is the statistics page. It is asked
    // again at every completed swipe to it, whereas swiping back to the analysis page sends
    // nothing from here.
    std::static_pointer_cast<KLTTopicProcessController>(viewControllers[*at])->requestTopicProcess();
  }
}
