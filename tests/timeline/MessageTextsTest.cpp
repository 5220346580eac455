// What the cards read of a message: sender and time texts, title and trimmed content (tag and picture placeholder
// removed), the attachments by kind, the viewed-count runs and the confirm share.
#include <gtest/gtest.h>

#include <cmath>

#include "CardsFixture.h"
#include "app/DateHelpers.h"
#include "timeline/KLTMessageCellUtil.h"
#include "ui/KLTColor.h"

namespace messagetextstest {

using namespace cardstest;

class MessageTextsTest : public CardsTest {};

TEST_F(MessageTextsTest, SenderTitleAndContentOfStoredMessagesAndDictionaries) {
  signIn();
  struct Case {
    Json fields;
    std::string sender, title;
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
    ASSERT_TRUE(stored);
    EXPECT_EQ(KLTMessageCellUtil::messageSenderFromText(stored), c.sender);
    EXPECT_EQ(KLTMessageCellUtil::messageTitleText(stored), c.title);
    EXPECT_EQ(KLTMessageCellUtil::messageContentText(stored), c.content);
    // A message dictionary with the same keys reads alike.
    Json dictionary{{"send_user_name", "李明"}, {"send_user_id", "t2"}};
    for (const auto& [key, value] : c.fields.items()) dictionary[key] = value;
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
  const Json message{{"created_at", created},
                     {"state", 1},
                     {"confirm_status", 1},
                     {"message_show_type", 20},
                     {"look_student_count", 7},
                     {"attachment", Json::array({img, homework, img2, list, Json{{"data", 1}}})}};
  EXPECT_EQ(KLTMessageCellUtil::messageSenderTime(message), KLTTimeDisplay::displayTime(created / 1000.0));
  EXPECT_TRUE(KLTMessageCellUtil::isValidate(message));
  EXPECT_FALSE(KLTMessageCellUtil::isValidate(Json{{"state", 2}}));
  EXPECT_EQ(KLTMessageCellUtil::messageImages(message), Json::array({img, img2}));
  EXPECT_EQ(KLTMessageCellUtil::messageHomeworks(message), Json::array({homework}));
  EXPECT_EQ(KLTMessageCellUtil::messageFormates(message), Json::array({list}));
  EXPECT_EQ(KLTMessageCellUtil::messageImages(Json::object()), Json::array());
  EXPECT_EQ(KLTMessageCellUtil::messageNeedConfirmStatus(message), 1);
  EXPECT_EQ(KLTMessageCellUtil::messageShowType(message), 20);

  const auto views = KLTMessageCellUtil::messageViewsText(message);
  EXPECT_EQ(views.text(), "7位家长已查看...");
  EXPECT_EQ(views.attributesAt(0).color, KLTColor::blueColor01());
  EXPECT_EQ(views.attributesAt(views.length() - 1).color, KLTColor::grayColor03());
}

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
    EXPECT_FALSE(std::isnan(share));
    EXPECT_FLOAT_EQ(share, c.share);
  }
}

}  // namespace messagetextstest
