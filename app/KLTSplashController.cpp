/*
 * Draws the app's splash: the app name in bold green with a grey slogan beneath it, both centred
 * on white.
 */
#include "app/KLTSplashController.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "frame/DeviceInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/Label.h"
#include "platform/views/PageControl.h"
#include "platform/views/PageViewController.h"
#include "platform/views/Window.h"
#include "ui/KLTColor.h"

using views::Color;
using views::Rect;

void KLTSplashController::loadView() {
  // The base class installs the view first; the labels below are added to it.
  KPSplashController::loadView();
  auto root = view();
  root->setBackgroundColor(Color::white());
  const auto size = views::Screen::main().size();
  // The name starts at 38% of the screen height and the slogan 52 lower, 8 below the name's box.
  // At height 480 that is 182.4 and 234.4.
  auto name = std::make_shared<views::Label>(Rect{0, size.height * 0.38, size.width, 44});
  name->setText(KPSystemOperation::appName().value_or("Kolumta"));
  name->setFont(views::Font::bold(32));
  name->setTextColor(KLTColor::greenColor01());
  name->setTextAlignment(views::TextAlignment::Center);
  root->addSubview(name);
  auto line = std::make_shared<views::Label>(Rect{0, size.height * 0.38 + 52, size.width, 22});
  line->setText("老师和家长的班级沟通");
  line->setFont(views::Font::system(15));
  line->setTextColor(Color::gray());
  line->setTextAlignment(views::TextAlignment::Center);
  root->addSubview(line);
}
