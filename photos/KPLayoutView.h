#pragma once
// A screen's root view that places its parts by code each time its size changes (the navigation controller sizes
// the root view after the screen was built).
#include <functional>

#include "platform/views/View.h"

class KPLayoutView : public views::View {
 public:
  using views::View::View;
  std::string className() const override { return "KPLayoutView"; }
  std::function<void(const views::Rect& bounds)> layout;
  void layoutSubviews() override {
    views::View::layoutSubviews();
    if (layout) layout(bounds());
  }
};
