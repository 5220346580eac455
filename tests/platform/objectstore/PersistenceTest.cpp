// The store file: values survive reopening, saved objects survive a killed process, the schema grows with the
// model, and files that are not stores are reported rather than touched.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>

#include "StoreFixture.h"

namespace objectstore::test {
namespace persistencetest {

using P = Predicate;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(StoreTest, EveryKindOfValueSurvivesReopening) {
  const Json attachment = {{"list", {1, 2.5, "三", nullptr, {{"deep", true}}}}, {"empty", Json::object()}};
  context_ = open(file());
  on([&] {
    auto m = context_->insert("Message");
    ASSERT_FALSE(m->setText("oid", "班级消息 ✓"));
    ASSERT_FALSE(m->setText("user_id", ""));
    ASSERT_FALSE(m->setInteger("created_at", std::numeric_limits<std::int64_t>::min()));
    ASSERT_FALSE(m->setInteger("state", std::numeric_limits<std::int32_t>::max()));
    ASSERT_FALSE(m->setReal("score", -0.1));
    ASSERT_FALSE(m->setBoolean("local", false));
    ASSERT_FALSE(m->setValue("attachment", attachment));
    ASSERT_FALSE(context_->save());
  });
  context_.reset();
  context_ = open(file());
  on([&] {
    auto m = context_->fetchFirst(FetchRequest("Message"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text("oid"), "班级消息 ✓");
    EXPECT_EQ(m->text("user_id"), "") << "empty text is not absent";
    EXPECT_EQ(m->valueForKey("clazz_id"), std::nullopt);
    EXPECT_EQ(m->integer("created_at"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(m->integer("state"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(m->real("score"), -0.1);
    EXPECT_EQ(m->valueForKey("local"), Json(false));
    EXPECT_EQ(m->valueForKey("attachment"), attachment);
    EXPECT_EQ(foundation::valueForKeyPath(*m, "attachment.empty"), Json::object());
  });
}

// An Any value read from the file is kept as its text until read: every read equals a plain parse of the text, a
// text that is no JSON reads as no value (as it always has), and a save of the row writes the text back unchanged.
TEST_F(StoreTest, AnyTextsReadAsTheirParseAndASaveWritesThemBackUnchanged) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({ "b" : [1, 2.50, "三", null], "a": {"deep": true} })", true},
      {"[]", true},
      {"42", true},
      {R"("text")", true},
      {"null", true},
      {R"({"a": )", false},
      {"", false},
      {"[1, 2] tail", false},
  };
  context_ = open(file());
  on([&] {
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      auto m = context_->insert("Message");
      ASSERT_FALSE(m->setText("oid", "m" + std::to_string(i)));
      ASSERT_FALSE(m->setValue("attachment", Json::object()));
    }
    ASSERT_FALSE(context_->save());
  });
  context_.reset();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
  auto column = [&](std::size_t i) -> std::optional<std::string> {
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT attachment FROM Message WHERE oid = 'm" + std::to_string(i) + "'";
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    std::optional<std::string> text;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
      text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return text;
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "UPDATE Message SET attachment = ? WHERE oid = ?", -1, &st, nullptr), SQLITE_OK);
    const std::string oid = "m" + std::to_string(i);
    sqlite3_bind_text(st, 1, cases[i].text, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, oid.c_str(), -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  context_ = open(file());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    on([&] {
      auto m = context_->fetchFirst(FetchRequest("Message", P::equal("oid", Json("m" + std::to_string(i)))));
      ASSERT_TRUE(m);
      const auto expected = cases[i].valid ? std::optional<Json>(Json::parse(cases[i].text)) : std::nullopt;
      EXPECT_EQ(m->valueForKey("attachment"), expected);
      EXPECT_EQ(m->valueForKey("attachment"), expected) << "a second read";
      const auto text = m->jsonText("attachment");
      EXPECT_EQ(text ? std::optional<std::string>(*text) : std::nullopt,
                cases[i].valid ? std::optional<std::string>(cases[i].text) : std::nullopt);
      ASSERT_FALSE(m->setText("user_id", "u1"));
      ASSERT_FALSE(context_->save());
    });
    if (cases[i].valid) {
      EXPECT_EQ(column(i), cases[i].text) << "written back as it was read";
    }
  }
  sqlite3_close(raw);
  // A value set anew is written as its JSON text and reads back equal.
  on([&] {
    auto m = context_->fetchFirst(FetchRequest("Message", P::equal("oid", Json("m0"))));
    ASSERT_FALSE(m->setValue("attachment", Json{{"z", 1}, {"a", Json::array({"二"})}}));
    EXPECT_EQ(*m->jsonText("attachment"), R"({"a":["二"],"z":1})");
    EXPECT_EQ(m->valueForKey("attachment"), (Json{{"a", Json::array({"二"})}, {"z", 1}}));
    EXPECT_THROW(m->jsonText("oid"), std::logic_error);
  });
}

// New rows take the ids after the largest one stored, one after the other in the order of their inserts, also when
// the save deletes the row that held the largest id first; relations to them, saved in the same save, point at them
// after reopening.
TEST_F(StoreTest, InsertedRowsTakeTheIdsAfterTheLargestAndTheirRelationsFindThem) {
  struct Case {
    const char* name;
    bool deleteLargestFirst;
  };
  for (const Case& c : {Case{"inserts only", false}, Case{"the largest row deleted first", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    context_ = open(file());
    std::int64_t largest = 0, first = 0, second = 0;
    on([&] {
      for (int i = 0; i < 3; ++i) message(*context_, "old-" + std::to_string(i), "u", "c", i);
      ASSERT_FALSE(context_->save());
      auto old = context_->fetch(FetchRequest("Message", {}, {{"created_at", true}}));
      ASSERT_EQ(old.size(), 3u);
      largest = old.back()->objectId();
      if (c.deleteLargestFirst) context_->deleteObject(old.back());
      auto a = message(*context_, "new-a", "u", "c", 10);
      auto b = message(*context_, "new-b", "u", "c", 11);
      auto comment = context_->insert("Comment");
      ASSERT_FALSE(comment->setText("oid", "on-b"));
      comment->setRelated("message", b);
      ASSERT_FALSE(context_->save());
      first = a->objectId();
      second = b->objectId();
    });
    EXPECT_EQ(first, largest + 1);
    EXPECT_EQ(second, largest + 2);
    context_.reset();
    context_ = open(file());
    on([&] {
      auto b = context_->objectWithId("Message", second);
      ASSERT_TRUE(b);
      EXPECT_EQ(b->text("oid"), "new-b");
      EXPECT_EQ(context_->objectWithId("Message", first)->text("oid"), "new-a");
      auto comment = context_->fetchFirst(FetchRequest("Comment"));
      ASSERT_TRUE(comment);
      EXPECT_EQ(comment->related("message"), b);
      EXPECT_EQ(context_->count(FetchRequest("Message")), c.deleteLargestFirst ? 4u : 5u);
    });
    context_.reset();
  }
}

// A released cache gives its pages back and reads them from the file again: every row is still there, whole.
TEST_F(StoreTest, AReleasedCacheGivesBackItsPagesAndReadsThemAgain) {
  context_ = open(file());
  const std::string padding(400, 'x');
  on([&] {
    for (int i = 0; i < 5'000; ++i) message(*context_, padding + std::to_string(i), "u", "c", i);
    ASSERT_FALSE(context_->save());
    ASSERT_EQ(context_->fetch(FetchRequest("Message")).size(), 5'000u);
    const std::size_t full = context_->cacheBytes();
    EXPECT_GT(full, 1'000'000u) << "reading 2 MB of rows fills the cache";
    context_->releaseMemory();
    EXPECT_LT(context_->cacheBytes(), full / 10);
    auto last = context_->fetchFirst(FetchRequest("Message", P::equal("created_at", std::int64_t(4'999))));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text("oid"), padding + "4999");
    EXPECT_EQ(context_->count(FetchRequest("Message")), 5'000u);
  });
}

// The writer half of SavedObjectsSurviveAKilledProcess: disabled, so that it runs only in the child process that
// test starts.
TEST(StoreCrashChild, DISABLED_SavesUntilKilled) {
  const char* path = std::getenv("OBJECTSTORE_CHILD_FILE");
  const char* fd = std::getenv("OBJECTSTORE_CHILD_FD");
  if (!path || !fd) GTEST_SKIP() << "started by SavedObjectsSurviveAKilledProcess";
  auto queue = dispatch::makeSerialQueue("child-store");
  auto context = Context::open(messageModel(), path, queue);
  ASSERT_TRUE(context);
  FILE* report = fdopen(std::atoi(fd), "w");
  queue->sync([&] {
    for (int batch = 0; batch < 100000; ++batch) {
      for (int i = 0; i < 20; ++i) {
        auto m = context->insert("Message");
        (void)m->setText("oid", "b" + std::to_string(batch) + "-" + std::to_string(i));
        (void)m->setInteger("created_at", batch);
        (void)m->setValue("attachment", Json{{"batch", batch}});
      }
      if (context->save()) std::_Exit(3);
      std::fprintf(report, "%d\n", (batch + 1) * 20);
      std::fflush(report);
    }
  });
  std::_Exit(4);  // the parent kills the child long before it gets here
}

TEST_F(StoreTest, SavedObjectsSurviveAKilledProcess) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The child runs in a fresh image of this test program (exec), so it has its own threads and queues. Everything
  // it needs is prepared before fork(): between fork and exec only async-signal-safe calls are made.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("OBJECTSTORE_CHILD_FILE=" + file());
  env.push_back("OBJECTSTORE_CHILD_FD=" + std::to_string(pipeFds[1]));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* argv[] = {"objectstore-child", "--gtest_also_run_disabled_tests",
                        "--gtest_filter=StoreCrashChild.DISABLED_SavesUntilKilled", nullptr};
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    execve("/proc/self/exe", const_cast<char* const*>(argv), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  FILE* reports = fdopen(pipeFds[0], "r");
  int saved = 0, line = 0;
  while (saved < 400 && std::fscanf(reports, "%d", &line) == 1) saved = line;
  kill(child, SIGKILL);  // right after a save returned, possibly in the middle of the next one
  int status = 0;
  waitpid(child, &status, 0);
  std::fclose(reports);
  ASSERT_GE(saved, 400) << "the child stopped early";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  context_ = open(file());
  on([&] {
    std::size_t stored = context_->count(FetchRequest("Message"));
    EXPECT_GE(stored, std::size_t(saved));
    EXPECT_EQ(stored % 20, 0u) << "a batch is saved whole or not at all";
    auto last = context_->fetchFirst(FetchRequest("Message", P::equal("oid", "b" + std::to_string(saved / 20 - 1) + "-19")));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->valueForKey("attachment"), (Json{{"batch", saved / 20 - 1}}));
  });
}

TEST_F(StoreTest, TheSchemaGrowsWithTheModel) {
  Model v1;
  v1.entity("Note").text("oid").int64("created_at");
  context_ = open(file(), v1);
  on([&] {
    auto n = context_->insert("Note");
    ASSERT_FALSE(n->setText("oid", "n1"));
    ASSERT_FALSE(context_->save());
  });
  context_.reset();

  Model v2 = v1;
  v2.entity("Note").boolean("read").any("extra").index({"read", "created_at"});
  v2.entity("Tag").text("name").toOne("note", "Note", "tags");
  v2.entity("Note").toMany("tags", "Tag", "note");
  context_ = open(file(), v2);
  on([&] {
    auto n = context_->fetchFirst(FetchRequest("Note"));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->text("oid"), "n1");
    EXPECT_EQ(n->valueForKey("read"), std::nullopt) << "a new attribute starts without a value";
    ASSERT_FALSE(n->setBoolean("read", true));
    auto t = context_->insert("Tag");
    n->addRelated("tags", t);
    ASSERT_FALSE(context_->save());
  });
  context_.reset();
  context_ = open(file(), v2);
  on([&] {
    auto n = context_->fetchFirst(FetchRequest("Note", P::equal("read", true)));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->relatedSet("tags").size(), 1u);
  });
  context_.reset();

  // The older model still opens the grown file; a changed attribute type does not.
  context_ = open(file(), v1);
  context_.reset();
  Model changed;
  changed.entity("Note").int64("oid");
  Error error;
  EXPECT_FALSE(Context::open(changed, file(), queue_, &error));
  EXPECT_EQ(error.code, kErrorIncompatible);
  EXPECT_NE(error.description.find("Note.oid"), std::string::npos) << error.description;
  context_ = open(file(), v2);
  on([&] { EXPECT_EQ(context_->count(FetchRequest("Note")), 1u) << "the refused model changed nothing"; });
}

TEST_F(StoreTest, FilesThatAreNoStoreAreReportedAndLeftAlone) {
  {
    std::ofstream garbage(file("garbage.sqlite"), std::ios::binary);
    garbage << std::string(4096, 'x');
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file("other.sqlite").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE ZMESSAGE (Z_PK INTEGER PRIMARY KEY)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);

  struct Case {
    std::string file;
    std::int64_t code;
  };
  for (const Case& c : {Case{file("garbage.sqlite"), kErrorOpen}, Case{file("other.sqlite"), kErrorIncompatible}}) {
    std::string before = readAll(c.file);
    Error error;
    EXPECT_FALSE(Context::open(messageModel(), c.file, queue_, &error)) << c.file;
    EXPECT_EQ(error.domain, kErrorDomain);
    EXPECT_EQ(error.code, c.code) << error.description;
    EXPECT_EQ(error.userInfo.value("path", ""), c.file);
    EXPECT_EQ(readAll(c.file), before) << "the file is left as it was";
  }
  // A directory where the file should be cannot be opened either.
  Error error;
  EXPECT_FALSE(Context::open(messageModel(), dir_.string(), queue_, &error));
  EXPECT_EQ(error.code, kErrorOpen);
}

}  // namespace persistencetest
}  // namespace objectstore::test
