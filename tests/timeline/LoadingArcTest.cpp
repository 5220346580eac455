// The loading arc's start phase and spin on the virtual clock, its restart and its stop, and the percent bar's fill.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/views/Image.h"
#include "platform/views/Painter.h"
#include "tests/ui/UiFixture.h"
#include "ui/GPLoadingView.h"

namespace loadingarctest {

// Drives the arc on a UiScreen whose virtual clock the tests move with advance(), so timer ticks
// can be counted exactly. Starting the arc first runs a timer that grows anglePer to 1; the timer
// then goes and a rotation animation on the layer takes over. The tests tell the two phases apart
// with hasTimer() and spins().
class LoadingArcTest : public testing::Test {
 protected:
  std::shared_ptr<GPLoadingView> arc() {
    auto view = std::make_shared<GPLoadingView>(views::Rect{0, 0, 16, 16});
    screen.root->addSubview(view);
    return view;
  }
  // Looks for the rotation under its own key, so another animation on the layer, such as the fade
  // of a stop, does not count as spinning.
  bool spins(const GPLoadingView& view) const {
    return view.layer().animationForKey(GPLoadingView::kRotationKey) != nullptr;
  }
  UiScreen screen;
};

TEST_F(LoadingArcTest, TheSpinBeginsAfterTheThirtyFourthTick) {
  auto view = arc();
  view->startAnimation();
  EXPECT_TRUE(view->isAnimating());
  // At 0.02 s a tick and 0.03 of the angle per tick, 33 ticks give 0.99. The 34th would give 1.02,
  // and the exact comparison below requires it to be held at 1.
  screen.advance(0.67);  // 33 ticks
  EXPECT_NEAR(view->anglePer(), 0.99, 1e-4);
  EXPECT_TRUE(view->hasTimer());
  EXPECT_FALSE(spins(*view));
  screen.advance(0.02);  // the 34th
  EXPECT_EQ(view->anglePer(), 1);
  EXPECT_FALSE(view->hasTimer());
  EXPECT_TRUE(spins(*view));
  view->stopAnimation();
  screen.advance(0.5);
  EXPECT_FALSE(spins(*view));
  EXPECT_EQ(view->alpha(), 1);
  EXPECT_EQ(view->anglePer(), 0);
}

TEST_F(LoadingArcTest, StartingAgainRestartsTheStartPhase) {
  auto view = arc();
  view->startAnimation();
  screen.advance(1);
  ASSERT_TRUE(spins(*view));
  view->startAnimation();
  EXPECT_TRUE(view->isAnimating());
  EXPECT_FALSE(spins(*view));
  EXPECT_TRUE(view->hasTimer());
  EXPECT_EQ(view->anglePer(), 0);
  // 25 ticks bring the new start phase to 0.75 of the angle; the next 0.25 s makes 37 ticks, past
  // the 34 it needs.
  screen.advance(0.5);
  EXPECT_FALSE(spins(*view));
  screen.advance(0.25);
  EXPECT_TRUE(spins(*view));
  view->stopAnimation();
  screen.advance(0.5);
}

TEST_F(LoadingArcTest, StoppingInTheStartPhaseNeverSpins) {
  auto view = arc();
  view->startAnimation();
  screen.advance(0.3);
  view->stopAnimation();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_FALSE(view->hasTimer());
  // Far longer than the 0.68 s start phase, so a timer left behind by the stop would have begun
  // the spin by now.
  screen.advance(2);
  EXPECT_FALSE(spins(*view));
}

TEST_F(LoadingArcTest, StoppingAnArcAtRestAnimatesNothing) {
  auto view = arc();
  view->stopAnimation();
  EXPECT_FALSE(view->layer().hasAnimations());
  EXPECT_EQ(view->alpha(), 1);
  // Stopped once it spun, the arc fades out and comes back at rest; a second stop then finds nothing to do.
  view->startAnimation();
  screen.advance(1);
  view->stopAnimation();
  EXPECT_TRUE(view->layer().hasAnimations());
  screen.advance(0.5);
  EXPECT_FALSE(view->layer().hasAnimations());
  view->stopAnimation();
  EXPECT_FALSE(view->layer().hasAnimations());
}

TEST_F(LoadingArcTest, PercentBarFillsFromTheBottom) {
  const views::Color blue = views::Color::rgb(47, 171, 247);
  struct Case {
    float percent;
    // The bar's expected y, which is its height times (1 - percent): 40 * 0.75 = 30 for 0.25.
    double top;
  } cases[] = {{0, 40}, {0.25f, 30}, {1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    auto bar = std::make_shared<KLTProcessView>(views::Rect{0, 0, 10, 40});
    bar->setProcessColor(blue);
    bar->setPercent(c.percent);
    EXPECT_EQ(bar->y(), c.top);
    auto image = views::Image::draw({10, 40}, 1, false, [&](views::Painter& p) { bar->drawRect(p, bar->bounds()); });
    // Rows 29 and 31 lie on either side of the edge at 30. At percent 0 no row reaches the top of
    // 40, and at 1 every sampled row is filled.
    for (int y : {1, 15, 29, 31, 39}) {
      SCOPED_TRACE(y);
      const auto colour = image.pixel(5, y);
      const bool filled = colour.alpha() > 0.9 && std::abs(colour.b() - blue.b()) < 0.02 &&
                          std::abs(colour.r() - blue.r()) < 0.02;
      EXPECT_EQ(filled, y >= c.top) << colour.r() << " " << colour.g() << " " << colour.b() << " " << colour.alpha();
    }
  }
  // Without a colour the bar fills with clear and keeps it.
  auto bare = std::make_shared<KLTProcessView>(views::Rect{0, 0, 10, 40});
  bare->setPercent(1);
  views::Image::draw({10, 40}, 1, false, [&](views::Painter& p) { bare->drawRect(p, bare->bounds()); });
  EXPECT_EQ(bare->processColor(), views::Color::clear());
}

}  // namespace loadingarctest
