// A loaded comment list stored in one block (KLTComment::storeComments) leaves the same rows, the same answers and
// the same notices as storing its comments one at a time (KLTComment::didReceiveComment).
#include <gtest/gtest.h>

#include <map>

#include "StoreFixture.h"
#include "platform/foundation/JsonUtil.h"
#include "platform/rx/Disposable.h"
#include "store/KLTComment.h"

namespace commentliststoretest {

using foundation::Json;

Json comment(const std::string& oid, const std::string& content, std::int64_t at) {
  return Json{{"oid", oid},           {"message_id", "m1"},       {"content", content}, {"created_at", at},
              {"from_user_id", "p1"}, {"from_user_name", "王丽华"}, {"to_user_id", "t1"}};
}

// Every stored comment row by id: its values and whether it was made by the load.
std::map<std::string, Json> storedRows() {
  std::map<std::string, Json> rows;
  for (const auto& row : KLTCommentEntity::fetchByPredicate(std::nullopt)) {
    Json values = Json::object();
    for (const auto& attribute : row->managedObject()->entity().attributes) {
      if (auto value = row->valueForKey(attribute.name)) values[attribute.name] = *value;
    }
    values["isNew"] = row->isNew();
    rows[row->oid().value_or("-")] = values;
  }
  return rows;
}

class CommentListStoreTest : public StoreFixture {
 protected:
  // Empties the store: a pass starts from nothing.
  void freshStore() {
    closeStore();
    std::filesystem::remove_all(dir_);
    openStore();
  }
};

TEST_F(CommentListStoreTest, OneBlockStoresWhatOneAtATimeStores) {
  Json many = Json::array(), manyBefore = Json::array();
  for (int i = 0; i < 1'200; ++i) {
    many.push_back(comment("k" + std::to_string(i), "第" + std::to_string(i) + "条", i));
    if (i % 3 == 0) manyBefore.push_back(comment("k" + std::to_string(i), "旧", i));
  }
  Json withNull = comment("k1", "改了", 5);
  withNull["from_user_name"] = nullptr;
  struct Case {
    const char* name;
    Json before;  // stored first, one at a time
    Json list;    // the load
  } cases[] = {
      {"new", Json::array(), Json::array({comment("k1", "好的", 1), comment("k2", "收到", 2)})},
      {"changed, a null keeps its field", Json::array({comment("k1", "好的", 1)}), Json::array({withNull})},
      {"removed from the list stays", Json::array({comment("k1", "好的", 1), comment("k2", "收到", 2)}),
       Json::array({comment("k2", "收到了", 3)})},
      {"listed twice", Json::array(), Json::array({comment("k1", "一", 1), comment("k1", "二", 2)})},
      {"entries without a usable id", Json::array({comment("k1", "好的", 1)}),
       Json::array({Json{{"content", "no id"}}, Json{{"oid", 7}, {"content", "number"}}, Json{{"oid", ""}},
                    Json("k1"), nullptr, comment("k3", "三", 3)})},
      {"a long list, partly stored", manyBefore, many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Json> rows[2];
    std::vector<std::string> answered[2], heard[2];
    for (int batched = 0; batched < 2; ++batched) {
      freshStore();
      std::vector<KLTCommentEntityPtr> before;
      for (const auto& entry : c.before) before.push_back(KLTComment::didReceiveComment(entry, std::string("m1")));
      // What a screen following the stored comments hears of the load.
      std::vector<rx::ScopedDisposable> recorders;
      auto& into = heard[batched];
      for (const auto& row : before) {
        for (const auto& attribute : row->managedObject()->entity().attributes) {
          const std::string key = row->oid().value_or("-") + "." + attribute.name;
          recorders.emplace_back(row->signalForKey(attribute.name).subscribe([&into, key](const std::optional<Json>& v) {
            into.push_back(key + "=" + (v ? v->dump() : std::string("-")));
          }));
        }
      }
      std::vector<KLTCommentEntityPtr> stored;
      if (batched) {
        onStore([&] { stored = KLTComment::storeComments(c.list, std::string("m1")); });
      } else {
        for (const auto& entry : c.list) {
          if (auto row = KLTComment::didReceiveComment(entry, std::string("m1"))) stored.push_back(row);
        }
      }
      for (const auto& row : stored) answered[batched].push_back(row->oid().value_or("-"));
      dispatch::drain();
      rows[batched] = storedRows();
    }
    EXPECT_EQ(answered[1], answered[0]);
    EXPECT_EQ(heard[1], heard[0]);
    EXPECT_EQ(rows[1], rows[0]);
    for (const auto& entry : c.list) {
      if (!entry.is_object() || !entry.contains("oid") || !entry["oid"].is_string() || entry["oid"] == "") continue;
      EXPECT_EQ(rows[1][entry["oid"].get<std::string>()]["message_id"], "m1");
    }
  }
}

// A long list kept on a message (held as its text, parsed when read) reads as it was stored, also after a restart,
// and a new one is announced as it reads.
TEST_F(CommentListStoreTest, ALongListOnAMessageReadsAsStoredAfterARestartAndWhenReplaced) {
  Json list = Json::array(), next = Json::array();
  for (int i = 0; i < 200; ++i) list.push_back(comment("k" + std::to_string(i), "第" + std::to_string(i) + "条", i));
  for (int i = 0; i < 150; ++i) next.push_back(comment("n" + std::to_string(i), "新" + std::to_string(i), i));
  auto message = KLTMessageEntity::insertWithParam(Json{{"oid", "m1"}, {"user_id", "u1"}});
  ASSERT_TRUE(message);
  message->updateSync([&] { message->setComments(list); });
  EXPECT_EQ(message->comments(), list);
  message.reset();
  restartStore();
  message = KLTMessageEntity::fetchFirst(objectstore::Predicate::equal("oid", Json("m1")));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->comments(), list);
  std::vector<std::optional<Json>> heard;
  rx::ScopedDisposable recorder(
      message->signalForKey("comments").subscribe([&heard](const std::optional<Json>& v) { heard.push_back(v); }));
  message->updateSync([&] { message->setComments(next); });
  message->updateSync([&] { message->setComments(std::nullopt); });
  dispatch::drain();
  EXPECT_EQ(heard, (std::vector<std::optional<Json>>{next, std::nullopt}));
  EXPECT_EQ(message->comments(), std::nullopt);
}

// A reply's message kept as its text gives the comment list it holds, read one comment at a time: the same rows, the
// same comment set and the same stored list text as the list parsed, whatever the text's spacing, escapes and key
// order; a message without a list gives none.
TEST_F(CommentListStoreTest, AListReadFromTheMessageTextStoresWhatTheParsedListStores) {
  struct Case {
    const char* name;
    const char* message;  // the reply's listed message, as text
    bool listed;          // it holds a comment list
  } cases[] = {
      {"compact", R"({"oid":"m1","comments":[{"oid":"k1","content":"好的","created_at":1},{"oid":"k2"}]})", true},
      {"spaced, escaped, brackets in texts",
       "{ \"comments\" : [ { \"content\" : \"[a], {b} \\\"c\\\" \\u00e9\", \"oid\" : \"k1\",\n"
       " \"created_at\" : 1.0e3 } ,\n"
       " 7 , null , {\"oid\":\"k1\",\"content\":\"twice\"} ] , \"oid\" : \"m1\" }",
       true},
      {"escaped key, the last of two counts",
       R"({"comments":[{"oid":"k9"}],"oid":"m1","comm\u0065nts":[{"oid":"k1","to_user_id":null}]})", true},
      {"empty", R"({"oid":"m1","comments":[]})", true},
      {"null", R"({"oid":"m1","comments":null})", false},
      {"absent", R"({"oid":"m1"})", false},
      {"not a list", R"({"oid":"m1","comments":{"oid":"k1"}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply =
        foundation::json::parseDeferringList(std::string(R"({"messages":[)") + c.message + "]}", "messages");
    ASSERT_TRUE(reply);
    const Json& kept = (*reply)["messages"][0];
    ASSERT_TRUE(foundation::json::isDeferredObject(kept));
    const Json parsed = *foundation::json::parse(c.message);
    const auto fromText = KLTCommentList::of(kept);
    ASSERT_EQ(bool(fromText), c.listed);
    ASSERT_EQ(bool(KLTCommentList::of(parsed)), c.listed);
    if (!c.listed) continue;
    const Json& list = parsed["comments"];
    Json read = Json::array();
    fromText->forEach([&read](const Json& entry) { read.push_back(entry); });
    EXPECT_EQ(read, list);
    EXPECT_EQ(fromText->empty(), list.empty());

    // Stored from the text in one block, and from the parsed list as before.
    std::map<std::string, Json> rows[2];
    std::vector<std::optional<std::string>> set[2];
    std::optional<Json> stored[2];
    for (int fromTheText = 0; fromTheText < 2; ++fromTheText) {
      freshStore();
      auto message = KLTMessageEntity::insertWithParam(Json{{"oid", "m1"}, {"user_id", "u1"}});
      ASSERT_TRUE(message);
      if (fromTheText) {
        KLTComment::storeCommentList(*fromText, message);
      } else {
        message->updateSync([&] {
          auto records = KLTComment::storeComments(list, std::string("m1"));
          message->setComments(list);
          message->addCommentSet(records);
        });
      }
      rows[fromTheText] = storedRows();
      // Whether a row was made by the load lives on its wrapper, not in the store: the parsed path's rows are still
      // held by the message's comment set, the text path's are let go after the save. Compare what is stored.
      for (auto& [id, values] : rows[fromTheText]) values.erase("isNew");
      for (const auto& row : message->commentList()) set[fromTheText].push_back(row->oid());
      stored[fromTheText] = message->comments();
      const auto preview = message->commentPreview();
      EXPECT_EQ(preview.count, set[fromTheText].size());
    }
    EXPECT_EQ(rows[1], rows[0]);
    EXPECT_EQ(set[1], set[0]);
    EXPECT_EQ(stored[1], stored[0]);
  }
}

// A list loaded again as the message stores it is compared with the stored text a piece at a time and gives nothing
// to write, also after a restart (the text then read from the file); a list that differs anywhere, is longer or is
// shorter gives its whole text, which the message then reads.
TEST_F(CommentListStoreTest, AListLoadedAgainAsStoredGivesNothingToWriteAndAChangedOneIsStored) {
  Json list = Json::array();
  // Longer than a compared piece, so the comparison runs over several.
  for (int i = 0; i < 1'000; ++i) list.push_back(comment("k" + std::to_string(i), "第" + std::to_string(i) + "条", i));
  Json changedAtTheEnd = list, longer = list, shorter = list;
  changedAtTheEnd.back()["content"] = "改了";
  longer.push_back(comment("k1000", "新的", 1'000));
  shorter.erase(shorter.end() - 1);
  struct Case {
    const char* name;
    const Json& list;
    bool restart;  // the store restarted before the load
    bool written;
  } cases[] = {
      {"first load", list, false, true},          {"again", list, false, false},
      {"again after a restart", list, true, false}, {"the last comment changed", changedAtTheEnd, false, true},
      {"one more", longer, false, true},          {"one fewer", shorter, true, true},
      {"one fewer again", shorter, false, false},
  };
  auto message = KLTMessageEntity::insertWithParam(Json{{"oid", "m1"}, {"user_id", "u1"}});
  ASSERT_TRUE(message);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.restart) {
      message.reset();
      restartStore();
      message = KLTMessageEntity::fetchFirst(objectstore::Predicate::equal("oid", Json("m1")));
      ASSERT_TRUE(message);
    }
    const auto reply = foundation::json::parseDeferringList(
        Json{{"messages", Json::array({Json{{"oid", "m1"}, {"comments", c.list}}})}}.dump(), "messages");
    ASSERT_TRUE(reply);
    const auto comments = KLTCommentList::of((*reply)["messages"][0]);
    ASSERT_TRUE(comments);
    EXPECT_EQ(KLTComment::storeCommentList(*comments, message), c.written);
    EXPECT_EQ(message->comments(), c.list);
  }
}

}  // namespace commentliststoretest
