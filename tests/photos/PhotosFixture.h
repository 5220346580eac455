#pragma once
// The stage of the photo screens: the app prepared by its own start-up (fresh data directory, so a fresh photo
// library under <data>/Photos), an offscreen window of the chosen size with a home screen in a navigation stack,
// the shared prompt service and the virtual clock. Photos are real image files written by the test; library
// answers come on the library's own thread, so tests wait for them with waitUntil or dispatch::drain().
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "photos/KPPhotoAlerts.h"
#include "photos/KPPhotoImage.h"
#include "photos/KPPhotoLibrary.h"
#include "platform/device/Camera.h"
#include "platform/device/PhotoLibrary.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/views/Button.h"
#include "platform/views/Image.h"
#include "platform/views/ImageCache.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Painter.h"
#include "tests/support/AppFixture.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTWhiteAlert.h"

namespace photostest {

using foundation::Json;

// A picture of `size` points at scale 1: the top half `top`, the bottom half `bottom`.
inline views::Image twoColourImage(views::Size size, views::Color top, views::Color bottom) {
  return views::Image::draw(size, 1, true, [&](views::Painter& p) {
    p.setFillColor(top);
    p.fillRect({0, 0, size.width, size.height / 2});
    p.setFillColor(bottom);
    p.fillRect({0, size.height / 2, size.width, size.height / 2});
  });
}

class PhotosTest : public AppFixture {
 protected:
  virtual views::Size screenSize() const { return {375, 667}; }

  void SetUp() override {
    screen = std::make_unique<PromptScreen>(screenSize());
    device::PhotoLibrary::shared().reset();
    device::Camera::shared().reset();
    AppFixture::SetUp();
    home->setTitle("首页");
    nav = std::make_shared<views::NavigationController>(home);
    screen->window->setRootViewController(nav);
    KPPromptUtil::prompt()->setWindow(screen->window);
    screen->advance(1);
    for (const char* name : {KPPhotoLibrarySelectImagesNotification, KPPhotoLibraryCapturePhotoNotification,
                             "KPPhotoLibraryCancelNotification", KLTPhotosControllerPopNotification}) {
      tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, [this](const foundation::Notification& n) { posted.push_back(n); }));
    }
  }

  void TearDown() override {
    tokens.clear();
    screen->prompt->stopProgress();
    screen->prompt->hidePopView();
    screen->advance(2);
    if (auto presented = nav->presentedViewController()) nav->dismissViewController(false);
    screen->advance(1);
    nav.reset();
    home.reset();
    device::PhotoLibrary::shared().reset();
    device::Camera::shared().reset();
    AppFixture::TearDown();
    screen.reset();
  }

  // Writes a photo into an album ("Camera Roll" is the camera roll); later `order` means a later date.
  std::string addPhoto(const std::string& album, const std::string& file, int order = 0,
                       views::Size size = {60, 40}, views::Color colour = views::Color::rgb(200, 80, 40)) {
    const auto dir = std::filesystem::path(device::PhotoLibrary::rootDirectory()) / album;
    std::filesystem::create_directories(dir);
    const auto path = dir / file;
    auto bytes = views::Image::solid(colour, size).jpegData(0.8);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1000) + std::chrono::minutes(order));
    return device::PhotoLibrary::assetURL(album, file);
  }
  void addVideo(const std::string& album, const std::string& file) {
    const auto dir = std::filesystem::path(device::PhotoLibrary::rootDirectory()) / album;
    std::filesystem::create_directories(dir);
    std::FILE* f = std::fopen((dir / file).c_str(), "wb");
    std::fputs("not really a film", f);
    std::fclose(f);
  }
  // A kind-0 record of a library photo.
  KPPhotoImagePtr libraryRecord(const std::string& assetURL) {
    return KPPhotoImage::createPhotoImage(KPPhotoImageKindLibrary, assetURL);
  }

  // Runs the main loop until `done` holds (library answers come from its thread); false after 5 s.
  static bool waitUntil(const std::function<bool()>& done) {
    const bool ok = dispatch::runMainUntil(done, std::chrono::seconds(5));
    dispatch::drain();
    return ok;
  }

  bool showsText(const std::string& text, bool exact = true) const {
    return screen->driver->viewWithText(text, exact) != nullptr;
  }
  // The alert shown now, or null.
  std::shared_ptr<KLTWhiteAlert> shownAlert() const {
    auto alerts = screen->driver->findAll<KLTWhiteAlert>();
    return alerts.empty() ? nullptr : alerts.back();
  }
  bool tapAlertButton(std::size_t index) {
    auto alert = shownAlert();
    if (!alert || index >= alert->buttons().size()) return false;
    const bool ok = screen->driver->tap(alert->buttons()[index]);
    screen->advance(0.5);
    return ok;
  }

  // Taps the arrow of a screen's back (or close) item, as a person does.
  bool tapLeftItem(views::ViewController& controller) {
    for (const auto& item : controller.navigationItem().leftBarButtonItems()) {
      if (!item->customView()) continue;
      for (const auto& v : item->customView()->subviews()) {
        if (auto button = std::dynamic_pointer_cast<views::Button>(v)) {
          const bool ok = screen->driver->tap(button);
          screen->advance(1);
          return ok;
        }
      }
      const bool ok = screen->driver->tap(item->customView());
      screen->advance(1);
      return ok;
    }
    return false;
  }

  std::vector<foundation::Notification> postedNamed(const std::string& name) const {
    std::vector<foundation::Notification> out;
    for (const auto& n : posted)
      if (n.name == name) out.push_back(n);
    return out;
  }
  static KPPhotoListPtr listOf(const foundation::Notification& n) {
    auto p = std::any_cast<KPPhotoListPtr>(&n.object);
    return p ? *p : nullptr;
  }

  std::unique_ptr<PromptScreen> screen;
  std::shared_ptr<KLTBaseViewController> home = std::make_shared<KLTBaseViewController>();
  std::shared_ptr<views::NavigationController> nav;
  std::vector<foundation::Notification> posted;
  std::vector<foundation::ObserverToken> tokens;
};

}  // namespace photostest
