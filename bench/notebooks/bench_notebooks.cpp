// Notebook content benchmark:
//   Notebooks/PagePair — one page of 15 entries arrives at a notebook's content screen that already shows N entries:
//     the content model adds the page (duplicates skipped, sorted by month, cursor moved), the month groups are
//     formed again and the table's month sections and rows are rebuilt and reloaded. Timed once for N = 50 and once
//     for N = 5,000 (entries spread over 24 months), in random order, each by itself. The work is linear in the
//     entries shown, so the 5,000-entry page should take at most 2 × 100 times the 50-entry one.
// The last lines print the median of each size and the ratio of the medians against 100 (goal: at most 2.00).
// Run: bench_notebooks [google benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "notebooks/KLTSelectedNoteController.h"
#include "notebooks/NotebooksRegistration.h"
#include "platform/foundation/Json.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using foundation::Json;

namespace {

constexpr std::int64_t kDay = 86400000;
// A day in July 2026, in ms.
constexpr std::int64_t kStart = 1784548800000;

// `count` entries one every `step` ms backwards from `from`, oids "<prefix><i>".
Json entries(int count, std::int64_t from, std::int64_t step, const std::string& prefix) {
  Json page = Json::array();
  for (int i = 0; i < count; ++i)
    page.push_back(Json{{"oid", prefix + std::to_string(i)},
                        {"topic_id", "t" + std::to_string(i)},
                        {"topic_title", "一个长方形的周长是24厘米，长是8厘米，宽是多少？"},
                        {"book_name", "五年级数学练习"},
                        {"identity_name", "妈妈"},
                        {"updated_at", from - i * step},
                        {"tags", {{{"oid", "g1"}, {"value", "易错"}}, {{"oid", "g2"}, {"value", "计算"}}}}});
  return page;
}

double pageSeconds(int shown) {
  auto controller = std::make_shared<views::ViewController>();
  controller->view()->setFrame(views::Rect(0, 0, 375, 667));
  auto model = std::make_shared<KLTSeletedNoteViewModel>();
  model->notebookModel = std::make_shared<KLTNotebookModel>();
  model->addToViewController(controller);
  model->setView(controller->view());
  model->setUpViews();
  // The entries shown so far, over 24 months, then a full page older than all of them.
  const std::int64_t step = 24 * 30 * kDay / shown;
  model->parserNotebookItemData(entries(shown, kStart, step, "a"));
  const Json page = entries(15, kStart - shown * step, kDay, "p");
  const auto start = std::chrono::steady_clock::now();
  model->parserNotebookItemData(page);
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(model->tableManager()->sections().size());
  return std::chrono::duration<double>(end - start).count();
}

std::vector<double> small, large;

void PagePair(benchmark::State& state) {
  std::mt19937 order(42);
  for (auto _ : state) {
    if (order() % 2) {
      small.push_back(pageSeconds(50));
      large.push_back(pageSeconds(5000));
    } else {
      large.push_back(pageSeconds(5000));
      small.push_back(pageSeconds(50));
    }
  }
}
BENCHMARK(PagePair)->Name("Notebooks/PagePair")->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

void report() {
  const double s = bench::median(small), l = bench::median(large);
  std::printf("\na page arriving (medians of %zu each): 50 entries shown %.3f ms, 5,000 entries shown %.2f ms\n",
              small.size(), s * 1e3, l * 1e3);
  std::printf("5,000/50 entries page time / 100 = %.2f (goal <= 2.00, near-linear)\n", s > 0 ? l / s / 100 : 0.0);
  bench::printGoal("notebooks-page-5000-vs-50-per-100", s > 0 ? l / s / 100 : 0.0, "<=", 2);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  registerNotebooksClasses();
  views::Screen::main().configure(views::Size{375, 667}, 2);
  bench::initialize(argv[0], {"--benchmark_enable_random_interleaving=true"},
                    std::vector<char*>(argv + 1, argv + argc));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report();
  return 0;
}
