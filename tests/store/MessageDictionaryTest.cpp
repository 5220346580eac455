// The class-message dictionary, its attachment builders and what the cards read of a message.
#include <gtest/gtest.h>

#include "cards/KLTMessageCellUtil.h"
#include "store/KLTMessage.h"

namespace messagedictionarytest {

using foundation::Json;

// Three states of a dictionary entry are told apart: a missing key reads as no value, a null reads
// as a value holding null, and a missing confirm_status reads as 0.
TEST(MessageDictionaryTest, AccessorsKeepAbsentNullAndEmptyApart) {
  Json m = Json::object();
  EXPECT_FALSE(KLTMessage::content(m));
  EXPECT_EQ(KLTMessage::confirm_status(m), 0);
  // A setter given std::nullopt writes null instead of leaving the key out, so the getters below
  // return a value, unlike the read of the untouched dictionary above.
  KLTMessage::setContent(m, std::nullopt);
  KLTMessage::setMessage_key(m, std::nullopt);
  EXPECT_EQ(KLTMessage::content(m), Json(nullptr));
  EXPECT_EQ(KLTMessage::message_key(m), Json(nullptr));
  // No value, null and an empty list all mean "no attachment" to this setter, and the key isn't
  // even created. It therefore can't be used to clear an attachment set earlier.
  for (const auto& nothing :
       {std::optional<Json>(), std::optional<Json>(nullptr), std::optional<Json>(Json::array())}) {
    KLTMessage::setAttachment(m, nothing);
    EXPECT_FALSE(m.contains("attachment"));
  }
  KLTMessage::setAttachment(m, Json::array({1}));
  KLTMessage::setAttachment(m, Json::array());
  EXPECT_EQ(KLTMessage::attachment(m), Json::array({1})) << "an empty list leaves the previous one";
  KLTMessage::setConfirm_status(m, 1);
  EXPECT_EQ(m["confirm_status"], 1);
}

TEST(MessageDictionaryTest, ShowType) {
  const Json img = KLTMessage::imageAttachment("jpeg", 1, 2, "k");
  const Json homework = KLTMessage::homeworkAttachment("b", "B", 1, "P", 1, Json::array());
  const Json list = KLTMessage::numberlistAttachmentData(std::nullopt);
  struct Case {
    Json message;
    KLTMessageContentKind kind;
  };
  // The cases fix the order of the checks. Show type 20 wins over a picture, the first attachment
  // wins over confirm_status and content, and confirm_status decides last: 0 or missing gives
  // text, 1 gives confirm, 2 gives other. A number list in first place gives other even when a
  // picture follows it.
  const Case cases[] = {
      {{{"message_show_type", 20}, {"content", "x"}, {"attachment", Json::array({img})}}, KLTMessageKindRevoked},
      {{{"content", "x"}}, KLTMessageKindOther},  // no show type
      {{{"message_show_type", 10}, {"content", "x"}}, KLTMessageKindText},
      {{{"message_show_type", 10}, {"content", "x"}, {"confirm_status", 1}}, KLTMessageKindConfirm},
      {{{"message_show_type", 10}, {"content", "x"}, {"confirm_status", 2}}, KLTMessageKindOther},
      {{{"message_show_type", 10}, {"content", nullptr}}, KLTMessageKindOther},
      {{{"message_show_type", 10}, {"content", "x"}, {"confirm_status", 1}, {"attachment", Json::array({homework})}},
       KLTMessageKindHomework},
      {{{"message_show_type", 10}, {"attachment", Json::array({img, homework})}}, KLTMessageKindImage},
      {{{"message_show_type", 10}, {"content", "x"}, {"attachment", Json::array({list, img})}}, KLTMessageKindOther},
  };
  for (const auto& c : cases) EXPECT_EQ(KLTMessage::showType(c.message), c.kind) << c.message.dump();
}

TEST(MessageDictionaryTest, AttachmentBuilders) {
  EXPECT_EQ(KLTMessage::imageAttachment(std::nullopt, 3, 4, std::nullopt),
            (Json{{"type", "img"}, {"data", {{"format", nullptr}, {"width", 3}, {"height", 4}, {"key", nullptr}}}}));
  EXPECT_EQ(KLTMessage::homeworkAttachment(std::nullopt, "Book", 30, std::nullopt, 2, std::nullopt),
            (Json{{"type", "homework"},
                  {"data",
                   {{"book_id", nullptr},
                    {"book_name", "Book"},
                    {"use_time", 30},
                    {"press", nullptr},
                    {"topic_count", 2},
                    {"content_children", nullptr}}}}));
  // Missing contents become an empty list here, whereas the two builders above keep a missing
  // value as null.
  EXPECT_EQ(KLTMessage::numberlistAttachmentData(Json(nullptr)),
            (Json{{"type", "number_list"}, {"data", {{"contents", Json::array()}}}}));
  const Json contents = Json::array({{{"1", "a"}}, {{"2", "b"}}});
  EXPECT_EQ(KLTMessage::numberlistAttachmentData(contents)["data"]["contents"], contents);
  // Texts and keys alternate in the argument list. "a" is stored under "1"; the empty text makes
  // no entry, and "c" comes out under "2" rather than "3". Nothing after the std::nullopt, here
  // "d" and "4", reaches the result.
  EXPECT_EQ(
      KLTMessage::numberlistAttachmentContentsAndKeys({Json("a"), Json("1"), Json(""), Json("2"), Json("c"), Json("3"),
                                                       std::nullopt, Json("d"), Json("4")})["data"]["contents"],
      (Json::array({{{"1", "a"}}, {{"2", "c"}}})))
      << "an empty text waits for the next one";
}

// Builds a bare node. Titles, pages, topics and children are left for the test to fill in, and a
// parent also needs hasSub set.
KLTBookCharpterModelPtr node(std::optional<std::string> id, bool isTopic, bool selected) {
  auto n = std::make_shared<KLTBookCharpterModel>();
  n->charpterId = std::move(id);
  n->isTopic = isTopic;
  n->setIsSelected(selected);
  return n;
}

TEST(MessageDictionaryTest, ChosenChaptersBecomeTheHomeworkChapterList) {
  auto leaf = node("ch1", false, false);
  leaf->title = "Leaf";
  // A topic's id is taken when the node is both a topic and selected: t2 fails the second
  // condition and x the first, which leaves t1 and t3.
  leaf->topics = std::vector<KLTBookCharpterModelPtr>{node("t1", true, true), node("t2", true, false),
                                                      node("x", false, true), node("t3", true, true)};
  auto unchosen = node("ch2", false, false);
  unchosen->topics = std::vector<KLTBookCharpterModelPtr>{node("t4", true, false)};
  auto parent = node("p", false, false);
  parent->hasSub = true;
  parent->title = "Unit";
  parent->page = "12";
  parent->contentChilds = std::vector<KLTBookCharpterModelPtr>{leaf, unchosen};
  // This parent has children, but none of them holds a selected topic, so it must vanish from the
  // result along with them.
  auto emptyParent = node("q", false, false);
  emptyParent->hasSub = true;
  emptyParent->contentChilds = std::vector<KLTBookCharpterModelPtr>{unchosen};

  auto result = KLTMessage::content_children(std::vector<KLTBookCharpterModelPtr>{parent, emptyParent});
  ASSERT_TRUE(result);
  // The result is a pair: a flag telling whether anything was chosen, then the chapter tree. A
  // parent carries content_children and a leaf carries topics, while a page that was not set is
  // written as null.
  EXPECT_EQ(
      *result,
      Json::array(
          {true, Json::array({{{"title", "Unit"},
                               {"page", "12"},
                               {"content_children",
                                Json::array({{{"title", "Leaf"}, {"page", nullptr}, {"topics", {"t1", "t3"}}}})}}})}));
  // Chapters without a selected topic still give a pair, with false and an empty list. An empty
  // input gives no value at all, so callers must tell the two apart.
  EXPECT_EQ(KLTMessage::content_children(std::vector<KLTBookCharpterModelPtr>{unchosen}),
            Json::array({false, Json::array()}));
  EXPECT_FALSE(KLTMessage::content_children(std::vector<KLTBookCharpterModelPtr>{}));
  EXPECT_FALSE(KLTMessage::content_topic(std::nullopt));
}

TEST(MessageCellUtilTest, ReadsMessagesAndDictionaries) {
  const Json img = KLTMessage::imageAttachment("jpeg", 1, 2, "k");
  const Json list = KLTMessage::numberlistAttachmentData(std::nullopt);
  const Json message{{"send_user_id", "SYSTEMADMIN_USER_ID"}, {"attachment", Json::array({img, list, img})}};
  EXPECT_TRUE(KLTMessageCellUtil::isSystemMessage(message));
  EXPECT_FALSE(KLTMessageCellUtil::isSystemMessage(Json{{"send_user_id", "u1"}}));
  // The readers filter the attachments by type and keep repeats, so the picture listed twice comes
  // back twice.
  EXPECT_EQ(KLTMessageCellUtil::messageImages(message), Json::array({img, img}));
  EXPECT_EQ(KLTMessageCellUtil::messageFormates(message), Json::array({list}));
  // No match, or no attachment key at all, gives an empty list rather than null, so the result can
  // be looped over directly.
  EXPECT_EQ(KLTMessageCellUtil::messageHomeworks(message), Json::array());
  EXPECT_EQ(KLTMessageCellUtil::messageImages(Json::object()), Json::array());
}

}  // namespace messagedictionarytest
