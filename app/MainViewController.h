#pragma once
// The window's root controller. It owns the launch flow (presented over everything at start), the sign-in
// navigation controller and the home navigation controller wrapped in a side-menu container (made after the
// first frame, so the home's screens cost the start nothing). Two notifications
// switch between sign-in and home with a 0.3 s cross-dissolve; at start the automatic sign-in's outcome, 1.0 s
// after its answer, becomes one of them (the home only while the user is still signed in). Main thread.
#include <memory>

#include "frame/KLTRootNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rx/Lifetime.h"
#include "platform/views/SideMenuController.h"
#include "ui/KPSideViewController.h"

class KLTAlertView;
class KLTLaunchController;
class KPGuideController;

class MainViewController : public views::ViewController {
 public:
  std::string className() const override { return "MainViewController"; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

  // The home container, made at its first use when the deferred set-up has not made it yet.
  std::shared_ptr<KPSideViewController> sideController();
  std::shared_ptr<views::ViewController> loginController() const { return loginController_; }
  std::shared_ptr<KLTLaunchController> launchController() const { return launchController_; }
  // Whichever of the two containers counts as shown.
  std::shared_ptr<views::ViewController> currentController() const { return currentController_; }
  std::shared_ptr<views::ViewController> shownChildViewController() const override { return currentController_; }

  void showHome(const foundation::Notification& notification);
  void showLogin(const foundation::Notification& notification);
  // The third container, a waiting screen beside the other two. The root can build it but does not: once
  // setupWait() has run, KLTShowWaitNotification switches to it like the other two, and either of theirs switches
  // away from it again.
  void setupWait();
  std::shared_ptr<views::ViewController> waitController() const { return waitController_; }
  void showWait(const foundation::Notification& notification);
  void showLaunch(bool animated);

  static constexpr double kSwitchDuration = 0.3;
  static constexpr double kSplashStayTime = 1.0;

 private:
  void setupLaunch();
  std::shared_ptr<KPGuideController> setupGuide();
  // The home container, hidden beneath the sign-in: made once, after the window's first frame (the launch shows
  // for seconds before anyone can see the home) or at the first need of it, whichever comes first.
  void setupHome();
  void setupHomeAfterFirstFrame();
  void setupLogin();
  void loginObserver();
  // Cross-dissolves from the current container to `target`; `after` runs with the old container at the end. A switch
  // asked for while another is on its way waits for it, and the last one asked for wins: a sign-out (a 401) that
  // comes while the home fades in still ends on the sign-in.
  void switchTo(const std::shared_ptr<views::ViewController>& target,
                std::function<void(const std::shared_ptr<views::ViewController>& old)> after);

  std::shared_ptr<KLTLaunchController> launchController_;
  std::shared_ptr<KPSideViewController> sideController_;
  std::shared_ptr<views::ViewController> loginController_;
  std::shared_ptr<views::ViewController> waitController_;
  std::shared_ptr<views::ViewController> currentController_;
  std::shared_ptr<views::ViewController> switchingTo_;
  // The switch asked for while another was on its way, taken up when that one ends.
  std::shared_ptr<views::ViewController> wanted_;
  std::function<void(const std::shared_ptr<views::ViewController>& old)> wantedAfter_;
  foundation::ObserverToken homeObserver_, loginObserver_, waitObserver_;
  rx::Lifetime lifetime_;
};

// Registers the root's storyboard scenes: "Main"/"KLTSplashController" and "Main"/"KLTWaitController", and plain
// placeholders for
// "Login"/"KLTLoginNavController" and "Home"/"KLTHomeNavController" unless a subsystem registered them.
void registerRootScenes();
