// What the cards read of a message: sender and time texts, title and trimmed content (tag and picture placeholder
// removed), the attachments by kind, the viewed-count runs and the confirm share; then the older readers of the
// earlier card layout.
#include <gtest/gtest.h>

#include <cmath>

#include "CardsFixture.h"
#include "cards/KLTMessageCellUtil.h"
#include "frame/DateHelpers.h"
#include "ui/KLTColor.h"

namespace messagetextstest {

using namespace cardstest;

// Feeds hand-built messages to the static readers of KLTMessageCellUtil and compares the results
// with written-out values. The first test reads each message both as a stored entity and as a
// plain dictionary; the others use dictionaries alone, so they need no sign-in or store. Where one
// reader faces many inputs, a local table of cases drives the loop, and SCOPED_TRACE names the
// failing row. The tests share no state of their own beyond the fixture.
class MessageTextsTest : public CardsTest {};

TEST_F(MessageTextsTest, SenderTitleAndContentOfStoredMessagesAndDictionaries) {
  signIn();
  struct Case {
    Json fields;
    std::string sender, title;
    // Optional because the reader tells empty from absent: "[图片]  \n" trims down to "", while a
    // message without the content key gives nullopt.
    std::optional<std::string> content;
  } cases[] = {
      {Json{{"content", "#春游# 带好水和帽子  "}}, "李明老师", "春游", "带好水和帽子"},
      // The tag ends at its first closing mark; a later "#" stays in the text.
      {Json{{"content", "#T# bring #2 pencil"}}, "李明老师", "T", "bring #2 pencil"},
      {Json{{"content", "[图片]  \n"}}, "李明老师", "", ""},
      {Json{{"content", "看[图片]这里[图片]"}}, "李明老师", "", "看这里"},
      {Json{{"content", "#只有标题#"}}, "李明老师", "只有标题", ""},
      {Json{{"send_user_id", "SYSTEMADMIN_USER_ID"}, {"send_user_name", "系统消息"}, {"content", "欢迎"}},
       "系统消息", "", "欢迎"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields.dump());
    auto stored = storeMessage(c.fields);
    // ASSERT leaves the whole test on a failed store, so the readers below never get a null
    // message.
    ASSERT_TRUE(stored);
    EXPECT_EQ(KLTMessageCellUtil::messageSenderFromText(stored), c.sender);
    EXPECT_EQ(KLTMessageCellUtil::messageTitleText(stored), c.title);
    EXPECT_EQ(KLTMessageCellUtil::messageContentText(stored), c.content);
    // A message dictionary with the same keys reads alike.
    Json dictionary{{"send_user_name", "李明"}, {"send_user_id", "t2"}};
    // The case's fields go in last and overwrite the defaults. The system case thus replaces both
    // sender keys; with the defaults kept, it would read as 李明老师.
    for (const auto& [key, value] : c.fields.items()) dictionary[key] = value;
    // The dictionary names only 李明, so the 老师 ending comes from the reader. The system sender's id
    // keeps its name without that ending.
    EXPECT_EQ(KLTMessageCellUtil::messageSenderFromText(dictionary), c.sender);
    EXPECT_EQ(KLTMessageCellUtil::messageTitleText(dictionary), c.title);
    EXPECT_EQ(KLTMessageCellUtil::messageContentText(dictionary), c.content);
  }
  // No content at all stays absent.
  EXPECT_EQ(KLTMessageCellUtil::messageContentText(Json::object()), std::nullopt);
}

TEST_F(MessageTextsTest, TimeStateAttachmentsAndViewedCount) {
  const std::int64_t created = 1'700'000'000'000;
  const Json img{{"type", "img"}, {"data", {{"key", "k1"}}}};
  const Json homework{{"type", "homework"}, {"data", {{"book_name", "数学"}}}};
  const Json img2{{"type", "img"}, {"data", {{"url", "http://x/2"}}}};
  const Json list{{"type", "number_list"}, {"data", {{"contents", Json::array()}}}};
  // The attachments mix the kinds on purpose, and the last one has no type and a number for data.
  // Each reader by kind must pass over it without failing.
  const Json message{{"created_at", created},
                     {"state", 1},
                     {"confirm_status", 1},
                     {"message_show_type", 20},
                     {"look_student_count", 7},
                     {"attachment", Json::array({img, homework, img2, list, Json{{"data", 1}}})}};
  // created_at is in milliseconds and displayTime takes seconds: 1'700'000'000'000 becomes
  // 1'700'000'000.
  EXPECT_EQ(KLTMessageCellUtil::messageSenderTime(message), KLTTimeDisplay::displayTime(created / 1000.0));
  EXPECT_TRUE(KLTMessageCellUtil::isValidate(message));
  EXPECT_FALSE(KLTMessageCellUtil::isValidate(Json{{"state", 2}}));
  // Matching attachments come back whole and in their stored order, even with a homework between
  // the two pictures.
  EXPECT_EQ(KLTMessageCellUtil::messageImages(message), Json::array({img, img2}));
  EXPECT_EQ(KLTMessageCellUtil::messageHomeworks(message), Json::array({homework}));
  EXPECT_EQ(KLTMessageCellUtil::messageFormates(message), Json::array({list}));
  // A missing attachment key gives an empty array, not null.
  EXPECT_EQ(KLTMessageCellUtil::messageImages(Json::object()), Json::array());
  EXPECT_EQ(KLTMessageCellUtil::messageNeedConfirmStatus(message), 1);
  EXPECT_EQ(KLTMessageCellUtil::messageShowType(message), 20);

  const auto views = KLTMessageCellUtil::messageViewsText(message);
  EXPECT_EQ(views.text(), "7位家长已查看...");
  // The two ends of the text are sampled: the count at the start is blue, the closing dots are
  // grey.
  EXPECT_EQ(views.attributesAt(0).color, KLTColor::blueColor01());
  EXPECT_EQ(views.attributesAt(views.length() - 1).color, KLTColor::grayColor03());
}

// The share is the confirmed students over all those whose status is not -1. For 1, 2, 0, -1 the
// last drops out, 1 and 2 count as confirmed and 0 does not, which gives 2 / 3.
TEST_F(MessageTextsTest, ConfirmShareCountsEveryoneButTheExpired) {
  auto students = [](std::vector<Json> statuses) {
    Json list = Json::array();
    for (const auto& s : statuses) list.push_back(Json{{"message_confirm_status", s}});
    return Json{{"confirm_students", list}};
  };
  struct Case {
    const char* name;
    Json message;
    float share;
  } cases[] = {
      {"1, 2, 0, -1", students({1, 2, 0, -1}), 2.0f / 3.0f},
      {"all confirmed", students({1, 1}), 1.0f},
      // Nobody counted: no share (0), not 0 / 0.
      {"every status -1", students({-1, -1}), 0.0f},
      {"no list", Json::object(), 0.0f},
      {"empty list", Json{{"confirm_students", Json::array()}}, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float share = KLTMessageCellUtil::messageConfirmPercent(c.message);
    // A NaN would fail the comparison below as well; this check makes a division by zero show as
    // such.
    EXPECT_FALSE(std::isnan(share));
    // Compares within a few units of float rounding, since 2 / 3 has no exact float value.
    EXPECT_FLOAT_EQ(share, c.share);
  }
}

TEST_F(MessageTextsTest, OlderReadersOfTheEarlierCardLayout) {
  const Json book{{"type", "homework"},
                  {"data", {{"book_name", "口算练习"}, {"press", "人民教育出版社"}, {"topic_count", 12}, {"use_time", 25}}}};
  const Json picture{{"type", "img"}, {"data", {{"key", "k1"}}}};
  // Has both keys but no usable value, one empty and one null; the readers must return "" for
  // either.
  const Json unnamed{{"type", "homework"}, {"data", {{"book_name", ""}, {"press", nullptr}}}};
  using Reader = std::string (*)(const KLTMessageRef&);
  const Reader bookName = &KLTMessageCellUtil::messageBookInfoText;
  const Reader press = &KLTMessageCellUtil::messageBookPressText;
  const Reader tip = &KLTMessageCellUtil::messageTipText;
  // This reader returns styled text, so the lambda reduces it to its characters to fit the table.
  // It captures nothing, which is what lets it convert to the plain function pointer Reader.
  const Reader task = [](const KLTMessageRef& m) { return KLTMessageCellUtil::messageBookTaskText(m).text(); };
  struct Case {
    const char* name;
    Reader reader;
    Json message;
    std::string text;
  } cases[] = {
      {"book of the first attachment", bookName, {{"attachment", {book, picture}}}, "口算练习"},
      {"press of the first attachment", press, {{"attachment", {book, picture}}}, "人民教育出版社"},
      // Only the first attachment counts.
      {"book behind a picture", bookName, {{"attachment", {picture, book}}}, ""},
      {"press behind a picture", press, {{"attachment", {picture, book}}}, ""},
      {"empty book name", bookName, {{"attachment", {unnamed}}}, ""},
      {"null press", press, {{"attachment", {unnamed}}}, ""},
      {"book without attachments", bookName, Json::object(), ""},
      {"book with an empty list", bookName, {{"attachment", Json::array()}}, ""},
      {"task of the first attachment", task, {{"attachment", {book}}}, "共12题 约25分钟"},
      {"task without numbers", task, {{"attachment", {picture}}}, "共0题 约0分钟"},
      {"task without attachments", task, Json::object(), "共0题 约0分钟"},
      {"tip with the viewed count", tip, {{"look_student_count", 7}}, "7位家长已读"},
      {"tip before any count", tip, Json::object(), "0位家长已读"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reader(c.message), c.text);
  }

  // The task text: the words in 12 pt, the numbers in 28 pt, all dark grey.
  views::TextAttributes word, number;
  word.color = number.color = views::Color::rgb(68, 68, 68);
  word.font = views::Font::system(12);
  number.font = views::Font::system(28);
  views::AttributedString taskText;
  taskText.append("共", word);
  taskText.append("12", number);
  taskText.append("题 约", word);
  taskText.append("25", number);
  taskText.append("分钟", word);
  // The table above compares characters only; this equality also covers the fonts and colours. 12
  // comes from topic_count and 25 from use_time.
  EXPECT_EQ(KLTMessageCellUtil::messageBookTaskText(Json{{"attachment", {book}}}), taskText);

  // The sender time as an 11-pt light run.
  const std::int64_t created = 1'700'000'000'000;
  views::TextAttributes light;
  light.font = views::Font::system(11);
  light.color = views::Color::rgb(191, 188, 184);
  // One run covers the whole text, which is the display time of created_at, again turned from
  // milliseconds into seconds.
  EXPECT_EQ(KLTMessageCellUtil::messageSenderToText(Json{{"created_at", created}}),
            views::AttributedString(KLTTimeDisplay::displayTime(created / 1000.0), light));

  // The type as an integer, and the sign data by its key path.
  EXPECT_EQ(KLTMessageCellUtil::messageType(Json{{"msgType", 3}}), 3u);
  // A numeric string is read like a number, and a missing msgType gives 0.
  EXPECT_EQ(KLTMessageCellUtil::messageType(Json{{"msgType", "5"}}), 5u);
  EXPECT_EQ(KLTMessageCellUtil::messageType(Json::object()), 0u);
  const Json sign{{"signed", 4}, {"total", 9}};
  // The object under message.signData comes back whole. When the path breaks off at its last key,
  // the result is nullopt, unlike the empty arrays of the attachment readers.
  EXPECT_EQ(KLTMessageCellUtil::messageHomeworkSignData(Json{{"message", {{"signData", sign}}}}), sign);
  EXPECT_EQ(KLTMessageCellUtil::messageHomeworkSignData(Json{{"message", Json::object()}}), std::nullopt);
}

}  // namespace messagetextstest
