// Message card benchmarks, on message dictionaries of every card kind (title and text, numbered list, one picture,
// nine pictures, homework), failed so that no header spinner runs and no extra information is asked for:
//   Cards/BuildPair — row items are built (parts measured, cards made and loaded) for 20 messages and for 10,000,
//     in random order in adjacent pairs so that load on the machine falls on both alike. Building a card does no
//     text layout or image work beyond the measurement, so the cost per row item stays flat. Goal: the cost per
//     item of 10,000 within 1.3× of that of 20;
//   Cards/ShowPair — a table of 20 rows and one of 10,000 are loaded, then shown and scrolled by one screen (the
//     timed part), in random order in adjacent pairs. Only the rows on screen get cells and cards. Goal: within 1.5×
//     of each other. The table's load (it asks every row's height, which the cards answer from their cached part
//     heights) is printed beside it without a goal: that pass is the table's, measured by bench_table.
// The last lines print the medians and each ratio next to its goal.
// Run: bench_timeline [google benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "cards/KLTBaseMessageItem.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"
#include "timeline/TimelineRegistration.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using foundation::Json;
using namespace views;

namespace {

constexpr int kSmall = 20;
constexpr int kLarge = 10000;

// The i-th message: one of five card kinds, from another teacher, failed.
Json message(int i) {
  Json m{{"oid", "m" + std::to_string(i)}, {"send_user_id", "t2"}, {"send_user_name", "李明"},
         {"created_at", 1'700'000'000'000 + i}, {"state", 2}, {"look_student_count", i % 30}};
  switch (i % 5) {
    case 0:
      m["content"] = "#春游通知# 本周五全班去植物园春游，请家长提前准备好水杯、帽子和午餐，穿运动鞋。";
      break;
    case 1:
      m["content"] = "";
      m["attachment"] = Json::array({Json{{"type", "number_list"},
                                          {"data", {{"contents", Json::array({Json{{"1", "九点集合"}},
                                                                              Json{{"2", "带好午餐"}}})}}}}});
      break;
    case 2:
      m["content"] = "手工课作品";
      m["attachment"] = Json::array(
          {Json{{"type", "img"}, {"data", {{"width", 800}, {"height", 600}, {"url", "http://127.0.0.1:9/p.jpg"}}}}});
      break;
    case 3: {
      Json pictures = Json::array();
      for (int k = 0; k < 9; ++k)
        pictures.push_back(Json{{"type", "img"}, {"data", {{"width", 100}, {"height", 100},
                                                           {"url", "http://127.0.0.1:9/" + std::to_string(k)}}}});
      m["content"] = "运动会照片";
      m["attachment"] = pictures;
      break;
    }
    default:
      m["content"] = "今天的作业";
      m["attachment"] = Json::array({Json{{"type", "homework"}, {"data", {{"book_name", "口算天天练"},
                                                                           {"press", "人民教育出版社"},
                                                                           {"topic_count", 12}, {"use_time", 20}}}}});
  }
  return m;
}

std::vector<Json> gMessages;

std::vector<std::shared_ptr<KLTBaseMessageItem>> buildItems(int count) {
  std::vector<std::shared_ptr<KLTBaseMessageItem>> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto item = std::make_shared<KLTBaseMessageFromItem>();
    item->setDatasource(gMessages[static_cast<std::size_t>(i)]);
    items.push_back(item);
  }
  return items;
}

std::shared_ptr<Window> window() {
  static auto w = [] {
    auto win = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
    win->makeKeyAndVisible();
    win->display();
    return win;
  }();
  return w;
}

struct Pairs {
  std::vector<double> small, large;
};
std::vector<Pairs> gBuilds, gShows;
Pairs gLoads;

// Runs the two sizes in random order per iteration; `work` returns the seconds to count for one size.
void pairs(benchmark::State& state, std::vector<Pairs>& out, const std::function<double(int count)>& work) {
  std::mt19937 random(static_cast<unsigned>(out.size() + 1));
  Pairs pair;
  for (auto _ : state) {
    std::vector<int> order{kSmall, kLarge};
    std::shuffle(order.begin(), order.end(), random);
    double group = 0;
    for (int count : order) {
      const double seconds = work(count);
      (count == kSmall ? pair.small : pair.large).push_back(seconds);
      group += seconds;
    }
    state.SetIterationTime(group);
  }
  out.push_back(std::move(pair));
}

void BM_BuildPair(benchmark::State& state) {
  pairs(state, gBuilds, [](int count) {
    const auto start = std::chrono::steady_clock::now();
    auto items = buildItems(count);
    benchmark::DoNotOptimize(items.back()->subItems().size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    items.clear();
    return seconds;
  });
}

// The row items of the two tables, built once: their building is measured above, and freeing 10,000 of them
// between the timed steps would put the allocator's clean-up into the next timed step.
std::vector<std::shared_ptr<KLTBaseMessageItem>>& itemsOf(int count) {
  static auto small = buildItems(kSmall), large = buildItems(kLarge);
  return count == kSmall ? small : large;
}

void BM_ShowPair(benchmark::State& state) {
  pairs(state, gShows, [](int count) {
    const auto& items = itemsOf(count);
    auto table = std::make_shared<TableView>(window()->bounds());
    table->setSeparatorStyle(TableViewSeparatorStyle::None);
    auto manager = TableFormManager::make(table);
    manager->mapItemClass("KLTBaseMessageFromItem", "KLTBaseMessageFromCell");
    auto section = TableFormSection::make();
    manager->addSection(section);
    for (const auto& item : items) section->addItem(item);
    // The table asks every row's height when it loads (its own pass, measured by bench_table; the cards answer from
    // cached heights): kept apart from the timed showing.
    window()->addSubview(table);
    const auto loadStart = std::chrono::steady_clock::now();
    table->reloadData();
    (count == kSmall ? gLoads.small : gLoads.large)
        .push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count());
    const auto start = std::chrono::steady_clock::now();
    window()->display();
    table->setContentOffset({0, table->bounds().height()});
    window()->display();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    table->removeFromSuperview();
    section->removeAllItems();
    dispatch::drain();
    return seconds;
  });
}

BENCHMARK(BM_BuildPair)->Name("Cards/BuildPair")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ShowPair)->Name("Cards/ShowPair")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

double medianOf(const std::vector<Pairs>& all, bool large) {
  std::vector<double> values;
  for (const auto& p : all) values.insert(values.end(), (large ? p.large : p.small).begin(),
                                          (large ? p.large : p.small).end());
  return bench::median(values);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-timeline-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  foundation::Paths::setDataDirectory(dataDir.string());
  foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");
  Screen::main().configure({375, 667}, 2);
  registerTimelineClasses();
  for (int i = 0; i < kLarge; ++i) gMessages.push_back(message(i));

  bench::initialize(argv[0], {"--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"},
                    {argv + 1, argv + argc});
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!gBuilds.empty()) {
    const double small = medianOf(gBuilds, false) / kSmall, large = medianOf(gBuilds, true) / kLarge;
    std::printf("\nbuild per row item: 20 rows %.1f us; 10,000 rows %.1f us\n", small * 1e6, large * 1e6);
    std::printf("per-item build 10,000 / 20 = %.2f (goal <= 1.30)\n", large / small);
    bench::printGoal("timeline-item-build-10000-vs-20", large / small, "<=", 1.3);
  }
  if (!gShows.empty()) {
    const double small = medianOf(gShows, false), large = medianOf(gShows, true);
    std::printf("show and scroll a screen: 20 rows %.2f ms; 10,000 rows %.2f ms\n", small * 1e3, large * 1e3);
    std::printf("table load (every row's height, no goal): 20 rows %.2f ms; 10,000 rows %.2f ms\n",
                bench::median(gLoads.small) * 1e3, bench::median(gLoads.large) * 1e3);
    std::printf("show and scroll 10,000 / 20 rows = %.2f (goal <= 1.50)\n", large / small);
    bench::printGoal("timeline-show-scroll-10000-vs-20", large / small, "<=", 1.5);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(dataDir);
  return 0;
}
