/*
 * Holds the app's root screens, sign-in, home and wait, as children and shows one at a time, with
 * the launch flow presented over them. The start-up answer is turned into a show-login or
 * show-home notification, whose observer unhides the target and calls switchTo. That method runs
 * one transition at a time and keeps the latest request made meanwhile. The home is built late,
 * after the first frame or when first needed, while the sign-in exists from viewDidLoad and serves
 * as the initial current screen.
 */
#include "app/MainViewController.h"

#include <utility>

#include "app/AppCheckVersionWidget.h"
#include "frame/AppData.h"
#include "frame/DeviceInfo.h"
#include "app/KLTAppStartupManager.h"
#include "app/KLTLaunchScreens.h"
#include "platform/foundation/WeakThis.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "ui/KLTAlertView.h"

using views::ViewController;

// ---- root container

void MainViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setupLaunch();
  setupLogin();
  auto weak = foundation::weak_this(this);
  homeObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTShowHomeNotification, [weak](const foundation::Notification& n) {
        if (auto self = weak.lock()) self->showHome(n);
      });
  // Subscribed last, so the observers for both notifications it can post are already registered.
  loginObserver();
}

void MainViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  setupHomeAfterFirstFrame();
  // The launch marks itself finished before it dismisses, so a later appearance of this screen
  // does not present it again.
  if (!launchController_->isFinish()) showLaunch(false);
}

std::shared_ptr<KPSideViewController> MainViewController::sideController() {
  // Builds the home on demand. Before this screen's view has loaded, setupHome does nothing and
  // the result is null.
  setupHome();
  return sideController_;
}

void MainViewController::setupLaunch() {
  launchController_ = std::make_shared<KLTLaunchController>();
  launchController_->splashController =
      views::Storyboard::named("Main").instantiate<KPSplashController>("KLTSplashController");
  launchController_->guideController = setupGuide();
  launchController_->isShowSplash = true;
  launchController_->stayTime = kSplashStayTime;
  const auto running = KPSystemOperation::version().value_or("");
  // The guide shows only when the saved version compares below the running one; setupGuide's close
  // handler saves the running version.
  launchController_->isShowGuide =
      AppCheckVersionWidget::compareVersions(KLTAppData::appData().guideShownVersion(), running) < 0;
}

std::shared_ptr<KPGuideController> MainViewController::setupGuide() {
  auto guide = std::make_shared<KPGuideController>();
  guide->onGuideCloseHandler = [] {
    auto& settings = KLTAppData::appData();
    settings.setGuideShownVersion(KPSystemOperation::version());
    settings.saveSetting();
  };
  const auto screen = views::Screen::main().size();
  // Only a screen of exactly 320 by 480 takes the smaller images; 320 by 568 already takes the
  // 1242 ones.
  const bool small = screen.width == 320 && screen.height == 480;
  auto first = KLTGuideController::initWithGifImage(small ? "1_640" : "1_1242");
  auto second = KLTGuideController::initWithGifImage(small ? "2_640" : "2_1242");
  // The guide holds the second page and that page holds this handler, so a strong reference would
  // form a cycle.
  std::weak_ptr<KPGuideController> weak = guide;
  second->onFinishHandler = [weak] {
    if (auto g = weak.lock()) g->closeGuide();
  };
  guide->viewControllers = {first, second};
  return guide;
}

void MainViewController::showLaunch(bool animated) {
  launchController_->setModalTransitionStyle(views::ModalTransitionStyle::CrossDissolve);
  presentViewController(launchController_, animated);
}

void MainViewController::setupHomeAfterFirstFrame() {
  if (sideController_) return;
  auto* window = view()->window();
  // Without a window there is no frame to wait for, so the home is built at once.
  if (!window) {
    setupHome();
    return;
  }
  // Posted once more from the first-frame notice, so that whatever else waits for the first frame goes first.
  auto weak = foundation::weak_this(this);
  // Another appearance before the home exists can queue a second call; setupHome's own check turns
  // it into nothing.
  window->whenFirstFramePainted([weak] {
    dispatch::mainQueue()->async([weak] {
      if (auto self = weak.lock()) self->setupHome();
    });
  });
}

void MainViewController::setupHome() {
  // Several paths lead here: the first frame, showHome and sideController. The first to arrive
  // builds the home and the rest return.
  if (sideController_ || !isViewLoaded()) return;
  // The launch over everything owns the status bar while it shows; making the home's screens leaves it so.
  const bool statusBarHidden = views::StatusBar::isHidden();
  auto home = views::Storyboard::named("Home").instantiate("KLTHomeNavController");
  sideController_ = std::make_shared<KPSideViewController>(home);
  sideController_->view()->setFrame(view()->frame());
  // Stays hidden until showHome, since building the home does not mean the user is signed in.
  sideController_->view()->setHidden(true);
  addChildViewController(sideController_);
  // Beneath the sign-in, and appearing with this screen, as if it had been there from the start.
  const bool appearing = isVisible();
  if (appearing) sideController_->beginAppearanceTransition(true, false);
  // The sign-in can serve as the reference only while it is a direct subview of this view;
  // otherwise the home goes on top.
  if (loginController_ && loginController_->view()->superview() == view())
    view()->insertSubviewBelow(sideController_->view(), loginController_->view());
  else
    view()->addSubview(sideController_->view());
  if (appearing) sideController_->endAppearanceTransition();
  views::StatusBar::setHidden(statusBarHidden);
}

void MainViewController::setupLogin() {
  loginController_ = views::Storyboard::named("Login").instantiate("KLTLoginNavController");
  loginController_->view()->setFrame(view()->frame());
  loginController_->view()->setHidden(true);
  addChildViewController(loginController_);
  view()->addSubview(loginController_->view());
  // Current although still hidden, so the first switch has a view to leave. If the first request
  // is for the sign-in itself, showLogin unhides it and switchTo returns without an animation.
  currentController_ = loginController_;
  auto weak = foundation::weak_this(this);
  loginObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTShowLoginNotification, [weak](const foundation::Notification& n) {
        if (auto self = weak.lock()) self->showLogin(n);
      });
}

void MainViewController::setupWait() {
  // A repeated call would otherwise add a second wait screen and replace the observer.
  if (waitController_) return;
  waitController_ = views::Storyboard::named("Main").instantiate("KLTWaitController");
  waitController_->view()->setFrame(view()->frame());
  waitController_->view()->setHidden(true);
  addChildViewController(waitController_);
  view()->addSubview(waitController_->view());
  auto weak = foundation::weak_this(this);
  waitObserver_ = foundation::NotificationCenter::defaultCenter().addObserver(
      KLTShowWaitNotification, [weak](const foundation::Notification& n) {
        if (auto self = weak.lock()) self->showWait(n);
      });
}

void MainViewController::showWait(const foundation::Notification&) {
  // Until setupWait has run there is no screen to show, and the request is dropped.
  if (!waitController_) return;
  waitController_->view()->setHidden(false);
  switchTo(waitController_, nullptr);
}

void MainViewController::loginObserver() {
  auto manager = di::getBeanFromDIContainer<KLTAppStartupManager>();
  lifetime_ += manager->appDidFinishStartChanges().takeUntil(lifetime_).subscribe(
      [](const KLTAppStartupManager::Reply& reply) {
        auto& center = foundation::NotificationCenter::defaultCenter();
        // The home only for a user who is still signed in: a known user whose session is gone was signed out
        // after the answer (a 401 during the splash) and belongs on the sign-in.
        auto me = di::getBeanFromDIContainer<KLTMe>();
        const auto session = me ? me->sessionId() : std::nullopt;
        // Needs a known user without a usable session. With no user record this stays false and
        // the reply alone decides.
        const bool signedOut = me && me->userInfo() && (!session || session->empty());
        // A missing reply, JSON null and {} all lead to the sign-in, as does a signed-out user
        // whatever the reply holds.
        if (!reply || reply->is_null() || (reply->is_object() && reply->empty()) || signedOut) {
          center.post(KLTShowLoginNotification, foundation::Json(0));
          return;
        }
        // The home notification carries the user type, or null when the reply is not an object or
        // lacks the key. For {"user_type": 2} it carries 2.
        foundation::Json type = nullptr;
        if (reply->is_object() && reply->contains("user_type")) type = (*reply)["user_type"];
        center.post(KLTShowHomeNotification, type);
      });
}

void MainViewController::switchTo(const std::shared_ptr<ViewController>& target,
                                  std::function<void(const std::shared_ptr<ViewController>& old)> after) {
  // One slot holds the waiting request and the latest wins. If C and then D are requested while A
  // changes to B, C and its callback are dropped and D is tried once B is in place.
  if (switchingTo_) {
    wanted_ = target;
    wantedAfter_ = std::move(after);
    return;
  }
  // The target is already showing, so there is no transition and the callback is not run.
  if (currentController_ == target) return;
  auto old = currentController_;
  switchingTo_ = target;
  auto weak = foundation::weak_this(this);
  views::View::transition(
      old->view(), target->view(), kSwitchDuration,
      [weak, old, target, after = std::move(after)](bool) {
        auto self = weak.lock();
        if (!self) return;
        old->view()->setHidden(true);
        // Runs once the old screen is hidden, so changes the callback makes to it are not seen.
        if (after) after(old);
        self->currentController_ = target;
        // Must be cleared before the waiting request starts, or switchTo would only store that
        // request again.
        self->switchingTo_ = nullptr;
        // The exchange empties the slot first, so the same request is not repeated after the next
        // transition.
        if (auto next = std::exchange(self->wanted_, nullptr))
          self->switchTo(next, std::exchange(self->wantedAfter_, nullptr));
      },
      true);
}

void MainViewController::showHome(const foundation::Notification&) {
  // The start-up answer can arrive before the first frame has led to a home, so it is built here
  // if needed.
  setupHome();
  sideController_->view()->setHidden(false);
  auto login = loginController_;
  switchTo(sideController_, [login](const std::shared_ptr<ViewController>& old) {
    // Only when the sign-in was the screen left is its stack reset, so the next sign-in starts
    // from its first screen. The check uses the screen actually left, which for a waiting request
    // may differ from the one current at the call.
    if (old != login) return;
    if (auto nav = std::dynamic_pointer_cast<views::NavigationController>(login)) nav->popToRootViewController(false);
  });
}

void MainViewController::showLogin(const foundation::Notification&) {
  loginController_->view()->setHidden(false);
  // The cast gives null if the registered sign-in scene is not a navigation controller, and the
  // bar is then left alone.
  if (auto nav = std::dynamic_pointer_cast<views::NavigationController>(loginController_)) {
    nav->setNavigationBarHidden(false);
  }
  switchTo(loginController_, nullptr);
}

// ---- waiting screen

void KLTWaitController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->setBackgroundColor(views::Color::white());
  alertView = std::make_shared<KLTAlertView>();
}

// ---- storyboard scenes

namespace {

// A navigation controller whose first screen is an empty screen with a title.
std::shared_ptr<ViewController> placeholderNavigation(const std::string& title) {
  auto first = std::make_shared<ViewController>();
  first->setTitle(title);
  return std::make_shared<views::NavigationController>(first);
}

}  // namespace

// Must run before the root screen loads, because its viewDidLoad instantiates the splash and
// sign-in scenes by these names.
void registerRootScenes() {
  views::Storyboard::registerFactory("Main", "KLTSplashController",
                                     [] { return std::make_shared<KLTSplashController>(); });
  views::Storyboard::registerFactory("Main", "KLTWaitController", [] { return std::make_shared<KLTWaitController>(); });
  // A sign-in or home scene registered earlier is kept; the placeholder only fills a name that has
  // no factory.
  if (!views::Storyboard::hasFactory("Login", "KLTLoginNavController")) {
    views::Storyboard::registerFactory("Login", "KLTLoginNavController", [] { return placeholderNavigation("登录"); });
  }
  if (!views::Storyboard::hasFactory("Home", "KLTHomeNavController")) {
    views::Storyboard::registerFactory("Home", "KLTHomeNavController", [] { return placeholderNavigation("首页"); });
  }
}
