#pragma once
// The location line of the class screens (create step 2, the class edit screen, the older creation form): the
// "KLTLocationInfoView" row shows "TEXT_LOCATION_START" from the screen's load (which starts the geolocation), then
// every later address of the location manager: province, city, zone and street joined, or "TEXT_LOCATION_FAIL"
// when the geocoding gave nothing. A failure to locate (refused, or no position) keeps an address already known and
// otherwise shows "TEXT_LOCATION_UNAVAILABLE", so the line never waits for an address that will not come; the
// screens go on without a position.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/ViewModels.h"
#include "platform/foundation/Json.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/Label.h"
#include "platform/views/View.h"

class KLTLocationInfoView : public views::View {
 public:
  KLTLocationInfoView();
  std::string className() const override { return "KLTLocationInfoView"; }
  void layoutSubviews() override;

  std::shared_ptr<views::Label> labLocation;
  const std::string& address() const { return address_; }
  // Keeps the text and shows it.
  void setAddress(const std::string& address);

 private:
  std::string address_;
};

class KLTLocationModel : public KLTViewModel, public std::enable_shared_from_this<KLTLocationModel> {
 public:
  static constexpr double kHeight = 44;

  std::shared_ptr<KLTLocationInfoView> locationView;
  std::function<void(const foundation::Json& address)> onLocationSuccessHandler;
  std::function<void()> onLocationFailHandler;

  // Loads the line and follows the location manager's address (later values only).
  void addToViewController(const std::shared_ptr<views::ViewController>& controller) override;
  // The start text, then a new geolocation.
  void viewDidLoad() override;
  void viewDealloc() override;
  void showLocation(const std::optional<foundation::Json>& address);

 private:
  void initView();
  void initData();

  rx::Lifetime kvo_;
};
