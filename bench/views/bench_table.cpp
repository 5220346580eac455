// Table benchmarks, run with the other view benchmarks:
//   Table/Open/20 vs Table/Open/10000 — a table of subtitle cells with variable row heights is made, laid out and
//     painted in a window; only the rows in view get cells, so the large table should open within 2× of the small;
//   Table/ScrollByScreen — the 10,000-row table scrolls by one screen and repaints (the median should stay under a
//     frame, 16 ms).
// Run: QT_QPA_PLATFORM=offscreen bench_views --benchmark_filter=Table
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(BM_TableOpen)->Name("Table/Open")->Arg(20)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TableScrollByScreen)->Name("Table/ScrollByScreen")->Unit(benchmark::kMillisecond)->Repetitions(10)
    ->ReportAggregatesOnly(true);
