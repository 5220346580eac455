#pragma once
// A phone-sized offscreen window of a chosen screen size, made key, with the test driver and the virtual clock.
// The main screen goes back to its default size when the fixture ends.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/views/TestDriver.h"
#include "platform/views/ProgressIndicator.h"
#include "platform/views/Window.h"
#include "ui/KPPromptUtil.h"

struct UiScreen {
  dispatch::ScopedVirtualTime clock;
  std::shared_ptr<views::Window> window;
  std::shared_ptr<views::View> root;
  std::unique_ptr<views::TestDriver> driver;

  explicit UiScreen(views::Size size = {375, 667}, double scale = 2) {
    views::Screen::main().configure(size, scale);
    window = views::Window::make(size, scale, views::Window::Surface::Offscreen);
    root = std::make_shared<views::View>(window->bounds());
    root->setBackgroundColor(views::Color::white());
    window->setRootView(root);
    window->makeKeyAndVisible();
    driver = std::make_unique<views::TestDriver>(window);
  }
  ~UiScreen() { views::Screen::main().configure({375, 667}, 2); }

  void advance(double seconds) { driver->advance(seconds); }
  double pixel() const { return 1 / window->scale(); }

  // Saves a picture of the screen into the build's test output (not part of the sources).
  void screenshot(const std::string& name) const {
    const auto dir = std::filesystem::current_path() / "ui-screenshots";
    std::filesystem::create_directories(dir);
    driver->saveScreenshot((dir / (name + ".png")).string());
  }
};

// A screen whose window the shared prompt service uses, with no pop-up held from an earlier test and no indicator.
struct PromptScreen : UiScreen {
  std::shared_ptr<KPPromptUtil> prompt = KPPromptUtil::prompt();

  explicit PromptScreen(views::Size size = {375, 667}) : UiScreen(size) {
    prompt->hidePopView();
    prompt->stopProgress();
    advance(1);
    prompt->setWindow(window);
  }
  std::vector<std::shared_ptr<views::ProgressIndicator>> indicators() const {
    return views::ProgressIndicator::allIn(*window);
  }
  std::shared_ptr<views::View> panel(double w, double h) const {
    auto v = std::make_shared<views::View>(views::Rect(0, 0, w, h));
    v->setBackgroundColor(views::Color::white());
    return v;
  }
};
