/*
 * Checks the white alert as dialog, list and toast: where its parts are placed, which colours its
 * buttons take, and how taps select or close. Expected positions follow the layout from top to
 * bottom, measuring each text and rounding its height up before the next part is placed. Tests
 * that concern centring, taps or closing call show on a prompt screen; the others call
 * resizeSubViews, which lays out without showing. Texts and colours are set before either call,
 * since that is when the layout takes them in.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "frame/StringHelpers.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTColor.h"
#include "ui/KLTWhiteAlert.h"
#include "ui/KPSeperatorView.h"

namespace kltwhitealerttest {

using namespace views;

// The height of a text in the alert's 14 pt font within the alert's label width.
double textHeight(const std::string& text, double width, double limit = 1e9) {
  // The 28 are the label's margins of 14 on both sides, so callers pass the width of the alert and
  // not of the label. The default limit is large enough to leave the height free.
  return Additional::sizeWithFont(text, Font::system(14), {width - 28, limit}).height;
}

std::shared_ptr<KLTWhiteAlert> dialog(const std::string& content, std::vector<std::string> buttons) {
  auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeDialog);
  alert->setContent(content);
  alert->setButtonTitles(std::move(buttons));
  return alert;
}

// Looks at direct subviews only and keeps their order. Lines inside the list are found by passing
// its scroll view, and callers rely on the order to tell one line from the next.
std::vector<std::shared_ptr<KPSeperatorView>> seperatorsIn(const View& v) {
  std::vector<std::shared_ptr<KPSeperatorView>> out;
  for (const auto& s : v.subviews())
    if (auto line = std::dynamic_pointer_cast<KPSeperatorView>(s)) out.push_back(line);
  return out;
}

// The two-button confirmation: content, a line, and two buttons side by side separated by one pixel.
TEST(KLTWhiteAlert, DialogLaysOutContentLineAndButtonRow) {
  for (Size size : {Size{375, 667}, Size{320, 568}}) {
    PromptScreen s(size);
    auto alert = dialog("确定要撤回这条消息吗？", {"取消", "撤回"});
    alert->show();
    const double W = size.width - 28;
    const double h = textHeight("确定要撤回这条消息吗？", W);
    // The rounding keeps the line on a whole point: a text height of 16.7 would give 24 + 17 + 24
    // = 65. The label itself keeps the unrounded height.
    const double line = 24 + std::ceil(h) + 24;
    SCOPED_TRACE(size.width);
    EXPECT_TRUE(nearlyEqual(alert->contentLabel()->frame(), Rect(14, 24, W - 28, h)));
    EXPECT_EQ(alert->contentLabel()->textColor(), Color::rgb(191, 188, 184));
    const auto lines = seperatorsIn(*alert);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->frame(), Rect(0, line, W, 1));
    EXPECT_EQ(lines[0]->spDirection(), KPSeperatorDirectionBottom);
    // The upright line is half a point wide. On the 375 screen it sits at 173.5 and the second
    // button starts at 174; the button is not narrowed for the line, so both are 173.5 wide.
    EXPECT_EQ(lines[1]->frame(), Rect(W / 2, line + 1, 0.5, 44));
    EXPECT_EQ(lines[1]->spDirection(), KPSeperatorDirectionLeft);
    EXPECT_EQ(alert->buttons()[0]->frame(), Rect(0, line + 1, W / 2, 44));
    EXPECT_EQ(alert->buttons()[1]->frame(), Rect(W / 2 + 0.5, line + 1, W / 2, 44));
    EXPECT_EQ(alert->buttons()[1]->titleColorForState(ControlState::Normal), Color::rgb(47, 171, 247));
    EXPECT_EQ(alert->frame().width(), W);
    EXPECT_EQ(alert->frame().height(), line + 1 + 44);
    // Lets the appearance finish, since the final position is set by the container and not by the
    // alert's own layout.
    s.advance(0.5);
    EXPECT_NEAR(alert->frame().midY(), size.height / 2, 1e-6);  // centred by the pop-up container
    if (size.width == 375) s.screenshot("KLTWhiteAlert-dialog");
  }
}

TEST(KLTWhiteAlert, DialogTitleKeepsToOneLineAndCustomViewSitsBelowTheContent) {
  PromptScreen s;
  auto alert = dialog("请选择举报原因", {"取消", "举报"});
  alert->setTitle("这是一个非常非常长的标题，长到一行无论如何也放不下，需要被限制在一行之内");
  // The fractional height is rounded up in the layout: 60.4 counts as 61, both for the centre,
  // 30.5 below the top, and for the line that follows 10 points after it.
  auto custom = std::make_shared<View>(Rect(0, 0, 200, 60.4));
  alert->setVCustomer(custom);
  alert->show();
  const double W = 347;
  // A single character gives the height of one line, which the long title must not exceed.
  const double oneLine = textHeight("举", W);
  const Rect title = alert->titleLabel()->frame();
  EXPECT_EQ(title.y(), 24);
  EXPECT_NEAR(title.height(), oneLine, 1e-6);
  const double contentY = 24 + std::ceil(title.height()) + 8;
  EXPECT_EQ(alert->contentLabel()->frame().y(), contentY);
  const double customY = contentY + std::ceil(textHeight("请选择举报原因", W));  // no gap above the custom view
  EXPECT_EQ(custom->center(), (Point{W / 2, customY + 61 / 2.0}));
  EXPECT_EQ(seperatorsIn(*alert)[0]->frame().y(), customY + 61 + 10);
}

TEST(KLTWhiteAlert, ButtonTapCallsTheHandlerThenCloses) {
  PromptScreen s;
  auto alert = dialog("确定要退出班级吗？", {"取消", "退出"});
  std::vector<std::string> events;
  // Notes whether the prompt is still up while the handler runs, which pins down the order: the
  // selection is reported first and the alert closes afterwards.
  alert->onSelectHandler = [&](std::int64_t index) {
    events.push_back("select " + std::to_string(index) + (s.prompt->isShow() ? ", shown" : ", gone"));
  };
  alert->show();
  s.advance(0.5);
  s.driver->tap(Point{10, 10});  // a tap outside a dialog changes nothing
  s.advance(0.5);
  EXPECT_TRUE(s.prompt->isShow());
  ASSERT_TRUE(s.driver->tapText("退出"));
  EXPECT_EQ(events, (std::vector<std::string>{"select 1, shown"}));
  s.advance(0.3);
  EXPECT_FALSE(s.prompt->isShow());
  EXPECT_FALSE(alert->superview());
}

TEST(KLTWhiteAlert, PerButtonColoursWinUnlessTheListIsEmpty) {
  PromptScreen s;
  auto alert = dialog("删除", {"取消", "删除"});
  alert->buttonTitleColors = {KLTColor::blackColor01(), KLTColor::redColor01()};
  // An empty list gives the buttons no highlight of their own and does not fall back on the normal
  // colour set below it. These are plain members, and resizeSubViews is the call that applies
  // them.
  alert->buttonHighlightColors = {};
  alert->buttonNormalColor = KLTColor::grayColor01();
  alert->resizeSubViews();
  EXPECT_EQ(alert->buttons()[0]->titleColorForState(ControlState::Normal), KLTColor::blackColor01());
  EXPECT_EQ(alert->buttons()[1]->titleColorForState(ControlState::Normal), KLTColor::redColor01());
  EXPECT_EQ(alert->buttons()[1]->backgroundImageForState(ControlState::Normal).colorAt({0, 0}).toString(), KLTColor::grayColor01().toString());
  EXPECT_EQ(alert->buttons()[1]->backgroundImageForState(ControlState::Highlighted).colorAt({0, 0}).toString(), KLTColor::grayColor01().toString());  // the creation highlight stays
}

// Rows of 44 points plus one pixel; six at most are visible, the rest scroll.
TEST(KLTWhiteAlert, ListShowsAtMostSixRowsAndScrollsToTheRest) {
  for (Size size : {Size{375, 667}, Size{320, 568}}) {
    PromptScreen s(size);
    auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
    alert->setButtonTitles({"一年级", "二年级", "三年级", "四年级", "五年级", "六年级", "初一", "初二"});
    alert->show();
    // A row takes 44.5 points, so six rows show 267 and eight need 356. Each line lies above its
    // button: the last row begins at 311.5 and its button at 312.
    const double px = 0.5, W = size.width - 28;
    const auto& scroll = *alert->listScrollView();
    EXPECT_EQ(scroll.frame(), Rect(0, 0, W, 6 * (44 + px)));
    EXPECT_EQ(scroll.contentSize(), (Size{W, 8 * (44 + px)}));
    EXPECT_EQ(alert->frame().height(), 6 * (44 + px));
    EXPECT_EQ(alert->buttons()[7]->frame(), Rect(0, 7 * (44 + px) + px, W, 44));
    const auto rows = seperatorsIn(scroll);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[1]->frame(), Rect(0, 44 + px, W, px));
    EXPECT_EQ(rows[1]->spColor(), KLTColor::grayColor02());
    s.advance(0.5);
    EXPECT_FALSE(s.driver->viewWithText("初二"));
    // The list can move by 356 - 267 = 89 points at most, so a distance of 200 brings it to its
    // end, where the eighth row is in view.
    s.driver->scrollWheel(alert->convertPoint({50, 50}, nullptr), {0, 200});
    s.advance(1);
    EXPECT_TRUE(s.driver->viewWithText("初二"));
  }
}

TEST(KLTWhiteAlert, ListRowsStartBelowTitleAndContent) {
  PromptScreen s;
  auto titled = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  titled->setTitle("选择角色");
  titled->setButtonTitles({"老师", "家长"});
  titled->resizeSubViews();
  const double h = titled->titleLabel()->frame().height();
  // A title without content is centred in a strip of 54. The list starts below the title's rounded
  // height: with h = 19.2 that is 34.8 + 20 = 54.8.
  EXPECT_NEAR(titled->titleLabel()->frame().y(), (54 - h) / 2, 1e-6);
  EXPECT_NEAR(titled->listScrollView()->frame().y(), 54 - h + std::ceil(h), 1e-6);

  auto both = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
  both->setTitle("选择角色");
  both->setContent("切换后将重新加载");
  both->setButtonTitles({"老师", "家长"});
  both->resizeSubViews();
  const auto line = both->viewWithTag(KLTWhiteAlert::kContentSeperatorTag);
  ASSERT_TRUE(line);
  // With a content, a line follows 24 points below the content's rounded height, and the list
  // starts one point under that line.
  const double y = both->contentLabel()->frame().y() + std::ceil(both->contentLabel()->frame().height()) + 24;
  EXPECT_NEAR(line->frame().y(), y, 1e-6);
  // The lookup by tag returns a plain view, and the cast is valid only because this tag belongs to
  // a separator.
  EXPECT_EQ(std::static_pointer_cast<KPSeperatorView>(line)->spColor(), KLTColor::grayColor04());
  EXPECT_NEAR(both->listScrollView()->frame().y(), y + 1, 1e-6);
}

TEST(KLTWhiteAlert, ListMarksTheSelectedRowOnlyWithASelectColour) {
  PromptScreen s;
  for (bool marked : {false, true}) {
    auto alert = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeList);
    alert->setButtonTitles({"人教版", "北师大版", "苏教版", "沪教版"});
    // The index alone changes nothing: in the first round all four rows keep the default colour.
    // In the second, only the third row is marked, as the index counts from 0.
    alert->selectIndex = 2;
    if (marked) alert->buttonSelectColor = KLTColor::redColor01();
    alert->resizeSubViews();
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(alert->buttons()[i]->titleColorForState(ControlState::Normal),
                marked && i == 2 ? KLTColor::redColor01() : Color::rgb(47, 171, 247));
  }
}

TEST(KLTWhiteAlert, ATapOutsideAListOrToastClosesItWithoutASelection) {
  // These two types close on a tap outside, which leaves a dialog standing. Each gets a fresh
  // screen, so the first alert cannot affect the second.
  for (unsigned type : {unsigned(KLTWhiteAlertTypeList), unsigned(KLTWhiteAlertTypeToast)}) {
    PromptScreen s;
    auto alert = KLTWhiteAlert::alertWithType(type);
    alert->setContent("已复制");
    alert->setButtonTitles({"复制", "撤回"});
    int selections = 0;
    alert->onSelectHandler = [&](std::int64_t) { ++selections; };
    alert->show();
    s.advance(0.5);
    s.driver->tap(Point{10, 10});
    s.advance(0.3);
    EXPECT_FALSE(s.prompt->isShow()) << type;
    EXPECT_EQ(selections, 0);
  }
}

TEST(KLTWhiteAlert, ToastIsItsContentPlus28) {
  PromptScreen s({320, 568});
  auto toast = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeToast);
  toast->setTitle("不显示");
  toast->setContent("班级已解散，消息无法发送");
  toast->setButtonTitles({"好的"});
  toast->resizeSubViews();
  // The alert is 320 - 28 = 292 wide. The additional 28 points of height belong to the label
  // itself, which is as high as the whole toast.
  const double h = textHeight("班级已解散，消息无法发送", 292);
  EXPECT_NEAR(toast->frame().height(), h + 28, 1e-6);
  EXPECT_NEAR(toast->contentLabel()->frame().height(), h + 28, 1e-6);
  // A toast accepts a title and buttons but does not add them to its view.
  EXPECT_FALSE(toast->titleLabel()->superview());
  EXPECT_FALSE(toast->buttons()[0]->superview());

  auto empty = KLTWhiteAlert::alertWithType(KLTWhiteAlertTypeToast);
  // An empty content creates no label at all, so the layout has to cope without one and only the
  // 28 points of padding remain.
  empty->setContent("");
  EXPECT_FALSE(empty->contentLabel());
  empty->resizeSubViews();
  EXPECT_EQ(empty->frame().height(), 28);
}

}  // namespace kltwhitealerttest
