/*
 * Shows the app's name and version with texts read from a property list in the bundle. loadView
 * lays out empty labels, loadAbount reads the file into `data`, and initViews copies the texts to
 * the labels and adds the taps. The texts are copied once, so `data` must be loaded before
 * initViews runs, and a later change to it would not show by itself.
 */
#include "account/KLTAppAboutController.h"

#include "frame/DeviceInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/foundation/KeyValueCoding.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Gesture.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

using views::Rect;

namespace {

// The text at a key path of the about file, "" when it is missing or not a text.
std::string aboutTextAt(const foundation::Json& data, const char* path) {
  // A dot in the path steps into a nested object: "wechat.displayName" reads `displayName` inside
  // `wechat`.
  return foundation::json::textValue(foundation::valueForKeyPath(data, path)).value_or("");
}

}  // namespace

void KLTAppAboutController::loadView() {
  auto root = std::make_shared<views::View>(views::Screen::main().bounds());
  root->setBackgroundColor(views::Color::white());
  setView(root);
  const double width = root->bounds().size.width;
  // Makes a centred label, 20 in from both sides, and adds it to the root. It captures locals by
  // reference, so it must not outlive loadView.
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
  // A file whose top level is not an object counts as missing. The lookups then find nothing and
  // the labels get empty texts.
  data = file && file->is_object() ? *file : foundation::Json::object();
}

void KLTAppAboutController::initViews() {
  // Name and version are joined without a space, so "App" and "1.2" would read "App1.2"; a missing
  // part adds nothing.
  labVersion->setText(KPSystemOperation::appName().value_or("") + KPSystemOperation::version().value_or(""));
  labAppDescription->setText(aboutTextAt(data, "appDesc"));
  labWechat->setText(aboutTextAt(data, "wechat.displayName"));
  labWebsite->setText(aboutTextAt(data, "website.displayName"));
  // The labels belong to the screen and hold the recognizers, so the closures keep only a weak
  // pointer to avoid a cycle.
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
