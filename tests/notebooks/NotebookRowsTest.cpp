// The rows and month headers of a notebook's content: the time line, the tag line folded to two tags and "..."
// until tapped, row heights from the texts, selected rows that ignore tag taps, and 98 pt + 1 px headers.
#include <gtest/gtest.h>

#include "NotebookScreensFixture.h"
#include "notebooks/NotebookViewHelpers.h"
#include "ui/KLTColor.h"

namespace notebookrowstest {

using namespace notebookstest;

class NotebookRowsTest : public NotebookScreensTest {
 protected:
  std::shared_ptr<KLTSelectedNotebookItemCell> cell(const KLTSelectedNoteController& c, std::int64_t row) {
    return std::dynamic_pointer_cast<KLTSelectedNotebookItemCell>(c.seletedNoteViewModel->table()->cellForRow({0, row}));
  }
  static double height(const KLTSelectedNoteController& c, std::int64_t row) {
    return c.seletedNoteViewModel->table()->rectForRow({0, row}).height();
  }
};

TEST_F(NotebookRowsTest, TheBookTileKeepsItsTextTwoPointsOffEveryEdge) {
  // A name that fills every line it wraps to.
  Json entry = entryOf("a", localMs(2026, 7, 20), {"易错"});
  entry["book_name"] = "小学数学五年级上册同步练习";
  answerReview("get_review_books_content", contentReply(Json::array({entry})));
  auto content = openContent();
  auto row = cell(*content, 0);
  ASSERT_TRUE(row);
  const auto& tile = *row->bookTile;
  EXPECT_EQ(tile.titleLabel()->frame(), (views::Rect{2, 2, 56, 56}));
  // Drawn: the two points along the tile's left edge are the tile's blue, no white of the text.
  const auto shot = screen->driver->snapshot();
  const auto box = tile.convertRect(tile.bounds(), nullptr);
  const double px = KLTNotebookViews::pixel();
  for (double y = box.y() + 2; y < box.maxY() - 2; y += px) {
    for (double x = box.x() + px / 2; x < box.x() + 2; x += px) {
      const auto colour = shot.colorAt({x, y});
      ASSERT_LT(colour.g(), 0.75) << "white text at " << x - box.x() << ", " << y - box.y();
    }
  }
}

TEST_F(NotebookRowsTest, TimeLineTagLineAndHeight) {
  const std::int64_t day = localMs(2026, 7, 20);
  Json noName = entryOf("n", day - 3 * 86400000, {});
  noName.erase("identity_name");
  std::string manyLines;
  for (int i = 0; i < 12; ++i) manyLines += "一个长方形的周长是24厘米，长是8厘米，宽是多少？";
  Json longTitle = entryOf("l", day - 4 * 86400000, {"甲"}, manyLines);
  answerReview("get_review_books_content",
               contentReply(Json{entryOf("a", day, {"易错", "计算"}), entryOf("b", day - 86400000, {"易错", "计算", "审题"}),
                                 entryOf("c", day - 2 * 86400000, {"一", "二", "三", "四", "五"}), noName, longTitle}));
  auto content = openContent();
  const auto entries = content->notebookModel->allItems();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(cell(*content, 0)->timeLabel->text(), "小明妈妈 " + entries[0]->updateTimeString() + "添加");
  EXPECT_EQ(cell(*content, 3)->timeLabel->text(), " " + entries[3]->updateTimeString() + "添加");
  EXPECT_EQ(cell(*content, 0)->tagLabel->text(), "易错 计算");
  EXPECT_EQ(cell(*content, 1)->tagLabel->text(), "易错 计算 ...");
  EXPECT_EQ(cell(*content, 2)->tagLabel->text(), "一 二 ...");
  EXPECT_EQ(cell(*content, 3)->tagLabel->text(), "");
  EXPECT_EQ(cell(*content, 0)->bookTile->text(), "五年级数学练习");

  const double px = KLTNotebookViews::pixel();
  // No tags and a short title: 43 + 60 + 11 + 16 + 16 + 1 px.
  EXPECT_DOUBLE_EQ(height(*content, 3), 43 + 60 + 11 + 16 + 16 + px);
  EXPECT_GT(height(*content, 4), height(*content, 3));
  content->seletedNoteViewModel->table()->scrollToRow({0, 4}, views::TableViewScrollPosition::Top, false);
  screen->advance(0.5);
  ASSERT_TRUE(cell(*content, 4));
  EXPECT_DOUBLE_EQ(cell(*content, 4)->bookTile->frame().height(), 60);
  content->seletedNoteViewModel->table()->scrollToRow({0, 0}, views::TableViewScrollPosition::Top, false);
  screen->advance(0.5);

  // Tapping the tag line unfolds and folds again; the row grows with its tags when they need more lines.
  ASSERT_TRUE(screen->driver->tap(cell(*content, 2)->tagLabel));
  screen->advance(1);
  EXPECT_TRUE(content->seletedNoteViewModel->itemAt({0, 2})->isShowAllTags);
  EXPECT_EQ(cell(*content, 2)->tagLabel->text(), "一 二 三 四 五");
  ASSERT_TRUE(screen->driver->tap(cell(*content, 2)->tagLabel));
  screen->advance(1);
  EXPECT_EQ(cell(*content, 2)->tagLabel->text(), "一 二 ...");

  // A selected row ignores tag taps and keeps its colour while touched.
  content->seletedNoteViewNavModel->setBarType(KLTNoteBarTypeManage);
  screen->advance(1);
  ASSERT_TRUE(screen->driver->tap(cell(*content, 1)));
  screen->advance(1);
  ASSERT_TRUE(content->seletedNoteViewModel->itemAt({0, 1})->isSelected);
  ASSERT_TRUE(screen->driver->tap(cell(*content, 1)->tagLabel));
  screen->advance(1);
  EXPECT_FALSE(content->seletedNoteViewModel->itemAt({0, 1})->isShowAllTags);
  EXPECT_EQ(cell(*content, 1)->tagLabel->text(), "易错 计算 ...");
  cell(*content, 1)->setHighlighted(false);
  EXPECT_EQ(cell(*content, 1)->backgroundColor(), KLTColor::blueColor05());

  // Every month header is 98 pt and one pixel.
  const auto& sections = content->seletedNoteViewModel->tableManager()->sections();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_DOUBLE_EQ(*sections[0]->headerHeight(), 98 + px);
  EXPECT_DOUBLE_EQ(sections[0]->headerView()->frame().height(), 98 + px);
}

}  // namespace notebookrowstest
