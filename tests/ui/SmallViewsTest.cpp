/*
 * Exercises the small view helpers by building one, acting on it and reading back geometry, layer
 * values, pixels or callbacks. Tests that need touches, time or drawing create a UiScreen first
 * and add views to its root; the driver then taps, presses or takes a snapshot, and advance()
 * moves time so that timed hiding can finish. Tests of pure calculations and of layer settings
 * call the helper directly, without a screen. Each test makes its own screen and views, so no test
 * depends on what another left behind.
 */
#include <gtest/gtest.h>

#include "frame/StringHelpers.h"
#include "platform/views/DataRecord.h"
#include "platform/views/Layer.h"
#include "tests/ui/UiFixture.h"
#include "ui/Border.h"
#include "ui/KLTColor.h"
#include "ui/KPBadgeView.h"
#include "ui/KPButton.h"
#include "ui/KPGestureView.h"
#include "ui/KPSeperatorView.h"

namespace smallviewstest {

using namespace views;

// --- badge ---

TEST(KPBadgeView, DotsAndTextBadgesSizeAndRoundThemselves) {
  UiScreen screen;
  struct Case {
    unsigned type;
    Size limit;
    std::string text;
    double width;  // < 0: the text's width + 5
  };
  const Font font = Font::system(10);
  // A dot ignores its text: "99" still gives the limit's width of 8. A text badge is at least as
  // wide as it is high, so "7" gives 16 and not the limit's 40, and only longer text such as "128"
  // widens it to the text's width plus 5.
  for (const Case& c : {Case{KPBadgeTypeDot, {8, 8}, "99", 8}, Case{KPBadgeTypeText, {40, 16}, "7", 16},
                        Case{KPBadgeTypeText, {40, 16}, "128", -1}}) {
    auto badge = std::make_shared<KPBadgeView>();
    badge->setFont(font);
    badge->setType(c.type);
    badge->setLimitSize(c.limit);
    badge->setText(c.text);
    const double expected = c.width >= 0 ? c.width : Additional::sizeWithFont(c.text, font, c.limit).width + 5;
    if (c.width < 0) {
      // Makes sure the "128" case really exceeds the 16-point minimum; otherwise it would only
      // repeat the "7" case.
      ASSERT_GT(expected, 16);
    }
    EXPECT_EQ(badge->bounds(), Rect(0, 0, expected, c.limit.height)) << c.text;
    // Half the height gives round ends: 4 for the 8-point dot, 8 for the 16-point badges.
    EXPECT_EQ(badge->layer().cornerRadius(), c.limit.height / 2);
    EXPECT_EQ(badge->textAlignment(), TextAlignment::Center);
  }
}

TEST(KPBadgeView, ShowsCentredOnAPointAndFadesAway) {
  UiScreen screen;
  auto badge = std::make_shared<KPBadgeView>();
  badge->setType(KPBadgeTypeText);
  badge->setLimitSize({40, 16});
  badge->setFont(Font::system(10));
  badge->setText("3");
  // The last argument is how long the badge stays, in seconds. It is still attached after 2.1 and
  // gone after 2.35, so the removal waits for a fade that starts once the 2 seconds are over.
  badge->showAtPoint({300, 30}, screen.root, 2);
  EXPECT_EQ(badge->center(), (Point{300, 30}));
  EXPECT_FALSE(badge->isUserInteractionEnabled());
  badge->setText("1024");  // grows around its centre
  EXPECT_EQ(badge->center(), (Point{300, 30}));
  EXPECT_GT(badge->bounds().width(), 16);
  screen.advance(2.1);
  EXPECT_TRUE(badge->superview());
  screen.advance(0.25);
  EXPECT_FALSE(badge->superview());
  EXPECT_EQ(badge->alpha(), 0);  // until the owner sets it back

  // Without a duration nothing is scheduled, so the badge is still there 10 seconds later and has
  // to be hidden by a call.
  badge->showAtPoint({10, 10}, screen.root);
  screen.advance(10);
  EXPECT_TRUE(badge->superview());
  // Without animation the view leaves its superview within the call, so no time has to pass before
  // the check.
  badge->hideAnimated(false);
  EXPECT_FALSE(badge->superview());
}

// --- separator ---

TEST(KPSeperatorView, AutoDirectionFollowsTheShape) {
  UiScreen screen;
  // A frame wider than high becomes a bottom line and a higher one a left line. The 20 by 20
  // square shows that a tie goes to the left.
  for (auto [frame, direction] : {std::pair{Rect(0, 100, 320, 1), KPSeperatorDirectionBottom},
                                  std::pair{Rect(0, 200, 1, 44), KPSeperatorDirectionLeft},
                                  std::pair{Rect(0, 300, 20, 20), KPSeperatorDirectionLeft}}) {
    auto line = std::make_shared<KPSeperatorView>(frame);
    screen.root->addSubview(line);
    EXPECT_EQ(line->spDirection(), KPSeperatorDirectionAuto);
    // Adding the view leaves the direction at Auto. Drawing is what resolves it from the frame and
    // stores the result, so the snapshot has to come before the second check.
    screen.driver->snapshot();
    EXPECT_EQ(line->spDirection(), unsigned(direction));
  }
}

TEST(KPSeperatorView, EndPointsFollowTheInsets) {
  KPSeperatorView line;
  using P = std::pair<Point, Point>;
  // With no insets the centre direction is the diagonal from the top left corner to the bottom
  // right one.
  EXPECT_EQ(line.linePoints({0, 0, 100, 40}, KPSeperatorDirectionCenter), (P{{0, 0}, {100, 40}}));
  line.setSpEdgetInsets({2, 3, 4, 5});
  // The fractional size shows the rounding. With a right inset of 5 and a bottom inset of 4, 99.5
  // - 5 = 94.5 goes up to 95 and 39.2 - 4 = 35.2 goes up to 36. The horizontal lines end at 3 + 95
  // = 98 and the vertical ones at 2 + 36 = 38, while the diagonal ends at (95, 36) itself.
  const Rect r(0, 0, 99.5, 39.2);
  EXPECT_EQ(line.linePoints(r, KPSeperatorDirectionTop), (P{{3, 2}, {98, 2}}));
  EXPECT_EQ(line.linePoints(r, KPSeperatorDirectionLeft), (P{{3, 2}, {3, 38}}));
  EXPECT_EQ(line.linePoints(r, KPSeperatorDirectionBottom), (P{{3, 36}, {98, 36}}));
  EXPECT_EQ(line.linePoints(r, KPSeperatorDirectionRight), (P{{95, 2}, {95, 38}}));
  EXPECT_EQ(line.linePoints(r, KPSeperatorDirectionCenter), (P{{3, 2}, {95, 36}}));
  // A value that is no known direction gives no points at all, not a default line.
  EXPECT_FALSE(line.linePoints(r, 9));
}

// One device pixel wide on every scale, opaque whatever the colour's alpha, and touches pass through.
TEST(KPSeperatorView, DrawsAnOpaqueLineOneDevicePixelWide) {
  for (double scale : {2.0, 3.0}) {
    UiScreen screen({375, 667}, scale);
    auto line = std::make_shared<KPSeperatorView>(Rect(100, 100, 40, 20));
    line->setSpDirection(KPSeperatorDirectionLeft);
    line->setSpColor(KLTColor::redColor01().withAlpha(0.3));
    line->setSpEdgetInsets({0, 10 + 0.5 / scale, 0, 0});  // the line's centre in the middle of pixel column 10·scale
    screen.root->addSubview(line);
    EXPECT_EQ(line->lineWidthInPoints(), 1 / scale);
    const Image picture = screen.driver->snapshot();
    // At scale 2 the line's centre is at 100 + 10.25 = 110.25 points, which is pixel 220.5, the
    // middle of column 220; at scale 3 it is 330.5. The neighbouring columns must stay white, so a
    // line that is too wide or off by half a pixel fails.
    const int column = static_cast<int>(110 * scale), row = static_cast<int>(110 * scale);
    EXPECT_EQ(picture.pixel(column, row).toString(), KLTColor::redColor01().toString()) << scale;
    EXPECT_EQ(picture.pixel(column - 1, row).toString(), Color::white().toString()) << scale;
    EXPECT_EQ(picture.pixel(column + 1, row).toString(), Color::white().toString()) << scale;
    // The point lies inside the separator's frame, yet the hit goes to the root behind it.
    EXPECT_EQ(screen.root->hitTest({110, 110}), screen.root);
  }
}

// --- border and gesture view ---

TEST(Border, StripsAndRoundedBorders) {
  auto view = std::make_shared<View>(Rect(0, 0, 100, 50));
  Border::addBorder(*view, true, true, true, true, Color::red(), 2, EdgeInsets{});
  // The comparison below includes the order in which the strips were added: top, left, right,
  // bottom.
  std::vector<Rect> frames;
  for (const auto& l : view->layer().sublayers()) frames.push_back(l->frame());
  EXPECT_EQ(frames, (std::vector<Rect>{{0, 0, 100, 2}, {0, 0, 2, 50}, {100, 0, 2, 50}, {0, 50, 100, 2}}));

  // This helper uses the layer's own border and corner radius instead of strips, and turns
  // clipping on so that the content follows the rounded corners.
  Border::setBorderWidth(*view, 1, KLTColor::grayColor02(), 4);
  EXPECT_EQ(view->layer().borderWidth(), 1);
  EXPECT_EQ(view->layer().borderColor(), KLTColor::grayColor02());
  EXPECT_EQ(view->layer().cornerRadius(), 4);
  EXPECT_TRUE(view->clipsToBounds());
}

TEST(KPGestureView, HandlersThatTakeTheirOwnViewAwayRunToTheirEnd) {
  UiScreen screen;
  for (const bool longPress : {false, true}) {
    SCOPED_TRACE(longPress);
    auto card = std::make_shared<KPGestureView>(Rect(20, 100, 200, 80));
    screen.root->addSubview(card);
    std::weak_ptr<KPGestureView> weak = card;
    auto record = std::make_shared<int>(0);
    // The closure is stored in the view it removes. If the view died inside the call, the captured
    // pointer would die with it and the increment would use freed memory. The counter is shared so
    // that it can be read after the view is gone.
    auto handler = [record](KPGestureView& v) {
      v.removeFromSuperview();  // the last owner of the view
      ++*record;
    };
    if (longPress) {
      card->onLongPressHandler = handler;
      card->addOnLongPressAction();
    } else {
      card->onClickHandler = handler;
      card->addOnClickAction();
    }
    // From here only the superview keeps the card alive, which is why the touches below go to a
    // point and not to the view.
    card.reset();
    if (longPress)
      screen.driver->longPress(Point{120, 140}, 1.5);
    else
      screen.driver->tap(Point{120, 140});
    EXPECT_EQ(*record, 1);
    // Whatever kept the view alive during the call must let go afterwards, or the view would leak.
    EXPECT_TRUE(weak.expired());
  }
}

TEST(KPGestureView, ReportsOneTapAndOneLongPressWithItself) {
  UiScreen screen;
  auto card = std::make_shared<KPGestureView>(Rect(20, 100, 200, 80));
  screen.root->addSubview(card);
  card->setData({{"oid", "m1"}});
  std::vector<std::string> events;
  card->onClickHandler = [&](KPGestureView& v) { events.push_back("tap " + v.data()["oid"].get<std::string>()); };
  card->onLongPressHandler = [&](KPGestureView&) { events.push_back("long"); };
  screen.driver->tap(card);
  EXPECT_TRUE(events.empty());  // handlers alone do nothing
  card->addOnClickAction();
  card->addOnClickAction();
  card->addOnLongPressAction();
  // One tap and one long-press recogniser: the repeated addOnClickAction() added nothing, so a tap
  // cannot be reported twice.
  EXPECT_EQ(card->gestureRecognizers().size(), 2u);
  screen.driver->tap(card);
  screen.driver->longPress(card, 1.5);
  EXPECT_EQ(events, (std::vector<std::string>{"tap m1", "long"}));
  // Only the recogniser goes. The handler stays set, so adding the action again below brings the
  // reports back without assigning it anew.
  card->removeClickaction();
  screen.driver->tap(card);
  EXPECT_EQ(events.size(), 2u);
  card->addOnClickAction();
  screen.driver->tap(card);
  EXPECT_EQ(events.size(), 3u);
}

// --- palette and buttons ---

TEST(KLTColor, OnlyTheTwoShadesAreTranslucent) {
  EXPECT_EQ(KLTColor::blueColor01(), Color::rgb(47, 171, 247));
  // The comparison is exact, so the alpha has to be kept as given. Rounded to steps of 1/255, 0.1
  // would become about 0.102 and fail.
  EXPECT_EQ(KLTColor::grayColor05().alpha(), 0.1);
  EXPECT_EQ(KLTColor::grayColor06().alpha(), 0.05);
  for (auto c : {KLTColor::redColor01(), KLTColor::blueColor02(), KLTColor::blueColor03(), KLTColor::blueColor04(),
                 KLTColor::blueColor05(), KLTColor::blueColor06(), KLTColor::greenColor01(), KLTColor::greenColor02(),
                 KLTColor::grayColor01(), KLTColor::grayColor02(), KLTColor::grayColor03(), KLTColor::grayColor04(),
                 KLTColor::blackColor01(), KLTColor::brownColor01()})
    EXPECT_TRUE(c.isOpaque()) << c;
}

TEST(KPButton, StateBackgroundsFromColoursAndRoundedCorners) {
  UiScreen screen;
  auto plain = std::make_shared<Button>(Rect(0, 0, 100, 40));
  // A missing colour leaves that state without an image, and a radius of 0 leaves the corners
  // square.
  KPButton::setNormalColor(*plain, std::nullopt, KLTColor::blueColor02(), 0);
  EXPECT_TRUE(plain->backgroundImageForState(ControlState::Normal).isNull());
  EXPECT_EQ(plain->backgroundImageForState(ControlState::Highlighted).colorAt({0, 0}).toString(), KLTColor::blueColor02().toString());
  EXPECT_EQ(plain->layer().cornerRadius(), 0);

  auto rounded = std::make_shared<Button>(Rect(20, 100, 100, 40));
  screen.root->addSubview(rounded);
  KPButton::setNormalColor(*rounded, Color::white(), KLTColor::grayColor02(), 4);
  EXPECT_EQ(rounded->layer().cornerRadius(), 4);
  EXPECT_TRUE(rounded->clipsToBounds());
  rounded->setHighlighted(true);
  EXPECT_EQ(rounded->currentBackgroundImage().colorAt({0, 0}).toString(), KLTColor::grayColor02().toString());
  rounded->setHighlighted(false);
  EXPECT_EQ(rounded->currentBackgroundImage().colorAt({0, 0}).toString(), Color::white().toString());
}

TEST(KPButton, UserInfoAndLongPressHandlerStayWithTheirButton) {
  UiScreen screen;
  auto button = std::make_shared<Button>(Rect(20, 100, 100, 40));
  screen.root->addSubview(button);
  EXPECT_TRUE(KPButton::userinfo(*button).is_null());
  KPButton::setUserinfo(*button, {{"clazz_id", 7}});
  EXPECT_EQ(KPButton::userinfo(*button)["clazz_id"], 7);
  // A fresh button reads null although another one holds a value, so user info belongs to one
  // button and is not shared.
  EXPECT_TRUE(KPButton::userinfo(Button()).is_null());
  // An object set as the user value comes back as the same object; the JSON form reads null then.
  auto node = std::make_shared<std::string>("node");
  KPButton::setUserinfoRecord(*button, node);
  EXPECT_EQ(KPButton::userinfoRecord(*button).object<std::string>(), node);
  EXPECT_TRUE(KPButton::userinfo(*button).is_null());
  // Setting JSON replaces the stored object, since both forms use the same slot.
  KPButton::setUserinfo(*button, {{"clazz_id", 8}});
  EXPECT_EQ(KPButton::userinfoRecord(*button).jsonOrNull()["clazz_id"], 8);

  std::vector<Button*> calls;
  KPButton::setOnLongPressHandler(*button, [&](Button& b) { calls.push_back(&b); });
  KPButton::addLongPressAction(*button);
  KPButton::addLongPressAction(*button);
  EXPECT_EQ(button->gestureRecognizers().size(), 1u);
  screen.driver->longPress(button, 1.0);
  // This has to stop the test on failure, because front() on an empty vector is undefined.
  ASSERT_GE(calls.size(), 2u);  // when the press begins and again when it ends
  EXPECT_EQ(calls.front(), button.get());
}

}  // namespace smallviewstest
