// The extension point of the app folders' operations: their seed files and their table.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "sandbox/Operations.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"

namespace folderoperationstest {

namespace fs = std::filesystem;
using sandbox::Json;

// A seed folder: the real school and messages, plus the given folder seed files.
std::string seedDirWith(const QTemporaryDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  // The seed folder lies inside the caller's temporary directory, beside the database file the
  // test opens there, so the returned path is good just as long as `dir` lives.
  const fs::path root = dir.path().toStdString() + "/seed";
  fs::create_directories(root / "folders");
  // copy_file without an error_code throws when the source is missing or the target exists, so one
  // QTemporaryDir serves one call.
  for (const char* name : {"school.json", "messages.json"}) {
    fs::copy_file(fs::path(KOLUMTA_SANDBOX_SEED_DIR) / name, root / name);
  }
  // The unnamed ofstream closes at the end of its statement, so the text is written out before the
  // seed reads the file.
  for (const auto& [name, text] : files) std::ofstream(root / "folders" / name) << text;
  return root.string();
}

TEST(FolderOperationsTest, FolderSeedFilesAddTheirDocumentsOrFailTheSeedWhole) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    bool ok;
  };
  // In the good case t1 and t2 come from different files, which makes the 2 tags counted below;
  // the text of notes.txt is no JSON and would fail the seed if it were parsed.
  const Case cases[] = {
      {"two files, two kinds",
       {{"a.json", R"({"review_books": [{"oid": "b1", "name": "错题本"}], "tags": [{"oid": "t1"}]})"},
        {"b.json", R"({"tags": [{"oid": "t2", "minutes_ago": 5}]})"},
        {"notes.txt", "not read"}},
       true},
      {"not JSON", {{"a.json", "{"}}, false},
      {"not an object", {{"a.json", "[]"}}, false},
      {"a document without oid", {{"a.json", R"({"tags": [{"name": "x"}]})"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory and database for each case keep one case's documents out of the next one's
    // counts.
    QTemporaryDir dir;
    const std::string seedDir = seedDirWith(dir, c.files);
    std::string error;
    auto store = sandbox::SandboxStore::open(dir.path().toStdString() + "/s.sqlite", &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(sandbox::SchoolService::seed(*store, seedDir, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(store->count("tags"), 2u);
      EXPECT_EQ(store->get("review_books", "b1")->value("name", ""), "错题本");
      EXPECT_TRUE(store->get("tags", "t2")->contains("created_at"));
      EXPECT_GT(store->count("users"), 0u);
    } else {
      EXPECT_FALSE(error.empty());
      // The school and message files are the same as in the good case, so zero users shows that
      // one bad folder file keeps the school's own documents out too.
      EXPECT_EQ(store->count("users"), 0u) << "a failed seed writes nothing";
    }
  }
}

// An operation takes its method and session need from the contract; one added twice, or one the contract does not
// list, is refused.
TEST(FolderOperationsTest, AnOperationTakesItsMethodAndSessionFromTheContractAndIsAddedOnce) {
  sandbox::OperationTable table;
  auto answer = [](sandbox::SchoolService&, sandbox::OperationRequest&) { return sandbox::ApiReply{}; };
  table.add("add_comments", answer);
  table.add("getVerifyCode", answer);
  EXPECT_THROW(table.add("add_comments", answer), std::logic_error);
  EXPECT_THROW(table.add("no_such_operation", answer), std::logic_error);
  // Looked up after the two refusals: a refused second add must leave the first entry in place.
  ASSERT_NE(table.find("add_comments"), nullptr);
  EXPECT_EQ(table.find("add_comments")->method, "POST");
  EXPECT_TRUE(table.find("add_comments")->needsSession);
  ASSERT_NE(table.find("getVerifyCode"), nullptr);
  EXPECT_FALSE(table.find("getVerifyCode")->needsSession);
  EXPECT_EQ(table.find("no_such_operation"), nullptr);
}

}  // namespace folderoperationstest
