/*
 * Checks the basic behaviour of the key-value store: rows are kept by table and key, a second put
 * replaces the first, and rows survive the store object that wrote them. Bad names, tables never
 * made and a file that cannot be opened must give false or empty answers. Each test starts without
 * a folder on disk, so the stores have to create what they need.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "platform/kvstore/KeyValueStore.h"

namespace {

namespace fs = std::filesystem;

class KeyValueStoreTest : public testing::Test {
 protected:
  // Also clears what an interrupted run may have left under the same process id; removing a
  // missing folder is no error.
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
    EXPECT_EQ(std::stod(row->createdTime), 200.25);
  }
  kvstore::KeyValueStore again(path);  // the rows outlive the connection
  // Read through a second store after the first was destroyed, so the row must come from the file.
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
  EXPECT_FALSE(store.put("Missing", "k", "[]", 0));
  EXPECT_FALSE(store.get("Missing", "k"));
}

TEST_F(KeyValueStoreTest, AStoreThatCannotOpenAnswersNothing) {
  // Puts a folder where the database file should be, which makes opening fail.
  fs::create_directories(dir_ / "isdir.db");
  kvstore::KeyValueStore store((dir_ / "isdir.db").string());
  EXPECT_FALSE(store.isOpen());
  EXPECT_FALSE(store.createTable("T"));
  EXPECT_FALSE(store.get("T", "k"));
}

}  // namespace
