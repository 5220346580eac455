// Table benchmarks:
//   Table/Open/20 vs Table/Open/10000 — a table of subtitle cells with variable row heights is made, laid out and
//     painted in a window; only the rows in view get cells, so the large table should open within 2× of the small;
//   Table/ScrollByScreen — the 10,000-row table scrolls by one screen and repaints (the median should stay under a
//     frame, 16 ms).
// Repetitions run in random order, so that load on the machine hits both sizes alike. The last lines print the
// ratio of the medians, the ratios of the repetitions (the n-th of one size against the n-th of the other) and the
// median scroll, each against its goal.
// Run: bench_table [google benchmark flags]
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"

#include "platform/views/Label.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"

using namespace views;

namespace {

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

void BM_TableOpen(benchmark::State& state) {
  auto rows = std::make_shared<Rows>();
  rows->count = state.range(0);
  for (auto _ : state) {
    auto table = openTable(rows);
    benchmark::DoNotOptimize(table->visibleCells().size());
    state.PauseTiming();
    table->removeFromSuperview();
    window()->display();
    state.ResumeTiming();
  }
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

BENCHMARK(BM_TableOpen)->Name("Table/Open")->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableScrollByScreen)->Name("Table/ScrollByScreen")->Unit(benchmark::kMillisecond);

// Shows the aggregates and keeps every repetition's time per iteration for the comparison at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> repetitions;  // by benchmark name, in the order of their indices
  std::map<std::string, double> medians;
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> aggregates;
    for (const Run& r : runs) {
      const std::string name = r.run_name.str();
      const double seconds = r.real_accumulated_time / double(r.iterations);
      if (r.run_type != Run::RT_Aggregate) {
        auto& times = repetitions[name];
        if (times.size() <= std::size_t(r.repetition_index)) times.resize(std::size_t(r.repetition_index) + 1);
        times[std::size_t(r.repetition_index)] = seconds;
        continue;
      }
      if (r.aggregate_name == "median") medians[name] = seconds;
      aggregates.push_back(r);
    }
    if (!aggregates.empty()) ConsoleReporter::ReportRuns(aggregates);
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  // Repetitions in random order; flags given on the command line come later and win.
  std::vector<char*> args{argv[0]};
  std::string repetitions = "--benchmark_repetitions=10", interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(repetitions.data());
  args.push_back(interleave.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto small = reporter.medians.find("Table/Open/20"), large = reporter.medians.find("Table/Open/10000");
  if (small != reporter.medians.end() && large != reporter.medians.end() && small->second > 0) {
    const auto& a = reporter.repetitions["Table/Open/20"];
    const auto& b = reporter.repetitions["Table/Open/10000"];
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
      if (a[i] > 0) ratios.push_back(b[i] / a[i]);
    std::sort(ratios.begin(), ratios.end());
    std::printf("\nopen: 20 rows %.2f ms, 10,000 rows %.2f ms (medians)\n", small->second * 1e3, large->second * 1e3);
    if (!ratios.empty())
      std::printf("10,000/20 rows open time by repetition: %.2f to %.2f (goal <= 2.00 in each)\n", ratios.front(),
                  ratios.back());
    std::printf("10,000/20 rows open time = %.2f (goal <= 2.00)\n", large->second / small->second);
  }
  if (auto scroll = reporter.medians.find("Table/ScrollByScreen"); scroll != reporter.medians.end())
    std::printf("scroll by a screen of 10,000 rows: %.2f ms (goal < 16 ms)\n", scroll->second * 1e3);
  benchmark::Shutdown();
  return 0;
}
