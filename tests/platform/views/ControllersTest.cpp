/*
 * Checks view loading, containment, window roots, modal presentation, status bar preferences and
 * the storyboard and nib registries. Most tests put several probes on one log and compare it with
 * the exact expected sequence, so an extra, missing or reordered callback fails. A probe logs
 * didLoad at the first access to its view, so it matters whether that access comes before or after
 * the log is cleared. Presentation tests run on virtual time: an animated transition ends when the
 * test advances the clock, an unanimated one before the call returns.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ControllerProbe.h"
#include "platform/views/ImageView.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TabBarController.h"
#include "platform/views/TestDriver.h"

namespace controllerstest {

using namespace views;
using probe::Log;
using probe::Probe;

using Events = std::vector<std::string>;

TEST(ViewController, ViewLoadsOnceOnFirstAccessAndHooksFireAfterTheOverride) {
  auto log = probe::makeLog();
  auto c = probe::make("A", log);
  std::vector<std::string> seen;
  // Records the log's size at the moment the signal fires, which turns the order of the two into a
  // value: "hook:0" would mean the signal ran before the override's entry.
  c->viewDidLoadSignal().subscribe([&](rx::Unit) { seen.push_back("hook:" + std::to_string(log->size())); });
  EXPECT_FALSE(c->isViewLoaded());
  auto v = c->view();
  EXPECT_EQ(c->view(), v);
  EXPECT_EQ(*log, Events{"A.didLoad"});
  EXPECT_EQ(seen, Events{"hook:1"});  // after the override logged

  // A custom loadView's view is kept; a loadView that sets nothing gets the default view.
  struct Custom : ViewController {
    void loadView() override { setView(std::make_shared<View>(Rect(0, 0, 10, 10))); }
  };
  struct Lazy : ViewController {
    void loadView() override {}
  };
  auto custom = std::make_shared<Custom>();
  EXPECT_EQ(custom->view()->frame(), Rect(0, 0, 10, 10));
  EXPECT_NE(std::make_shared<Lazy>()->view(), nullptr);
}

TEST(ViewController, DeallocSignalAndDestructionWithChildren) {
  auto log = probe::makeLog();
  bool gone = false;
  std::weak_ptr<ViewController> weakChild;
  {
    // Leaving this scope drops the test's own strong pointers. The child then expires only if the
    // parent was its last owner, and the parent goes only if the child's link back to it does not
    // own it; a cycle would keep both alive.
    auto parent = probe::make("P", log);
    auto child = probe::make("C", log);
    parent->addChildViewController(child);
    EXPECT_EQ(child->parentViewController(), parent);
    weakChild = child;
    parent->deallocSignal().subscribe([&](rx::Unit) { gone = true; });
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(weakChild.expired());
}

TEST(ViewController, WindowRootAppearsAndReplacingItMakesTheOldOneDisappear) {
  auto log = probe::makeLog();
  auto w = probe::window();
  auto a = probe::make("A", log), b = probe::make("B", log);
  std::vector<bool> willAppear;
  a->viewWillAppearSignal().subscribe([&](bool animated) { willAppear.push_back(animated); });
  w->setRootViewController(a);
  EXPECT_EQ(w->rootView(), a->view());
  EXPECT_EQ(a->view()->frame(), w->bounds());
  w->setRootViewController(b);
  // B's view loads before A hears that it is leaving, and both "will" callbacks come before either
  // "did" callback. A change that finishes A first and then starts B would break this order.
  EXPECT_EQ(*log, (Events{"A.didLoad", "A.willAppear", "A.didAppear", "B.didLoad", "A.willDisappear", "B.willAppear",
                          "A.didDisappear", "B.didAppear"}));
  // A single false: setting a root is not animated, and being replaced does not announce A a
  // second time.
  EXPECT_EQ(willAppear, std::vector<bool>{false});
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_FALSE(a->isVisible());
  EXPECT_TRUE(b->isVisible());
}

TEST(ViewController, ChildWhoseViewIsInsideGetsTheParentsAppearance) {
  auto log = probe::makeLog();
  auto w = probe::window();
  auto parent = probe::make("P", log), inside = probe::make("In", log), outside = probe::make("Out", log);
  parent->addChildViewController(inside);
  parent->addChildViewController(outside);
  parent->view()->addSubview(inside->view());
  // The view() calls above have already logged didLoad for P and In, so clearing here leaves only
  // appearance events. Out is a child too, but its view was never put into P's, and it must stay
  // silent.
  log->clear();
  w->setRootViewController(parent);
  EXPECT_EQ(*log, (Events{"P.willAppear", "In.willAppear", "P.didAppear", "In.didAppear"}));
  inside->removeFromParentViewController();
  EXPECT_EQ(inside->parentViewController(), nullptr);
  EXPECT_EQ(parent->childViewControllers().size(), 1u);
}

// Starts each test with R on screen and its own loading and appearance entries removed. The
// virtual clock is the first member, so it is in place before the window and controllers are made
// and goes away after them.
struct Presentation : ::testing::Test {
  dispatch::ScopedVirtualTime vt;
  Log log = probe::makeLog();
  std::shared_ptr<Window> w = probe::window();
  std::shared_ptr<Probe> root = probe::make("R", log);
  void SetUp() override {
    w->setRootViewController(root);
    log->clear();
  }
};

TEST_F(Presentation, FullScreenPresentAndDismissAnimatedWithCompletions) {
  for (auto style : {ModalTransitionStyle::CoverVertical, ModalTransitionStyle::CrossDissolve}) {
    SCOPED_TRACE(static_cast<int>(style));
    log->clear();
    auto m = probe::make("M", log);
    m->setModalTransitionStyle(style);
    int presented = 0, dismissed = 0;
    root->presentViewController(m, true, [&] { ++presented; });
    // No virtual time has passed yet, so the completion is still pending, while the links between
    // the two controllers and the place of M's view in the window are already set.
    EXPECT_EQ(presented, 0);
    EXPECT_TRUE(m->isBeingPresented());
    EXPECT_EQ(root->presentedViewController(), m);
    EXPECT_EQ(m->presentingViewController(), root);
    EXPECT_EQ(m->view()->superview().get(), w.get());
    probe::advance(1);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(m->view()->frame(), w->bounds());
    EXPECT_EQ(m->view()->alpha(), 1);
    EXPECT_TRUE(root->view()->isHidden());  // covered: neither painted nor listed as visible
    // The covered presenter gets both disappearance callbacks before M reports didAppear.
    EXPECT_EQ(*log, (Events{"M.didLoad", "M.willAppear", "R.willDisappear", "R.didDisappear", "M.didAppear"}));
    log->clear();
    m->dismissViewController(true, [&] { ++dismissed; });  // the presented controller dismisses itself
    // Checked before the clock moves: the presenter has to be showing from the start of the
    // dismissal, since M's view uncovers it while animating away.
    EXPECT_FALSE(root->view()->isHidden());
    probe::advance(1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(*log, (Events{"M.willDisappear", "R.willAppear", "M.didDisappear", "R.didAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(m->presentingViewController(), nullptr);
    EXPECT_EQ(m->view()->superview(), nullptr);
  }
}

// A presentation dismissed before it ended: the presenter's view shows again and takes touches, for good.
TEST_F(Presentation, DismissedBeforeItsPresentationEndedThePresenterShowsAgain) {
  auto m = probe::make("M", log);
  int presented = 0, dismissed = 0;
  root->presentViewController(m, true, [&] { ++presented; });
  probe::advance(0.1);
  m->dismissViewController(true, [&] { ++dismissed; });
  probe::advance(1);
  // The overtaken presentation still runs its completion, and exactly once, so a caller waiting
  // for it is not left hanging.
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(root->view()->isHidden());
  EXPECT_TRUE(root->isVisible());
  EXPECT_FALSE(m->isVisible());
  // SetUp cleared the log, so this counts only what the interrupted round trip caused. Two entries
  // would mean that both the cancelled presentation and the dismissal had reported R's return.
  EXPECT_EQ(std::count(log->begin(), log->end(), "R.didAppear"), 1);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(m->view()->superview(), nullptr);
}

TEST_F(Presentation, OverCurrentContextLeavesThePresenterVisibleAndNotAnimatedCompletesAtOnce) {
  auto m = probe::make("M", log);
  m->setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
  bool done = false;
  root->presentViewController(m, false, [&] { done = true; });
  EXPECT_TRUE(done);
  // R has no entries because it is never covered; the same holds for the dismissal below.
  EXPECT_EQ(*log, (Events{"M.didLoad", "M.willAppear", "M.didAppear"}));
  EXPECT_FALSE(root->view()->isHidden());
  log->clear();
  done = false;
  // Here the presenter is asked to dismiss, where the full-screen test asks the presented
  // controller; both take M away.
  root->dismissViewController(false, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(*log, (Events{"M.willDisappear", "M.didDisappear"}));
}

TEST_F(Presentation, PresentingOverAPresentationStacksAndDismissingTheFirstTakesBoth) {
  auto m1 = probe::make("M1", log), m2 = probe::make("M2", log);
  root->presentViewController(m1, false);
  root->presentViewController(m2, false);  // goes over m1 rather than being lost
  EXPECT_EQ(m1->presentedViewController(), m2);
  EXPECT_EQ(m2->presentingViewController(), m1);
  // The visible controller is found at the top of the chain, R to M1 to M2.
  EXPECT_EQ(root->visibleViewController(), m2);
  log->clear();
  bool done = false;
  root->dismissViewController(true, [&] { done = true; });
  probe::advance(1);
  EXPECT_TRUE(done);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(m2->view()->superview(), nullptr);
  EXPECT_EQ(m1->view()->superview(), nullptr);
  EXPECT_TRUE(root->isVisible());
  EXPECT_FALSE(m1->isVisible());
  EXPECT_FALSE(m2->isVisible());
  // Nothing left to dismiss: the completion still runs.
  done = false;
  // Animation is requested but the clock is not advanced afterwards, so the completion has to run
  // inside the call itself.
  root->dismissViewController(true, [&] { done = true; });
  EXPECT_TRUE(done);
}

TEST_F(Presentation, PresentingAnActiveControllerIsAProgrammingError) {
  auto m = probe::make("M", log);
  root->presentViewController(m, false);
  EXPECT_THROW(root->presentViewController(m, false), std::logic_error);
  auto child = probe::make("C", log);
  root->addChildViewController(child);
  // A controller that already has a parent is refused as well, even when another controller does
  // the presenting.
  EXPECT_THROW(m->presentViewController(child, false), std::logic_error);
}

TEST(ViewControllerItems, TitleFeedsTheNavigationItemAndStatusBarPreferencesApply) {
  ViewController c;
  c.setTitle("班级");
  EXPECT_EQ(c.navigationItem().title(), "班级");
  EXPECT_EQ(c.tabBarTitle(), "班级");
  struct Light : ViewController {
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
    bool prefersStatusBarHidden() const override { return true; }
  } light;
  // The status bar is shared by the whole process and takes the preferences of whichever
  // controller asks last. Hiding it makes its height 0; the later update from c restores the
  // default style and the height of 20, so this test leaves no altered bar behind.
  light.setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(StatusBar::style(), StatusBarStyle::LightContent);
  EXPECT_TRUE(StatusBar::isHidden());
  EXPECT_EQ(StatusBar::height(), 0);
  c.setNeedsStatusBarAppearanceUpdate();
  EXPECT_EQ(StatusBar::style(), StatusBarStyle::Default);
  EXPECT_EQ(StatusBar::height(), 20);
}

TEST(Registries, StoryboardAndNibFactoriesAndUnknownNames) {
  int made = 0;
  // Registrations are global and this factory refers to the local counter, so it must be
  // unregistered before the test returns.
  Storyboard::registerFactory("Login", "KLTLoginNavController", [&] {
    ++made;
    return std::make_shared<ViewController>();
  });
  Nib::registerFactory("KLTSenderTool", [] { return std::make_shared<Label>(); });

  auto a = Storyboard::named("Login").instantiate("KLTLoginNavController");
  auto b = Storyboard::named("Login").instantiate("KLTLoginNavController");
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);  // a new controller each time
  EXPECT_EQ(made, 2);
  EXPECT_NE(Nib::load<Label>("KLTSenderTool"), nullptr);

  // Returns the error's text, or "no error" when nothing was thrown. That fallback contains none
  // of the names searched for, so a missing exception fails the check too.
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::logic_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_NE(message([] { Storyboard::named("Login").instantiate("KLTNope"); }).find("KLTNope"), std::string::npos);
  // An unknown storyboard is reported by named() already, before anything is instantiated.
  EXPECT_NE(message([] { Storyboard::named("Nowhere"); }).find("Nowhere"), std::string::npos);
  EXPECT_NE(message([] { Nib::load("KLTMissingNib"); }).find("KLTMissingNib"), std::string::npos);
  // The name is known but the factory makes a plain ViewController: a wrong type throws rather
  // than giving back a null pointer.
  EXPECT_THROW(Storyboard::named("Login").instantiate<TabBarController>("KLTLoginNavController"), std::logic_error);
  EXPECT_THROW(Nib::load<ImageView>("KLTSenderTool"), std::logic_error);
  Storyboard::unregisterFactory("Login", "KLTLoginNavController");
  Nib::unregisterFactory("KLTSenderTool");
  EXPECT_FALSE(Nib::hasFactory("KLTSenderTool"));
}

}  // namespace controllerstest
