#pragma once
// A help web page of the server chosen by its page type (KLTHelpPageType), with the white bar, a back item and a
// spinner while a page loads. Openers make it, set `type` (and, for the user licence, the back title) and push it;
// other folders open it with the route routes::HelpPage (frame/ScreenRoutes.h), which holds the page types too.
#include <cstdint>
#include <memory>

#include "frame/ScreenRoutes.h"
#include "platform/foundation/Json.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/WebView.h"
#include "ui/KLTBaseViewController.h"

class KLTConfigService;

class KLTAppHelperController : public KLTBaseViewController, public views::WebViewDelegate {
 public:
  std::string className() const override { return "KLTAppHelperController"; }

  // Which page to load; set before the view loads.
  std::uint64_t type = KLTHelpPageTypeGeneral;
  std::shared_ptr<views::ActivityIndicator> indicator;
  // The container's unless set before the view loads.
  std::shared_ptr<KLTConfigService> configService;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // Made on first use, filling the view and scaling pages to fit.
  const std::shared_ptr<views::WebView>& webView();
  // Loads the page of the type: the configured help address followed by the type ("" for the general page).
  // Without an address nothing is loaded.
  void loadHelpURL(std::uint64_t pageType);

  void didStartLoad(views::WebView&) override;
  void didFinishLoad(views::WebView&) override;
  void didFailLoad(views::WebView&, const foundation::Error&) override;

 private:
  std::shared_ptr<views::WebView> webView_;
};
