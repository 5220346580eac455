// The tag bars, the tag picker and the long-press tag cloud, driven through the test driver; and tag records kept
// by identity in the kit's tag list.
#include <gtest/gtest.h>

#include "notebooks/KLTNotebookContent.h"
#include "notebooks/KLTTagViews.h"
#include "platform/foundation/Bundle.h"
#include "platform/views/Image.h"
#include "tests/ui/UiFixture.h"
#include "ui/KLTColor.h"

namespace tagviewstest {

using foundation::Json;
using views::Image;
using views::Rect;

// Each test starts with a fresh UiScreen, adds its view under `screen.root` and acts on it through
// `screen.driver`. Results are read back from frames, colours and what the view's handlers
// collected.
class TagViewsTest : public testing::Test {
 protected:
  // The directory is a process-wide setting, put in place before the test body because the top bar
  // test looks images up by name.
  void SetUp() override { Image::setResourceDirectory(KOLUMTA_SOURCE_DIR "/resources"); }
  UiScreen screen;
};

// Copies the list into the vector that the picker's initializer takes. The ZKTag entries keep
// referring to the same tag objects, which matters because selection goes by identity.
std::vector<ZKTag> tagRecords(const KLTTagList& tags) { return {tags.begin(), tags.end()}; }

TEST_F(TagViewsTest, TopBarShowsTheFilterAndTheArrowAndReportsTaps) {
  auto bar = KLTSelectedNoteViewTopBar::make();
  bar->setFrame(Rect(0, 0, 375, 44));
  screen.root->addSubview(bar);
  bar->layoutIfNeeded();
  EXPECT_EQ(bar->titleLabel->text(), "全部习题");
  // Stops the test here if the image cannot be found, so that the sameAs checks compare real
  // images.
  ASSERT_TRUE(Image::named("contact_v301_6"));
  EXPECT_TRUE(bar->expandImage->image().sameAs(Image::named("contact_v301_6")));
  // The arrow ends 14 short of the right edge, so x is 375 - 14 - 20 = 341, and it is centred
  // vertically: (44 - 20) / 2 = 12.
  EXPECT_EQ(bar->expandImage->frame(), Rect(375 - 14 - 20, 12, 20, 20));

  bar->isExpand.set(true);
  EXPECT_TRUE(bar->expandImage->image().sameAs(Image::named("contact_v301_7")));
  bar->isExpand.set(false);
  EXPECT_TRUE(bar->expandImage->image().sameAs(Image::named("contact_v301_6")));

  std::vector<std::optional<std::string>> names;
  // The two entries expected in `names` come from the two set calls below. Subscribing therefore
  // delivers nothing by itself, and setting an equal name is still reported.
  auto sub = bar->tagNameChangedSignal().subscribe([&](const auto& n) { names.push_back(n); });
  bar->tagName.set(std::string("易错题"));
  EXPECT_EQ(bar->titleLabel->text(), "易错题");
  // Spoils the label by hand, because otherwise the title would read right whether or not the
  // second set rewrote it.
  bar->titleLabel->setText("x");
  bar->tagName.set(std::string("易错题"));  // the same name again rewrites the title
  EXPECT_EQ(bar->titleLabel->text(), "易错题");
  EXPECT_EQ(names.size(), 2u);

  int taps = 0;
  screen.driver->tap(bar);  // nothing set: nothing happens
  bar->tapBarHandle = [&](KLTSelectedNoteViewTopBar&) { ++taps; };
  // Both taps land on subviews, yet each has to reach the handler of the bar that holds them.
  screen.driver->tap(bar->expandImage);
  screen.driver->tap(bar->titleLabel);
  EXPECT_EQ(taps, 2);
  sub.dispose();
}

TEST_F(TagViewsTest, BottomBarLaysButtonsFromTheRightAndReportsOnlyWhileActive) {
  auto bar = std::make_shared<KLTSelectedNoteViewBottomBar>(Rect(0, 600, 375, 44));
  screen.root->addSubview(bar);
  std::vector<std::int64_t> reported;
  bar->barSelectedHandle = [&](std::int64_t tag) { reported.push_back(tag); };
  // The two colours are for the idle state and the active state, in that order. The number is what
  // the handler receives, and the order of adding decides the place: the first button is the
  // rightmost.
  auto del = bar->addButtonWithTitle("删除", 1, KLTColor::grayColor02(), KLTColor::redColor01());
  auto move = bar->addButtonWithTitle("转移", 0, KLTColor::grayColor02(), KLTColor::blueColor01());
  auto third = bar->addButtonWithTitle("复制到", 7, KLTColor::grayColor02(), KLTColor::blueColor01());
  bar->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(del->frame().maxX(), 375 - 14);
  // Each further button ends 28 to the left of where the one before it begins, whatever width its
  // title gives it.
  EXPECT_DOUBLE_EQ(move->frame().maxX(), del->frame().x() - 28);
  EXPECT_DOUBLE_EQ(third->frame().maxX(), move->frame().x() - 28);
  EXPECT_EQ(del->frame().height(), 50);

  // The handler is already set, so an empty `reported` shows that the bar itself holds back taps
  // while nothing is selected.
  screen.driver->tap(del);
  screen.driver->tap(move);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(del->titleColorForState(views::ControlState::Normal), KLTColor::grayColor02());

  // The switch must also reach buttons that were added before it, both in their colour and in
  // whether their taps are reported.
  bar->setHasDataIsSelected(true);
  EXPECT_EQ(del->titleColorForState(views::ControlState::Normal), KLTColor::redColor01());
  EXPECT_EQ(move->titleColorForState(views::ControlState::Normal), KLTColor::blueColor01());
  screen.driver->tap(del);
  screen.driver->tap(move);
  // The values are the numbers given when the buttons were added, not their positions: the delete
  // button was added first and reports 1.
  EXPECT_EQ(reported, (std::vector<std::int64_t>{1, 0}));
  // A button added later starts in the bar's state.
  auto late = bar->addButtonWithTitle("更多", 9, KLTColor::grayColor02(), KLTColor::blueColor01());
  EXPECT_TRUE(KLTSelectedNoteViewBottomBarButton::isActionStatus(*late));
  bar->setHasDataIsSelected(false);
  screen.driver->tap(del);
  EXPECT_EQ(reported.size(), 2u);
}

TEST_F(TagViewsTest, PickerMarksTheFilterTagFollowsItsContentUpToTheLimitAndReportsTaps) {
  KLTTagList tags;
  for (const char* text : {"全部", "易错题", "计算", "应用题", "几何", "概念不清", "审题", "粗心", "难题"})
    tags.push_back(KLTTagModel::tagWithKey(std::string(text), std::string(text)));
  // The second argument lists the tags to mark. It holds the very record at index 1 of the items,
  // so exactly that cell is found by identity.
  auto panel = KLTSelectedCategoryListView::initWithItems(tagRecords(tags), std::vector<ZKTag>{tags[1]});
  panel->maxHeight = 400;
  panel->setFrame(Rect(0, 44, 200, 130));
  screen.root->addSubview(panel);
  std::vector<std::int64_t> taps;
  panel->completionBlockWithSelected = [&](std::int64_t i) { taps.push_back(i); };
  screen.driver->settle();

  auto& cv = *panel->tagListView->collectionView();
  const double content = cv.contentSize().height;
  ASSERT_GT(content, 32);  // more than one line of 32 pt tags in 172 pt
  // With n lines the height is 32n + 2(n - 1) = 34n - 2, so adding 2 gives a multiple of 34. Three
  // lines, for example, make 100, and 102 = 3 * 34.
  EXPECT_EQ(static_cast<int>(content + 2) % 34, 0);  // lines of 32 with 2 between
  // The padding is 24 above and 24 below the cloud. The panel drops its initial height of 130 for
  // this sum, which for a content of 100 would be 148.
  EXPECT_DOUBLE_EQ(panel->frame().height(), content + 48);
  EXPECT_EQ(panel->tagListView->frame(), Rect(14, 24, 172, content));

  // Yields null when the collection view has no cell at the index, hence the assertion before the
  // first use.
  auto cell = [&](std::int64_t i) { return std::dynamic_pointer_cast<ZKTagListCell>(cv.cellForItem({0, i})); };
  ASSERT_TRUE(cell(1) && cell(2));
  EXPECT_EQ(cell(1)->layer().borderColor(), KLTColor::blueColor01());
  EXPECT_EQ(cell(2)->layer().borderColor(), KLTColor::grayColor04());
  screen.driver->tap(cell(2));
  screen.driver->tap(cell(1));
  EXPECT_EQ(taps, (std::vector<std::int64_t>{2, 1}));
  // The picker only reports the index and leaves marking to its owner, so the selection is still
  // the one tag it was created with.
  EXPECT_EQ(cell(2)->layer().borderColor(), KLTColor::grayColor04());  // tapping marks nothing
  ASSERT_EQ(panel->tagListView->selectedTags().size(), 1u);

  // Content that reaches the limit less the padding leaves the panel as it was; the cloud scrolls inside it.
  const double before = panel->frame().height();
  // The limit now equals the panel's present height, so any further line of tags would need more
  // than is allowed.
  panel->maxHeight = content + 48;
  for (const char* text : {"多出来的标签一", "多出来的标签二", "多出来的标签三"})
    panel->tagListView->tags.push_back(KLTTagModel::tagWithKey(std::string(text), std::string(text)));
  // The tags were pushed straight into the list, so the collection view has to be told to read
  // them again.
  cv.reloadData();
  screen.driver->settle();
  // Makes sure that the new tags really added height; without that the unchanged panel below would
  // prove nothing.
  EXPECT_GT(cv.contentSize().height, content);
  EXPECT_DOUBLE_EQ(panel->frame().height(), before);
}

TEST_F(TagViewsTest, PickerWithoutItemsStaysEmpty) {
  auto panel = KLTSelectedCategoryListView::initWithItems(std::nullopt, std::nullopt);
  panel->maxHeight = 400;
  panel->setFrame(Rect(0, 0, 200, 130));
  screen.root->addSubview(panel);
  screen.driver->settle();
  EXPECT_TRUE(panel->tagListView->tags.empty());
  // Without items there is no content to follow, and the panel keeps the height it was given.
  EXPECT_DOUBLE_EQ(panel->frame().height(), 130);
}

TEST_F(TagViewsTest, LongPressOfHalfASecondReportsTheTagAndAShortPressIsATap) {
  auto cloud = std::make_shared<ZKTagListViewExtend>(Rect(0, 0, 300, 200));
  // Tags may also be plain dictionaries instead of tag objects, with their text under "value".
  for (const char* text : {"甲", "乙", "丙", "丁"}) cloud->tags.push_back(Json{{"value", text}});
  screen.root->addSubview(cloud);
  cloud->collectionView()->reloadData();
  screen.driver->settle();
  std::vector<std::int64_t> deleted, tapped;
  cloud->setCompletionBlookWithDelete([&](std::int64_t i) { deleted.push_back(i); });
  cloud->setCompletionBlockWithSelected([&](std::int64_t i) { tapped.push_back(i); });
  auto third = cloud->collectionView()->cellForItem({0, 2});
  ASSERT_TRUE(third);
  // A hold of exactly 0.5 s already counts as long, so the limit itself is included. The same
  // press must not arrive as a tap too, which the empty `tapped` checks.
  EXPECT_TRUE(screen.driver->longPress(third, 0.5));
  EXPECT_EQ(deleted, (std::vector<std::int64_t>{2}));
  EXPECT_TRUE(tapped.empty());
  screen.driver->longPress(third, 0.2);
  EXPECT_EQ(deleted.size(), 1u);
  EXPECT_EQ(tapped, (std::vector<std::int64_t>{2}));
  // Between the tags: nothing.
  screen.driver->longPress(cloud->convertPoint({295, 190}, nullptr), 0.6);
  EXPECT_EQ(deleted.size(), 1u);
}

TEST_F(TagViewsTest, TagObjectsAreSelectedByIdentityAndShownByTheirValue) {
  auto cloud = std::make_shared<ZKTagListView>(Rect(0, 0, 300, 200));
  // Both tags show the same text, so a selection that compared texts could not tell them apart.
  auto a = KLTTagModel::tagWithKey(std::string(""), std::string("同名"));
  auto b = KLTTagModel::tagWithKey(std::string("2"), std::string("同名"));
  cloud->tags = {a, b};
  cloud->canSelectTags = true;
  screen.root->addSubview(cloud);
  cloud->collectionView()->reloadData();
  screen.driver->settle();
  auto cell = [&](std::int64_t i) { return std::dynamic_pointer_cast<ZKTagListCell>(cloud->collectionView()->cellForItem({0, i})); };
  EXPECT_EQ(cell(0)->textLabel()->text(), "同名");
  screen.driver->tap(cell(1));
  ASSERT_EQ(cloud->selectedTags().size(), 1u);
  EXPECT_EQ(cloud->selectedTags()[0].object<KLTTagModel>(), b);
  EXPECT_FALSE(cloud->isSelected(a));
  // The record changes after it was picked (its id arrives) and stays picked.
  a->key = "1";
  cloud->setSelectedTag(a);
  EXPECT_TRUE(cloud->isSelected(a));
  // Selected tags are kept in the order they were picked, `b` and then `a`, and the key is read
  // from the live object, so it shows the value assigned after the list was built.
  EXPECT_EQ(cloud->selectedTags()[1]["key"], "1");
  cloud->removeSelectedTag(b);
  EXPECT_EQ(cloud->selectedTags().size(), 1u);
  // A record that is not listed cannot be selected.
  cloud->setSelectedTag(KLTTagModel::tagWithKey(std::string("1"), std::string("同名")));
  EXPECT_EQ(cloud->selectedTags().size(), 1u);
}

}  // namespace tagviewstest
