#pragma once
// A 320 × 480 offscreen window at scale 2, made key, with a test driver over it: the stage of the kit's view tests.
#include <gtest/gtest.h>

#include <memory>

#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"

class KitWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = views::Window::make({320, 480}, 2, views::Window::Surface::Offscreen);
    window->makeKeyAndVisible();
    driver = std::make_unique<views::TestDriver>(window);
  }

  std::shared_ptr<views::Window> window;
  std::unique_ptr<views::TestDriver> driver;
};
