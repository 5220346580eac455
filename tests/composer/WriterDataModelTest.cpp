// The writer's data model: plain ↔ events conversion (split and merge), the title tag, the message content and the
// numbered items, row heights.
#include <gtest/gtest.h>

#include "composer/KLTMsgWriterDataModel.h"

namespace writerdatamodeltest {

KLTMsgContentModelPtr rowOf(std::optional<std::string> text, std::int64_t index = 0) {
  auto row = std::make_shared<KLTMsgContentModel>();
  row->content = std::move(text);
  row->index = index;
  return row;
}

std::vector<std::string> textsOf(const KLTMsgContentList& rows) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->index, static_cast<std::int64_t>(i));
    texts.push_back(rows[i]->content.value_or("<nil>"));
  }
  return texts;
}

struct Model {
  std::shared_ptr<KLTMsgContentList> rows = std::make_shared<KLTMsgContentList>();
  KLTMsgWriterDataModel data;
  explicit Model(std::uint64_t type, KLTMsgContentList list = {}) {
    *rows = std::move(list);
    data.writerType = type;
    data.setContents(rows);
  }
};

TEST(WriterDataModel, SplitAndMergeFollowTheExamplesAndRoundTrip) {
  struct Case {
    std::optional<std::string> text;
    std::vector<std::string> rows;
    std::string merged;  // mergeList of the rows
  } cases[] = {
      {"#Trip#Bring lunch\nBe on time", {"Trip", "Bring lunch", "Be on time", ""}, "#Trip#\nBring lunch\nBe on time"},
      {"#Trip#", {"Trip", ""}, "#Trip#"},
      {"Bring lunch\n", {"", "Bring lunch", ""}, "Bring lunch"},
      {"", {"", "", ""}, ""},
      {std::nullopt, {"", "", ""}, ""},
      {"#Trip#\nBring lunch\nBe on time", {"Trip", "Bring lunch", "Be on time", ""}, "#Trip#\nBring lunch\nBe on time"},
  };
  Model model(KLTMsgWriterTypeEvents);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<nil>"));
    const auto rows = model.data.splitText(rowOf(c.text));
    EXPECT_EQ(textsOf(rows), c.rows);
    const auto merged = model.data.mergeList(rows);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0]->content, c.merged);
    EXPECT_EQ(merged[0]->index, 0);
    // Splitting the merged text again gives the same rows.
    EXPECT_EQ(textsOf(model.data.splitText(merged[0])), c.rows);
  }
  // A title row of exactly "##" is dropped on merging; empty rows add nothing.
  EXPECT_EQ(model.data.mergeList({rowOf("##", 0), rowOf("a", 1), rowOf("", 2)})[0]->content, "a");
}

TEST(WriterDataModel, ChangeToTitleNeverDoublesAHash) {
  struct Case {
    std::optional<std::string> text;
    std::string title;
  } cases[] = {{"Trip", "#Trip#"}, {"#Trip", "#Trip#"}, {"Trip#", "#Trip#"}, {"#", "#"},
               {"#A#", "#A#"},     {"", ""},             {std::nullopt, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("<nil>"));
    EXPECT_EQ(KLTMsgWriterDataModel::changeToTitle(rowOf(c.text)), c.title);
  }
}

TEST(WriterDataModel, ATagInsideTheFirstLineKeepsAllTheText) {
  struct Case {
    std::string line;
    std::string title;
    std::optional<std::string> rest;
  } cases[] = {
      {"#Trip#Bring lunch", "Trip", "Bring lunch"},
      {"Bring #Trip# lunch", "Trip", "Bring  lunch"},
      {"Note: #a# and #b#!", "a and b", "Note: !"},
      {"no tag", "", "no tag"},
      {"one # only", "", "one # only"},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<std::string> rest = "unchanged";
    EXPECT_EQ(KLTMsgWriterDataModel::getTagString(c.line, rest), c.title);
    EXPECT_EQ(rest, c.rest);
  }
  // Switching a plain text with a tag inside its first line to an events list drops no typed text.
  Model model(KLTMsgWriterTypeEvents);
  EXPECT_EQ(textsOf(model.data.splitText(rowOf("Bring #Trip# lunch\nBe on time"))),
            (std::vector<std::string>{"Trip", "Bring  lunch", "Be on time", ""}));
}

TEST(WriterDataModel, ContentStringAndListText) {
  // A plain message's content is the row's text as typed (the facade trims it); it has no list.
  Model plain(KLTMsgWriterTypeNormal, {rowOf("  明天春游  ")});
  EXPECT_EQ(plain.data.contentString(), "  明天春游  ");
  EXPECT_FALSE(plain.data.listText());

  // An events list: the title as a tag; the items with text, spaces-only rows kept, empty ones and the title left out.
  Model events(KLTMsgWriterTypeEvents,
               {rowOf("Trip", 0), rowOf("Bring lunch", 1), rowOf("   ", 2), rowOf("", 3), rowOf(std::nullopt, 4),
                rowOf("Be on time", 5)});
  EXPECT_EQ(events.data.contentString(), "#Trip#");
  const auto list = events.data.listText();
  ASSERT_TRUE(list);
  std::vector<std::string> items;
  for (const auto& r : *list) items.push_back(*r->content + "@" + std::to_string(r->index));
  EXPECT_EQ(items, (std::vector<std::string>{"Bring lunch@1", "   @2", "Be on time@5"}));

  Model untitled(KLTMsgWriterTypeEvents, {rowOf("", 0), rowOf("a", 1)});
  EXPECT_EQ(untitled.data.contentString(), "");
  // The first row is not the title row: no content.
  Model shifted(KLTMsgWriterTypeEvents, {rowOf("a", 1)});
  EXPECT_EQ(shifted.data.contentString(), std::nullopt);
}

TEST(WriterDataModel, RowHeightsHaveAMinimumPerWriterType) {
  EXPECT_EQ(KLTMsgContentModel::minHeight(KLTMsgWriterTypeEvents), 51);
  EXPECT_EQ(KLTMsgContentModel::minHeight(KLTMsgWriterTypeNormal), 100);
  auto row = rowOf("text");
  row->contentHeight = 59;
  EXPECT_EQ(row->fixedContentHeightWithMsgWirterType(KLTMsgWriterTypeEvents), 59);
  EXPECT_EQ(row->fixedContentHeightWithMsgWirterType(KLTMsgWriterTypeNormal), 100);
  row->contentHeight = 130;
  EXPECT_EQ(row->fixedContentHeightWithMsgWirterType(KLTMsgWriterTypeNormal), 130);
}

}  // namespace writerdatamodeltest
