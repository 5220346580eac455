#pragma once
// A screen's root view whose subviews are placed by layout rules (views::Layout), applied at every layout pass, so
// that they follow the size the navigation controller gives the view and animate with rule changes.
#include "platform/views/Layout.h"
#include "platform/views/View.h"

class KLTLayoutView : public views::View {
 public:
  using views::View::View;
  std::string className() const override { return "KLTLayoutView"; }
  void layoutSubviews() override {
    views::View::layoutSubviews();
    layout.apply();
  }

  views::Layout layout;
};
