/*
 * Shows a web page whose address is first fetched from the homework service. viewDidLoad builds
 * the web view and spinner and sends the first request; the reply's "url" goes to the web view,
 * whose delegate callbacks drive the spinner. A failed request covers the web view with the failed
 * state, and its button sends the request again. The ids, canDo and the student fields are read at
 * each request, so they must be set before the view loads.
 */
#include "homework/KLTTopicAnalysisController.h"

#include <algorithm>

#include "api/ErrorMessages.h"
#include "api/KLTHomeworkService.h"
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

void KLTTopicAnalysisController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  // A service set beforehand is kept; the container is asked only when there is none.
  if (!homeworkService) homeworkService = di::getBeanFromDIContainer<KLTHomeworkService>();
  webView = std::make_shared<views::WebView>();
  webView->setScalesPageToFit(true);
  webView->setDelegate(foundation::shared_this(this));
  indiator = std::make_shared<views::ActivityIndicator>(views::ActivityIndicatorStyle::Gray);
  view()->addSubview(webView);
  view()->addSubview(indiator);
  KLTHomeworkLayout::fill(*view(), webView);
  std::weak_ptr<views::ActivityIndicator> weak = indiator;
  // Centres the 20-point spinner at each layout: bounds of 320 by 480 put it at (150, 230).
  KLTHomeworkLayout::onLayout(*view(), [weak](const Rect& bounds) {
    if (auto i = weak.lock()) i->setFrame(Rect(bounds.width() / 2 - 10, bounds.height() / 2 - 10, 20, 20));
  });
  // A page asked for before the configuration came has no address: it is asked for again once the configuration is
  // in.
  if (auto config = di::getBeanFromDIContainer<KLTAppConfig>()) {
    lifetime_ += config->didLoadConfig01().subscribe([weak = foundation::weak_this(this)](
                                                         const std::shared_ptr<KLTAppConfig>&) {
      auto self = weak.lock();
      // Once an address has been loaded, a later configuration does not reload the page under the
      // reader.
      if (self && !self->addressed_) self->requestTopicAnalysis();
    });
  }
  requestTopicAnalysis();
}

// Each call sends a new request and cancels none, so every reply with an address loads the page
// anew. The topic pager also calls this when its analysis tab brings the page back.
void KLTTopicAnalysisController::requestTopicAnalysis() {
  ++analysisRequests_;
  auto weak = foundation::weak_this(this);
  homeworkService->get_topic(
      topicId, canDo ? 1 : 0, homeworkId, classId, studentName, studentId,
      [weak](const Json& reply) {
        auto self = weak.lock();
        const std::string url = json::textValue(foundation::valueForKeyPath(reply, "url")).value_or("");
        // Without an address addressed_ stays false, so the configuration's arrival can still
        // trigger another request.
        if (!self || url.empty()) return;
        KLTLoadFailed::hide(*self->webView, self->failedView_);
        self->addressed_ = true;
        self->showHtmlString(url);
      },
      [weak](const foundation::Error& error) {
        auto self = weak.lock();
        if (!self) return;
        // The message found for the error comes first; the text for its transport code is the
        // fallback.
        const auto reason = KPAddition::errorMessage(error).value_or(KPAddition::transportErrorText(error.code));
        // The failed view belongs to this controller, so its button's callback refers back only
        // weakly.
        KLTLoadFailed::show(*self->webView, self->failedView_, reason, [weak] {
          if (auto again = weak.lock())
            again->requestTopicAnalysis();
        });
      });
}

// Takes an address, not markup, despite its name.
void KLTTopicAnalysisController::showHtmlString(const std::string& url) { webView->loadRequest(url); }
// The spinner follows the web view's loading alone; it does not run while the address is being
// fetched.
void KLTTopicAnalysisController::didStartLoad(views::WebView&) { indiator->startAnimating(); }
void KLTTopicAnalysisController::didFinishLoad(views::WebView&) { indiator->stopAnimating(); }
// A page that fails to load only ends the spinner; the failed state comes from the address
// request.
void KLTTopicAnalysisController::didFailLoad(views::WebView&, const foundation::Error&) { indiator->stopAnimating(); }
