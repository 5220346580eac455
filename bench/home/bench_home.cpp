// The teacher's home as its user waits for it, the app started by its own start-up against a local fixture server
// (the sign-in, the class list, and the messages the home asks for):
//   Home/Open — each iteration opens the home for a list of 10 classes and one of 1,000, in random order, so that
//     load on the machine falls on both alike: a new home screen from its storyboard scene in the window, its teacher
//     home chosen, the class list asked for and answered, up to the first drawn frame whose class rows show their
//     read state (the latest message or "no message yet"). Meanwhile a heartbeat on the main queue, every
//     millisecond, notes how late it runs: the longest lateness is the longest stall of the main thread, the time a
//     touch would have waited. Once the rows show and everything the home started is done, the resident memory
//     (RSS) the home then holds is compared with the RSS before it opened.
// The classes are records as the server writes them for a member of each class: their teachers (2–5) and a parent
// entry per child (20–55 children), with distinct names, ids and phone numbers; the list's bytes and its
// compression ratio (zlib) are printed beside the figures. A list of 10,000 such classes would pass the session's
// 64 MiB reply limit, so the list of 10,000 has classes of 1–5 children (still their teachers and parents).
// Goals: the home of 1,000 classes within 1.5× of the home of 10 up to its first drawn rows (the ratio of the medians,
// steady: see below); the home of 1,000 classes holding at most 16 MiB more than before it opened; no main-thread
// stall over 100 ms while either loads, nor while a home of 10,000 classes loads (opened once at the end; its time is
// printed beside). The last lines are the goals, one a line: "GOAL <name> <figure> <op> <goal>".
// A steady figure: the opens go on in pairs after the benchmark's own until the ratio's 95% interval (a bootstrap of
// the opens so far, with a fixed seed) lies wholly on one side of its goal, at most 120 pairs. Single opens vary
// several times over with the machine's load (the wake-ups of the threads a first row passes through: the transport's,
// the api's reply queue, the store's queue, the main thread, while the rest of a long list keeps the reply queue
// busy), so that the median of 15 could meet the goal in one run and miss it in the next. An interval that still
// holds the goal at the cap is printed as its upper end: a goal that a second run might miss is not met.
// One home of 10 classes is opened before the measured ones, not measured: the process's first drawn rows load its
// fonts and glyphs once, which the screens before the home do in the app.
// The fixture server runs on a thread of its own, as a real server is another machine. Each class list is checked
// against the server contract here, once, rather than by the fixture server at every request: that check reads
// the whole reply again, work no real server does, which would count in the home's time.
// Run: bench_home [google benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchHeartbeat.h"
#include "bench/BenchRecords.h"
#include "bench/BenchServerThread.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "contract/Contract.h"
#include "home/KLTHomeControllerV3.h"
#include "home/KLTMainController.h"
#include "home/KLTTeacherHome.h"
#include "platform/compression/Compression.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "store/KPManagedObject.h"
#include "tests/support/FixtureServer.h"

// The timeline's bench helpers (resident memory) include Qt: they come with it, last.
#include "bench/timeline/TimelineBench.h"
// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

using foundation::Json;
using namespace views;

namespace {

constexpr std::size_t kSmall = 10;
constexpr std::size_t kLarge = 1000;
constexpr std::size_t kHuge = 10000;
constexpr double kOpenGoal = 1.5;
constexpr double kStallGoalMs = 100;
constexpr double kGrowthGoalMiB = 16;
// The pairs the ratio may take to become steady, and the confidence of its interval.
constexpr std::size_t kMaxPairs = 120;
constexpr std::size_t kPairsPerCheck = 5;
constexpr double kConfidence = 0.95;

using bench::ServerThread;

ServerThread* gServer = nullptr;
std::shared_ptr<Window> gWindow;

struct Sizes {
  std::vector<double> small, large;
  std::vector<double>& of(bool large) { return large ? this->large : small; }
};
Sizes gOpens, gStalls, gGrowths;
double gHugeOpen = 0, gHugeStall = 0;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The class list of `count` classes, as the service writes it for their member: 20–55 children a class (1–5 in a list
// of 10,000, which would pass the reply limit otherwise). The same list at every request.
const Json& classList(std::size_t count) {
  static std::map<std::size_t, Json> lists;
  auto& list = lists[count];
  if (list.is_null()) {
    bench::RecordMaker maker(17 + unsigned(count));
    std::mt19937 sizes(5 + unsigned(count));
    Json classes = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
      const int pupils = count >= kHuge ? 1 + int(sizes() % 5) : 20 + int(sizes() % 36);
      classes.push_back(maker.classRecord(i, pupils, 2 + int(sizes() % 4)));
    }
    list = Json{{"clazzs", std::move(classes)}};
    const std::string text = list.dump();
    const auto packed = compression::deflate(foundation::Bytes(text.begin(), text.end()));
    std::printf("class list of %zu: %.2f MB, %.1f× compressible (zlib)\n", count, double(text.size()) / 1e6,
                packed && !packed->empty() ? double(text.size()) / double(packed->size()) : 0.0);
  }
  return list;
}

bool gFailed = false;

void routeClasses(std::size_t count) {
  const Json& list = classList(count);
  const auto path = bench::servicePath("getCurrentUserClassList", "KLTClassService");
  bool valid = true;
  const auto reply = bench::checkedReply(path, list, valid);
  if (!valid) gFailed = true;
  gServer->run([&] {
    gServer->server().route("*", path, reply);
  });
}

// The teacher home of the home screen in the window.
std::shared_ptr<KLTHomeControllerV3> homeOf(NavigationController& nav) {
  auto main = std::dynamic_pointer_cast<KLTMainController>(nav.viewControllers().front());
  return main ? std::dynamic_pointer_cast<KLTHomeControllerV3>(main->viewControllers().front()) : nullptr;
}

// Class rows on the screen that show their read state.
bool rowsShown(const KLTHomeControllerV3& home) {
  auto model = home.teacherViewModel();
  auto list = model ? model->listView() : nullptr;
  if (!list || !list->superview()) return false;
  const auto cells = list->table->visibleCells();
  if (cells.empty()) return false;
  for (const auto& cell : cells) {
    auto row = std::dynamic_pointer_cast<KLTHomeClassCell>(cell);
    if (!row || row->labContent->text().empty()) return false;
  }
  return true;
}

// Waits until nothing the home started is still under way: requests answered, the store's queue idle.
void quiet() {
  dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, std::chrono::seconds(60));
  KPManagedObject::storage()->storageQueue()->sync([] {});
  dispatch::drain();
}

struct Figures {
  double open = 0, stall = 0, growth = 0;  // seconds, seconds, bytes
};

// Opens a new home screen on a class list of `count` classes; the time to its first drawn rows, the longest stall
// meanwhile, and the RSS the home holds once all it started is done over the RSS before it opened. Nothing when the
// rows did not show within a minute.
std::optional<Figures> openHome(std::size_t count) {
  routeClasses(count);
  malloc_trim(0);  // what the home before this one left free is not this home's
  const double before = bench::residentBytes();
  auto nav = Storyboard::named("Home").instantiate<NavigationController>("KLTHomeNavController");
  gWindow->setRootViewController(nav);
  dispatch::drain();
  gWindow->display();
  auto home = homeOf(*nav);
  if (!home) return std::nullopt;
  std::optional<Figures> figures;
  {
    bench::Heartbeat heartbeat;
    const auto start = std::chrono::steady_clock::now();
    // The frame is timed as it is drawn: the loop below looks only between batches of events, which may hold more
    // work after that frame (the next rows of the list, inserted below).
    std::optional<double> drawn;
    gWindow->setFramePaintedObserver([&] {
      if (!drawn && rowsShown(*home)) drawn = since(start);
    });
    home->chooseRole();
    dispatch::runMainUntil(
        [&] {
          // Rows that show their read states but are not drawn yet are drawn now.
          if (!drawn && rowsShown(*home)) gWindow->display();
          return drawn.has_value();
        },
        std::chrono::seconds(count >= kHuge ? 600 : 60));
    gWindow->setFramePaintedObserver(nullptr);
    if (drawn) figures = Figures{*drawn, heartbeat.longestStall()};
  }
  quiet();
  if (figures) figures->growth = bench::residentBytes() - before;
  home.reset();
  gWindow->setRootViewController(nullptr);
  nav.reset();
  dispatch::drain();
  return figures;
}

// Opens the home of 10 classes and the one of 1,000, in random order, and keeps their figures; the time of both, or
// nothing when the rows of either did not show.
std::optional<double> openPair() {
  static std::mt19937 random(11);
  std::vector<bool> order{false, true};
  std::shuffle(order.begin(), order.end(), random);
  double total = 0;
  for (bool large : order) {
    const auto figures = openHome(large ? kLarge : kSmall);
    if (!figures) {
      gFailed = true;
      return std::nullopt;
    }
    gOpens.of(large).push_back(figures->open);
    gStalls.of(large).push_back(figures->stall);
    gGrowths.of(large).push_back(figures->growth);
    total += figures->open;
  }
  return total;
}

void BM_Open(benchmark::State& state) {
  for (auto _ : state) {
    const auto total = openPair();
    if (!total) {
      state.SkipWithError("the class rows did not show");
      return;
    }
    state.SetIterationTime(*total);
  }
}

BENCHMARK(BM_Open)->Name("Home/Open")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

constexpr double kMiB = 1024.0 * 1024.0;

// The ratio of the medians, 1,000 classes over 10.
double openRatio(const std::vector<double>& small, const std::vector<double>& large) {
  return bench::median(large) / bench::median(small);
}

// The ratio's interval at kConfidence: a bootstrap of the opens (each list drawn again with replacement), with a
// fixed seed so that the same opens give the same interval.
std::pair<double, double> openRatioInterval() {
  constexpr int kDraws = 2000;
  std::mt19937 random(29);
  auto draw = [&random](const std::vector<double>& values) {
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    std::vector<double> drawn(values.size());
    for (auto& value : drawn) value = values[pick(random)];
    return drawn;
  };
  std::vector<double> ratios(kDraws);
  for (auto& ratio : ratios) ratio = openRatio(draw(gOpens.small), draw(gOpens.large));
  std::sort(ratios.begin(), ratios.end());
  const auto at = [&ratios](double share) {
    return ratios[std::min(ratios.size() - 1, static_cast<std::size_t>(share * static_cast<double>(ratios.size())))];
  };
  return {at((1 - kConfidence) / 2), at((1 + kConfidence) / 2)};
}

// Whether the ratio's interval lies wholly on one side of its goal.
bool decided(const std::pair<double, double>& interval) {
  return interval.second <= kOpenGoal || interval.first > kOpenGoal;
}

// More pairs after the benchmark's own, until the ratio is steady or the pairs reach kMaxPairs.
void openUntilSteady() {
  while (!gFailed && gOpens.large.size() < kMaxPairs && !decided(openRatioInterval())) {
    for (std::size_t i = 0; i < kPairsPerCheck && !gFailed; ++i) openPair();
  }
}

double worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void report() {
  if (gOpens.small.empty() || gOpens.large.empty()) return;
  std::printf("\nhome to its first drawn class rows: 10 classes %.2f ms; 1,000 classes %.2f ms; 10,000 classes "
              "%.2f ms (once)\n",
              bench::median(gOpens.small) * 1e3, bench::median(gOpens.large) * 1e3, gHugeOpen * 1e3);
  std::printf("longest main-thread stall while it loads: 10 classes %.2f ms; 1,000 classes %.2f ms; 10,000 classes "
              "%.2f ms (once)\n",
              worst(gStalls.small) * 1e3, worst(gStalls.large) * 1e3, gHugeStall * 1e3);
  for (bool large : {false, true}) {
    std::string each;
    for (double open : gOpens.of(large)) each += " " + std::to_string(open * 1e3).substr(0, 5);
    std::printf("each open of %s classes (ms, in order):%s\n", large ? "1,000" : "10", each.c_str());
  }
  const double ratio = openRatio(gOpens.small, gOpens.large);
  const auto interval = openRatioInterval();
  const bool steady = decided(interval);
  std::printf("1,000 classes over 10: %.3f over %zu pairs, %.0f%% interval %.3f–%.3f%s\n", ratio, gOpens.large.size(),
              kConfidence * 100, interval.first, interval.second,
              steady ? "" : " (not steady: its upper end is the figure)");
  bench::printGoal("home-open-1000-vs-10", steady ? ratio : interval.second, "<=", kOpenGoal);
  std::printf("RSS the home holds over before it opened: 10 classes %.1f MiB; 1,000 classes %.1f MiB (median; "
              "1,000: %.1f–%.1f MiB)\n",
              bench::median(gGrowths.small) / kMiB, bench::median(gGrowths.large) / kMiB,
              *std::min_element(gGrowths.large.begin(), gGrowths.large.end()) / kMiB, worst(gGrowths.large) / kMiB);
  bench::printGoal("home-open-1000-rss-growth-mib", bench::median(gGrowths.large) / kMiB, "<=", kGrowthGoalMiB);
  bench::printGoal("home-open-stall-ms", std::max(worst(gStalls.small), worst(gStalls.large)) * 1e3, "<=",
                   kStallGoalMs);
  bench::printGoal("home-open-10000-stall-ms", gHugeStall * 1e3, "<=", kStallGoalMs);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-home-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    // As the tests build the app: the application object first, then the fixture server and the start-up.
    ServerThread server;
    gServer = &server;
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url()});
    Screen::main().configure({375, 667}, 2);
    auto me = container->get<KLTMe>();
    server.run([&] {
      auto& s = server.server();
      bench::routeTeacherSignIn(s);
      bench::routeEmptyHomeQuestions(s);
    });
    if (!bench::signInTeacher(*me)) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else {
      quiet();
      gWindow = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
      gWindow->makeKeyAndVisible();

      bench::initialize(argv[0], {"--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"},
                        {argv + 1, argv + argc});
      // One open first, not measured: what a process does once, at its first drawn rows (fonts and glyphs loaded,
      // the store's first statements), is done by the screens before the home in the app, and would otherwise fall
      // on whichever open the random order puts first.
      if (!openHome(kSmall)) {
        gFailed = true;
        std::fprintf(stderr, "the rows of the first open did not show\n");
      }
      bench::MedianReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      if (!gFailed && !gOpens.large.empty()) openUntilSteady();
      if (!gFailed) {
        if (const auto huge = openHome(kHuge)) {
          gHugeOpen = huge->open;
          gHugeStall = huge->stall;
        } else {
          gFailed = true;
          std::fprintf(stderr, "the rows of 10,000 classes did not show\n");
        }
      }
      report();
      benchmark::Shutdown();
      code = gFailed ? 1 : 0;
    }
    gWindow.reset();
    me.reset();
    container.reset();
    AppStartup::shutdown();
    gServer = nullptr;
  }
  std::filesystem::remove_all(dataDir);
  return code;
}
