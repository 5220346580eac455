// A loaded comment list stored in one block (KLTComment::storeComments) leaves the same rows, the same answers and
// the same notices as storing its comments one at a time (KLTComment::didReceiveComment).
#include <gtest/gtest.h>

#include <map>

#include "StoreFixture.h"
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

}  // namespace commentliststoretest
