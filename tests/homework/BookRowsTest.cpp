/*
 * Checks the static helpers behind the book rows, the chapter row and the filter list by calling
 * them directly with JSON or plain strings, so no screen or server is set up. The keyword cases
 * pass one shared name through the highlighter and read the colours back unit by unit. The
 * expected two-line height is measured with the same text routine and screen width, so it follows
 * the font instead of a fixed number.
 */
#include <gtest/gtest.h>

#include "homework/KLTBookCharpterRows.h"
#include "homework/KLTBookFilter.h"
#include "homework/KLTExerciseBookRows.h"
#include "homework/KLTHomeworkViewerRows.h"
#include "platform/views/Text.h"

namespace bookrowstest {

using foundation::Json;

const views::Color kBlue = views::Color::rgb(47, 171, 246);

// The UTF-16 positions whose colour is the highlight's.
std::vector<std::int64_t> highlighted(const views::AttributedString& text) {
  std::vector<std::int64_t> out;
  for (std::int64_t i = 0; i < text.length(); ++i)
    if (text.attributesAt(i).color == kBlue) out.push_back(i);
  return out;
}

TEST(BookRowsTest, SearchWordsAreHighlightedAtTheirFirstOccurrence) {
  struct Case {
    const char* name;
    std::optional<std::string> keyword;
    // Offsets into the name: "Math" is at 0, "Book" at 5, "math" at 10 and the second "Book" at
    // 15. Repeating "Book" in the keyword therefore adds nothing, and 15 to 18 keep their colour.
    std::vector<std::int64_t> positions;
  };
  // "Math Book math Book"
  const Case cases[] = {
      {"two words", "Math math", {0, 1, 2, 3, 10, 11, 12, 13}},
      {"a repeated word", "Book Book", {5, 6, 7, 8}},
      {"letter case counts", "MATH", {}},
      {"a missing word is skipped", "xyz Book", {5, 6, 7, 8}},
      {"spaces only", "   ", {}},
      {"no keyword", std::nullopt, {}},
  };
  views::TextAttributes style;
  style.color = kBlue;
  const auto name = KLTExerciseBookCell::showName(Json{{"name", "Math Book math Book"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shown = KLTExerciseBookCell::showKeywordsInText(name, c.keyword, style);
    EXPECT_EQ(shown.text(), name.text());
    EXPECT_EQ(highlighted(shown), c.positions);
  }
  EXPECT_EQ(KLTExerciseBookCell::showInfo(Json{{"press", "东湖"}, {"isbn", "978"}}).text(), "东湖\n978");
}

TEST(BookRowsTest, RowHeightFollowsTheNameLines) {
  EXPECT_EQ(KLTExerciseBookCell::heightForName("数学"), 85);
  // A name long enough for two lines of 14 points in the row's width.
  std::string twoLines;
  // One line of 14 points measures under 25, so the loop stops at the first text that wraps. The
  // 110 has to agree with the width the row leaves its name, or the heights below drift apart.
  while (views::measureText(twoLines, views::Font::system(14), KLTHomeworkText::screenWidth() - 110).height < 25)
    twoLines += "数";
  const double h = std::floor(views::measureText(twoLines, views::Font::system(14),
                                                 KLTHomeworkText::screenWidth() - 110).height);
  EXPECT_EQ(KLTExerciseBookCell::heightForName(twoLines), h + 66);
  EXPECT_GT(KLTExerciseBookCell::heightForName(twoLines), 85);
}

TEST(BookRowsTest, FilterListsSortKeysByNumberBehindTheCatchAll) {
  const auto list = KLTBookFilterView::filterList(Json{{"10", "十"}, {"2", "二"}, {"x", "叉"}, {"1", "一"}}, "全部");
  std::vector<Json> keys;
  for (const auto& entry : list) keys.push_back(entry["key"]);
  // Order is numeric, so "2" comes before "10", and a key that is no number goes last. The
  // catch-all's key is the number 0, while the others stay strings.
  EXPECT_EQ(keys, (std::vector<Json>{0, "1", "2", "10", "x"}));
  EXPECT_EQ(list.front()["value"], "全部");
  EXPECT_EQ(KLTBookFilterView::filterList(std::nullopt, "全部").size(), 1u);
  EXPECT_EQ(KLTBookFilterView::filterList(Json(nullptr), "全部").size(), 1u);
}

TEST(BookRowsTest, SelectionImagesFollowTheStatus) {
  struct Case {
    std::uint16_t status;
    const char* image;
  };
  const Case cases[] = {{KLTCharpterSelectionAll, "homework_charpter_allselection"},
                        {KLTCharpterSelectionPart, "homework_charpter_partselection"},
                        {KLTCharpterSelectionNone, "homework_charpter_noselection"},
                        {KLTCharpterSelectionEmpty, "homework_charpter_noselection"},
                        {2, "homework_charpter_noselection"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(KLTBookCharpterRow::selectionImageName(c.status), c.image);
  }
}

}  // namespace bookrowstest
