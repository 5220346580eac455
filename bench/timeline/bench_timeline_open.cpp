// The class message screen of a signed-in teacher on a class with 10,000 stored messages against one with 20, the
// app started by its own start-up against a local fixture server (for the sign-in only):
//   open    — the screen is made from its storyboard scene, pushed and drawn once (the first drawn screen);
//   receive — a did-receive notification rebuilds the list from the store, drawn once;
//   items   — the baseline: the class's messages read from the store and a row item built for each, as the list
//             builds them.
// Each iteration runs the six steps (three kinds × two sizes) in random order, so that load on the machine falls on
// all alike; medians over every repetition. Goal: no work per message beyond its row item, that is the added cost
// per message of opening (and of a rebuild) from 20 to 10,000 messages within 1.5× of the added cost per message
// of the baseline. The last lines print the medians and each ratio next to its goal.
// Run: bench_timeline_open [google benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Http.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTMessage.h"
#include "store/KLTMessageEntity.h"
#include "tests/support/FixtureServer.h"
#include "timeline/KLTBaseMessageItem.h"
#include "timeline/KLTMessageController.h"
#include "ui/KLTBaseViewController.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using foundation::Json;
using namespace views;

namespace {

constexpr int kSmall = 20;
constexpr int kLarge = 10000;
constexpr double kGoal = 1.5;

std::shared_ptr<Window> gWindow;
std::shared_ptr<NavigationController> gNavigation;
std::shared_ptr<KLTBaseViewController> gHome;
KLTClassEntityPtr gSmallClass, gLargeClass;
std::string gUserId;

struct Sizes {
  std::vector<double> small, large;
  std::vector<double>& of(int count) { return count == kSmall ? small : large; }
};
Sizes gOpens, gReceives, gItems;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const KLTClassEntityPtr& classOf(int count) { return count == kSmall ? gSmallClass : gLargeClass; }

// Opens the screen (timed up to the first drawn screen), rebuilds it on a did-receive (timed), and closes it.
void openAndReceive(int count) {
  auto start = std::chrono::steady_clock::now();
  auto screen = Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
  screen->setClassEntity(classOf(count));
  gNavigation->pushViewController(screen, false);
  dispatch::drain();
  gWindow->display();
  gOpens.of(count).push_back(since(start));

  start = std::chrono::steady_clock::now();
  foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification);
  dispatch::drain();
  gWindow->display();
  gReceives.of(count).push_back(since(start));

  gNavigation->setViewControllers({gHome}, false);
  dispatch::drain();
  gWindow->display();
  screen.reset();
  dispatch::drain();
}

// The baseline: the stored messages read and a row item built for each.
void rowItems(int count) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<KLTBaseMessageItem>> items;
  for (const auto& message : KLTMessageEntity::findByUserId(gUserId, classOf(count)->oid())) {
    auto item = std::make_shared<KLTBaseMessageFromItem>();
    item->setDatasource(DataRecord(message));
    items.push_back(std::move(item));
  }
  benchmark::DoNotOptimize(items.size());
  gItems.of(count).push_back(since(start));
  items.clear();
}

void BM_OpenAndReceive(benchmark::State& state) {
  static std::mt19937 random(7);
  for (auto _ : state) {
    std::vector<std::function<void()>> steps;
    for (int count : {kSmall, kLarge}) {
      steps.emplace_back([count] { openAndReceive(count); });
      steps.emplace_back([count] { rowItems(count); });
    }
    std::shuffle(steps.begin(), steps.end(), random);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& step : steps) step();
    state.SetIterationTime(since(start));
  }
}

BENCHMARK(BM_OpenAndReceive)->Name("Timeline/OpenAndReceive")->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(5);

Json message(const std::string& clazz, int i) {
  return Json{{"oid", clazz + "-m" + std::to_string(i)}, {"clazz_id", clazz}, {"send_user_id", "t2"},
              {"send_user_name", "李明"}, {"created_at", 1'700'000'000'000 + std::int64_t(i) * 600'000},
              {"message_show_type", 10}, {"content", "明天带水彩笔，第" + std::to_string(i) + "条"}};
}

double perMessage(const Sizes& sizes) {
  return (bench::median(sizes.large) - bench::median(sizes.small)) / double(kLarge - kSmall);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-open-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    // As the tests build the app: the application object first, then the fixture server and the start-up.
    fixture::FixtureServer server;
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url("/")});
    Screen::main().configure({375, 667}, 2);
    auto me = container->get<KLTMe>();
    if (!bench::signInTeacher(server, *me)) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else {
      gUserId = "u1";
      gSmallClass = KLTClassEntity::entityWithDictionary(Json{{"oid", "c1"}, {"clazz_name", "三年二班"},
                                                              {"clazz_number", 80123}, {"clazz_user_count", 30}});
      gLargeClass = KLTClassEntity::entityWithDictionary(Json{{"oid", "c2"}, {"clazz_name", "四年一班"},
                                                              {"clazz_number", 80124}, {"clazz_user_count", 30}});
      for (int i = 0; i < kSmall; ++i) KLTMessage::receiveMessage(message("c1", i));
      for (int i = 0; i < kLarge; ++i) KLTMessage::receiveMessage(message("c2", i));
      dispatch::drain();
      gWindow = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
      gHome = std::make_shared<KLTBaseViewController>();
      gNavigation = std::make_shared<NavigationController>(gHome);
      gWindow->setRootViewController(gNavigation);
      gWindow->makeKeyAndVisible();
      gWindow->display();

      bench::initialize(argv[0], {"--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"},
                        {argv + 1, argv + argc});
      bench::MedianReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      if (!gOpens.small.empty()) {
        const double item = perMessage(gItems);
        std::printf("\nbaseline, stored messages read and row items built: 20 %.2f ms; 10,000 %.2f ms (%.1f us each)\n",
                    bench::median(gItems.small) * 1e3, bench::median(gItems.large) * 1e3, item * 1e6);
        std::printf("open to the first drawn screen: 20 %.2f ms; 10,000 %.2f ms (%.1f us per added message)\n",
                    bench::median(gOpens.small) * 1e3, bench::median(gOpens.large) * 1e3, perMessage(gOpens) * 1e6);
        std::printf("did-receive rebuild: 20 %.2f ms; 10,000 %.2f ms (%.1f us per added message)\n",
                    bench::median(gReceives.small) * 1e3, bench::median(gReceives.large) * 1e3,
                    perMessage(gReceives) * 1e6);
        std::printf("goal: no work per message beyond its row item (added cost per message <= %.2f x baseline's)\n",
                    kGoal);
        std::printf("open, per added message / baseline = %.2f (goal <= %.2f)\n", perMessage(gOpens) / item, kGoal);
        std::printf("did-receive, per added message / baseline = %.2f (goal <= %.2f)\n", perMessage(gReceives) / item,
                    kGoal);
        bench::printGoal("timeline-open-per-message-vs-item", perMessage(gOpens) / item, "<=", kGoal);
        bench::printGoal("timeline-receive-per-message-vs-item", perMessage(gReceives) / item, "<=", kGoal);
      }
      benchmark::Shutdown();
      code = 0;
    }
    gNavigation.reset();
    gHome.reset();
    gWindow.reset();
    gSmallClass.reset();
    gLargeClass.reset();
    me.reset();
    container.reset();
    AppStartup::shutdown();
  }
  std::filesystem::remove_all(dataDir);
  return code;
}
