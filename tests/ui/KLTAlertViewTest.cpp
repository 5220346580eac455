/*
 * Checks the alert's layout, button sizing and tap reporting by building real alerts inside a test
 * screen. The usual path is to take an alert from alertWith, show it and compare its frames with
 * figures worked out from the screen size, the box being 28 points narrower than the screen. A
 * screen has to exist before the alert is made, because a newly built alert already has frames
 * that depend on the screen's width. Positions of the box and the buttons are read only after
 * show.
 */
#include <gtest/gtest.h>

#include "platform/views/Text.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTAlertView.h"
#include "ui/KLTColor.h"

namespace kltalertviewtest {

using namespace views;

// A null scales, the default, skips setButtonWithScale altogether, which keeps "no scales given"
// apart from the empty array that a later test passes on purpose.
std::shared_ptr<KLTAlertView> alertWith(const std::string& content, std::vector<std::string> buttons,
                                        foundation::Json scales = nullptr) {
  auto alert = std::make_shared<KLTAlertView>();
  alert->setTitle("退出登录");
  alert->setContent(content);
  // Zero sets no limit on the number of lines, so the label can take the full height that the
  // growth test measures.
  alert->contentLabel()->setNumberOfLines(0);
  alert->setButtonTitles(std::move(buttons));
  if (!scales.is_null()) alert->setButtonWithScale(std::move(scales));
  return alert;
}

// Puts a newline between lines but none at the end, so the text has exactly n lines and no empty
// last one adding to the measured height; 0 gives an empty string.
std::string lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? "\n" : "") + std::string("更新内容第") + std::to_string(i + 1) + "条";
  return text;
}

TEST(KLTAlertView, BuildsTitleAndContentAtTheScreenWidth) {
  UiScreen screen({320, 568});
  auto alert = std::make_shared<KLTAlertView>();
  // The width is 320 - 28 = 292, and 90 is also the height that an empty content gives in the
  // growth test: a label of 20 plus 70.
  EXPECT_EQ(alert->containerView()->frame(), Rect(0, 0, 292, 90));
  EXPECT_EQ(alert->titleLabel()->frame(), Rect(0, 24, 292, 20));
  EXPECT_EQ(alert->titleLabel()->font(), Font::system(16));
  EXPECT_EQ(alert->titleLabel()->textColor(), Color::rgb(107, 190, 50));
  EXPECT_EQ(alert->contentScrollView()->frame(), Rect(0, 52, 292, 20));
  // Inset by 14 on both sides of the 292 wide area, which leaves 264; this is the screen's width
  // less 56 that the growth test measures its text with.
  EXPECT_EQ(alert->contentLabel()->frame(), Rect(14, 0, 264, 20));
  EXPECT_EQ(alert->contentLabel()->font(), Font::system(14));
  alert->setTitle("标题");
  alert->setContent("内容");
  EXPECT_EQ(alert->titleLabel()->text(), "标题");
  EXPECT_EQ(alert->contentLabel()->text(), "内容");
}

// The content area grows with the text up to the screen height less 244, then scrolls.
TEST(KLTAlertView, ContentGrowsUpToTheCapThenScrolls) {
  struct Case {
    Size screen;
    int lines;
    bool scrolls;
  };
  // The cap is 667 - 244 = 423 on the taller screen and 568 - 244 = 324 on the shorter one, so the
  // same 14 lines fit on the first and scroll on the second.
  for (const Case& c : {Case{{375, 667}, 0, false}, Case{{375, 667}, 14, false}, Case{{320, 568}, 14, true},
                        Case{{375, 667}, 40, true}}) {
    UiScreen screen(c.screen);
    auto alert = alertWith(lines(c.lines), {"确定"});
    alert->show();
    const double cap = c.screen.height - 244;
    const double measured = c.lines ? measureText(lines(c.lines), Font::system(14), c.screen.width - 56).height : 0;
    // The label is one point higher than its text and never lower than 20: an empty content gives
    // max(20, 0 + 1) = 20 and a total of 90.
    const double label = std::max(20.0, measured + 1);
    const double total = label + 70;
    SCOPED_TRACE(testing::Message() << c.screen.height << " high, " << c.lines << " lines");
    EXPECT_NEAR(alert->contentLabel()->frame().height(), label, 1e-6);
    const auto& scroll = *alert->contentScrollView();
    // Guards the table rather than the alert: if the text measured differently and a case crossed
    // the cap, this line would tell. A total equal to the cap counts as scrolling.
    EXPECT_EQ(total >= cap, c.scrolls);
    EXPECT_NEAR(scroll.frame().height(), c.scrolls ? cap : total, 1e-6);
    // Only content that fits is rounded up: a total of 300.4 would give a content height of 301 in
    // a frame of 300.4. Scrolling content keeps its exact total.
    EXPECT_NEAR(scroll.contentSize().height, c.scrolls ? total : std::ceil(total), 1e-6);
    EXPECT_EQ(alert->containerView()->frame().height(), std::ceil(scroll.frame().height()));
    // The box holds the container above the one-pixel line and the button row, centred in the window.
    const Rect box = alert->dialogView()->frame();
    EXPECT_EQ(box.width(), c.screen.width - 28);
    EXPECT_NEAR(box.height(), alert->containerView()->frame().height() + screen.pixel() + 44, 1e-6);
    EXPECT_NEAR(box.midX(), c.screen.width / 2, 1e-6);
    EXPECT_NEAR(box.midY(), c.screen.height / 2, 1e-6);
    // Showing again measures the same text again and keeps the sizes.
    alert->close();
    alert->show();
    EXPECT_NEAR(alert->contentLabel()->frame().height(), label, 1e-6);
  }
}

TEST(KLTAlertView, ScrollsToTheEndOfALongContent) {
  UiScreen screen({320, 568});
  auto alert = alertWith(lines(40), {"确定"});
  alert->show();
  auto& scroll = *alert->contentScrollView();
  ASSERT_GT(scroll.contentSize().height, scroll.frame().height());
  // The wheel distance is far more than 40 lines of text, so the offset has to stop at the content
  // height less the frame height, where the last line meets the lower edge.
  screen.driver->scrollWheel(scroll.convertPoint({100, 50}, nullptr), {0, 5000});
  screen.advance(2);
  EXPECT_NEAR(scroll.contentOffset().y, scroll.contentSize().height - scroll.frame().height(), 1);
}

// Widths follow the shares of the scales, taken as decimals; the line between buttons sits at the first button's
// x plus its width rounded up.
TEST(KLTAlertView, ButtonWidthsFollowTheirScales) {
  struct Case {
    Size screen;
    foundation::Json scales;
    std::vector<double> widths;
  };
  // The width shared out is the screen's less 28. For 375 that is 347, so 1 and 2 give 347 / 3 and
  // twice that; for 320 it is 292, so two halves give 146 each. Scales may be strings or numbers.
  const std::vector<Case> cases = {
      {{375, 667}, {"1", "1"}, {173.5, 173.5}},
      {{375, 667}, {1, 2}, {347.0 / 3, 347.0 * 2 / 3}},
      {{320, 568}, {"0.5", "0.5"}, {146, 146}},  // halves: a sum of whole parts would be 0
      {{320, 568}, {"1"}, {292}},
  };
  for (const auto& c : cases) {
    UiScreen screen(c.screen);
    std::vector<std::string> titles(c.widths.size(), "按钮");
    auto alert = alertWith("内容", titles, c.scales);
    alert->show();
    SCOPED_TRACE(c.scales.dump());
    const auto& buttons = alert->buttonViews();
    ASSERT_EQ(buttons.size(), c.widths.size());
    // Runs along the unrounded widths, so the buttons must touch without a gap; only the line
    // between them is placed on a rounded position.
    double x = 0;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_NEAR(buttons[i]->frame().x(), x, 1e-6);
      EXPECT_NEAR(buttons[i]->frame().width(), c.widths[i], 1e-6);
      EXPECT_EQ(buttons[i]->frame().height(), 44);
      EXPECT_EQ(buttons[i]->titleColorForState(ControlState::Normal), Color::white());
      EXPECT_FALSE(buttons[i]->backgroundImageForState(ControlState::Normal).isNull());
      x += c.widths[i];
    }
    std::vector<Rect> lines;
    // The lines are picked out by their background colour, so this works only as long as no other
    // direct subview of the box has that colour.
    for (const auto& v : alert->dialogView()->subviews())
      if (v->backgroundColor() == KLTColor::blueColor06()) lines.push_back(v->frame());
    ASSERT_EQ(lines.size(), buttons.size() - 1);
    // A single button has no line to measure. With two equal buttons at 347 the line sits at 174,
    // the first width of 173.5 rounded up.
    if (!lines.empty()) {
      EXPECT_NEAR(lines[0].x(), std::ceil(c.widths[0]), 1e-6);
      EXPECT_NEAR(lines[0].width(), screen.pixel(), 1e-9);
    }
  }
  // A failed EXPECT does not end the test, so without this check a wrong layout would still be
  // captured as the screenshot.
  if (testing::Test::HasFailure()) return;
  UiScreen screen;
  auto alert = alertWith("内容", {"取消", "确定"}, {"1", "1"});
  alert->show();
  screen.advance(0.5);
  screen.screenshot("KLTAlertView");
}

// Two zeros, two texts that are no numbers and an empty list all lack a positive sum to divide by;
// the buttons then share 347 equally, 173.5 each.
TEST(KLTAlertView, ScalesThatDoNotSumAboveZeroKeepEqualWidths) {
  UiScreen screen;
  for (const foundation::Json& scales : {foundation::Json{"0", "0"}, foundation::Json{"a", "b"},
                                         foundation::Json::array()}) {
    auto alert = alertWith("内容", {"取消", "确定"}, scales);
    alert->show();
    ASSERT_EQ(alert->buttonViews().size(), 2u);
    EXPECT_EQ(alert->buttonViews()[0]->frame().width(), 173.5) << scales.dump();
    EXPECT_EQ(alert->buttonViews()[1]->frame().x(), 173.5) << scales.dump();
    alert->close();
  }
}

TEST(KLTAlertView, ButtonTapReportsItsIndexAndTheAlertStaysUntilClosed) {
  UiScreen screen;
  auto alert = alertWith("确定要退出吗？", {"取消", "退出"}, {"1", "1"});
  std::vector<int> taps;
  // The alert is captured by reference: a copy of the shared pointer inside the alert's own
  // handler would keep the alert alive through itself.
  alert->onButtonTouchUpInside = [&](CustomAlertView& a, int index) {
    EXPECT_EQ(&a, alert.get());
    taps.push_back(index);
  };
  alert->show();
  screen.advance(0.5);
  EXPECT_TRUE(screen.driver->viewWithText("确定要退出吗？"));
  // Tapping the second button first shows that the index is the button's position and not a count
  // of taps. The next tap can only succeed if this one left the alert up.
  ASSERT_TRUE(screen.driver->tapText("退出"));
  ASSERT_TRUE(screen.driver->tapText("取消"));
  EXPECT_EQ(taps, (std::vector<int>{1, 0}));
  EXPECT_EQ(alert->superview().get(), screen.window.get());
  alert->close();
  EXPECT_FALSE(alert->superview());
  EXPECT_FALSE(screen.driver->viewWithText("确定要退出吗？"));
}

}  // namespace kltalertviewtest
