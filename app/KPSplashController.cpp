/*
 * Gives the splash a transparent view, leaving visible content to subclasses, which can call this
 * loadView and then add to the view. It sets no timer: whoever shows the splash decides when it
 * finishes.
 */
#include "app/KPSplashController.h"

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
#include "app/KLTLaunchViews.h"

using views::Color;
using views::Rect;

namespace {
using KLTLaunchViews::transparentScreenView;
}  // namespace

void KPSplashController::loadView() { setView(transparentScreenView()); }
