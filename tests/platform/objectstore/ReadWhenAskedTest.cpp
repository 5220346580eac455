// A JSON attribute read only when asked: a row is read without it, a read takes it from the file, a save lets go of
// it, an update of the row's other values keeps it, and setting it to what the file holds writes nothing.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/objectstore/StoreFixture.h"

namespace objectstore::test {
namespace readwhenaskedtest {

using P = Predicate;

Model listModel() {
  Model m;
  m.entity("Message").text("oid").int32("state").anyReadWhenAsked("comments").any("attachment");
  return m;
}

// A list long enough to cost something, as its compact text.
std::shared_ptr<const std::string> longList(const std::string& word) {
  Json list = Json::array();
  for (int i = 0; i < 2000; ++i) list.push_back(Json{{"oid", "c" + std::to_string(i)}, {"content", word}});
  return std::make_shared<const std::string>(list.dump());
}

// The stored column as the file holds it, read with SQLite itself.
std::optional<std::string> column(const std::string& path, const std::string& oid) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  const std::string sql = "SELECT comments FROM Message WHERE oid = '" + oid + "'";
  EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
  std::optional<std::string> text;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
    text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(raw);
  return text;
}

// A new message "m1" holding the list (store queue).
ObjectPtr insertWithList(Context& context, std::shared_ptr<const std::string> list) {
  auto m = context.insert("Message");
  EXPECT_FALSE(m->setText("oid", "m1"));
  EXPECT_FALSE(m->setJsonText("comments", std::move(list)));
  return m;
}

TEST_F(StoreTest, AValueReadWhenAskedComesFromTheFileAndIsLetGoOfOnceSaved) {
  const auto first = longList("收到");
  context_ = open(file(), listModel());
  on([&] {
    auto m = insertWithList(*context_, first);
    EXPECT_EQ(m->jsonText("comments"), first) << "held until it is saved";
    ASSERT_FALSE(context_->save());
    EXPECT_EQ(first.use_count(), 1) << "the saved object let go of the text";
    EXPECT_EQ(*m->jsonText("comments"), *first) << "read back from the file";
    EXPECT_EQ(m->valueForKey("comments"), Json::parse(*first));
  });
  EXPECT_EQ(column(file(), "m1"), *first);

  // Another process's view: a fetched row reads the value when asked; an update of its other values keeps it.
  context_ = open(file(), listModel());
  on([&] {
    auto m = context_->fetchFirst(FetchRequest("Message", P::equal("oid", Json("m1"))));
    ASSERT_TRUE(m);
    EXPECT_EQ(*m->jsonText("comments"), *first);
    ASSERT_FALSE(m->setInteger("state", 2));
    ASSERT_FALSE(m->setValue("attachment", Json::array({"a"})));
    ASSERT_FALSE(context_->save());
  });
  EXPECT_EQ(column(file(), "m1"), *first) << "kept by an update of the other values";

  on([&] {
    auto m = context_->fetchFirst(FetchRequest("Message", P::equal("oid", Json("m1"))));
    // The same text again is no change: nothing to save.
    ASSERT_FALSE(m->setJsonText("comments", std::make_shared<const std::string>(*first)));
    EXPECT_FALSE(m->hasChanges());
    // Another text is, until it is rolled back: the file's value reads again.
    ASSERT_FALSE(m->setJsonText("comments", longList("好的")));
    EXPECT_TRUE(m->hasChanges());
    context_->rollback();
    EXPECT_EQ(*m->jsonText("comments"), *first);
    // A row with unsaved changes is judged from memory: its value is in the file, so it is not absent.
    ASSERT_FALSE(m->setInteger("state", 3));
    EXPECT_TRUE(context_->fetch(FetchRequest("Message", P::isAbsent("comments"))).empty());
  });
}

TEST_F(StoreTest, AValueReadWhenAskedChangesAndClearsAsAnyOther) {
  const auto second = longList("好的");
  context_ = open(file(), listModel());
  on([&] {
    auto m = insertWithList(*context_, longList("收到"));
    ASSERT_FALSE(context_->save());
    ASSERT_FALSE(m->setJsonText("comments", second));
    ASSERT_FALSE(context_->save());
  });
  EXPECT_EQ(column(file(), "m1"), *second);
  on([&] {
    auto m = context_->fetchFirst(FetchRequest("Message", P::equal("oid", Json("m1"))));
    ASSERT_FALSE(m->setValue("comments", std::nullopt));
    EXPECT_EQ(context_->fetch(FetchRequest("Message", P::isAbsent("comments"))).size(), 1u) << "unsaved";
    ASSERT_FALSE(context_->save());
    EXPECT_EQ(m->valueForKey("comments"), std::nullopt);
  });
  EXPECT_EQ(column(file(), "m1"), std::nullopt);
  context_ = open(file(), listModel());
  on([&] {
    EXPECT_EQ(context_->fetch(FetchRequest("Message", P::isAbsent("comments"))).size(), 1u);
    auto m = context_->fetchFirst(FetchRequest("Message"));
    EXPECT_EQ(m->jsonText("comments"), nullptr);
  });
}

}  // namespace readwhenaskedtest
}  // namespace objectstore::test
