#pragma once
// A screen's root view that tells its owner each time it was laid out (a new size), so that screens placing their
// views by frame follow the window.
#include <functional>

#include "platform/views/View.h"

class KLTLayoutRootView : public views::View {
 public:
  using views::View::View;
  std::function<void()> onLayout;
  void layoutSubviews() override {
    views::View::layoutSubviews();
    if (onLayout) onLayout();
  }
};
