// Table benchmarks:
//   Table/OpenPair — a table of subtitle cells with variable row heights is made, laid out and painted in a window,
//     once with 20 rows and once with 10,000, in random order, each open timed by itself; only the rows in view get
//     cells, so the large table opens within 1.2× of the small one in every repetition (what is left for 10,000 rows
//     is their heights: without estimates the delegate is asked each row's height as the table opens). Timing the two
//     sizes in adjacent pairs lets a burst of load on the machine fall on both alike, and each figure is the median of
//     the pairs' ratios, so that a burst that falls on one pair moves no more than that pair;
//   Table/ScrollByScreen — the 10,000-row table scrolls by one screen and repaints (the median should stay under a
//     frame, 16 ms).
// The last lines print the median open of each size with its page faults, the median of the pairs' ratios within
// each repetition and over the whole run, and the median scroll, each against its goal.
// Run: bench_table [google benchmark flags]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "platform/dispatch/Dispatch.h"

#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"

using namespace views;

namespace {

// The large table opens within this of the small one, in every repetition.
constexpr double kOpenGoal = 1.2;

const char* kTitles[] = {"班级通知", "明天上午九点家长会", "请准时参加", "作业已布置", "春游报名截止周五"};

struct Rows : TableViewDataSource, TableViewDelegate {
  std::int64_t count = 0;
  std::int64_t numberOfRows(TableView&, std::int64_t) override { return count; }
  std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& p) override {
    auto cell = t.dequeueReusableCell("row", p);
    cell->textLabel().setText(kTitles[p.row % 5]);
    cell->detailTextLabel()->setText("第 " + std::to_string(p.row) + " 行");
    cell->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
    return cell;
  }
  // 44 to 116 points.
  double heightForRow(TableView&, const IndexPath& p) override { return 44 + (p.row * 37 % 73); }
};

std::shared_ptr<Window> window() {
  static auto w = [] {
    auto win = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
    win->display();
    return win;
  }();
  return w;
}

std::shared_ptr<TableView> openTable(const std::shared_ptr<Rows>& rows) {
  auto table = std::make_shared<TableView>(Rect(0, 0, 375, 667));
  table->registerCell("row", [] { return std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle); });
  table->setDataSource(rows);
  table->setDelegate(rows);
  window()->addSubview(table);
  window()->display();
  return table;
}

// The opens of one repetition: seconds and page faults of each, and each pair's large open over its small one.
struct Opens {
  std::vector<double> smallSeconds, largeSeconds, smallFaults, largeFaults, pairRatios;
};
std::vector<Opens> gOpens;  // by repetition

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_TableOpenPair(benchmark::State& state) {
  auto small = std::make_shared<Rows>(), large = std::make_shared<Rows>();
  small->count = 20;
  large->count = 10000;
  std::mt19937 random(static_cast<unsigned>(gOpens.size() + 1));
  Opens opens;
  for (auto _ : state) {
    const bool largeFirst = random() % 2 == 0;
    double pair = 0, smallOpen = 0, largeOpen = 0;
    for (int k = 0; k < 2; ++k) {
      const bool isLarge = (k == 0) == largeFirst;
      const long faults = minorFaults();
      const auto start = std::chrono::steady_clock::now();
      auto table = openTable(isLarge ? large : small);
      benchmark::DoNotOptimize(table->visibleCells().size());
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (isLarge ? opens.largeSeconds : opens.smallSeconds).push_back(seconds);
      (isLarge ? opens.largeFaults : opens.smallFaults).push_back(double(minorFaults() - faults));
      pair += seconds;
      (isLarge ? largeOpen : smallOpen) = seconds;
      table->removeFromSuperview();
      window()->display();
    }
    state.SetIterationTime(pair);
    if (smallOpen > 0) opens.pairRatios.push_back(largeOpen / smallOpen);
  }
  gOpens.push_back(std::move(opens));
}

void BM_TableScrollByScreen(benchmark::State& state) {
  auto rows = std::make_shared<Rows>();
  rows->count = 10000;
  auto table = openTable(rows);
  double y = 0;
  for (auto _ : state) {
    y += 667;
    if (y > table->maximumContentOffset().y) y = 0;
    table->setContentOffset({0, y});
    window()->display();
  }
  table->removeFromSuperview();
}

BENCHMARK(BM_TableOpenPair)->Name("Table/OpenPair")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_TableScrollByScreen)->Name("Table/ScrollByScreen")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  // Flags given on the command line come after the defaults and win.
  bench::initialize(argv[0], {"--benchmark_repetitions=10", "--benchmark_report_aggregates_only=true"},
                    {argv + 1, argv + argc});
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!gOpens.empty()) {
    Opens all;
    std::vector<double> ratios;
    for (const Opens& o : gOpens) {
      for (auto [from, to] : {std::pair{&o.smallSeconds, &all.smallSeconds}, {&o.largeSeconds, &all.largeSeconds},
                              {&o.smallFaults, &all.smallFaults}, {&o.largeFaults, &all.largeFaults},
                              {&o.pairRatios, &all.pairRatios}})
        to->insert(to->end(), from->begin(), from->end());
      if (!o.pairRatios.empty()) ratios.push_back(bench::median(o.pairRatios));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("\nopen (medians of %zu each): 20 rows %.2f ms, %.0f page faults; 10,000 rows %.2f ms, %.0f page faults\n",
                all.smallSeconds.size(), bench::median(all.smallSeconds) * 1e3, bench::median(all.smallFaults),
                bench::median(all.largeSeconds) * 1e3, bench::median(all.largeFaults));
    if (!ratios.empty())
      std::printf("10,000/20 rows open time (median of pairs) in each of %zu repetitions: %.2f to %.2f "
                  "(goal <= %.2f in each)\n",
                  ratios.size(), ratios.front(), ratios.back(), kOpenGoal);
    const double open = bench::median(all.pairRatios);
    std::printf("10,000/20 rows open time (median of pairs) = %.2f (goal <= %.2f)\n", open, kOpenGoal);
    bench::printGoal("table-open-10000-vs-20", open, "<=", kOpenGoal);
    if (!ratios.empty()) bench::printGoal("table-open-10000-vs-20-worst-repetition", ratios.back(), "<=", kOpenGoal);
  }
  if (auto scroll = reporter.medians.find("Table/ScrollByScreen"); scroll != reporter.medians.end()) {
    std::printf("scroll by a screen of 10,000 rows: %.2f ms (goal < 16 ms)\n", scroll->second * 1e3);
    bench::printGoal("table-scroll-screen-ms", scroll->second * 1e3, "<", 16);
  }
  benchmark::Shutdown();
  return 0;
}
