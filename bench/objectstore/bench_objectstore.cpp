// The object store against raw SQLite, side by side in one process:
// - inserting 10,000 objects of 8 attributes and saving them, against prepared inserts of the same rows in one
//   transaction (the store should reach at least 0.88 of raw SQLite's rate);
// - fetching the newest 20 objects of one (user, class) pair among 100,000, against the equivalent SQL query
//   (the store should stay within 1.2x of raw SQL);
// - fetching 100 objects by their ids among 50,000 unsaved inserts, against among 5,000 (within 3x: the cost of the
//   ids, not of the unsaved objects, which would make it 10x; what is left is the memory of the larger index and of
//   the objects it finds, further apart).
// Both sides use the same file settings (WAL journal, full sync) and the same index. The two sides take turns round
// by round (fetch by fetch), each round timed on its own, and the figures are the medians of all rounds of each
// side: a burst of load on the machine lands on neighbouring rounds of both sides, and the medians leave it out.
// The insert goal takes the median of each iteration's own ratio (its raw round against its store round, run one
// after the other): the machine's pace drifts over a run, by a fifth and more, and the two sides' medians, each
// taken on its own, can come from rounds far apart. (Measured on the same code within an hour: the medians' ratio
// went from 0.82 to 1.09 from one run to the next, the median of the pairs' ratios from 0.90 to 0.91.)
// At the end the program prints each pair of figures and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// Every timed round of each benchmark, by benchmark name.
std::map<std::string, std::vector<double>> gSeconds;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// Raw SQLite and the store side by side, as one benchmark: each iteration runs a round of each, in turns (raw first
// in even iterations, the store first in odd ones), and times each round on its own. So a burst of load on the
// machine falls on rounds of both sides alike, and the medians of the rounds leave it out.
//
// Inserts: both write into a file that stays open across iterations, as the app's store does: every round inserts
// 10,000 new rows and commits them, so both tables grow alike. Each side runs on a serial queue of its own.
void BM_Insert(benchmark::State& state) {
  const fs::path rawFile = benchDir() / "raw-insert.sqlite", storeFile = benchDir() / "store-insert.sqlite";
  removeStore(rawFile);
  removeStore(storeFile);
  sqlite3* db = openRaw(rawFile);
  auto rawQueue = dispatch::makeSerialQueue("bench-raw");
  auto storeQueue = dispatch::makeSerialQueue("bench-store");
  auto context = Context::open(benchModel(), storeFile.string(), storeQueue);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Row> data = rows(kInsertRows, round);
    state.ResumeTiming();
    double raw = 0, store = 0;
    auto rawRound = [&] {
      rawQueue->sync([&] {
        const auto start = Clock::now();
        rawInsert(db, data);
        raw = secondsSince(start);
      });
    };
    auto storeRound = [&] {
      storeQueue->sync([&] {
        const auto start = Clock::now();
        storeInsert(*context, data);
        store = secondsSince(start);
      });
    };
    if (round++ % 2 == 0) {
      rawRound();
      storeRound();
    } else {
      storeRound();
      rawRound();
    }
    state.SetIterationTime(raw + store);
    gSeconds["insert-raw"].push_back(raw);
    gSeconds["insert-store"].push_back(store);
  }
  context.reset();
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kInsertRows * 2);
}

// The 100,000-row file both sides of the fetch read, written once by the store.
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

// The newest page of one (user, class) pair as raw SQL reads it into plain rows; the number of rows read.
std::size_t rawFetch(sqlite3* db, sqlite3_stmt* st, const std::string& user, const std::string& clazz) {
  sqlite3_bind_text(st, 1, user.data(), int(user.size()), SQLITE_STATIC);
  sqlite3_bind_text(st, 2, clazz.data(), int(clazz.size()), SQLITE_STATIC);
  sqlite3_bind_int(st, 3, kPage);
  std::vector<Fetched> page;
  page.reserve(kPage);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    Fetched& f = page.emplace_back();
    f.id = sqlite3_column_int64(st, 0);
    for (int k = 0; k < 5; ++k)
      f.text[k].assign(reinterpret_cast<const char*>(sqlite3_column_text(st, k + 1)),
                       std::size_t(sqlite3_column_bytes(st, k + 1)));
    f.createdAt = sqlite3_column_int64(st, 6);
    f.state = sqlite3_column_int64(st, 7);
    f.score = sqlite3_column_double(st, 8);
  }
  check(rc, db, "fetch");
  sqlite3_reset(st);
  benchmark::DoNotOptimize(page.data());
  return page.size();
}

// The same page through the store: a request with its predicate and sort, and the objects it answers.
std::size_t storeFetch(Context& context, const std::string& user, const std::string& clazz) {
  FetchRequest request("Message", Predicate::equal("user_id", user) && Predicate::equal("clazz_id", clazz),
                       {{"created_at", false}}, kPage);
  std::vector<ObjectPtr> page = context.fetch(request);
  benchmark::DoNotOptimize(page.data());
  return page.size();
}

// Fetches: both sides read the same file on the store's queue (the raw side through a connection of its own), a
// different (user, class) pair each iteration, each fetch timed on its own.
void BM_Fetch(benchmark::State& state) {
  const fs::path& file = fetchFile();
  auto queue = dispatch::makeSerialQueue("bench-store");
  auto context = Context::open(benchModel(), file.string(), queue);
  sqlite3* db = openRaw(file);
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db,
                           "SELECT _id, oid, user_id, clazz_id, content, send_user_name, created_at, state, score "
                           "FROM Message WHERE user_id = ? AND clazz_id = ? ORDER BY created_at DESC LIMIT ?",
                           -1, &st, nullptr),
        db, "prepare fetch");
  // The whole loop runs on the store queue, as the app's store blocks do.
  queue->sync([&] {
    int pair = 0;
    for (auto _ : state) {
      const std::string user = "user-" + std::to_string(pair % kUsers);
      const std::string clazz = "class-" + std::to_string((pair / kUsers) % kClasses);
      double raw = 0, store = 0;
      std::size_t rawRows = 0, storeRows = 0;
      auto rawTurn = [&] {
        const auto start = Clock::now();
        rawRows = rawFetch(db, st, user, clazz);
        raw = secondsSince(start);
      };
      auto storeTurn = [&] {
        const auto start = Clock::now();
        storeRows = storeFetch(*context, user, clazz);
        store = secondsSince(start);
      };
      if (pair++ % 2 == 0) {
        rawTurn();
        storeTurn();
      } else {
        storeTurn();
        rawTurn();
      }
      state.SetIterationTime(raw + store);
      gSeconds["fetch-raw"].push_back(raw);
      gSeconds["fetch-store"].push_back(store);
      if (rawRows != kPage || storeRows != kPage) state.SkipWithError("short page");
    }
  });
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Fetches by ids among unsaved objects: a context holding 5,000 or 50,000 unsaved inserts (as a long list being
// stored in one block holds them) is asked for 100 of them by their oids, as a list is stored 100 at a time. Both
// sizes take turns, each fetch timed on its own.
constexpr int kIdsPerFetch = 100;
constexpr int kFewUnsaved = 5'000, kManyUnsaved = 50'000;

void BM_FetchByIdsAmongUnsaved(benchmark::State& state) {
  struct Side {
    int unsaved;
    const char* name;
    dispatch::QueuePtr queue;
    std::shared_ptr<Context> context;
  };
  std::vector<Side> sides;
  for (auto [unsaved, name] : {std::pair{kFewUnsaved, "ids-among-few"}, std::pair{kManyUnsaved, "ids-among-many"}}) {
    Side side{unsaved, name, dispatch::makeSerialQueue(name), nullptr};
    side.context = Context::open(benchModel(), (benchDir() / (std::string(name) + ".sqlite")).string(), side.queue);
    side.queue->sync([&] {
      for (const Row& r : rows(unsaved)) {
        ObjectPtr m = side.context->insert("Message");
        for (int k = 0; k < 5; ++k) (void)m->setText(kTextKeys[k], r.text[k]);
        (void)m->setInteger("created_at", r.createdAt);
      }
    });
    sides.push_back(std::move(side));
  }
  int round = 0;
  for (auto _ : state) {
    double total = 0;
    for (std::size_t turn = 0; turn < sides.size(); ++turn) {
      Side& side = sides[(turn + std::size_t(round)) % sides.size()];
      std::vector<Json> ids;
      // Ids spread over the unsaved objects, a different set each round.
      for (int i = 0; i < kIdsPerFetch; ++i)
        ids.emplace_back(makeRow((round * 7919 + i * (side.unsaved / kIdsPerFetch)) % side.unsaved).text[0]);
      std::size_t found = 0;
      double seconds = 0;
      side.queue->sync([&] {
        const auto start = Clock::now();
        found = side.context->fetch(FetchRequest("Message", Predicate::in("oid", std::move(ids)))).size();
        seconds = secondsSince(start);
      });
      if (found != std::size_t(kIdsPerFetch)) state.SkipWithError("a fetch by ids missed unsaved objects");
      gSeconds[side.name].push_back(seconds);
      total += seconds;
    }
    ++round;
    state.SetIterationTime(total);
  }
  for (Side& side : sides) side.queue->sync([&] { side.context.reset(); });
}

BENCHMARK(BM_Insert)->Name("InsertRawAndStore")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_Fetch)->Name("FetchRawAndStore")->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_FetchByIdsAmongUnsaved)
    ->Name("FetchByIdsAmongUnsaved")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(200)
    ->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
  // Repetitions in random order, so that a burst of load on the machine does not favour one side; flags given on
  // the command line come later and win.
  bench::initialize(argv[0],
                    {"--benchmark_repetitions=18", "--benchmark_report_aggregates_only=true"},
                    {argv + 1, argv + argc});
  benchmark::RunSpecifiedBenchmarks();
  const double rawInsert = bench::median(gSeconds["insert-raw"]), storeInsert = bench::median(gSeconds["insert-store"]);
  const double rawFetch = bench::median(gSeconds["fetch-raw"]), storeFetch = bench::median(gSeconds["fetch-store"]);
  if (rawInsert > 0 && storeInsert > 0) {
    // Each iteration's store rate against its raw rate (the rounds of one iteration were neighbours in time).
    std::vector<double> paired;
    const auto& raw = gSeconds["insert-raw"];
    const auto& store = gSeconds["insert-store"];
    for (std::size_t i = 0; i < std::min(raw.size(), store.size()); ++i) paired.push_back(raw[i] / store[i]);
    const double rate = bench::median(paired);
    std::printf("\ninsert %d rows + save (medians of %zu rounds each): raw SQLite %.0f rows/s, store %.0f rows/s, "
                "ratio of the medians %.2f; store/raw rate, the median of each iteration's = %.2f (goal >= 0.88)\n",
                kInsertRows, store.size(), kInsertRows / rawInsert, kInsertRows / storeInsert, rawInsert / storeInsert,
                rate);
    bench::printGoal("store-insert-vs-raw", rate, ">=", 0.88);
  }
  if (rawFetch > 0 && storeFetch > 0) {
    std::printf("newest %d of one (user, class) among %d (medians of %zu fetches each): raw SQL %.1f us, store "
                "%.1f us; store/raw time = %.2f (goal <= 1.20)\n",
                kPage, kFetchRows, gSeconds["fetch-store"].size(), rawFetch * 1e6, storeFetch * 1e6,
                storeFetch / rawFetch);
    bench::printGoal("store-newest-20-vs-raw", storeFetch / rawFetch, "<=", 1.2);
  }
  const double amongFew = bench::median(gSeconds["ids-among-few"]), amongMany = bench::median(gSeconds["ids-among-many"]);
  if (amongFew > 0 && amongMany > 0) {
    std::printf("%d objects by their ids among %d unsaved: %.1f us, among %d: %.1f us (medians of %zu fetches); "
                "ratio %.2f (goal <= 3)\n",
                kIdsPerFetch, kFewUnsaved, amongFew * 1e6, kManyUnsaved, amongMany * 1e6,
                gSeconds["ids-among-many"].size(), amongMany / amongFew);
    bench::printGoal("store-ids-among-50000-vs-5000-unsaved", amongMany / amongFew, "<=", 3);
  }
  fs::remove_all(benchDir());
  benchmark::Shutdown();
  return 0;
}
