/*
 * Drives the tab bar, page and side menu controllers in a window through code, taps and drags, and
 * checks their child controllers. Probe controllers write appearance events to a shared log, while
 * small delegates record the containers' own events, so the order of both can be compared. The
 * usual path is to install the container as root, clear the log, act, let the virtual clock run
 * past the transition, and then read events, frames and superviews.
 */
#include <gtest/gtest.h>

#include "ControllerProbe.h"
#include "platform/views/PageViewController.h"
#include "platform/views/SideMenuController.h"
#include "platform/views/TabBarController.h"
#include "platform/views/TestDriver.h"

namespace containerstest {

using namespace views;
using probe::Log;
using probe::Probe;

using Events = std::vector<std::string>;

// The clock comes first so that it exists before the window and outlives it, and the driver
// follows the window it is built from. Changing the order of these members would break that.
struct Containers : ::testing::Test {
  dispatch::ScopedVirtualTime vt;
  Log log = probe::makeLog();
  std::shared_ptr<Window> w = probe::window();
  TestDriver driver{w};
  // The window is shown before a test installs its root controller, so the container goes straight
  // into a visible window.
  void SetUp() override { w->makeKeyAndVisible(); }
};

// ---- tabs ---------------------------------------------------------------------------------------------------------

TEST_F(Containers, TabsSwitchByCodeAndTapAndTheBarMayHide) {
  auto tabs = std::make_shared<TabBarController>();
  auto a = probe::make("A", log), b = probe::make("B", log);
  tabs->setViewControllers({a, b});
  w->setRootViewController(tabs);
  EXPECT_EQ(tabs->selectedViewController(), a);
  EXPECT_EQ(a->tabBarController(), tabs);
  // Loading waits for the first selection; the log further down has B.didLoad between the events
  // of the two tabs.
  EXPECT_FALSE(b->isViewLoaded());  // unseen tabs are not loaded
  driver.settle();
  EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 480));  // under the bar by default

  log->clear();
  EXPECT_TRUE(driver.tapText("B"));
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  // The old tab disappears completely before the new one is loaded and appears. The page
  // controller below interleaves these events instead.
  EXPECT_EQ(*log, (Events{"A.willDisappear", "A.didDisappear", "B.didLoad", "B.willAppear", "B.didAppear"}));
  EXPECT_EQ(a->view()->superview(), nullptr);

  // There are two tabs, so index 7 is out of range and the selection stays as it is.
  tabs->setSelectedIndex(7);  // ignored
  EXPECT_EQ(tabs->selectedIndex(), 1u);
  tabs->setSelectedIndex(0);
  EXPECT_TRUE(a->isVisible());
  EXPECT_FALSE(b->isVisible());

  tabs->setTabBarHidden(true);
  driver.settle();
  EXPECT_TRUE(driver.findByClass("TabBar").empty());
  // With tab B not selected, its title could be found only in the bar, so this also shows that the
  // bar's items are gone.
  EXPECT_EQ(driver.viewWithText("B"), nullptr);
}

// ---- pages --------------------------------------------------------------------------------------------------------

struct Pages : PageViewControllerDataSource, PageViewControllerDelegate {
  std::vector<std::shared_ptr<ViewController>> pages;
  std::vector<std::string> events;
  // Finds the page by address and returns its neighbour at the given step. Null means there is no
  // page there, which stops the turn at either end; a page that is not in the list gives null too.
  std::shared_ptr<ViewController> at(ViewController& page, int step) {
    for (std::size_t i = 0; i < pages.size(); ++i)
      if (pages[i].get() == &page) {
        // The index is made signed before adding the step: from page 0 a step of -1 gives -1,
        // which the range check catches, where an unsigned value would wrap around.
        const auto j = static_cast<std::ptrdiff_t>(i) + step;
        return j < 0 || j >= static_cast<std::ptrdiff_t>(pages.size()) ? nullptr : pages[static_cast<std::size_t>(j)];
      }
    return nullptr;
  }
  std::shared_ptr<ViewController> viewControllerBefore(PageViewController&, ViewController& p) override {
    return at(p, -1);
  }
  std::shared_ptr<ViewController> viewControllerAfter(PageViewController&, ViewController& p) override {
    return at(p, 1);
  }
  void willTransitionTo(PageViewController&, const std::vector<std::shared_ptr<ViewController>>& pending) override {
    events.push_back("will " + *pending.front()->title());
  }
  void didFinishAnimating(PageViewController&, bool, const std::vector<std::shared_ptr<ViewController>>& previous,
                          bool completed) override {
    events.push_back("did " + *previous.front()->title() + (completed ? " completed" : " cancelled"));
  }
};

TEST_F(Containers, PagesTurnByDragForwardAndBackwardAndStopAtTheEnds) {
  auto pages = std::make_shared<Pages>();
  pages->pages = {probe::make("P0", log), probe::make("P1", log), probe::make("P2", log)};
  auto pvc = std::make_shared<PageViewController>();
  pvc->setDataSource(pages);
  pvc->setDelegate(pages);
  pvc->setViewControllers({pages->pages[0]}, PageDirection::Forward, false);
  w->setRootViewController(pvc);
  EXPECT_EQ(pvc->currentPage(), pages->pages[0]);

  log->clear();
  // The drag covers 190 of 320 points in 0.3 s, enough for the turn to complete when the finger
  // lifts.
  driver.pan({{250, 200}, {60, 200}}, 0.3);  // drag left: the next page
  driver.advance(1);
  EXPECT_EQ(pvc->currentPage(), pages->pages[1]);
  EXPECT_EQ(pages->events, (Events{"will P1", "did P0 completed"}));
  // Both will events come before both did events, because the two pages are on screen together
  // during the turn.
  EXPECT_EQ(*log, (Events{"P1.didLoad", "P0.willDisappear", "P1.willAppear", "P0.didDisappear", "P1.didAppear"}));
  EXPECT_EQ(pages->pages[1]->view()->frame(), Rect(0, 0, 320, 480));
  // Once the turn is over the old page is out of the view tree and is no longer a child, so the
  // page controller holds on to the current page alone.
  EXPECT_EQ(pages->pages[0]->view()->superview(), nullptr);
  EXPECT_EQ(pages->pages[0]->parentViewController(), nullptr);

  pages->events.clear();
  driver.pan({{60, 200}, {280, 200}}, 0.3);  // drag right: back again
  driver.advance(1);
  EXPECT_EQ(pvc->currentPage(), pages->pages[0]);
  EXPECT_EQ(pages->events, (Events{"will P0", "did P1 completed"}));

  pages->events.clear();
  // The same drag as before, but the source returns null before P0, so no transition starts and
  // the delegate hears nothing.
  driver.pan({{60, 200}, {280, 200}}, 0.3);  // nothing before the first page
  driver.advance(1);
  EXPECT_EQ(pvc->currentPage(), pages->pages[0]);
  EXPECT_TRUE(pages->events.empty());
  EXPECT_EQ(pages->pages[0]->view()->frame(), Rect(0, 0, 320, 480));

  // The finger moves 10 points across and 200 down, so the gesture does not count as a page drag.
  driver.pan({{200, 100}, {190, 300}}, 0.3);  // mostly vertical: no page turn
  driver.advance(1);
  EXPECT_TRUE(pages->events.empty());

  // Fifty points in a whole second is neither far nor fast enough. The transition does begin, so
  // the delegate gets the will event and then a did event with completed false, and P1 leaves the
  // view tree again.
  driver.pan({{200, 200}, {150, 200}}, 1.0);  // short and slow: the page snaps back
  driver.advance(1);
  EXPECT_EQ(pvc->currentPage(), pages->pages[0]);
  EXPECT_EQ(pages->events, (Events{"will P1", "did P0 cancelled"}));
  EXPECT_EQ(pages->pages[1]->view()->superview(), nullptr);
}

TEST_F(Containers, PagesSetByCodeAnimatedCallTheCompletion) {
  auto p0 = probe::make("P0", log), p1 = probe::make("P1", log);
  auto pvc = std::make_shared<PageViewController>();
  pvc->setViewControllers({p0}, PageDirection::Forward, true);
  w->setRootViewController(pvc);
  // Goes forward to p1 and then in reverse to p0, so both directions run through the same checks
  // and p0 ends up on screen.
  for (auto [page, direction] : {std::pair{p1, PageDirection::Forward}, std::pair{p0, PageDirection::Reverse}}) {
    int finished = 0;
    pvc->setViewControllers({page}, direction, true, [&](bool f) { finished += f; });
    // The completion must not run inside the call; it waits for the animation, and
    // isTransitioning() is true in between.
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(pvc->isTransitioning());
    driver.advance(1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(pvc->currentPage(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->view()->frame(), Rect(0, 0, 320, 480));
  }
  EXPECT_FALSE(p1->isVisible());
  EXPECT_EQ(p1->view()->superview(), nullptr);
}

// ---- side menu ----------------------------------------------------------------------------------------------------

struct SideEvents : SideMenuControllerDelegate {
  Events events;
  void willOpen(SideMenuController&, ViewController&, SideDirection) override { events.push_back("willOpen"); }
  void didOpen(SideMenuController&, ViewController&, SideDirection) override { events.push_back("didOpen"); }
  void willClose(SideMenuController&, ViewController&, SideDirection) override { events.push_back("willClose"); }
  void didClose(SideMenuController&, ViewController&, SideDirection) override { events.push_back("didClose"); }
};

TEST_F(Containers, SideMenuOpensByCodeAndClosesByCodeAndByATapOnTheCover) {
  auto center = probe::make("C", log), menu = probe::make("M", log);
  auto side = std::make_shared<SideMenuController>(center);
  auto events = std::make_shared<SideEvents>();
  side->setDelegate(events);
  w->setRootViewController(side);
  // Drops the centre's own appearance events, so that the log below holds those of the menu alone.
  log->clear();

  bool opened = false;
  side->pushViewController(menu, SideDirection::Left, 64, true, [&] { opened = true; });
  // The will event is sent within the call, while didOpen and the completion wait for the
  // animation to end.
  EXPECT_EQ(events->events, Events{"willOpen"});
  driver.advance(1);
  EXPECT_TRUE(opened);
  EXPECT_EQ(events->events, (Events{"willOpen", "didOpen"}));
  EXPECT_EQ(*log, (Events{"M.didLoad", "M.willAppear", "M.didAppear"}));
  // The window is 320 wide and 64 points stay visible, so the centre moves right by 320 - 64 =
  // 256. The menu gets exactly those 256 points as its width.
  EXPECT_EQ(center->view()->frame(), Rect(256, 0, 320, 480));  // 64 points of the centre stay in sight
  EXPECT_EQ(menu->view()->frame(), Rect(0, 0, 256, 480));
  ASSERT_NE(side->coverView(), nullptr);
  EXPECT_EQ(side->coverView()->frame(), center->view()->frame());

  // A tap on the centre's visible strip lands on the cover and closes.
  driver.tap(Point{300, 240});
  driver.advance(1);
  EXPECT_FALSE(side->isOpen());
  EXPECT_EQ(events->events, (Events{"willOpen", "didOpen", "willClose", "didClose"}));
  EXPECT_EQ(center->view()->frame(), Rect(0, 0, 320, 480));
  EXPECT_EQ(menu->view()->superview(), nullptr);
  // The cover is there just while the menu is open; left in place it would catch the taps meant
  // for the centre.
  EXPECT_EQ(side->coverView(), nullptr);
  EXPECT_FALSE(menu->isVisible());

  // By code, from the right, without animation; then closed by code.
  side->pushViewController(menu, SideDirection::Right, 100, false);
  // Opening from the right moves the centre the other way by 320 - 100 = 220. Without animation
  // the frame is final as soon as the call returns, so no clock step is needed before this check.
  EXPECT_EQ(center->view()->frame(), Rect(-220, 0, 320, 480));
  bool closed = false;
  side->popViewController(true, [&] { closed = true; });
  driver.advance(1);
  EXPECT_TRUE(closed);
  EXPECT_EQ(center->view()->frame(), Rect(0, 0, 320, 480));
}

TEST_F(Containers, SideMenuTapAndPanMayBeSwitchedOff) {
  auto center = probe::make("C", log), menu = probe::make("M", log);
  auto side = std::make_shared<SideMenuController>(center);
  w->setRootViewController(side);
  // Registers the menu and its strip width for the left side without opening it, which gives the
  // pan something to open.
  side->preloadViewController(menu, SideDirection::Left, 64);
  driver.pan({{40, 200}, {200, 200}}, 0.3);  // a pan to the right opens the left side
  driver.advance(1);
  EXPECT_TRUE(side->isOpen());
  // The drag begins at x = 300, on the strip of the centre that is still visible.
  driver.pan({{300, 200}, {100, 200}}, 0.3);  // back over the cover closes it
  driver.advance(1);
  EXPECT_FALSE(side->isOpen());

  // The two switches are tested apart: the pan must no longer open the menu, and a tap on the
  // strip must no longer close it. Opening by code still works, which is how the menu gets open
  // for the tap.
  side->setPanGesturesEnabled(false);
  side->setClosesOnCenterTap(false);
  driver.pan({{40, 200}, {200, 200}}, 0.3);
  driver.advance(1);
  EXPECT_FALSE(side->isOpen());
  side->pushViewController(menu, SideDirection::Left, 64, false);
  driver.tap(Point{300, 240});
  driver.advance(1);
  EXPECT_TRUE(side->isOpen());
}

}  // namespace containerstest
