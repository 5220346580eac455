// Class member list benchmark: the full redraw of the member screen's list — grouping the students under their
// pinyin letters (each name transliterated once), the same-name count (a count per name), the sections with one
// row item per member, and the table's reload (every row's height) — for a class of 50 students and one of 5,000, in random order in
// adjacent pairs so that load on the machine falls on both alike. Goal: the work grows at most linearly, so 5,000 /
// 50 stays at or below about 100 (at most 150; the cells of the rows on screen cost both sizes alike and bring it
// lower); a quadratic pass (the same-name pairs, a transliteration per comparison) would give thousands.
// The last lines print the medians and the ratio next to its goal.
// Run: bench_members [google benchmark flags]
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
#include "members/KLTClassMemberCell.h"
#include "members/KLTClassMemberControllerV3.h"
#include "members/MembersRegistration.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/views/TableFormManager.h"
#include "platform/views/TableView.h"
#include "platform/views/Window.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using foundation::Json;
using namespace views;

namespace {

constexpr int kSmall = 50;
constexpr int kLarge = 5000;

// Names of one or two family names and one or two given characters, some Latin, some missing; many repeat.
Json students(int count) {
  static const char* family[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙", "马", "朱"};
  static const char* given[] = {"芳", "伟", "娜", "敏", "静", "磊", "洋", "勇", "艳", "杰", "涛", "明", "超", "霞",
                                "平", "刚", "桂", "英", "华", "鑫", "琳", "浩", "宇", "轩", "涵", "欣", "怡", "然"};
  std::mt19937 random(7);
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    Json s{{"student_id", "s" + std::to_string(i)}, {"oid", "s" + std::to_string(i)}, {"user_type", 10}};
    if (i % 23 == 0) {
      s["student_name"] = "Student" + std::to_string(i % 97);
    } else if (i % 31 != 0) {
      std::string name = family[random() % std::size(family)];
      name += given[random() % std::size(given)];
      if (random() % 2) name += given[random() % std::size(given)];
      s["student_name"] = name;
    }
    s["parents"] = Json::array({Json{{"user_id", "p" + std::to_string(i)}, {"oid", "p" + std::to_string(i)},
                                     {"phone", "139" + std::to_string(10000000 + i)}, {"user_type", 25}}});
    list.push_back(s);
  }
  return list;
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

const Json gTeachers = Json::array({Json{{"oid", "t1"}, {"name", "王芳"}, {"user_type", 75}},
                                    Json{{"oid", "t2"}, {"name", "李华"}, {"user_type", 75}}});
Json gSmall, gLarge;
std::vector<double> gSmallTimes, gLargeTimes;

// What the member screen's redraw does with the list: sections, same-name count, row items, reload.
double redraw(const Json& list, TableFormManager& manager, TableView& table) {
  const auto start = std::chrono::steady_clock::now();
  manager.removeAllSections();
  const auto layout = KLTMemberSections::build(gTeachers, list, std::string("t1"));
  benchmark::DoNotOptimize(KLTMemberSections::sameNameCount(list));
  auto teachers = TableFormSection::make("老师");
  for (auto index : layout.teachers) {
    auto item = std::make_shared<KLTClassMemberItem>();
    item->setDatasource(gTeachers[index]);
    teachers->addItem(item);
  }
  manager.addSection(teachers);
  for (const auto& group : layout.letters) {
    auto section = TableFormSection::make(group.letter);
    for (auto index : group.students) {
      auto item = std::make_shared<KLTClassMemberItem>();
      item->setDatasource(list[index]);
      section->addItem(item);
    }
    manager.addSection(section);
  }
  table.reloadData();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Painting a screen of rows costs the same for both sizes: kept out of the timed part.
  window()->display();
  return seconds;
}

void BM_RedrawPair(benchmark::State& state) {
  auto table = std::make_shared<TableView>(window()->bounds());
  table->setSeparatorStyle(TableViewSeparatorStyle::None);
  auto manager = TableFormManager::make(table);
  manager->mapItemClass("KLTClassMemberItem", "KLTClassMemberCell");
  window()->addSubview(table);
  std::mt19937 random(11);
  for (auto _ : state) {
    std::vector<int> order{kSmall, kLarge};
    std::shuffle(order.begin(), order.end(), random);
    double group = 0;
    for (int count : order) {
      const double seconds = redraw(count == kSmall ? gSmall : gLarge, *manager, *table);
      (count == kSmall ? gSmallTimes : gLargeTimes).push_back(seconds);
      group += seconds;
    }
    state.SetIterationTime(group);
  }
  manager->removeAllSections();
  table->removeFromSuperview();
  dispatch::drain();
}

BENCHMARK(BM_RedrawPair)->Name("Members/RedrawPair")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-members-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  foundation::Paths::setDataDirectory(dataDir.string());
  foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");
  Screen::main().configure({375, 667}, 2);
  registerMembersClasses();
  gSmall = students(kSmall);
  gLarge = students(kLarge);

  bench::initialize(argv[0], {"--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"},
                    {argv + 1, argv + argc});
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!gSmallTimes.empty()) {
    const double small = bench::median(gSmallTimes), large = bench::median(gLargeTimes);
    std::printf("\nfull redraw: 50 students %.3f ms; 5,000 students %.3f ms\n", small * 1e3, large * 1e3);
    std::printf("full redraw 5,000 / 50 students = %.1f (goal <= 150: linear at most; the rows on screen cost both "
                "sizes alike)\n",
                large / small);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(dataDir);
  return 0;
}
