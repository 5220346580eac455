/*
 * Checks where the popover places its arrow, message and bubble, how later changes reach its
 * parts, its minimum size and its taps, and then when a polygon view fills. The geometry tests
 * need no screen: they set the properties, call layoutIfNeeded and read the frames. Tests of taps
 * and drawing add the view to a screen's root first, so that the driver can reach it or take a
 * snapshot.
 */
#include <gtest/gtest.h>

#include "tests/ui/UiFixture.h"
#include "ui/KLTPopoverView.h"

namespace kltpopoverviewtest {

using namespace views;

// Lays out before returning, so the frames can be read at once; a test that changes the direction
// or the arrow's padding has to call layoutIfNeeded again.
std::shared_ptr<KLTPopoverView> popover(unsigned direction, Rect frame = Rect(20, 100, 200, 80)) {
  auto p = std::make_shared<KLTPopoverView>(frame, direction);
  p->setPopMessage("点击这里发送通知");
  p->layoutIfNeeded();
  return p;
}

// The arrow sits in the 6-pt strip of its side, its centre 20 pt from the chosen end; the message keeps the
// insets of 16 plus the strip; the bubble is the message grown by the insets.
TEST(KLTPopoverView, GeometryForEachArrowSide) {
  struct Case {
    unsigned direction;
    bool mirror;
    Rect arc, message, bubble;
    // Given in the arrow view's own coordinates, with the base on the bubble's side and the tip
    // pointing away from it. An empty list skips the check.
    std::vector<Point> triangle;
  };
  const double w = 200, h = 80;
  // For an arrow on top of a 200 by 80 view, the centre at 20 puts the 12 wide arrow at 14, or
  // mirrored at 200 - 20 - 6 = 174. The message is 200 - 32 = 168 wide and 80 - 38 = 42 high,
  // starting at 16 + 6 = 22.
  const std::vector<Case> cases = {
      {KLTPopoverDirectionTop, false, {14, 0, 12, 6}, {16, 22, w - 32, h - 38}, {0, 6, w, h - 6},
       {{0, 6}, {6, 0}, {12, 6}}},
      {KLTPopoverDirectionTop, true, {w - 26, 0, 12, 6}, {16, 22, w - 32, h - 38}, {0, 6, w, h - 6}, {}},
      {KLTPopoverDirectionBottom, false, {14, h - 6, 12, 6}, {16, 16, w - 32, h - 38}, {0, 0, w, h - 6},
       {{0, 0}, {12, 0}, {6, 6}}},
      {KLTPopoverDirectionLeft, false, {0, 14, 6, 12}, {22, 16, w - 38, h - 32}, {6, 0, w - 6, h},
       {{6, 0}, {0, 6}, {6, 12}}},
      {KLTPopoverDirectionRight, true, {w - 6, h - 26, 6, 12}, {16, 16, w - 38, h - 32}, {0, 0, w - 6, h},
       {{0, 0}, {6, 6}, {0, 12}}},
  };
  for (const auto& c : cases) {
    auto p = std::make_shared<KLTPopoverView>(Rect(20, 100, w, h), c.direction);
    p->setArcPaddingMirrorDirection(c.mirror);
    p->setPopMessage("点击这里发送通知");
    p->layoutIfNeeded();
    SCOPED_TRACE(testing::Message() << "direction " << c.direction << (c.mirror ? " mirrored" : ""));
    EXPECT_EQ(p->arcView()->frame(), c.arc);
    EXPECT_EQ(p->msgLabel()->frame(), c.message);
    EXPECT_EQ(p->bubbleFrame(), c.bubble);
    if (!c.triangle.empty()) {
      EXPECT_EQ(p->arcView()->trianglePoints(), c.triangle);
    }
  }
}

TEST(KLTPopoverView, ChangesReLayOutAtOnce) {
  auto p = popover(KLTPopoverDirectionBottom);
  // The popover has already been laid out with its arrow at the bottom, so the new direction must
  // mark that layout as out of date, or the next call would leave the frames as they are.
  p->setDirection(KLTPopoverDirectionRight);
  p->layoutIfNeeded();
  EXPECT_EQ(p->arcView()->frame(), Rect(194, 14, 6, 12));
  EXPECT_EQ(p->arcView()->direction(), unsigned(KLTPopoverDirectionRight));
  EXPECT_EQ(p->messageInsets(), (EdgeInsets{16, 16, 16, 22}));

  p->setDirection(KLTPopoverDirectionBottom);
  p->setArcPaddingMirrorDirection(true);
  p->setArcPaddingInDirection(16);
  p->layoutIfNeeded();
  // The padding is measured from the end to the arrow's centre, not to its edge; mirrored, that
  // end is the right one.
  EXPECT_EQ(p->arcView()->frame().midX(), 200 - 16);

  // Colour and text are passed on to the arrow and the label by the setters themselves, so no
  // layout call is needed before reading them.
  p->setPopBgColor(Color::rgb(47, 171, 247));
  EXPECT_EQ(p->popBgColor(), Color::rgb(47, 171, 247));
  EXPECT_EQ(p->arcView()->fillColor(), Color::rgb(47, 171, 247));
  p->setPopMessage("新的提示");
  EXPECT_EQ(p->msgLabel()->text(), "新的提示");
}

TEST(KLTPopoverView, AnEmptyMessageKeepsAMinimumHeight) {
  // The insets need 32 + 6 = 38 points, more than the height of 20, so the message falls back on
  // 16. The bubble then measures 48 and the size asked for 54, both beyond the given frame.
  auto p = std::make_shared<KLTPopoverView>(Rect(0, 0, 100, 20), KLTPopoverDirectionTop);
  p->layoutIfNeeded();
  EXPECT_EQ(p->msgLabel()->frame().height(), 16);
  EXPECT_EQ(p->bubbleFrame().height(), 16 + 32);
  EXPECT_EQ(p->intrinsicContentSize().height, 16 + 32 + 6);
  p->setPopMessage("一行提示");
  // The insets alone account for 32, so anything above that comes from the text.
  EXPECT_GT(p->intrinsicContentSize().width, 32);
}

TEST(KLTPopoverView, ATapCallsTheHandlerOnce) {
  UiScreen screen;
  auto p = popover(KLTPopoverDirectionTop);
  screen.root->addSubview(p);
  screen.driver->tap(p);  // without a handler: nothing
  int taps = 0;
  p->tapHandler = [&] { ++taps; };
  // A count of exactly one also shows that the earlier tap was not kept back for the handler.
  screen.driver->tap(p);
  EXPECT_EQ(taps, 1);
  screen.screenshot("KLTPopoverView");
}

TEST(KLTPopoverView, AHandlerThatTakesItsOwnViewAwayRunsToItsEnd) {
  UiScreen screen;
  auto p = popover(KLTPopoverDirectionTop);
  screen.root->addSubview(p);
  // A strong pointer captured by the view's own handler would keep the view alive for good, and
  // the last check could not hold; the handler therefore gets a weak one.
  std::weak_ptr<KLTPopoverView> weak = p;
  // Shared and captured by value, so the entries can still be read once the view and its handler
  // are gone.
  auto record = std::make_shared<std::vector<std::string>>();
  // Like a first-use hint: the handler removes the popover (whose last owner is the handler's own view) and then
  // uses what it captured.
  p->tapHandler = [record, weak] {
    if (auto view = weak.lock()) view->removeFromSuperview();
    record->push_back("removed");
    record->push_back("saved");
  };
  p.reset();
  screen.driver->tap(views::Point{weak.lock()->frame().center()});
  EXPECT_EQ(*record, (std::vector<std::string>{"removed", "saved"}));
  EXPECT_TRUE(weak.expired());
}

TEST(PolygonView, FillsOnlyWithMoreThanTwoPoints) {
  UiScreen screen;
  auto polygon = std::make_shared<PolygonView>();
  polygon->setFrame(Rect(0, 0, 40, 40));
  screen.root->addSubview(polygon);
  // Two points enclose no area, so the sampled pixel keeps the white of the background.
  polygon->setPolygonWithPoints({{0, 0}, {40, 0}});
  EXPECT_EQ(screen.driver->snapshot().colorAt({30, 2}).toString(), Color::white().toString());
  // The slanted edge runs from the top left to the bottom right corner, and the filled part is
  // where x exceeds y; (30, 2) lies well inside. No colour is set, so the one seen is the view's
  // default.
  polygon->setPolygonWithPoints({{0, 0}, {40, 0}, {40, 40}});
  EXPECT_EQ(screen.driver->snapshot().colorAt({30, 2}).toString(), Color::rgb(125, 107, 188).toString());
  // Clearing has to remove what was drawn and still leave the view able to fill a new polygon,
  // which the last call checks.
  polygon->clearPolygon();
  EXPECT_EQ(screen.driver->snapshot().colorAt({30, 2}).toString(), Color::white().toString());
  polygon->setPolygonWithPoints({{0, 0}, {40, 0}, {40, 40}});
  EXPECT_EQ(screen.driver->snapshot().colorAt({30, 2}).toString(), Color::rgb(125, 107, 188).toString());
}

}  // namespace kltpopoverviewtest
