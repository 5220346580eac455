/*
 * Asks the configuration service for a help page's address and shows that page in a web view.
 * viewDidLoad starts the request and the reply hands the address to the web view, whose delegate
 * calls start and stop the spinner. The first call of webView() makes both the web view and the
 * spinner, so `indicator` is null until then.
 */
#include "account/KLTAppHelperController.h"

#include "api/KLTConfigService.h"
#include "platform/di/Container.h"
#include "platform/foundation/WeakThis.h"
#include "platform/foundation/JsonUtil.h"

void KLTAppHelperController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  if (!configService) configService = di::getBeanFromDIContainer<KLTConfigService>();
  // A title the opener set before the view loads is kept; the default fills in for none or an
  // empty one.
  if (!backTitle() || backTitle()->empty()) setBackTitle(std::string("使用帮助"));
  loadHelpURL(type);
}

void KLTAppHelperController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  // The web view fills the view, which has its final size by now.
  webView()->setFrame(view()->bounds());
  // The webView() call before this guarantees that the spinner exists.
  indicator->setCenter(webView()->center());
}

const std::shared_ptr<views::WebView>& KLTAppHelperController::webView() {
  if (!webView_) {
    webView_ = std::make_shared<views::WebView>(view()->bounds());
    webView_->setScalesPageToFit(true);
    // The delegate is set before any request is loaded, so the first start call reaches the
    // spinner. The screen must already be owned by a shared pointer here.
    webView_->setDelegate(foundation::shared_this(this));
    view()->addSubview(webView_);
    indicator = std::make_shared<views::ActivityIndicator>(views::ActivityIndicatorStyle::Gray);
    indicator->setHidesWhenStopped(true);
    indicator->setCenter(webView_->center());
    // Added after the web view so that it lies on top of it.
    view()->addSubview(indicator);
  }
  return webView_;
}

void KLTAppHelperController::loadHelpURL(std::uint64_t pageType) {
  // Other types are sent as decimal digits, so type 3 becomes "3".
  const std::string page = pageType == KLTHelpPageTypeGeneral ? std::string() : std::to_string(pageType);
  auto weak = foundation::weak_this(this);
  configService->get_license_weburl(page).subscribe(
      [weak](const foundation::Json& reply) {
        auto self = weak.lock();
        const auto url = foundation::json::textValue(reply, "url");
        if (self && url) self->webView()->loadRequest(*url);
      },
      [](const foundation::Error&) {});
}

void KLTAppHelperController::didStartLoad(views::WebView&) { indicator->startAnimating(); }

void KLTAppHelperController::didFinishLoad(views::WebView&) { indicator->stopAnimating(); }

// A failed load must stop the spinner too, or it would go on turning.
void KLTAppHelperController::didFailLoad(views::WebView&, const foundation::Error&) { indicator->stopAnimating(); }
