// The root container and the launch flow (splash, guide).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/KLTGuideController.h"
#include "app/KLTLaunchController.h"
#include "app/KLTWaitController.h"
#include "app/KPGuideController.h"
#include "app/KPLaunchController.h"
#include "app/MainViewController.h"
#include "frame/AppData.h"
#include "app/AppDelegate.h"
#include "frame/DeviceInfo.h"
#include "store/KLTAppConfig.h"
#include "app/KLTAppStartupManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/views/Button.h"
#include "platform/views/ImageView.h"
#include "platform/views/NavigationController.h"
#include "platform/views/PageControl.h"
#include "platform/views/PageViewController.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "tests/app/FrameFixture.h"

namespace startupscreenstest {

using foundation::Json;
namespace fs = std::filesystem;

const std::string kResources = KOLUMTA_SOURCE_DIR "/resources";

// The app's bundle with another running version: a copy of the bundle with its own Info.plist.
class ScopedAppVersion {
 public:
  // The process id keeps test processes running side by side apart. Within one process all
  // instances share the directory: a later one rebuilds it with its own version, and when any of
  // them ends, the bundle goes back to the plain resources and not to an earlier instance's
  // version.
  explicit ScopedAppVersion(const std::string& version)
      : dir_(fs::temp_directory_path() / ("kolumta-version-" + std::to_string(::getpid()))) {
    // Clears what an earlier instance may have left, since fs::copy without an overwrite option
    // fails on files that already exist.
    fs::remove_all(dir_);
    fs::copy(kResources, dir_, fs::copy_options::recursive);
    std::ifstream in(kResources + "/Info.plist");
    std::stringstream text;
    text << in.rdbuf();
    std::string info = text.str();
    const std::string key = "<key>CFBundleShortVersionString</key>";
    // The search for the value starts at the key, so strings of other entries are passed over. The
    // 8 is the length of "<string>", which puts start on the first character of the value; the
    // text up to the closing tag is then replaced, whatever its length. The plist must contain the
    // key, followed by a string.
    const auto start = info.find("<string>", info.find(key)) + 8;
    info.replace(start, info.find("</string>", start) - start, version);
    // The temporary stream closes at the end of this statement, so the new plist is fully written
    // before the bundle is pointed at the directory.
    std::ofstream(dir_ / "Info.plist") << info;
    foundation::Bundle::setMainResourcePath(dir_.string());
  }
  ~ScopedAppVersion() {
    // Switches the path back before deleting, so that the bundle is not left on a directory that
    // is gone.
    foundation::Bundle::setMainResourcePath(kResources);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_;
};

// ---- root container and launch flow

// A fresh container (with a scripted current user) as the default one, clean settings, and a window of the
// default phone size with a driver.
class RootTest : public testing::Test {
 protected:
  // The order matters: the settings come from the fresh container, and the screen has its size
  // before the window is made. Without a guide version the launch counts as a fresh install, so
  // tests that do not want the guide must set one themselves.
  void SetUp() override {
    frame_ = std::make_unique<frametest::ScopedFrameContainer>();
    KLTAppData::appData().setGuideShownVersion(std::nullopt);
    views::Screen::main().configure({375, 667}, 2);
    window = views::Window::make(views::Window::Surface::Offscreen);
    driver = std::make_unique<views::TestDriver>(window);
  }
  // Takes things down in reverse order, with the container last, since the controllers in the
  // window may still use it. The status bar is shared state that the launch flow hides, so it is
  // shown again for the next test.
  void TearDown() override {
    driver.reset();
    window.reset();
    views::StatusBar::setHidden(false);
    frame_.reset();
  }

  // The root in the window (the launch flow presented over it) and the notifications it posts.
  void showRoot() {
    root = std::make_shared<MainViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    driver->settle();
  }

  // Gives null when the sign-in container is not a navigation controller, so callers check it
  // first.
  std::shared_ptr<views::NavigationController> loginNav() const {
    return std::dynamic_pointer_cast<views::NavigationController>(root->loginController());
  }

  std::unique_ptr<frametest::ScopedFrameContainer> frame_;
  std::shared_ptr<views::Window> window;
  std::unique_ptr<views::TestDriver> driver;
  std::shared_ptr<MainViewController> root;
};

TEST_F(RootTest, FirstSwitchComesOneSecondAfterTheAutomaticSignInBothWays) {
  struct Case {
    const char* name;
    rx::Signal<Json> answer;
    const char* notification;
    Json object;
    bool home;
  };
  // The notification carries the user type of the answer, here 25, or 0 when the sign-in fails, so
  // one handler can read both as Json.
  const Case cases[] = {
      {"signed in", rx::Signal<Json>::just(Json{{"user_type", 25}}), KLTShowHomeNotification, 25, true},
      {"failed", rx::Signal<Json>::error(foundation::Error("test", 401)), KLTShowLoginNotification, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dispatch::ScopedVirtualTime time;
    showRoot();
    std::vector<std::pair<std::string, Json>> seen;
    auto tokens = std::vector<foundation::ObserverToken>();
    for (const char* name : {KLTShowHomeNotification, KLTShowLoginNotification}) {
      tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(
          name, [&seen](const foundation::Notification& n) {
            seen.emplace_back(n.name, std::any_cast<Json>(n.object));
          }));
    }
    // Both containers exist hidden; the sign-in one counts as current.
    EXPECT_TRUE(root->sideController()->view()->isHidden());
    EXPECT_TRUE(root->loginController()->view()->isHidden());
    EXPECT_EQ(root->currentController(), root->loginController());

    // Set before initProcess, which starts the automatic sign-in that receives this answer.
    frame_->me->answer = c.answer;
    frame_->container->get<KLTAppStartupManager>()->initProcess();
    // 0.999 s and 0.001 s add up to the one second: nothing may be posted before it is over, and
    // exactly one notification once it is.
    driver->advance(0.999);
    EXPECT_TRUE(seen.empty());
    driver->advance(0.001);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, c.notification);
    EXPECT_EQ(seen[0].second, c.object);
    if (c.home) {
      // The home container dissolves in over 0.3 s.
      EXPECT_FALSE(root->sideController()->view()->isHidden());
      // The home is visible already but not yet current; currentController changes when the
      // dissolve ends, so it must not be read as "what is on screen" during a switch.
      EXPECT_EQ(root->currentController(), root->loginController());
      driver->advance(0.3);
      EXPECT_EQ(root->currentController(), root->sideController());
      EXPECT_TRUE(root->loginController()->view()->isHidden());
    } else {
      // Already current: only unhidden, at once.
      EXPECT_FALSE(root->loginController()->view()->isHidden());
      EXPECT_TRUE(root->sideController()->view()->isHidden());
      EXPECT_EQ(root->currentController(), root->loginController());
    }
    // The observers go first, as their handlers write into this pass's seen. Then the root and its
    // window content are dropped, so that the next row starts with a root that has not switched
    // yet.
    tokens.clear();
    root.reset();
    window->setRootViewController(nullptr);
  }
}

TEST_F(RootTest, TheHomeIsMadeBeneathTheSignInAfterTheFirstFrameOrAtOnceWhenItIsShownSooner) {
  dispatch::ScopedVirtualTime time;
  // Looks through the children and does not ask sideController(), so the check cannot depend on
  // anything that accessor does.
  auto madeHome = [this] {
    for (const auto& child : root->childViewControllers())
      if (std::dynamic_pointer_cast<KPSideViewController>(child)) return true;
    return false;
  };
  // Nothing of the home is made on the way to the first frame; right after it, it is, hidden under the sign-in,
  // and the launch still keeps the status bar hidden.
  root = std::make_shared<MainViewController>();
  // Done by hand and not through showRoot, which settles the window and would already paint the
  // first frame.
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  EXPECT_EQ(window->framesPainted(), 0);
  EXPECT_FALSE(madeHome());
  driver->settle();
  driver->advance(0);
  ASSERT_TRUE(madeHome());
  const auto& views = root->view()->subviews();
  // Gives a view's position among its siblings. Later subviews are drawn over earlier ones, so a
  // smaller index means lying beneath.
  const auto at = [&](const std::shared_ptr<views::View>& v) { return std::find(views.begin(), views.end(), v) - views.begin(); };
  EXPECT_LT(at(root->sideController()->view()), at(root->loginController()->view()));
  EXPECT_TRUE(root->sideController()->view()->isHidden());
  EXPECT_TRUE(views::StatusBar::isHidden());
  root.reset();
  window->setRootViewController(nullptr);

  // Shown before the first frame: made at once.
  root = std::make_shared<MainViewController>();
  window->setRootViewController(root);
  // The window has not been made visible yet, so the home cannot wait for the first frame and has
  // to be made inside this post.
  foundation::NotificationCenter::defaultCenter().post(KLTShowHomeNotification, Json(75));
  EXPECT_TRUE(madeHome());
  EXPECT_FALSE(root->sideController()->view()->isHidden());
  driver->advance(0.3);
  EXPECT_EQ(root->currentController(), root->sideController());
}

TEST_F(RootTest, LaterSwitchesTakeAThirdOfASecondAndLeaveSignInAtItsFirstScreen) {
  dispatch::ScopedVirtualTime time;
  showRoot();
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.post(KLTShowLoginNotification, Json(0));
  auto nav = loginNav();
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->topViewController()->className(), "KLTAccountMainController");
  // A second screen on the stack makes it visible that the sign-in goes back to its first one when
  // the home takes over.
  nav->pushViewController(std::make_shared<views::ViewController>(), false);
  ASSERT_EQ(nav->viewControllers().size(), 2u);

  // Twice in a row: one transition.
  center.post(KLTShowHomeNotification, Json(75));
  center.post(KLTShowHomeNotification, Json(75));
  // 0.29 s and 0.01 s make up the 0.3 s of the transition; the current controller changes only at
  // its end.
  driver->advance(0.29);
  EXPECT_EQ(root->currentController(), root->loginController());
  driver->advance(0.01);
  EXPECT_EQ(root->currentController(), root->sideController());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(root->loginController()->view()->isHidden());
  // Asking for the container that is already current must leave it as it is; handled as a normal
  // switch, it would hide the very view it had just shown.
  center.post(KLTShowHomeNotification, Json(75));
  driver->advance(0.3);
  EXPECT_EQ(root->currentController(), root->sideController());
  EXPECT_FALSE(root->sideController()->view()->isHidden());

  center.post(KLTShowLoginNotification, Json(0));
  driver->advance(0.3);
  EXPECT_EQ(root->currentController(), root->loginController());
  EXPECT_TRUE(root->sideController()->view()->isHidden());
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

// The third container: the root does not build it at start; once built, its notification cross-dissolves to the
// waiting screen like the other two switches, and theirs switch away from it again.
TEST_F(RootTest, TheWaitingScreenIsBuiltOnlyWhenAskedAndComesAndGoesWithTheSwitches) {
  dispatch::ScopedVirtualTime time;
  showRoot();
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.post(KLTShowLoginNotification, Json(0));
  EXPECT_FALSE(root->waitController());
  // Posted before setupWait, so there is no view to dissolve to; the root has to ignore it and not
  // end up without a current controller.
  center.post(KLTShowWaitNotification);
  driver->advance(0.3);
  EXPECT_EQ(root->currentController(), root->loginController()) << "nothing to wait on before it is built";

  // Adds the container hidden and does not switch to it; that takes the notification, posted again
  // below.
  root->setupWait();
  auto wait = std::dynamic_pointer_cast<KLTWaitController>(root->waitController());
  ASSERT_TRUE(wait);
  EXPECT_TRUE(wait->alertView);
  EXPECT_EQ(wait->view()->superview(), root->view());
  EXPECT_TRUE(wait->view()->isHidden());
  center.post(KLTShowWaitNotification);
  driver->advance(0.29);
  EXPECT_EQ(root->currentController(), root->loginController());
  driver->advance(0.01);
  EXPECT_EQ(root->currentController(), wait);
  EXPECT_FALSE(wait->view()->isHidden());
  EXPECT_TRUE(root->loginController()->view()->isHidden());

  // From here on the waiting screen is left and entered from the other sides too: waiting to home,
  // home to waiting, waiting to sign-in. After each switch the container that was left must be
  // hidden.
  center.post(KLTShowHomeNotification, Json(75));
  driver->advance(0.3);
  EXPECT_EQ(root->currentController(), root->sideController());
  EXPECT_TRUE(wait->view()->isHidden());
  center.post(KLTShowWaitNotification);
  driver->advance(0.3);
  EXPECT_EQ(root->currentController(), wait);
  EXPECT_TRUE(root->sideController()->view()->isHidden());
  center.post(KLTShowLoginNotification, Json(0));
  driver->advance(0.3);
  EXPECT_EQ(root->currentController(), root->loginController());
  EXPECT_TRUE(wait->view()->isHidden());
  EXPECT_FALSE(root->loginController()->view()->isHidden());
}

TEST_F(RootTest, SideMenuDimsTheWholeHomeScreenWhileOpenAndATapClosesIt) {
  dispatch::ScopedVirtualTime time;
  // With the guide already seen for the running version, the launch flow is only the splash. That
  // ends after about 2.5 s, so the 3 s below get it out of the way; otherwise it would lie over
  // the home and take the tap.
  KLTAppData::appData().setGuideShownVersion(KPSystemOperation::version());
  showRoot();
  driver->advance(3);  // the launch flow has gone
  foundation::NotificationCenter::defaultCenter().post(KLTShowHomeNotification, Json(75));
  driver->advance(0.3);
  auto side = root->sideController();
  EXPECT_FALSE(side->panGesturesEnabled());
  side->pushViewController(std::make_shared<views::ViewController>(), views::SideDirection::Left, 64, true);
  driver->advance(0.3);
  auto center = side->centerViewController()->view();
  auto cover = center->viewWithTag(KPSideViewController::kCoverTag);
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->backgroundColor(), views::Color::black().withAlpha(0.4));
  // The cover's parent spans the whole screen, so bars at the top and bottom are dimmed along with
  // the content.
  EXPECT_EQ(cover->superview()->frame(), views::Screen::main().bounds());

  // A tap on the uncovered strip of the home screen closes the menu; the cover fades out in 0.2 s.
  driver->tap(views::Point{375 - 20, 300});
  // After 0.1 s the cover is still fading and must be there; after 0.2 s it must have been removed
  // and not just be transparent, or it would go on catching taps. The menu itself is checked at
  // 0.3 s.
  driver->advance(0.1);
  EXPECT_TRUE(center->viewWithTag(KPSideViewController::kCoverTag));
  driver->advance(0.1);
  EXPECT_FALSE(center->viewWithTag(KPSideViewController::kCoverTag));
  driver->advance(0.1);
  EXPECT_FALSE(side->isOpen());
}

TEST_F(RootTest, LaunchFlowShowsTheSplashThenTheGuideOnceThenCloses) {
  dispatch::ScopedVirtualTime time;
  // Has to come before showRoot, because the decision to show the guide is made from the running
  // version when the root creates the launch flow.
  ScopedAppVersion version("1.2.0");
  showRoot();
  auto launch = root->launchController();
  ASSERT_EQ(root->presentedViewController(), launch);
  EXPECT_TRUE(launch->isShowGuide);  // a fresh install's guide version is "0"
  EXPECT_TRUE(views::StatusBar::isHidden());
  auto splash = launch->splashController;
  auto guide = launch->guideController;

  // The splash fades in over 0.5 s and stays 2 s more.
  driver->advance(2.49);
  EXPECT_FALSE(splash->isFinish());
  driver->advance(0.02);
  EXPECT_TRUE(splash->isFinish());
  // Leaves time for the change from splash to guide, after which only the guide's view may still
  // be in place.
  driver->advance(0.5);
  EXPECT_FALSE(splash->view()->superview());
  ASSERT_TRUE(guide->view()->superview());
  // In the launch flow the guide shows neither page dots nor a skip button, so the last page is
  // the only way out.
  EXPECT_TRUE(guide->pageControl()->isHidden());
  EXPECT_FALSE(guide->skipButton());

  // Only the second page's finish button ends the guide.
  ASSERT_EQ(guide->viewControllers.size(), 2u);
  auto first = std::static_pointer_cast<KLTGuideController>(guide->viewControllers[0]);
  auto second = std::static_pointer_cast<KLTGuideController>(guide->viewControllers[1]);
  EXPECT_TRUE(first->imageView()->isAnimating());
  // The button on the first page can be tapped, but the tap must not count as finishing.
  EXPECT_TRUE(driver->tap(first->finishButton()));
  EXPECT_FALSE(guide->isFinish());
  // Turns the page directly, without a swipe. The first page must stop its picture animation once
  // it is off screen.
  guide->pageViewController()->setViewControllers({second}, views::PageDirection::Forward, false);
  driver->settle();
  EXPECT_FALSE(first->imageView()->isAnimating());
  EXPECT_TRUE(driver->tap(second->finishButton()));
  EXPECT_TRUE(guide->isFinish());
  // The version is stored when the guide finishes and not when it appears, so a guide that was
  // broken off would come up again.
  EXPECT_EQ(KLTAppData::appData().guideShownVersion(), "1.2.0");
  EXPECT_TRUE(launch->isFinish());
  EXPECT_FALSE(views::StatusBar::isHidden());
  driver->advance(1);
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_FALSE(guide->view()->superview());

  // Not again for this version; again after an update.
  auto again = std::make_shared<MainViewController>();
  // Loading the view is enough to create the launch flow and its decision, so no window is needed.
  again->loadViewIfNeeded();
  EXPECT_FALSE(again->launchController()->isShowGuide);
  // "1.10.0" is newer than "1.2.0" but sorts before it as text, so a plain string ordering would
  // miss this update.
  ScopedAppVersion update("1.10.0");
  auto updated = std::make_shared<MainViewController>();
  updated->loadViewIfNeeded();
  EXPECT_TRUE(updated->launchController()->isShowGuide);
}

TEST_F(RootTest, WithoutTheGuideTheFlowClosesAfterTheSplash) {
  dispatch::ScopedVirtualTime time;
  KLTAppData::appData().setGuideShownVersion(KPSystemOperation::version());
  showRoot();
  auto launch = root->launchController();
  EXPECT_FALSE(launch->isShowGuide);
  // The same 2.5 s limit as with the guide, but here the end of the splash also ends the whole
  // flow and brings back the status bar.
  driver->advance(2.49);
  EXPECT_FALSE(launch->isFinish());
  driver->advance(0.02);
  EXPECT_TRUE(launch->isFinish());
  EXPECT_FALSE(views::StatusBar::isHidden());
  driver->advance(1);
  EXPECT_FALSE(root->presentedViewController());
  // The wait is at least 2 s, which 1.0 is raised to, and above that it is cut to whole seconds:
  // 3.7 gives 3, not 4.
  EXPECT_EQ(KPLaunchController::splashWait(1.0), 2);
  EXPECT_EQ(KPLaunchController::splashWait(3.7), 3);
  // Seen again, the root does not present the finished flow.
  root->viewDidAppear(false);
  EXPECT_FALSE(root->presentedViewController());
}

TEST_F(RootTest, GuidePagesFollowTheScreenSize) {
  struct Case {
    views::Size screen;
    KLTGuideController::ButtonPlacement place;
    views::Size image;  // the "_640" pictures are drawn at 320 x 480, the "_1242" ones at 414 x 736
  };
  // Only the 480 point high screen gets the smaller picture; every taller one in the table, up to
  // 768 x 1024, shares the larger.
  const Case cases[] = {
      {{320, 480}, {40, 28, 40}, {320, 480}},
      {{320, 568}, {16, 39, 44}, {414, 736}},
      {{375, 667}, {16, 50, 44}, {414, 736}},
      {{414, 736}, {16, 55, 44}, {414, 736}},
      {{768, 1024}, {16, 0, 44}, {414, 736}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen.width) + "x" + std::to_string(c.screen.height));
    // Set before the root is made, since the pages choose their picture and button placement by
    // the screen size.
    views::Screen::main().configure(c.screen, 2);
    auto root = std::make_shared<MainViewController>();
    root->loadViewIfNeeded();
    auto page = std::static_pointer_cast<KLTGuideController>(root->launchController()->guideController->viewControllers[0]);
    // No window lays the page out here, so the layout is forced before the button's frame is read.
    page->view()->layoutIfNeeded();
    const auto frame = page->finishButton()->frame();
    // The button keeps the same inset on both sides and is placed from the bottom edge. For 375 x
    // 667 that gives a width of 375 - 2 * 16 = 343 and a top of 667 - 50 - 44 = 573.
    EXPECT_EQ(frame, (views::Rect{c.place.sideInset, c.screen.height - c.place.bottom - c.place.height,
                                  c.screen.width - 2 * c.place.sideInset, c.place.height}));
    EXPECT_EQ(page->imageView()->image().size(), c.image);
    EXPECT_GT(page->imageView()->animationImages().size(), 1u);
  }
  // Puts back the size that the fixture's window and driver were made for.
  views::Screen::main().configure({375, 667}, 2);
}

TEST_F(RootTest, GuidePageControlFollowsThePagesAndTheSkipButtonCloses) {
  auto guide = std::make_shared<KPGuideController>();
  // Both switches and the pages are set before the view loads, as loading is what builds the page
  // control and the skip button from them.
  guide->showPage = true;
  guide->showSkip = true;
  int closes = 0;
  guide->onGuideCloseHandler = [&] { ++closes; };
  for (int i = 0; i < 3; ++i) guide->viewControllers.push_back(std::make_shared<views::ViewController>());
  guide->loadViewIfNeeded();
  EXPECT_EQ(guide->backgroundColor, views::Color::rgb(54, 59, 55));
  EXPECT_EQ(guide->pageControl()->numberOfPages(), 3);
  EXPECT_FALSE(guide->pageControl()->isHidden());
  // Centred across the screen, (375 - 80) / 2 = 147.5, with a gap of half its own height below it:
  // the top is at 667 - 37 - 18.5 = 611.5.
  EXPECT_EQ(guide->pageControl()->frame(), (views::Rect{147.5, 667 - 37 - 18.5, 80, 37}));
  EXPECT_FALSE(guide->pageBefore(*guide->viewControllers[0]));
  // Asking for a neighbour also moves the page control to the page that was asked about. After
  // asking about page 1 it stands at 1, and it moves to 2 even though nothing follows the last
  // page. The order of these calls therefore matters to the checks.
  EXPECT_EQ(guide->pageAfter(*guide->viewControllers[1]), guide->viewControllers[2]);
  EXPECT_EQ(guide->pageControl()->currentPage(), 1);
  EXPECT_FALSE(guide->pageAfter(*guide->viewControllers[2]));
  EXPECT_EQ(guide->pageControl()->currentPage(), 2);
  // Sits in the bottom right corner: 375 - 100 = 275 and 667 - 44 = 623.
  EXPECT_EQ(guide->skipButton()->frame(), (views::Rect{275, 623, 100, 44}));
  guide->skipButton()->sendActions(views::ControlEvent::TouchUpInside);
  EXPECT_TRUE(guide->isFinish());
  // The handler must run exactly once for one tap, since in the launch flow the guide's end is
  // what closes it.
  EXPECT_EQ(closes, 1);
}

}  // namespace startupscreenstest
