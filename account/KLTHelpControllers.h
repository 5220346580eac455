#pragma once
// The help and about pages, each with the white bar and a back item:
// - KLTAppHelperController: a help web page of the server chosen by its page type (KLTHelpPageType), with a
//   spinner while a page loads. Openers make it, set `type` (and, for the user licence, the back title) and push it;
//   other folders open it with the route routes::HelpPage (frame/ScreenRoutes.h), which holds the page types too.
// - KLTAppAboutController: the app's name and version and the texts of the bundle file "AboutInfo". Made from the
//   storyboard "Mine" with the identifier "KLTAppAboutController".
// - KLTUserAlertHelpController: an empty white page ("Mine", "KLTUserAlertHelpController").
#include <cstdint>
#include <memory>

#include "frame/ScreenRoutes.h"
#include "platform/foundation/Json.h"
#include "platform/views/ActivityIndicator.h"
#include "platform/views/Label.h"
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

class KLTAppAboutController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTAppAboutController"; }

  std::shared_ptr<views::Label> labVersion, labAppDescription, labWechat, labWebsite;
  // The content of "AboutInfo" (an empty object when it is missing or unreadable).
  foundation::Json data = foundation::Json::object();

  void loadView() override;
  void viewDidLoad() override;
  void loadAbount();
  void initViews();
  // The chat account and web site lines take taps that do nothing yet.
  void onWechatTaped() {}
  void onWebsiteTaped() {}
};

class KLTUserAlertHelpController : public KLTBaseViewController {
 public:
  std::string className() const override { return "KLTUserAlertHelpController"; }
  void viewDidLoad() override;
};
