/*
 * Keeps one line of text in step with the location manager. `addToViewController` loads the row
 * and then subscribes to addresses and failures, `viewDidLoad` writes the start text and starts
 * the geolocation, and the results come back through the subscriptions held in `kvo_`.
 * `viewDealloc` ends these.
 */
#include "ui/KLTLocationModel.h"

#include "frame/KLTLocationManager.h"
#include "platform/di/Container.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/rx/Notifications.h"
#include "platform/views/Storyboard.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

using foundation::localized;

KLTLocationInfoView::KLTLocationInfoView()
    : views::View(views::Rect(0, 0, views::Screen::main().bounds().width(), KLTLocationModel::kHeight)) {
  setBackgroundColor(views::Color::white());
  labLocation = std::make_shared<views::Label>();
  labLocation->setFont(views::Font::system(12));
  labLocation->setTextColor(KLTColor::grayColor03());
  addSubview(labLocation);
}

void KLTLocationInfoView::layoutSubviews() {
  views::View::layoutSubviews();
  // 28 is the 14 margin on both sides, so a row 320 wide gives the label 292; the clamp keeps the
  // width from going negative before the row has a size.
  labLocation->setFrame(views::Rect(14, 0, std::max(0.0, bounds().width() - 28), bounds().height()));
}

void KLTLocationInfoView::setAddress(const std::string& address) {
  address_ = address;
  labLocation->setText(address);
}

void KLTLocationModel::addToViewController(const std::shared_ptr<views::ViewController>& controller) {
  KLTViewModel::addToViewController(controller);
  // The row must exist before the subscriptions are made, since their callbacks write to
  // `locationView`.
  initView();
  initData();
}

void KLTLocationModel::initView() {
  locationView = views::Nib::load<KLTLocationInfoView>("KLTLocationInfoView");
  setView(locationView);
}

void KLTLocationModel::initData() {
  // The model owns `kvo_`, so callbacks holding a strong pointer would keep the model alive
  // through its own member. The model must already be owned by a shared_ptr here, otherwise the
  // weak pointer is empty and the callbacks do nothing.
  std::weak_ptr<KLTLocationModel> weak = weak_from_this();
  kvo_ += di::getBeanFromDIContainer<KLTLocationManager>()->addressChanges().subscribe(
      [weak](const std::optional<foundation::Json>& address) {
        if (auto self = weak.lock()) self->showLocation(address);
      });
  // A refused or failed locating gives no address to wait for: the line says the position is unavailable (the
  // form goes on without it), unless an address is already shown.
  kvo_ += rx::notifications(__LocationFail__, kvo_).subscribe([weak](const foundation::Notification&) {
    auto self = weak.lock();
    if (!self || di::getBeanFromDIContainer<KLTLocationManager>()->address()) return;
    // Only the text changes on this path; `onLocationFailHandler` is not called.
    self->locationView->setAddress(localized("TEXT_LOCATION_UNAVAILABLE"));
  });
}

void KLTLocationModel::viewDidLoad() {
  locationView->setAddress(localized("TEXT_LOCATION_START"));
  di::getBeanFromDIContainer<KLTLocationManager>()->startGeo();
}

void KLTLocationModel::viewDealloc() { kvo_.end(); }

void KLTLocationModel::showLocation(const std::optional<foundation::Json>& address) {
  // No value, a value that is not an object and an empty object all count as a failed geocoding.
  if (!address || !address->is_object() || address->empty()) {
    locationView->setAddress(localized("TEXT_LOCATION_FAIL"));
    if (onLocationFailHandler) onLocationFailHandler();
    return;
  }
  std::string line;
  // The parts are joined without a separator, and one with no text value adds nothing.
  for (const char* key : {"province", "city", "zone", "street"})
    line += foundation::json::textValue(*address, key).value_or("");
  locationView->setAddress(line);
  if (onLocationSuccessHandler) onLocationSuccessHandler(*address);
}
