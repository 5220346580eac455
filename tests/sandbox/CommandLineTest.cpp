// The executable as a child process: its first line names the port, the data directory survives a restart
// without a second seed, and `post` writes a class message through the running sandbox or, without one, into the
// data directory.
#include <QProcess>

#include "tests/sandbox/SandboxFixture.h"

namespace sandboxtest {
namespace commandlinetest {

// One temporary data directory serves a whole test, while `child` may be started and stopped
// several times on it; that is what lets a test check what survives a restart.
class CommandLineTest : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  // Port 0 leaves the choice of a free port to the system, so the real one is known only from the
  // child's first output line.
  void start() {
    child = std::make_unique<QProcess>();
    child->start(KOLUMTA_SANDBOX_EXE, {"--port", "0", "--data-dir", dir.path()});
    ASSERT_TRUE(child->waitForStarted());
    std::string firstLine;
    // The wait also ends when the process has exited without a full line; `firstLine` then stays
    // empty and the prefix check below fails, showing the child's stderr.
    dispatch::runMainUntil([&] {
      child->waitForReadyRead(50);
      if (!child->canReadLine()) return child->state() == QProcess::NotRunning;
      firstLine = child->readLine().trimmed().toStdString();
      return true;
    });
    const std::string prefix = "listening http://127.0.0.1:";
    ASSERT_EQ(firstLine.rfind(prefix, 0), 0u) << firstLine << child->readAllStandardError().toStdString();
    port = std::stoi(firstLine.substr(prefix.size()));
  }
  // Does nothing without a child, so TearDown may follow a test's own stop(). Waiting for the exit
  // matters: callers look at the port file and open the database right afterwards.
  void stop() {
    if (!child) return;
    child->terminate();
    child->waitForFinished();
    child.reset();
  }
  int run(const QStringList& args, std::string* out = nullptr) {
    QProcess command;
    command.start(KOLUMTA_SANDBOX_EXE, args);
    command.waitForFinished();
    if (out) *out = command.readAllStandardOutput().toStdString();
    return command.exitCode();
  }
  std::unique_ptr<sandbox::SandboxStore> openStore() {
    std::string error;
    auto store = sandbox::SandboxStore::open(dir.path().toStdString() + "/sandbox.sqlite", &error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  // Declared before `child`, so it is destroyed after it and the directory outlasts the process
  // using it.
  QTemporaryDir dir;
  std::unique_ptr<QProcess> child;
  int port = 0;
};

TEST_F(CommandLineTest, PostReachesTheRunningSandboxAndTheDataSurvivesARestart) {
  start();
  EXPECT_GT(port, 0);
  std::string out;
  const QStringList post = {"post", "--data-dir", dir.path(), "--as", "13800000001", "--class", "300201", "放学后留下来排练"};
  ASSERT_EQ(run(post, &out), 0) << out;
  EXPECT_NE(out.find("放学后留下来排练"), std::string::npos);
  EXPECT_EQ(run({"post", "--data-dir", dir.path(), "--as", "13800000001", "--class", "999", "x"}), 1);
  EXPECT_EQ(run({"fault", "--data-dir", dir.path(), "/api/getVerifyCode", "500"}), 0);
  EXPECT_EQ(run({"revoke-session", "--data-dir", dir.path(), "13900000001"}, &out), 0) << out;
  stop();
  EXPECT_FALSE(QFile::exists(dir.path() + "/sandbox.port"));

  // Without a running sandbox, post writes into the data directory; fault has nobody to tell.
  ASSERT_EQ(run(post, &out), 0) << out;
  // Exit code 1 is a well-formed command that could not be carried out; 2, below, is a command
  // line lacking its arguments.
  EXPECT_EQ(run({"fault", "--data-dir", dir.path(), "/api/x", "500"}), 1);
  EXPECT_EQ(run({"post", "--data-dir", dir.path()}), 2);

  // This start finds a filled store. A second seed would push the counts below past 302 messages:
  // 300 seeded, one posted through the sandbox and one written directly.
  start();
  stop();
  auto store = openStore();
  std::size_t posted = 0;
  for (const auto& [id, message] : store->all("messages")) posted += message.value("content", Json()) == "放学后留下来排练";
  EXPECT_EQ(posted, 2u);
  EXPECT_EQ(store->count("messages"), 302u);
  EXPECT_EQ(store->count("users"), 17u);
}

TEST_F(CommandLineTest, SeedingAgainIntoAnExistingStoreAddsNothing) {
  auto store = openStore();
  std::string error;
  ASSERT_TRUE(sandbox::SchoolService::seed(*store, KOLUMTA_SANDBOX_SEED_DIR, &error)) << error;
  const auto counts = [&] {
    std::vector<std::size_t> out;
    // The order of the kinds fixes the indexes checked below: first[0] is users, first[3]
    // messages, first[4] comments.
    for (const char* kind : {"users", "classes", "students", "messages", "comments", "notices", "feedbacks", "activities"}) {
      out.push_back(store->count(kind));
    }
    return out;
  };
  const auto first = counts();
  EXPECT_EQ(first[0], 17u);
  EXPECT_EQ(first[1], 3u);
  EXPECT_EQ(first[2], 16u);
  EXPECT_EQ(first[3], 300u);
  EXPECT_GT(first[4], 50u);
  ASSERT_TRUE(sandbox::SchoolService::seed(*store, KOLUMTA_SANDBOX_SEED_DIR, &error)) << error;
  EXPECT_EQ(counts(), first);
  // Closes the store first, so the next count comes from a fresh opening of the database file.
  store.reset();
  EXPECT_EQ([&] { auto again = openStore(); return again->count("messages"); }(), 300u);

  EXPECT_FALSE(sandbox::SchoolService::seed(*openStore(), dir.path().toStdString() + "/missing", &error));
  EXPECT_NE(error.find("school.json"), std::string::npos);
}

}  // namespace commandlinetest
}  // namespace sandboxtest
