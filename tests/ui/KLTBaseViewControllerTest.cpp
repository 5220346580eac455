/*
 * Exercises the base screen on a live navigation stack: the look of the bar, the back item,
 * leaving and its veto, the replacing of bar items, pops to a class, and the cover page. NavScreen
 * puts the stack into the test window with a blue home screen at its root, and its push lets the
 * clock run so that a pushed screen has appeared before anything is read. The bar is shared by the
 * screens of a stack, so what it shows depends on which one appeared last. Taps and pops need time
 * to pass as well before the top of the stack is compared.
 */
#include <gtest/gtest.h>

#include "platform/device/DeviceInfo.h"
#include "platform/views/Button.h"
#include "platform/views/Image.h"
#include "platform/views/NavigationController.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTBaseViewController.h"
#include "ui/KLTColor.h"
#include "ui/ViewControllerAdditional.h"

namespace kltbaseviewcontrollertest {

using namespace views;

// Sets title, style and left item in the constructor, before the screen can appear, and hands out
// rightItems through the overridden hook, so a test can change the list between two appearances
// and see when the base asks for it.
class Screen_ : public KLTBaseViewController {
 public:
  Screen_(std::string title, unsigned style, unsigned left = KPLeftItemPop) {
    setTitle(std::move(title));
    setNavigationStyle(style);
    setUseLeftItem(left);
  }
  std::vector<std::shared_ptr<BarButtonItem>> rightItems;
  std::vector<std::shared_ptr<BarButtonItem>> navigationRightCustomerItems() override { return rightItems; }
};

// Adds nothing but a distinct type. A plain Screen_ is not an OtherScreen, so a search of the
// stack for this class matches only some of the screens.
class OtherScreen : public Screen_ {
 public:
  using Screen_::Screen_;
};

// A navigation stack in a window of the bundle's images.
struct NavScreen : PromptScreen {
  // Has to be declared before nav: members are initialised in the order of declaration, and nav is
  // built from home.
  std::shared_ptr<Screen_> home = std::make_shared<Screen_>("首页", KLTNavigationStyleBlue, KPLeftItemNone);
  std::shared_ptr<NavigationController> nav = std::make_shared<NavigationController>(home);

  explicit NavScreen(Size size = {375, 667}) : PromptScreen(size) {
    // Set before the stack appears, since the bar's shadow and the back arrow are images looked up
    // by name.
    Image::setResourceDirectory(std::string(KOLUMTA_SOURCE_DIR) + "/resources");
    Image::clearNamedCache();
    // Compared as text, "10.3" would sort below "7.0" because '1' comes before '7', so this
    // version tells a numeric comparison from a textual one.
    device::DeviceInfo::overrideSystemVersion("10.3");
    window->setRootViewController(nav);
    // Lets the root screen appear, so that its bar style is already in force when a test begins.
    advance(1);
  }
  // The override is set through a static call and is not tied to this object's life, so it is
  // taken back here for the tests that follow.
  ~NavScreen() { device::DeviceInfo::overrideSystemVersion(std::nullopt); }

  // Waits out the animated push, because callers read the new screen's items and the bar straight
  // after it.
  void push(const std::shared_ptr<ViewController>& c) {
    nav->pushViewController(c, true);
    advance(1);
  }
  NavigationBar& bar() { return nav->navigationBar(); }
  // The arrow button of a screen's custom back item.
  std::shared_ptr<Button> backButton(KLTBaseViewController& c) {
    // The back item is the last of the left items, after the fixed space, and the arrow is the
    // first subview of its custom view. The screen must already have appeared with a back item:
    // with an empty list there is no last element to take.
    const auto& items = c.navigationItem().leftBarButtonItems();
    return std::dynamic_pointer_cast<Button>(items.back()->customView()->subviews().front());
  }
};

// The bar carries its colour in a background image, so one corner pixel is read; that speaks for
// the whole bar as long as the image is a single flat colour.
Color barColor(NavigationBar& bar) { return bar.backgroundImage().colorAt({0, 0}); }

// The bar belongs to the stack and the status bar to the app: every appearance applies the screen's own look.
TEST(KLTBaseViewController, EachAppearanceAppliesItsOwnBarStyle) {
  NavScreen s;
  EXPECT_EQ(barColor(s.bar()).toString(), KLTColor::blueColor01().toString());
  EXPECT_EQ(StatusBar::style(), StatusBarStyle::LightContent);
  EXPECT_FALSE(s.bar().isTranslucent());
  EXPECT_FALSE(StatusBar::isHidden());
  ASSERT_TRUE(s.bar().shadowImage());
  EXPECT_TRUE(s.bar().shadowImage()->sameAs(Image::named("navigation_shadow")));
  EXPECT_EQ(s.bar().titleTextAttributes().font, Font::system(14));

  auto white = std::make_shared<Screen_>("详情", KLTNavigationStyleWhite);
  s.push(white);
  EXPECT_EQ(barColor(s.bar()).toString(), Color::white().toString());
  EXPECT_EQ(StatusBar::style(), StatusBarStyle::Default);
  EXPECT_TRUE(s.bar().shadowImage()->sameAs(Image::named("navigation_shadow1")));

  // Leaving by the arrow makes home appear a second time. The white screen has changed the shared
  // bar and the status bar, so the blue look returns only if home applies it again.
  ASSERT_TRUE(s.driver->tap(s.backButton(*white)));
  s.advance(1);
  EXPECT_EQ(s.nav->topViewController(), s.home);
  EXPECT_EQ(barColor(s.bar()).toString(), KLTColor::blueColor01().toString());
  EXPECT_EQ(StatusBar::style(), StatusBarStyle::LightContent);
  EXPECT_TRUE(s.bar().shadowImage()->sameAs(Image::named("navigation_shadow")));
}

// The back item pulls to the screen edge (systems from 7.0, compared as numbers: "10.3" counts) and shows the arrow
// and the back title in the style's colours.
TEST(KLTBaseViewController, BackItemHasArrowAndTitleInTheStyleColours) {
  for (Size size : {Size{320, 568}, Size{375, 667}}) {
    NavScreen s(size);
    auto blue = std::make_shared<Screen_>("班级", KLTNavigationStyleBlue);
    blue->setBackTitle("返回首页");
    s.push(blue);
    const auto& items = blue->navigationItem().leftBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->kind(), BarButtonItem::Kind::FixedSpace);
    EXPECT_EQ(items[0]->width(), -16);
    // The custom view is 240 wide on a 320 screen and 295 on a 375 one. The title starts 8 points
    // after the 60 wide arrow and takes the rest, 240 - 68 = 172 or 295 - 68 = 227.
    EXPECT_EQ(items[1]->customView()->frame().size, (Size{size.width - 80, 44}));
    EXPECT_EQ(s.backButton(*blue)->frame(), Rect(0, 0, 60, 44));
    EXPECT_TRUE(s.backButton(*blue)->imageForState(ControlState::Normal).sameAs(Image::named("common_icon_back_w")));
    EXPECT_EQ(blue->titleLabel()->frame(), Rect(68, 0, size.width - 80 - 68, 44));
    EXPECT_EQ(blue->titleLabel()->text(), "返回首页");
    EXPECT_EQ(blue->titleLabel()->textColor(), Color::white());
    EXPECT_EQ(blue->edgesForExtendedLayout(), unsigned(EdgeLeft | EdgeBottom | EdgeRight));
    if (size.width == 375) s.screenshot("KLTBaseViewController-blue");

    auto white = std::make_shared<Screen_>("设置", KLTNavigationStyleWhite);
    white->setBackTitle("班级");
    s.push(white);
    EXPECT_TRUE(s.backButton(*white)->imageForState(ControlState::Normal).sameAs(Image::named("common_icon_back")));
    EXPECT_EQ(white->titleLabel()->textColor(), Color::rgb(191, 188, 179));
  }
}

// A title longer than 12 UTF-16 units keeps its first 12 and gets "…", never cutting a character in half.
TEST(KLTBaseViewController, BackTitleIsCutOnACharacterBoundary) {
  struct Case {
    std::optional<std::string> title;
    std::optional<std::string> shown;
  };
  // The first title has exactly 12 units and stays whole, the second has 13 and is cut. In the
  // third, 11 characters come before the emoji, which takes two units, so with the last character
  // the title counts 14; a cut after 12 would split the pair, and the text ends after 11 instead.
  const std::vector<Case> cases = {
      {"一二三四五六七八九十甲乙", "一二三四五六七八九十甲乙"},
      {"一二三四五六七八九十甲乙丙", "一二三四五六七八九十甲乙…"},
      {"一二三四五六七八九十甲😀丙", "一二三四五六七八九十甲…"},  // the pair at units 12 and 13 stays whole
      {"", ""},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // This screen is never shown: the cut is made when the title is set, and backTitle returns the
    // shortened text. An empty title and a missing one stay distinct.
    Screen_ screen("x", KLTNavigationStyleBlue);
    screen.setBackTitle(c.title);
    EXPECT_EQ(screen.backTitle(), c.shown) << c.title.value_or("(none)");
  }

  NavScreen s;
  auto shown = std::make_shared<Screen_>("班级", KLTNavigationStyleBlue);
  s.push(shown);
  // Set after the push, so the change has to reach the label already in the bar. The title has 11
  // units and is not cut.
  shown->setBackTitle("三年级二班家长群的消息");
  EXPECT_EQ(shown->titleLabel()->text(), "三年级二班家长群的消息");
  EXPECT_TRUE(s.driver->viewWithText("三年级二班家长群的消息"));
}

TEST(KLTBaseViewController, TheLeftItemHandlerMayVetoLeaving) {
  NavScreen s;
  auto editor = std::make_shared<Screen_>("编辑", KLTNavigationStyleWhite);
  s.push(editor);
  int asked = 0;
  // The flag arrives by reference, and leaving is the default: the second handler further down
  // does not touch it, and the screen is popped.
  editor->onLeftItemClickHandler = [&](bool& leave) {
    ++asked;
    leave = false;
  };
  s.driver->tap(s.backButton(*editor));
  s.advance(1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(s.nav->topViewController(), editor);
  s.prompt->startProgress("保存中");  // modal: the back item is reached through its action from here
  editor->onLeftPopHandler();
  s.advance(1);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(s.prompt->progress());  // not left: the progress stays

  editor->onLeftItemClickHandler = [&](bool&) { ++asked; };
  editor->onLeftPopHandler();
  s.advance(1);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(s.nav->topViewController(), s.home);
  EXPECT_FALSE(s.prompt->progress());  // leaving stops it
}

TEST(KLTBaseViewController, TheDismissItemDismissesAPresentedStack) {
  NavScreen s;
  auto sheet = std::make_shared<Screen_>("新建", KLTNavigationStyleWhite, KPLeftItemDismiss);
  // The sheet is the root of its own stack, so there is no screen below it to pop to; its left
  // item has to dismiss the whole presented stack.
  auto sheetNav = std::make_shared<NavigationController>(sheet);
  s.nav->presentViewController(sheetNav, false);
  s.advance(1);
  ASSERT_EQ(s.nav->presentedViewController(), sheetNav);
  int asked = 0;
  sheet->onLeftItemClickHandler = [&](bool&) { ++asked; };
  EXPECT_TRUE(s.driver->tap(s.backButton(*sheet)));
  // Read before the clock moves on: the handler runs within the tap itself, while the dismissal is
  // checked only after its time has passed.
  EXPECT_EQ(asked, 1);
  s.advance(1);
  EXPECT_FALSE(s.nav->presentedViewController());
}

TEST(KLTBaseViewController, LeftItemsStayWithoutAChoiceAndRightItemsAreReplaced) {
  NavScreen s;
  auto plain = std::make_shared<Screen_>("列表", KLTNavigationStyleBlue, KPLeftItemNone);
  auto own = BarButtonItem::withTitle("自己的");
  // Both items are set before the screen appears. With KPLeftItemNone the appearance leaves the
  // left one alone, whereas the right ones are replaced by the hook's list, which is still empty
  // here, so the old item goes.
  plain->navigationItem().setLeftBarButtonItem(own);
  plain->navigationItem().setRightBarButtonItem(BarButtonItem::withTitle("旧的"));
  s.push(plain);
  EXPECT_EQ(plain->navigationItem().leftBarButtonItems(), (std::vector<std::shared_ptr<BarButtonItem>>{own}));
  EXPECT_TRUE(plain->navigationItem().rightBarButtonItems().empty());

  auto edit = BarButtonItem::withTitle("编辑");
  // Changing the list does not touch the bar by itself. Pushing another screen and popping it
  // makes this one appear again, and then the new list is taken over.
  plain->rightItems = {edit};
  auto next = std::make_shared<Screen_>("下一页", KLTNavigationStyleBlue);
  s.push(next);
  next->pop();
  s.advance(1);
  EXPECT_EQ(plain->navigationItem().rightBarButtonItems(), (std::vector<std::shared_ptr<BarButtonItem>>{edit}));
}

TEST(KLTBaseViewController, PopToAClassGoesToTheOneNearestTheRoot) {
  NavScreen s;
  // From the root up the stack becomes home, first, middle, second, top. Both first and second
  // match the class; second is nearer to the screen that starts the pop, yet first is the target.
  auto first = std::make_shared<OtherScreen>("一", KLTNavigationStyleBlue);
  auto middle = std::make_shared<Screen_>("二", KLTNavigationStyleBlue);
  auto second = std::make_shared<OtherScreen>("三", KLTNavigationStyleBlue);
  auto top = std::make_shared<Screen_>("四", KLTNavigationStyleBlue);
  for (auto c : std::vector<std::shared_ptr<ViewController>>{first, middle, second, top}) s.push(c);
  KPAdditional::popToViewControllerClass<OtherScreen>(*top);
  s.advance(1);
  EXPECT_EQ(s.nav->topViewController(), first);

  // No screen on the stack is of this type, so the search finds nothing; unlike the null object
  // below, that must not pop even one level.
  struct Missing : ViewController {};
  KPAdditional::popToViewControllerClass<Missing>(*first);  // no match: the screen stays
  s.advance(1);
  EXPECT_EQ(s.nav->topViewController(), first);
  KPAdditional::popToViewControllerObject(*first, nullptr);  // none: one level
  s.advance(1);
  EXPECT_EQ(s.nav->topViewController(), s.home);
}

TEST(KPBaseViewController, CoverPageShowsATitleOrACustomView) {
  NavScreen s;
  auto screen = std::make_shared<Screen_>("空", KLTNavigationStyleBlue);
  s.push(screen);
  screen->showCoverPageWithTitle("暂无消息");
  auto cover = screen->view()->viewWithTag(kCoverPageTag);
  ASSERT_TRUE(cover);
  // The cover starts at 64 and fills what remains of the height, 667 - 64 = 603.
  EXPECT_EQ(cover->frame(), Rect(0, 64, 375, 603));
  auto label = cover->viewWithTag(kCoverPageLabelTag);
  // In the cover's own coordinates the label's centre is at 301.5 - 64 = 237.5, which is 64 above
  // the middle of the cover.
  EXPECT_EQ(label->center(), (Point{187.5, 603.0 / 2 - 64}));
  EXPECT_TRUE(s.driver->viewWithText("暂无消息"));
  auto custom = std::make_shared<View>(Rect(0, 0, 100, 100));
  // The custom view takes the label's place inside the same cover and is given its own tag by the
  // call.
  screen->showCoverPageWithCustomerView(custom);
  EXPECT_FALSE(cover->viewWithTag(kCoverPageLabelTag));
  EXPECT_EQ(custom->tag(), kCoverPageCustomViewTag);
  // With a cover already present the same object comes back, so repeated calls do not pile up
  // covers and one hide is enough.
  EXPECT_EQ(screen->createCoverPage(), cover);
  screen->hideCoverPage();
  EXPECT_FALSE(screen->view()->viewWithTag(kCoverPageTag));
}

// The swipe back keeps working beside the custom back item, and leaves without asking the handler.
TEST(KLTBaseViewController, SwipeBackWorksBesideTheCustomBackItem) {
  NavScreen s;
  auto detail = std::make_shared<Screen_>("详情", KLTNavigationStyleWhite);
  s.push(detail);
  int asked = 0;
  // The handler raises no objection, so the pop alone would not show whether it was asked; the
  // counter does.
  detail->onLeftItemClickHandler = [&](bool&) { ++asked; };
  s.driver->swipeBack();
  s.advance(1);
  EXPECT_EQ(s.nav->topViewController(), s.home);
  EXPECT_EQ(asked, 0);
}

TEST(KLTBaseViewController, TheDriversBackPressReachesTheArrowBesideTheTitle) {
  // The item is as wide as the bar allows; its centre is the title label, which does not act on taps.
  NavScreen s;
  auto detail = std::make_shared<Screen_>("详情", KLTNavigationStyleWhite);
  detail->setBackTitle("三年级二班");
  s.push(detail);
  int asked = 0;
  detail->onLeftItemClickHandler = [&](bool&) { ++asked; };
  // The count below tells this apart from a swipe back, which would also end on home but without
  // asking the handler.
  EXPECT_TRUE(s.driver->pressBack());
  s.advance(1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(s.nav->topViewController(), s.home);
}

}  // namespace kltbaseviewcontrollertest
