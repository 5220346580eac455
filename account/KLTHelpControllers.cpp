#include "account/KLTHelpControllers.h"

#include "api/KLTConfigService.h"
#include "frame/DeviceInfo.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

using views::Rect;

namespace {

// The text at a key path of the about file, "" when it is missing or not a text.
std::string textAt(const foundation::Json& data, const char* path) {
  const auto v = foundation::valueForKeyPath(data, path);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

// ---- KLTAppHelperController

void KLTAppHelperController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  KLTBaseViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  if (!configService) configService = di::getBeanFromDIContainer<KLTConfigService>();
  if (!backTitle() || backTitle()->empty()) setBackTitle(std::string("使用帮助"));
  loadHelpURL(type);
}

void KLTAppHelperController::viewWillAppear(bool animated) {
  KLTBaseViewController::viewWillAppear(animated);
  // The web view fills the view, which has its final size by now.
  webView()->setFrame(view()->bounds());
  indicator->setCenter(webView()->center());
}

const std::shared_ptr<views::WebView>& KLTAppHelperController::webView() {
  if (!webView_) {
    webView_ = std::make_shared<views::WebView>(view()->bounds());
    webView_->setScalesPageToFit(true);
    webView_->setDelegate(foundation::shared_this(this));
    view()->addSubview(webView_);
    indicator = std::make_shared<views::ActivityIndicator>(views::ActivityIndicatorStyle::Gray);
    indicator->setHidesWhenStopped(true);
    indicator->setCenter(webView_->center());
    view()->addSubview(indicator);
  }
  return webView_;
}

void KLTAppHelperController::loadHelpURL(std::uint64_t pageType) {
  const std::string page = pageType == KLTHelpPageTypeGeneral ? std::string() : std::to_string(pageType);
  auto weak = foundation::weak_this(this);
  configService->get_license_weburl(page).subscribe(
      [weak](const foundation::Json& reply) {
        auto self = weak.lock();
        const auto url = reply.find("url");
        if (self && url != reply.end() && url->is_string()) self->webView()->loadRequest(url->get<std::string>());
      },
      [](const foundation::Error&) {});
}

void KLTAppHelperController::didStartLoad(views::WebView&) { indicator->startAnimating(); }

void KLTAppHelperController::didFinishLoad(views::WebView&) { indicator->stopAnimating(); }

void KLTAppHelperController::didFailLoad(views::WebView&, const foundation::Error&) { indicator->stopAnimating(); }

// ---- KLTAppAboutController

void KLTAppAboutController::loadView() {
  auto root = std::make_shared<views::View>(views::Screen::main().bounds());
  root->setBackgroundColor(views::Color::white());
  setView(root);
  const double width = root->bounds().size.width;
  auto label = [&](double y, double height, double size, views::Color color) {
    auto l = std::make_shared<views::Label>(Rect(20, y, width - 40, height));
    l->setFont(views::Font::system(size));
    l->setTextColor(color);
    l->setTextAlignment(views::TextAlignment::Center);
    l->setNumberOfLines(0);
    root->addSubview(l);
    return l;
  };
  labVersion = label(110, 24, 17, KLTColor::blackColor01());
  labAppDescription = label(150, 120, 14, KLTColor::blackColor01());
  labWechat = label(300, 24, 14, KLTColor::blueColor01());
  labWebsite = label(330, 24, 14, KLTColor::blueColor01());
}

void KLTAppAboutController::viewDidLoad() {
  setNavigationStyle(KLTNavigationStyleWhite);
  setUseLeftItem(KPLeftItemPop);
  KLTBaseViewController::viewDidLoad();
  setBackTitle(std::string("关于Kolumta"));
  loadAbount();
  initViews();
}

void KLTAppAboutController::loadAbount() {
  auto file = foundation::Bundle::main().propertyListResource("AboutInfo");
  data = file && file->is_object() ? *file : foundation::Json::object();
}

void KLTAppAboutController::initViews() {
  labVersion->setText(KPSystemOperation::appName().value_or("") + KPSystemOperation::version().value_or(""));
  labAppDescription->setText(textAt(data, "appDesc"));
  labWechat->setText(textAt(data, "wechat.displayName"));
  labWebsite->setText(textAt(data, "website.displayName"));
  auto weak = foundation::weak_this(this);
  labWechat->setUserInteractionEnabled(true);
  labWechat->addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer&) {
    if (auto self = weak.lock()) self->onWechatTaped();
  }));
  labWebsite->setUserInteractionEnabled(true);
  labWebsite->addGestureRecognizer(std::make_shared<views::TapGestureRecognizer>([weak](views::GestureRecognizer&) {
    if (auto self = weak.lock()) self->onWebsiteTaped();
  }));
}

// ---- KLTUserAlertHelpController

void KLTUserAlertHelpController::viewDidLoad() {
  setUseLeftItem(KPLeftItemPop);
  setNavigationStyle(KLTNavigationStyleWhite);
  KLTBaseViewController::viewDidLoad();
  setBackTitle(foundation::Bundle::main().localizedString("TITLE_CONTROLLER_ALERTHELP"));
  view()->setBackgroundColor(views::Color::white());
}
