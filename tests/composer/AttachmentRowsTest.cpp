// The writer table's configuration and attachment rows: row counts and heights, placeholders, the one-time hints
// and their stored flags, the picture strip's geometry, the cell registry.
#include "ComposerFixture.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/views/ScrollView.h"
#include "ui/KLTPopoverView.h"
#include "ui/ViewPop.h"

namespace attachmentrowstest {

using namespace composertest;

class AttachmentRowsTest : public ComposerTest {
 protected:
  std::shared_ptr<KLTImageAttachementCell> strip() const {
    return std::dynamic_pointer_cast<KLTImageAttachementCell>(writer->table()->cellForRow({1, 0}));
  }
  std::shared_ptr<KLTPopoverView> bubble() const {
    return std::dynamic_pointer_cast<KLTPopoverView>(writer->table()->viewWithTag(1000));
  }
  std::vector<KPPhotoImagePtr> photos(int n) {
    std::vector<KPPhotoImagePtr> out;
    for (int i = 0; i < n; ++i) out.push_back(photo("p" + std::to_string(i) + ".jpg", i));
    return out;
  }
};

class NarrowAttachmentRowsTest : public AttachmentRowsTest {
 protected:
  views::Size screenSize() const override { return {320, 568}; }
};

TEST_F(AttachmentRowsTest, RowCountsAndHeights) {
  const double t = (375 - 52) * 0.25, s = t + 8;
  struct Case {
    std::uint64_t type;
    int count;
    std::int64_t rows;
    double firstHeight;
  } cases[] = {
      {1, 0, 0, 0}, {1, 1, 2, -1}, {1, 3, 3, -1}, {2, 0, 0, 0}, {2, 1, 1, s + 8}, {2, 8, 1, 3 * s + 8}, {2, 9, 1, 3 * s + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " × " + std::to_string(c.count));
    std::vector<Json> books;
    for (int i = 0; c.type == 1 && i < c.count; ++i)
      books.push_back(homework("b" + std::to_string(i), "书" + std::to_string(i)));
    openWriter(1, c.type, books);
    if (c.type == 2) pickerConfirms(photos(c.count));
    EXPECT_EQ(writer->table()->numberOfRows(1), c.rows);
    if (c.rows > 0 && c.firstHeight > 0) {
      EXPECT_DOUBLE_EQ(writer->table()->rectForRow({1, 0}).height(), c.firstHeight);
    }
    if (c.type == 1 && c.count == 1) {
      EXPECT_DOUBLE_EQ(writer->table()->rectForRow({1, 1}).height(), t + 16);  // the add row
    }
    views::Keyboard::shared().dismiss();
    if (presented()) nav->dismissViewController(false);
    screen->advance(1);
    nav->popToRootViewController(false);
    screen->advance(1);
  }
  // Text rows: 51 in an events list, 100 in a plain message, text height + 29 above that.
  openWriter(2);
  EXPECT_EQ(writer->table()->rectForRow({0, 0}).height(), 51);
  nav->popToRootViewController(false);
  screen->advance(1);
  openWriter(1);
  EXPECT_EQ(writer->table()->rectForRow({0, 0}).height(), 100);
  EXPECT_EQ(KLTMsgTextWriterCell::getTextHeight(std::nullopt, 1), 0);
  EXPECT_GT(KLTMsgTextWriterCell::getTextHeight(std::string("a\nb\nc\nd\ne\nf"), 1), 71);
}

TEST_F(AttachmentRowsTest, HintsShowUntilTheirFlagIsStored) {
  auto& defaults = foundation::UserDefaults::standard();
  EXPECT_FALSE(defaults.boolForKey("isImageShowNotice"));
  // Nine pictures leave no room: no add tile, no bubble, nothing stored.
  openWriter(1, 2);
  pickerConfirms(photos(9));
  EXPECT_FALSE(strip()->addButton());
  EXPECT_FALSE(bubble());
  EXPECT_FALSE(defaults.boolForKey("isImageShowNotice"));
  // Three pictures: the bubble shows, the add tile pulses after a second, and the flag is stored at once.
  pickerConfirms(photos(3));
  ASSERT_TRUE(bubble());
  EXPECT_EQ(bubble()->popMessage(), "添加多张图片。");
  EXPECT_TRUE(defaults.boolForKey("isImageShowNotice"));
  screen->advance(1.1);
  EXPECT_TRUE(ScaleAnimation::oldAniLayer(*strip()->addButton()));
  screen->screenshot("writer-picture-strip-hint");
  // A tap in the strip removes the bubble and the pulse, and the hint stays away in this writer.
  ASSERT_TRUE(screen->driver->tap(strip()->addButton()));
  screen->advance(1.1);
  EXPECT_FALSE(bubble());
  if (presented()) nav->dismissViewController(false);
  screen->advance(1.5);
  EXPECT_FALSE(bubble());
  EXPECT_FALSE(ScaleAnimation::oldAniLayer(*strip()->addButton()));
  nav->popToRootViewController(false);
  screen->advance(1);
  // A later writer starts with the stored flag: no bubble.
  openWriter(1, 2);
  pickerConfirms(photos(2));
  EXPECT_FALSE(bubble());

  // Homework: one or two books store the flag; the add row shows its own bubble.
  EXPECT_FALSE(defaults.boolForKey("isHomeworkShowNotice"));
  nav->popToRootViewController(false);
  screen->advance(1);
  openWriter(1, 1, {homework("b1", "语文一")});
  views::Keyboard::shared().dismiss();
  screen->advance(1);
  ASSERT_TRUE(writer->table()->cellForRow({1, 1})) << "the add row is not shown";
  ASSERT_TRUE(bubble());
  EXPECT_EQ(bubble()->popMessage(), "添加多本作业书。");
  EXPECT_TRUE(defaults.boolForKey("isHomeworkShowNotice"));
}

TEST_F(NarrowAttachmentRowsTest, StripGeometryAt320) {
  const double t = 67, s = 75;
  EXPECT_DOUBLE_EQ(KLTImageAttachementCell::pictureSize(), t);
  struct Case {
    int count;
    std::int64_t rows;
    int addColumn, addRow;
    bool mirrored;
  } cases[] = {{1, 1, 1, 0, false}, {3, 1, 3, 0, true}, {8, 3, 0, 2, false}, {9, 3, -1, -1, false}};
  openWriter(1, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    pickerConfirms(photos(c.count));
    auto cell = strip();
    ASSERT_TRUE(cell);
    EXPECT_EQ(KLTImageAttachementCell::rowCount(static_cast<std::size_t>(c.count)), c.rows);
    EXPECT_DOUBLE_EQ(writer->table()->rectForRow({1, 0}).height(), s * static_cast<double>(c.rows) + 8);
    EXPECT_EQ(cell->containerView()->contentSize().width, 4 * s);
    if (c.addColumn < 0) {
      EXPECT_FALSE(cell->addButton());
      EXPECT_FALSE(bubble());
      continue;
    }
    ASSERT_TRUE(cell->addButton());
    EXPECT_EQ(cell->addButton()->frame(), views::Rect(s * c.addColumn, s * c.addRow, s, s));
    auto pop = bubble();
    ASSERT_TRUE(pop) << "no hint bubble";
    const double cellWidth = cell->frame().width();
    double x = t * 0.5 + c.addColumn * s + 14;
    x = c.addColumn >= 2 ? x + 20 - cellWidth * 0.5 : x - 20;
    EXPECT_DOUBLE_EQ(pop->frame().x(), x);
    EXPECT_DOUBLE_EQ(pop->frame().y(), cell->frame().y() + c.addRow * s - 40);
    EXPECT_DOUBLE_EQ(pop->frame().width(), cellWidth * 0.5);
    EXPECT_EQ(pop->arcPaddingMirrorDirection(), c.mirrored);
  }
}

TEST_F(AttachmentRowsTest, StripGeometryAt375) {
  const double t = (375 - 52) * 0.25, s = t + 8;
  openWriter(1, 2);
  pickerConfirms(photos(6));
  auto cell = strip();
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->containerView()->frame().width(), 375 - 20);
  std::vector<views::Rect> tiles;
  for (const auto& v : cell->containerView()->subviews()) tiles.push_back(v->frame());
  ASSERT_EQ(tiles.size(), 7u);
  EXPECT_EQ(tiles[5], views::Rect(s, s, s, s));
  EXPECT_EQ(tiles[6], views::Rect(2 * s, s, s, s));  // the add tile
  ASSERT_TRUE(bubble());
  EXPECT_TRUE(bubble()->arcPaddingMirrorDirection());
}

TEST_F(AttachmentRowsTest, TheFirstRegistrationOfATypeWins) {
  std::make_shared<KLTMsgWriterController>();  // registers the writer's cells, as every writer does
  KLTBaseAttachementCell::registerAttachemtClass("KLTHomeworkAttachementCell", 2);
  EXPECT_EQ(KLTBaseAttachementCell::getAttachemtClassWithType(2), "KLTImageAttachementCell");
  EXPECT_EQ(KLTBaseAttachementCell::getAttachemtClassWithType(0), "KLTBaseAttachementCell");
  EXPECT_EQ(KLTBaseAttachementCell::getAttachemtClassWithType(7), std::nullopt);
}

}  // namespace attachmentrowstest
