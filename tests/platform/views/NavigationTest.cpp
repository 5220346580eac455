/*
 * Drives a navigation controller through pushes, pops, stack replacement, bar items, back swipes
 * and presentations, all in virtual time. The probe controllers and the delegate append to one
 * shared log, so an expected list also fixes how their callbacks interleave. The fixture starts a
 * test with A as the root on screen and the log empty. An animated step changes the stack first
 * and the views later, so the clock has to be advanced, or the driver settled, before the end
 * state is checked.
 */
#include <gtest/gtest.h>

#include "ControllerProbe.h"
#include "platform/views/ImageCache.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Painter.h"
#include "platform/views/ScrollView.h"
#include "platform/views/TableView.h"
#include "platform/views/TestDriver.h"

namespace navigationtest {

using namespace views;
using probe::Log;
using probe::Probe;

using Events = std::vector<std::string>;

// Holds the same log as the probes, which is what puts its entries in sequence with theirs. The
// title is dereferenced unchecked, so a controller shown under this delegate must have one.
struct RecordingDelegate : NavigationControllerDelegate {
  Log log;
  explicit RecordingDelegate(Log l) : log(std::move(l)) {}
  void willShowViewController(NavigationController&, ViewController& c, bool) override {
    log->push_back("willShow " + *c.title());
  }
  void didShowViewController(NavigationController&, ViewController& c, bool) override {
    log->push_back("didShow " + *c.title());
  }
};

// Counts the requests it turns down, so a test can tell a refused gesture from one that did not
// get as far as asking.
struct Refuse : GestureRecognizerDelegate {
  int asked = 0;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override {
    ++asked;
    return false;
  }
};

// The members are initialized in the order declared, and the later ones use the earlier: the
// virtual clock comes before everything that may animate, the log before the probe and delegate, A
// before the controller built on it, and the window before its driver.
struct Nav : ::testing::Test {
  dispatch::ScopedVirtualTime vt;
  Log log = probe::makeLog();
  std::shared_ptr<Window> w = probe::window();
  std::shared_ptr<Probe> a = probe::make("A", log);
  std::shared_ptr<NavigationController> nav = std::make_shared<NavigationController>(a);
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>(log);
  TestDriver driver{w};

  // Clearing the log comes last, so that A's own loading and appearance don't show up in the lists
  // the tests expect.
  void SetUp() override {
    w->makeKeyAndVisible();
    w->setRootViewController(nav);
    nav->setDelegate(delegate);
    log->clear();
  }
  // Lists the stack from the root up, for example A, B after B has been pushed on A.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (auto& c : nav->viewControllers()) out.push_back(*c->title());
    return out;
  }
};

TEST_F(Nav, AnimatedPushAndPopKeepTheLifeCycleOrder) {
  EXPECT_EQ(a->navigationController(), nav);
  auto b = probe::make("B", log);
  nav->pushViewController(b, true);
  EXPECT_EQ(nav->topViewController(), b);  // the stack changes at once
  EXPECT_TRUE(nav->isTransitioning());
  // Loading and the "will" calls happen inside the push itself; the "did" calls wait for the end
  // of the slide.
  EXPECT_EQ(*log, (Events{"B.didLoad", "willShow B", "A.willDisappear", "B.willAppear"}));
  // A tenth of a second falls within the slide: the model centre is already the final one, while
  // the presentation is still to the right of it.
  probe::advance(0.1);
  EXPECT_GT(b->view()->layer().presentation().position.x, b->view()->center().x);  // still sliding in
  probe::advance(1);
  EXPECT_EQ(*log, (Events{"B.didLoad", "willShow B", "A.willDisappear", "B.willAppear", "A.didDisappear",
                          "B.didAppear", "didShow B"}));
  // A covered screen stays in the stack, but its view leaves the hierarchy once the slide is over.
  EXPECT_EQ(a->view()->superview(), nullptr);
  EXPECT_EQ(b->view()->frame().x(), 0);
  EXPECT_EQ(driver.topControllerTitle(), "B");

  log->clear();
  EXPECT_EQ(nav->popViewController(true), b);
  probe::advance(1);
  // There is no A.didLoad here: A's view was loaded before and is shown again.
  EXPECT_EQ(*log, (Events{"willShow A", "B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear",
                          "didShow A"}));
  EXPECT_EQ(b->view()->superview(), nullptr);
  EXPECT_EQ(b->parentViewController(), nullptr);
  EXPECT_EQ(a->view()->frame().x(), 0);
  EXPECT_EQ(nav->popViewController(true), nullptr);  // the root stays
}

TEST_F(Nav, AnOperationDuringASlideFinishesItFirst) {
  auto b = probe::make("B", log), c = probe::make("C", log);
  nav->pushViewController(b, true);
  // No time passes between the two pushes, so this one arrives with B's slide just begun. B's view
  // must still be taken out properly, although B was covered before its own slide had run.
  nav->pushViewController(c, true);
  probe::advance(1);
  EXPECT_EQ(titles(), (Events{"A", "B", "C"}));
  EXPECT_TRUE(c->isVisible());
  EXPECT_FALSE(b->isVisible());
  EXPECT_FALSE(a->isVisible());
  EXPECT_EQ(b->view()->superview(), nullptr);
}

TEST_F(Nav, PopToRootToAControllerAndSetTheStack) {
  auto b = probe::make("B", log), c = probe::make("C", log), d = probe::make("D", log);
  nav->pushViewController(b, false);
  nav->pushViewController(b, false);  // already there: refused
  nav->pushViewController(c, false);
  nav->pushViewController(d, false);
  EXPECT_EQ(titles(), (Events{"A", "B", "C", "D"}));
  // X is not in the stack, so nothing is popped; the next pop still finds C and D above B.
  EXPECT_TRUE(nav->popToViewController(probe::make("X", log), false).empty());
  auto popped = nav->popToViewController(b, false);
  ASSERT_EQ(popped.size(), 2u);
  // The popped controllers come lowest first: C, then D.
  EXPECT_EQ(popped[0], c);
  EXPECT_EQ(titles(), (Events{"A", "B"}));
  EXPECT_TRUE(b->isVisible());
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(nav->popToRootViewController(false).size(), 1u);
  EXPECT_TRUE(a->isVisible());

  // C and D were popped above and can be put back. Only the new top appears; C joins the stack
  // underneath and gets its parent again.
  nav->setViewControllers({a, c, d}, false);
  EXPECT_EQ(titles(), (Events{"A", "C", "D"}));
  EXPECT_EQ(c->parentViewController(), nav);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(a->isVisible());
  // Even the root can be replaced this way. The controllers left out lose their parent, and B,
  // with nothing below it, gets no back button.
  nav->setViewControllers({b}, false);
  EXPECT_EQ(c->parentViewController(), nullptr);
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_EQ(nav->navigationBar().backButton(), nullptr);
}

TEST_F(Nav, BarShowsTitleBackButtonAndItems) {
  auto b = probe::make("B", log);
  int saved = 0;
  b->navigationItem().setRightBarButtonItems(
      {BarButtonItem::withTitle("保存", [&] { ++saved; }), BarButtonItem::withTitle("更多")});
  nav->pushViewController(b, false);
  driver.settle();
  auto& bar = nav->navigationBar();
  EXPECT_EQ(bar.frame(), Rect(0, 0, 320, 64));
  ASSERT_NE(bar.backButton(), nullptr);
  EXPECT_EQ(bar.backButton()->accessibilityText(), "A");  // the title of the controller below
  EXPECT_NE(driver.viewWithText("B"), nullptr);
  // The first right item is the rightmost.
  EXPECT_GT(bar.itemViewWithTitle("保存")->frame().x(), bar.itemViewWithTitle("更多")->frame().x());
  EXPECT_TRUE(driver.tapBarItem("保存"));
  EXPECT_EQ(saved, 1);
  // Tapping a title that no bar item has reports failure instead of tapping something else.
  EXPECT_FALSE(driver.tapBarItem("没有"));
  // Items changed while shown appear at once.
  b->navigationItem().setTitle("新标题");
  EXPECT_NE(driver.viewWithText("新标题"), nullptr);

  // A back item on the lower controller gives the title; pressing back pops.
  a->navigationItem().setBackBarButtonItem(BarButtonItem::withTitle("返回首页"));
  EXPECT_EQ(bar.backButton()->accessibilityText(), "返回首页");
  EXPECT_TRUE(driver.pressBack());
  probe::advance(1);
  EXPECT_EQ(nav->topViewController(), a);
  EXPECT_EQ(bar.backButton(), nullptr);
}

TEST_F(Nav, CustomLeftItemsAndNegativeFixedSpace) {
  auto custom = std::make_shared<Label>(Rect(0, 0, 60, 44));
  custom->setText("关闭");
  // A negative space moves what follows it to the left; with -16 the custom view ends up at x 0.
  a->navigationItem().setLeftBarButtonItems({BarButtonItem::fixedSpace(-16), BarButtonItem::withView(custom)});
  auto title = std::make_shared<View>(Rect(0, 0, 100, 30));
  a->navigationItem().setTitleView(title);
  driver.settle();
  EXPECT_EQ(custom->frame().x(), 0);  // pulled to the edge
  // Bar content sits in the 44 points below the top 20, which together make the bar's height of
  // 64.
  EXPECT_EQ(custom->frame().y(), 20);
  // The title view is centred in the whole width and in that 44-point strip: (320 - 100) / 2 = 110
  // and 20 + (44 - 30) / 2 = 27.
  EXPECT_EQ(title->frame(), Rect(110, 27, 100, 30));
  EXPECT_EQ(nav->navigationBar().itemViewWithTitle("关闭"), custom);
}

TEST_F(Nav, ContentSitsUnderAnOpaqueBarUnlessItExtends) {
  auto& bar = nav->navigationBar();
  driver.settle();
  EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 480));  // translucent: under the bar
  bar.setTranslucent(false);
  driver.settle();
  // The opaque bar takes its height off the top of the content: 480 - 64 = 416.
  EXPECT_EQ(a->view()->frame(), Rect(0, 64, 320, 416));
  a->setExtendedLayoutIncludesOpaqueBars(true);
  driver.settle();
  EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 480));
  // Switched off again before the bar is hidden, so that the full frame below is due to the hidden
  // bar and not to this flag.
  a->setExtendedLayoutIncludesOpaqueBars(false);
  nav->setNavigationBarHidden(true);
  driver.settle();
  EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 480));
  EXPECT_TRUE(bar.isHidden());
}

TEST_F(Nav, BackSwipePopsWithoutTheScreensOwnBackHandler) {
  auto b = probe::make("B", log);
  int handler = 0;
  auto back = std::make_shared<Label>(Rect(0, 0, 60, 44));
  back->setText("返回");
  back->setUserInteractionEnabled(true);
  back->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
    // The callback may run for other states of the gesture too; counting just the recognized one
    // gives one count per tap.
    if (g.state() == kGestureRecognized) ++handler;
  }));
  b->navigationItem().setLeftBarButtonItem(BarButtonItem::withView(back));
  nav->pushViewController(b, false);
  driver.settle();
  EXPECT_EQ(nav->navigationBar().backButton(), nullptr);  // the screen's own item replaces it

  // With no back button in the bar, the press goes to the screen's left item, and that handler
  // alone decides what happens.
  EXPECT_TRUE(driver.pressBack());  // the screen's handler runs; it decides not to leave
  EXPECT_EQ(handler, 1);
  EXPECT_EQ(nav->topViewController(), b);

  log->clear();
  driver.swipeBack();
  driver.advance(1);
  // The swipe leaves the handler's count at 1 and pops by itself, with the same sequence of calls
  // as an animated pop.
  EXPECT_EQ(handler, 1);
  EXPECT_EQ(nav->topViewController(), a);
  EXPECT_EQ(*log, (Events{"willShow A", "B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear",
                          "didShow A"}));
  EXPECT_EQ(a->view()->frame().x(), 0);
  EXPECT_EQ(b->view()->superview(), nullptr);

  // With only the root left the swipe does nothing.
  log->clear();
  driver.swipeBack();
  driver.advance(1);
  EXPECT_TRUE(log->empty());
}

// A screen may lead a back swipe further down its stack: the screens in between close with it and never show.
TEST_F(Nav, BackSwipeLeadsToTheDestinationTheTopNames) {
  // A probe that names where a back swipe from it should lead. The reference is weak, so the
  // screen doesn't keep its destination alive, and a destination that has gone gives null.
  struct Leading : Probe {
    using Probe::Probe;
    std::weak_ptr<ViewController> to;
    std::shared_ptr<ViewController> backSwipeDestination() const override { return to.lock(); }
  };
  nav->pushViewController(probe::make("B", log), false);
  // Weak, so that its expiry at the end proves that B was really freed when the swipe passed over
  // it.
  const std::weak_ptr<ViewController> b = nav->topViewController();  // held by the stack alone
  auto c = std::make_shared<Leading>("C", log);
  c->to = a;
  nav->pushViewController(c, false);
  driver.settle();
  log->clear();
  // The finger covers 58 of 320 points in a second. Although the swipe was headed for A,
  // cancelling it must leave B in its place between the two.
  driver.pan({{2, 240}, {60, 240}}, 1.0);  // slow and short: cancelled, the stack stays
  driver.advance(1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(c->view()->frame().x(), 0);

  log->clear();
  driver.swipeBack();
  driver.advance(1);
  EXPECT_EQ(titles(), (std::vector<std::string>{"A"}));
  // B has no entries at all: it was already covered, so closing it brings neither an appearance
  // nor a disappearance.
  EXPECT_EQ(*log, (Events{"willShow A", "C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear",
                          "didShow A"}));
  EXPECT_TRUE(b.expired());
  EXPECT_EQ(c->view()->superview(), nullptr);
  EXPECT_EQ(nav->navigationBar().backButton(), nullptr);
  EXPECT_EQ(a->view()->frame().x(), 0);
}

TEST_F(Nav, BackSwipeWinsOverAVerticalScrollViewThatStillScrolls) {
  auto b = probe::make("B", log);
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
  // The scroll view fills the screen, so the swipe has to start on top of it. Its content is as
  // wide as the view and leaves nothing to scroll sideways.
  scroll->setContentSize({320, 2000});
  b->view()->addSubview(scroll);
  nav->pushViewController(b, false);
  driver.pan({{160, 400}, {160, 200}}, 0.3);
  EXPECT_GT(scroll->contentOffset().y, 100);
  driver.swipeBack();
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), a);
}

// Content whose own pan takes horizontal drags (a wide page, a pager) keeps the drags that start inside it, but one
// that starts at the left edge is the back swipe.
TEST_F(Nav, BackSwipeWinsOverAHorizontalScrollViewFromTheEdgeOnly) {
  auto b = probe::make("B", log);
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
  scroll->setContentSize({2000, 480});
  // Starting at 600 leaves room to scroll in both directions; at 0 the rightward drag below would
  // meet the end of the content.
  scroll->setContentOffset({600, 0});
  b->view()->addSubview(scroll);
  nav->pushViewController(b, false);
  // This drag starts 100 points in, away from the edge. Moving 150 to the right takes the offset
  // from 600 to about 450, under the limit checked below.
  driver.pan({{100, 300}, {250, 300}}, 0.3);
  driver.advance(1);
  EXPECT_LT(scroll->contentOffset().x, 500);
  EXPECT_EQ(nav->topViewController(), b);
  driver.swipeBack();
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), a);
}

TEST_F(Nav, ShortBackSwipeSnapsBackAndADelegateMayRefuseIt) {
  auto b = probe::make("B", log);
  nav->pushViewController(b, false);
  log->clear();
  driver.pan({{2, 240}, {60, 240}}, 1.0);  // slow and short: cancelled
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), b);
  // Cancelling turns the transition round: both screens get the opposite "will" call, and then the
  // "did" calls that match it. B never disappeared, so there is no B.didDisappear, and no didShow
  // either, since the top stayed the same.
  EXPECT_EQ(*log, (Events{"willShow A", "B.willDisappear", "A.willAppear", "A.willDisappear", "B.willAppear",
                          "A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(b->view()->frame().x(), 0);
  EXPECT_EQ(a->view()->superview(), nullptr);

  auto refuse = std::make_shared<Refuse>();
  nav->interactivePopGestureRecognizer()->setDelegate(refuse);
  log->clear();
  driver.swipeBack();
  driver.advance(1);
  // At least one request shows that the swipe reached the delegate, and the empty log that a
  // refusal comes before any life-cycle call.
  EXPECT_GE(refuse->asked, 1);
  EXPECT_EQ(nav->topViewController(), b);
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(b->view()->frame().x(), 0);
}

TEST_F(Nav, PresentedControllerIsWhatTheDriverSees) {
  auto m = probe::make("M", log);
  a->presentViewController(m, false);
  EXPECT_EQ(m->presentingViewController(), nav);  // the root of a's ancestors presents
  EXPECT_EQ(driver.topControllerTitle(), "M");
  // The dismissal is asked of the presented controller itself, not of the one presenting it.
  m->dismissViewController(false);
  EXPECT_EQ(driver.topControllerTitle(), "A");
}

TEST_F(Nav, AClosedScreenGivesItsFreedMemoryBackOnceWhenItIsGone) {
  // A recorder in place of the release: how often it ran, and whether the closed screen was gone by then.
  int released = 0;
  bool gone = false;
  std::size_t layoutsKept = 0, picturesKept = 0, bitmapsKept = 0, fillsKept = 0, rowArraysKept = 0;
  // Weak, because a strong reference here would keep the screen alive and make the check for its
  // end fail.
  std::weak_ptr<ViewController> closed;
  ViewController::setClosedScreenMemoryRelease([&] {
    ++released;
    gone = closed.expired();
    // The sizes are read inside the callback and expected to be 0 there, so the caches must be
    // emptied before it is called, not by it.
    layoutsKept = TextLayout::cacheSize();
    picturesKept = ImageCache::shared().memoryCount();
    bitmapsKept = Layer::spareRasterBitmapCount();
    fillsKept = Painter::keptFillCount();
    rowArraysKept = TableView::spareRowArrayCount();
  });
  // A failed ASSERT returns from the test early. The destructor still takes the recorder out, and
  // does so before the locals it refers to are destroyed.
  struct Restore {
    ~Restore() { ViewController::setClosedScreenMemoryRelease({}); }
  } restore;
  // Lets the animation run out, then drains the work queued behind it, which is where the release
  // is expected.
  auto settle = [] {
    probe::advance(1);
    dispatch::drain();
  };
  // The cases share one navigation controller and run in order, each starting from what the one
  // before left. The push leaves B on the stack, for instance, and the presentation case first
  // pops it.
  struct Case {
    const char* name;
    std::function<std::weak_ptr<ViewController>()> open;  // opens the screen that closes, and settles
    std::function<void()> close;
    int releases;
  } cases[] = {
      {"an animated pop", [&] { auto b = probe::make("B", log); nav->pushViewController(b, true); settle(); return std::weak_ptr<ViewController>(b); },
       [&] { nav->popViewController(true); }, 1},
      {"a pop at once", [&] { auto b = probe::make("B", log); nav->pushViewController(b, false); settle(); return std::weak_ptr<ViewController>(b); },
       [&] { nav->popViewController(false); }, 1},
      {"a pop to the root past two screens",
       [&] {
         // Two screens close in one operation, and that must give one release, not two. The screen
         // watched is B, the covered one in between.
         auto b = probe::make("B", log), c = probe::make("C", log);
         nav->pushViewController(b, false);
         nav->pushViewController(c, true);
         settle();
         return std::weak_ptr<ViewController>(b);
       },
       [&] { nav->popToRootViewController(true); }, 1},
      {"a stack set without the screen", [&] { auto b = probe::make("B", log); nav->pushViewController(b, true); settle(); return std::weak_ptr<ViewController>(b); },
       [&] { nav->setViewControllers({a}, false); }, 1},
      {"a back swipe", [&] { auto b = probe::make("B", log); nav->pushViewController(b, false); settle(); return std::weak_ptr<ViewController>(b); },
       [&] { driver.swipeBack(); }, 1},
      {"a dismissal", [&] { auto m = probe::make("M", log); a->presentViewController(m, true); settle(); return std::weak_ptr<ViewController>(m); },
       [&] { nav->dismissViewController(true); }, 1},
      // Opening closes nothing.
      {"a push", [&] { return std::weak_ptr<ViewController>(); },
       [&] { nav->pushViewController(probe::make("B", log), true); }, 0},
      {"a presentation", [&] { nav->popToRootViewController(false); settle(); return std::weak_ptr<ViewController>(); },
       [&] { a->presentViewController(probe::make("M", log), true); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    closed = c.open();
    // Reset after opening, because opening may itself close something: the presentation case pops
    // the B left by the push.
    released = 0;
    gone = false;
    // Set to 1 so that a 0 found later can only have been written by the recorder.
    layoutsKept = picturesKept = bitmapsKept = fillsKept = rowArraysKept = 1;
    TextLayout::make("一条消息", TextLayout::Options{});  // a text the closing screen laid out
    // and a picture it showed, kept in memory only
    ImageCache::shared().store(Image::solid(Color::black(), {40, 30}), "closed-screen-picture", false);
    {  // and a row that kept its picture, gone from the window
      auto row = std::make_shared<View>(Rect{0, 100, 320, 80});
      row->setBackgroundColor(Color::white());
      row->layer().setShouldRasterize(true);
      w->addSubview(row);
      // The row has to be drawn once for its picture to be made; removing it and leaving the block
      // then gives the bitmap up for reuse.
      w->display();
      row->removeFromSuperview();
    }
    {  // and a patterned background, whose tiled picture the frames keep
      auto paper = std::make_shared<View>(Rect{0, 200, 320, 200});
      paper->setBackgroundColor(Color::pattern(Image::solid(Color::white(), {8, 8})));
      w->addSubview(paper);
      w->display();
      paper->removeFromSuperview();
    }
    {  // and a long list, whose row arrays stay for the next one
      struct Rows : TableViewDataSource {
        std::int64_t numberOfRows(TableView&, std::int64_t) override { return 1000; }
        std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath&) override {
          return std::make_shared<TableViewCell>();
        }
      };
      // Declared before the list, so it is destroyed after it and the list does not outlive its
      // data source.
      auto rows = std::make_shared<Rows>();
      auto list = std::make_shared<TableView>(Rect{0, 0, 320, 400});
      list->setDataSource(rows);
      list->reloadData();
    }
    // With nothing kept beforehand, the zeros checked below would prove nothing.
    ASSERT_GT(Layer::spareRasterBitmapCount(), 0u);
    ASSERT_GT(Painter::keptFillCount(), 0u);
    ASSERT_GT(TableView::spareRowArrayCount(), 0u);
    c.close();
    // This holds for the closings without animation too: the release waits for later work on the
    // queue, when the caller's references have gone.
    EXPECT_EQ(released, 0) << "not within the closing call";
    settle();
    EXPECT_EQ(released, c.releases);
    // The opening cases are left out: their weak reference is empty, so it counts as expired from
    // the start, and the sizes keep their 1.
    if (c.releases) {
      EXPECT_TRUE(gone) << "the closed screen was still there";
      EXPECT_EQ(layoutsKept, 0u) << "the text layouts kept for reuse go with it";
      EXPECT_EQ(picturesKept, 0u) << "and so do the decoded pictures kept in memory";
      EXPECT_EQ(bitmapsKept, 0u) << "and the spare bitmaps of kept pictures";
      EXPECT_EQ(fillsKept, 0u) << "and the pictures of patterned backgrounds";
      EXPECT_EQ(rowArraysKept, 0u) << "and the row arrays of long lists";
    }
  }
  // The last case leaves M presented, so it is closed here while the recorder is still in place.
  nav->dismissViewController(false);
  settle();
  ImageCache::shared().remove("closed-screen-picture", false);
  // These stores belong to the whole process, so whatever this test left in them is dropped before
  // other tests run.
  Layer::releaseSpareRasterBitmaps();
  Painter::releaseKeptFills();
  TableView::releaseSpareRowArrays();
}

}  // namespace navigationtest
