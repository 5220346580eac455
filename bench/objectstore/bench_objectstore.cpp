// The object store against raw SQLite, side by side in one process:
// - inserting 10,000 objects of 8 attributes and saving them, against prepared inserts of the same rows in one
//   transaction (the store should reach at least half of raw SQLite's rate);
// - fetching the newest 20 objects of one (user, class) pair among 100,000, against the equivalent SQL query
//   (the store should stay within 2x of raw SQL).
// Both sides use the same file settings (WAL journal, full sync) and the same index. At the end the program
// prints each pair of figures and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/objectstore/Context.h"

namespace {

using namespace objectstore;
namespace fs = std::filesystem;

constexpr int kInsertRows = 10'000;
constexpr int kFetchRows = 100'000;
constexpr int kUsers = 50;
constexpr int kClasses = 20;  // 1,000 (user, class) pairs of 100 messages each
constexpr int kPage = 20;

const char* kTextKeys[] = {"oid", "user_id", "clazz_id", "content", "send_user_name"};

Model benchModel() {
  Model m;
  m.entity("Message")
      .text("oid")
      .text("user_id")
      .text("clazz_id")
      .text("content")
      .text("send_user_name")
      .int64("created_at")
      .int32("state")
      .real("score")
      .index({"user_id", "clazz_id", "created_at"});
  return m;
}

struct Row {
  std::string text[5];
  std::int64_t createdAt;
  std::int32_t state;
  double score;
};

Row makeRow(int i) {
  Row r;
  r.text[0] = "5f1c0a" + std::to_string(1'000'000 + i);
  r.text[1] = "user-" + std::to_string(i % kUsers);
  r.text[2] = "class-" + std::to_string((i / kUsers) % kClasses);
  r.text[3] = "Homework for today: pages " + std::to_string(i % 97) + " to " + std::to_string(i % 97 + 3);
  r.text[4] = "Teacher " + std::to_string(i % 13);
  r.createdAt = 1'700'000'000'000 + std::int64_t(i) * 1000;
  r.state = 1;
  r.score = i * 0.5;
  return r;
}

// `n` rows numbered from `round * n`.
std::vector<Row> rows(int n, int round = 0) {
  std::vector<Row> v;
  v.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) v.push_back(makeRow(round * n + i));
  return v;
}

fs::path benchDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("objectstore-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void removeStore(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::abort();
  }
}

// Raw SQLite with the store's table layout and settings.
sqlite3* openRaw(const fs::path& file) {
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), db, "open");
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                     "CREATE TABLE IF NOT EXISTS Message (_id INTEGER PRIMARY KEY, oid TEXT, user_id TEXT, "
                     "clazz_id TEXT, content TEXT, send_user_name TEXT, created_at INTEGER, state INTEGER, score REAL);"
                     "CREATE INDEX IF NOT EXISTS Message_ucc ON Message (user_id, clazz_id, created_at);",
                     nullptr, nullptr, nullptr),
        db, "schema");
  return db;
}

void rawInsert(sqlite3* db, const std::vector<Row>& data) {
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO Message (oid, user_id, clazz_id, content, send_user_name, created_at, state, "
                           "score) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &st, nullptr),
        db, "prepare insert");
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  for (const Row& r : data) {
    for (int k = 0; k < 5; ++k) sqlite3_bind_text(st, k + 1, r.text[k].data(), int(r.text[k].size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 6, r.createdAt);
    sqlite3_bind_int(st, 7, r.state);
    sqlite3_bind_double(st, 8, r.score);
    check(sqlite3_step(st), db, "insert");
    sqlite3_reset(st);
  }
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_finalize(st);
}

void storeInsert(Context& context, const std::vector<Row>& data) {
  for (const Row& r : data) {
    ObjectPtr m = context.insert("Message");
    for (int k = 0; k < 5; ++k) (void)m->setText(kTextKeys[k], r.text[k]);
    (void)m->setInteger("created_at", r.createdAt);
    (void)m->setInteger("state", r.state);
    (void)m->setReal("score", r.score);
  }
  if (auto error = context.save()) {
    std::fprintf(stderr, "save: %s\n", error->description.c_str());
    std::abort();
  }
}

// Both insert benchmarks write into a store that stays open across iterations, as the app's store does: every
// iteration inserts 10,000 new rows and commits them, so both tables grow alike.
void BM_InsertRawSQLite(benchmark::State& state) {
  fs::path file = benchDir() / "raw-insert.sqlite";
  removeStore(file);
  sqlite3* db = openRaw(file);
  auto queue = dispatch::makeSerialQueue("bench-raw");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Row> data = rows(kInsertRows, round++);
    state.ResumeTiming();
    queue->sync([&] { rawInsert(db, data); });
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kInsertRows);
}

void BM_InsertStore(benchmark::State& state) {
  fs::path file = benchDir() / "store-insert.sqlite";
  removeStore(file);
  auto queue = dispatch::makeSerialQueue("bench-store");
  auto context = Context::open(benchModel(), file.string(), queue);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Row> data = rows(kInsertRows, round++);
    state.ResumeTiming();
    queue->sync([&] { storeInsert(*context, data); });
  }
  context.reset();
  state.SetItemsProcessed(state.iterations() * kInsertRows);
}

// The 100,000-row file both fetch benchmarks read, written once by the store.
const fs::path& fetchFile() {
  static fs::path file = [] {
    fs::path f = benchDir() / "fetch.sqlite";
    removeStore(f);
    auto queue = dispatch::makeSerialQueue("bench-fill");
    auto context = Context::open(benchModel(), f.string(), queue);
    queue->sync([&] { storeInsert(*context, rows(kFetchRows)); });
    return f;
  }();
  return file;
}

struct Fetched {
  std::int64_t id;
  std::string text[5];
  std::int64_t createdAt;
  std::int64_t state;
  double score;
};

void BM_FetchRawSQLite(benchmark::State& state) {
  sqlite3* db = openRaw(fetchFile());
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db,
                           "SELECT _id, oid, user_id, clazz_id, content, send_user_name, created_at, state, score "
                           "FROM Message WHERE user_id = ? AND clazz_id = ? ORDER BY created_at DESC LIMIT ?",
                           -1, &st, nullptr),
        db, "prepare fetch");
  int pair = 0;
  for (auto _ : state) {
    std::string user = "user-" + std::to_string(pair % kUsers);
    std::string clazz = "class-" + std::to_string((pair / kUsers) % kClasses);
    ++pair;
    sqlite3_bind_text(st, 1, user.data(), int(user.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, clazz.data(), int(clazz.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 3, kPage);
    std::vector<Fetched> page;
    page.reserve(kPage);
    while (sqlite3_step(st) == SQLITE_ROW) {
      Fetched& f = page.emplace_back();
      f.id = sqlite3_column_int64(st, 0);
      for (int k = 0; k < 5; ++k)
        f.text[k].assign(reinterpret_cast<const char*>(sqlite3_column_text(st, k + 1)),
                         std::size_t(sqlite3_column_bytes(st, k + 1)));
      f.createdAt = sqlite3_column_int64(st, 6);
      f.state = sqlite3_column_int64(st, 7);
      f.score = sqlite3_column_double(st, 8);
    }
    sqlite3_reset(st);
    if (page.size() != kPage) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page.data());
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}

void BM_FetchStore(benchmark::State& state) {
  const fs::path& file = fetchFile();
  auto queue = dispatch::makeSerialQueue("bench-store");
  auto context = Context::open(benchModel(), file.string(), queue);
  // The whole loop runs on the store queue, as the app's store blocks do.
  queue->sync([&] {
    int pair = 0;
    for (auto _ : state) {
      std::string user = "user-" + std::to_string(pair % kUsers);
      std::string clazz = "class-" + std::to_string((pair / kUsers) % kClasses);
      ++pair;
      FetchRequest request("Message", Predicate::equal("user_id", user) && Predicate::equal("clazz_id", clazz),
                           {{"created_at", false}}, kPage);
      std::vector<ObjectPtr> page = context->fetch(request);
      if (page.size() != kPage) state.SkipWithError("short page");
      benchmark::DoNotOptimize(page.data());
    }
  });
}

BENCHMARK(BM_InsertRawSQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_InsertStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FetchRawSQLite)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FetchStore)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

// Prints the usual table and keeps each benchmark's time per iteration for the comparison at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // by benchmark family: the median of the repetitions
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      seconds[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Repetitions in random order, so that a burst of load on the machine does not favour one side; flags given on
  // the command line come later and win.
  bench::initialize(argv[0],
                    {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                     "--benchmark_report_aggregates_only=true"},
                    {argv + 1, argv + argc});
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto find = [&](const std::string& name) {
    auto it = reporter.seconds.find(name);
    return it == reporter.seconds.end() ? 0.0 : it->second;
  };
  double rawInsert = find("BM_InsertRawSQLite"), storeInsert = find("BM_InsertStore");
  double rawFetch = find("BM_FetchRawSQLite"), storeFetch = find("BM_FetchStore");
  if (rawInsert > 0 && storeInsert > 0) {
    std::printf("\ninsert %d rows + save: raw SQLite %.0f rows/s, store %.0f rows/s; store/raw rate = %.2f "
                "(goal >= 0.50)\n",
                kInsertRows, kInsertRows / rawInsert, kInsertRows / storeInsert, rawInsert / storeInsert);
  }
  if (rawFetch > 0 && storeFetch > 0) {
    std::printf("newest %d of one (user, class) among %d: raw SQL %.1f us, store %.1f us; store/raw time = %.2f "
                "(goal <= 2.00)\n",
                kPage, kFetchRows, rawFetch * 1e6, storeFetch * 1e6, storeFetch / rawFetch);
  }
  fs::remove_all(benchDir());
  benchmark::Shutdown();
  return 0;
}
