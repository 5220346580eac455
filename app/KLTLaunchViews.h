#pragma once
// What the launch flow's screens share: a transparent view of the screen's size.
#include <memory>

#include "platform/views/Color.h"
#include "platform/views/View.h"
#include "platform/views/Window.h"

namespace KLTLaunchViews {

// A transparent view of the screen's size.
template <class V = views::View>
std::shared_ptr<V> transparentScreenView() {
  auto view = std::make_shared<V>(views::Screen::main().bounds());
  view->setBackgroundColor(views::Color::clear());
  view->setOpaque(false);
  return view;
}

}  // namespace KLTLaunchViews
