// Homework viewer benchmark:
//   Homework/LoadPair — a homework reply is turned into the viewer's rows (the deep copy, the pre-order tree walk,
//     one shared record per topic, the row plan with spacers and margins, and the table's reload), once for a
//     homework of 50 topics and once for one of 5,000 (10 chapters of 10 sections each), in random order, each
//     timed by itself. The work is linear in the topics, so the 5,000-topic load should take at most 2 × 100 times
//     the 50-topic one.
// The last lines print the median load of each size and the ratio of the medians against 100 (goal: at most 2.00).
// Run: bench_homework [google benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "homework/HomeworkRegistration.h"
#include "homework/KLTHomeworkViewerViewModel.h"
#include "platform/foundation/Json.h"
#include "platform/views/ViewController.h"
#include "platform/views/Window.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using foundation::Json;

namespace {

// A homework of `topics` topics spread over 10 chapters of 10 sections.
Json homework(int topics) {
  Json chapters = Json::array();
  int made = 0;
  for (int c = 0; c < 10; ++c) {
    Json sections = Json::array();
    for (int s = 0; s < 10; ++s) {
      Json list = Json::array();
      const int here = topics / 100 + (c * 10 + s < topics % 100 ? 1 : 0);
      for (int t = 0; t < here; ++t, ++made)
        list.push_back(Json{{"oid", "t" + std::to_string(made)},
                            {"stem_txt", "第" + std::to_string(made) + "题：把一个蛋糕平均分成4份，每份是它的几分之几？"},
                            {"not_user", {"s1", "s2"}}});
      sections.push_back(Json{{"oid", "s" + std::to_string(c * 10 + s)}, {"title", "小节"}, {"page", s}, {"topics", list}});
    }
    chapters.push_back(Json{{"oid", "c" + std::to_string(c)}, {"title", "章"}, {"page", c}, {"content_children", sections}});
  }
  return Json{{"book_name", "五年级数学练习"}, {"press", "东湖出版社"}, {"use_time", 30}, {"content_children", chapters},
              {"in_review_book_topic_ids", {{{"topic_id", "t3"}, {"review_book_id", "b"}, {"review_book_topic_id", "r"}}}}};
}

double loadSeconds(const Json& reply) {
  auto controller = std::make_shared<views::ViewController>();
  controller->view()->setFrame(views::Rect(0, 0, 375, 667));
  auto viewer = std::make_shared<KLTHomeworkViewerViewModel>();
  viewer->KLTViewModel::addToViewController(controller);
  viewer->initView();
  viewer->initData();
  const auto start = std::chrono::steady_clock::now();
  viewer->initContent(reply);
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(viewer->section()->items().size());
  return std::chrono::duration<double>(end - start).count();
}

std::vector<double> small, large;

void LoadPair(benchmark::State& state) {
  static const Json fifty = homework(50), fiveThousand = homework(5000);
  std::mt19937 order(42);
  for (auto _ : state) {
    if (order() % 2) {
      small.push_back(loadSeconds(fifty));
      large.push_back(loadSeconds(fiveThousand));
    } else {
      large.push_back(loadSeconds(fiveThousand));
      small.push_back(loadSeconds(fifty));
    }
  }
}
BENCHMARK(LoadPair)->Name("Homework/LoadPair")->Unit(benchmark::kMillisecond)->Iterations(15)->Repetitions(3);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  views::Screen::main().configure(views::Size{375, 667}, 2);
  registerHomeworkClasses();
  bench::initialize(argv[0], {"--benchmark_enable_random_interleaving=true"},
                    std::vector<char*>(argv + 1, argv + argc));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double s = median(small), l = median(large);
  std::printf("\nload to rows (medians of %zu each): 50 topics %.3f ms, 5,000 topics %.2f ms\n", small.size(), s * 1e3,
              l * 1e3);
  std::printf("5,000/50 topics load time / 100 = %.2f (goal <= 2.00, near-linear)\n", s > 0 ? l / s / 100 : 0.0);
  return 0;
}
