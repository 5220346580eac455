/*
 * Exercises a store that keeps rows of Json text by table and key in one file. Rows put through
 * one store object must be visible to another on the same path, and failures show as false or an
 * empty result. Tables are made either at once or by naming them beforehand, in which case the
 * first operation creates them. The file itself is not touched before the store is used, and a
 * closed store does not open again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <unistd.h>

#include "platform/kvstore/KeyValueStore.h"

namespace kvstoretest {

namespace fs = std::filesystem;

// Gives each test an empty place for its files. The process id in the name keeps test programs
// running side by side apart; tests within one process share the path, so it is cleared both
// before and after. The folder itself is not created here, which leaves that to the store.
class KeyValueStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvstore-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(KeyValueStoreTest, PutGetReplaceAndRemoveRowsInAFileWithMissingFolders) {
  const auto path = (dir_ / "a" / "b" / "Cache.db").string();
  {
    // Lives only in this block, so it is destroyed before `again` opens the same file.
    kvstore::KeyValueStore store(path);
    ASSERT_TRUE(store.isOpen());
    ASSERT_TRUE(store.createTable("T"));
    EXPECT_TRUE(store.createTable("T"));  // again: nothing changes
    EXPECT_FALSE(store.get("T", "k"));
    ASSERT_TRUE(store.put("T", "k", "[1]", 100.5));
    ASSERT_TRUE(store.put("T", "k", "[2]", 200.25));
    auto row = store.get("T", "k");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->json, "[2]");
    // The time comes back as text. 200.25 has an exact binary form, so comparing for equality is
    // sound, and it shows that the second put replaced the time along with the Json.
    EXPECT_EQ(std::stod(row->createdTime), 200.25);
  }
  kvstore::KeyValueStore again(path);  // the rows outlive the connection
  ASSERT_TRUE(again.get("T", "k"));
  EXPECT_TRUE(again.remove("T", "k"));
  EXPECT_FALSE(again.get("T", "k"));
}

TEST_F(KeyValueStoreTest, BadTableNamesAndMissingTablesDoNothing) {
  kvstore::KeyValueStore store((dir_ / "x.db").string());
  for (std::string bad : {"", "a b", "T; DROP"}) {
    EXPECT_FALSE(store.createTable(bad)) << bad;
    EXPECT_FALSE(store.put(bad, "k", "[]", 0)) << bad;
    EXPECT_FALSE(store.get(bad, "k")) << bad;
  }
  // The name is well formed but its table was never made: put does not create one on its own.
  EXPECT_FALSE(store.put("Missing", "k", "[]", 0));
  EXPECT_FALSE(store.get("Missing", "k"));
}

TEST_F(KeyValueStoreTest, TablesAreMadeTogetherAndDeferredTablesBeforeTheFirstRow) {
  const auto path = (dir_ / "Cache.db").string();
  kvstore::KeyValueStore store(path);
  // One bad name: none of the tables is made.
  EXPECT_FALSE(store.createTables({"A", "B c"}));
  // "A" is valid and comes before the bad name, so this put would succeed if the tables were made
  // one by one.
  EXPECT_FALSE(store.put("A", "k", "[]", 0));
  ASSERT_TRUE(store.createTables({"A", "B"}));
  EXPECT_TRUE(store.put("A", "k", "[1]", 1));
  EXPECT_TRUE(store.put("B", "k", "[2]", 2));

  // Deferred tables exist for the first operation of any kind, from any store on the file.
  using Store = kvstore::KeyValueStore;
  struct Case {
    const char* first;
    // Tells whether the operation went as it should on a new, empty table. For get that means
    // finding no row, which a missing table would give as well, so the put through `store` below
    // is what proves the table exists.
    std::function<bool(Store&, const std::string&)> succeeds;
  } cases[] = {
      {"get", [](Store& s, const std::string& t) { return !s.get(t, "k"); }},
      {"put", [](Store& s, const std::string& t) { return s.put(t, "k", "[3]", 3); }},
      {"remove", [](Store& s, const std::string& t) { return s.remove(t, "k"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // Each case has its own table, such as Later_get, so none can profit from a table made by an
    // earlier case.
    const std::string table = std::string("Later_") + c.first;
    Store other(path);
    other.createTablesBeforeFirstUse({table, "A"});
    EXPECT_TRUE(c.succeeds(other, table));
    // `store` was never told of this table and can only find it in the shared file.
    EXPECT_TRUE(store.put(table, "j", "[4]", 4)) << "the table is in the file";
    EXPECT_EQ(store.get("A", "k")->json, "[1]");  // existing tables keep their rows
  }
  kvstore::KeyValueStore early(path);
  early.createTablesBeforeFirstUse({"Early"});
  // Creates the named tables without any row operation.
  EXPECT_TRUE(early.createPendingTables());
  EXPECT_TRUE(store.put("Early", "k", "[5]", 5));
}

TEST_F(KeyValueStoreTest, MakingAStoreTouchesNoFileUntilItsFirstUseAndAClosedStoreStaysClosed) {
  const auto path = dir_ / "later" / "Cache.db";
  kvstore::KeyValueStore store(path.string());
  store.createTablesBeforeFirstUse({"T"});
  // Checks the parent folder, not just the file: neither making the store nor naming its tables
  // may create anything on disk.
  EXPECT_FALSE(fs::exists(path.parent_path()));
  EXPECT_TRUE(store.createPendingTables());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(store.put("T", "k", "[1]", 1));
  store.close();
  EXPECT_FALSE(store.isOpen());
  // The row was stored just before close, so an empty answer here means that get did not reopen
  // the file.
  EXPECT_FALSE(store.get("T", "k"));
}

TEST_F(KeyValueStoreTest, AStoreThatCannotOpenAnswersNothing) {
  // A folder at the store's own path cannot be opened as a database file, whatever rights the user
  // running the test has.
  fs::create_directories(dir_ / "isdir.db");
  kvstore::KeyValueStore store((dir_ / "isdir.db").string());
  EXPECT_FALSE(store.isOpen());
  EXPECT_FALSE(store.createTable("T"));
  EXPECT_FALSE(store.get("T", "k"));
}

}  // namespace kvstoretest
