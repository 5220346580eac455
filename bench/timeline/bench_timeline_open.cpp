// The class message screen as its user waits for it, the app started by its own start-up against a local fixture
// server (the sign-in, and the comments and view counts the cards ask for):
//   Timeline/Open — each iteration runs these steps in random order, so that load on the machine falls on all alike:
//     teacher — a teacher's class of 20 stored messages and one of 10,000: the screen is made from its storyboard
//               scene, pushed and drawn once (timed: the first drawn screen); the heap the open screen holds is
//               noted; then a did-receive notification rebuilds the list, drawn once (timed);
//     parent  — a parent's child in three classes, shown all at once (the all-classes mode): 3 × 20 stored
//               messages and 3 × 5,000, opened and drawn once (timed);
//     items   — the stored messages of each teacher's class read and a row item built for each, as the list builds
//               them (the figure per message of the earlier goal).
//   Timeline/Scroll — the teacher's screen of 10,000 messages opens at the newest message and is scrolled to the
//     oldest, half a screen per frame at 60 frames a second (a fast fling, all the way). A frame's work is what the
//     main thread does for it: the new offset, whatever the main queue holds by then (the drawing of the moved rows,
//     older messages read from the store and put in the list). Between frames the store's queue runs its reads. The
//     teacher has long dismissed the first-use hints (their pulsing would redraw the whole window every frame).
// Goals: opening 10,000 within 1.5× of opening 20; the all-classes mode 3 × 5,000 within 1.5× of 3 × 20; every
// scroll frame within 8 ms of work (the 99th percentile and the worst frame): a frame's wall time less the time its
// thread stood ready while the machine ran other programs, which is the machine's load and not the app's work (the
// wall time is printed beside). The scroll runs five times along the same path, and each frame counts with the
// median of its five figures: the machine also stalls a running thread now and then, for milliseconds, without
// the kernel seeing a wait, and a frame slowed so in one or two scrolls was slowed by the machine, while the app's
// own work slows it in each (the figures of every single frame are printed beside). With three scrolls, stalls in
// two of them still met at one frame in some runs on a busy machine. The open screen's heap with 10,000
// against 20 is printed beside 1.5×. The last lines are the goals, one a line: "GOAL <name> <figure> <op> <goal>",
// the earlier figures per message before the others.
// The fixture server runs on a thread of its own, as a real server is another machine: each card that comes into view
// asks for its comments and its view count, and the server's side of that is not the app's work within a frame (on
// the main thread it answered only between frames, and the unanswered requests piled up in the app).
// Run: bench_timeline_open [google benchmark flags]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "bench/timeline/TimelineBench.h"
#include "cards/KLTBaseMessageItem.h"
#include "frame/AppData.h"
#include "msgservice/KLTMessageManager.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Http.h"
#include "platform/views/Layer.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTMessage.h"
#include "store/KLTMessageEntity.h"
#include "store/KLTUserEntity.h"
#include "store/KPManagedObject.h"
#include "tests/support/FixtureServer.h"
#include "timeline/KLTMessageController.h"
#include "timeline/KLTMessageViewModel.h"
#include "ui/KLTBaseViewController.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QCoreApplication>
#include <QGuiApplication>

using foundation::Json;
using namespace views;
using bench::percentile;
using bench::ServerThread;
using bench::storeIdle;
using bench::threadCpu;
using bench::threadReadyWait;

namespace {

constexpr int kSmall = 20;
constexpr int kLarge = 10000;
constexpr int kClasses = 3;
constexpr int kSmallPerClass = 20;
constexpr int kLargePerClass = 5000;
constexpr double kOpenGoal = 1.5;
constexpr double kFrameGoalMs = 8;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);
constexpr int kScrolls = 5;

std::shared_ptr<Window> gWindow;
std::shared_ptr<NavigationController> gNavigation;
std::shared_ptr<KLTBaseViewController> gHome;
KLTClassEntityPtr gSmallClass, gLargeClass;
KLTStudentEntityPtr gSmallChild, gLargeChild;
std::vector<KLTClassEntityPtr> gChildClasses;
std::shared_ptr<KLTMe> gMe;
std::string gUserId;

struct Sizes {
  std::vector<double> small, large;
  std::vector<double>& of(bool large) { return large ? this->large : small; }
};
Sizes gOpens, gReceives, gItems, gParentOpens, gHeaps;
// Each scroll frame's wall time, its work (the wall time less the time the main thread stood ready to run while the
// machine ran something else), and the main thread's processor time.
std::vector<double> gFrames, gFrameWork, gFrameCpu, gInsertFrames;
// The work of each scroll's frames, in order: the scrolls take the same path, frame by frame.
std::vector<std::vector<double>> gScrollWork;
// Each frame's parts: the new offset (the rows coming into view laid out), the main queue's work, the drawing.
std::vector<double> gScrollParts[3];
std::vector<std::size_t> gScrolledRows;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes of heap in use.
double heapInUse() {
  const auto info = mallinfo2();
  return double(info.uordblks + info.hblkhd);
}

void setRole(KLTUserType userType) {
  auto user = gMe->userInfo();
  user->updateSync([&] { user->setUser_type(userType); });
}

// The screen for a teacher's class or a parent's child (all its classes), pushed and drawn once.
std::shared_ptr<KLTMessageController> open(const KLTClassEntityPtr& clazz, const KLTStudentEntityPtr& child) {
  auto screen = Storyboard::named("ClassInfo").instantiate<KLTMessageController>("KLTMessageController");
  screen->setClassEntity(clazz);
  screen->setStudentEntity(child);
  gNavigation->pushViewController(screen, false);
  dispatch::drain();
  gWindow->display();
  return screen;
}

void close(std::shared_ptr<KLTMessageController>& screen) {
  gNavigation->setViewControllers({gHome}, false);
  dispatch::drain();
  gWindow->display();
  screen.reset();
  dispatch::drain();
}

// Opens a teacher's class (timed up to the first drawn screen, with the heap the screen then holds), rebuilds it on
// a did-receive (timed), and closes it.
void teacher(bool large) {
  setRole(KLTUserTypeTeacher);
  dispatch::drain();
  const double heapBefore = heapInUse();
  auto start = std::chrono::steady_clock::now();
  auto screen = open(large ? gLargeClass : gSmallClass, nullptr);
  gOpens.of(large).push_back(since(start));
  gHeaps.of(large).push_back(heapInUse() - heapBefore);

  start = std::chrono::steady_clock::now();
  foundation::NotificationCenter::defaultCenter().post(KLTDidReceiveMessageNotification);
  dispatch::drain();
  gWindow->display();
  gReceives.of(large).push_back(since(start));
  close(screen);
}

// Opens a parent's child on all its classes (timed up to the first drawn screen) and closes it.
void parent(bool large) {
  setRole(KLTUserTypeParent);
  dispatch::drain();
  const auto start = std::chrono::steady_clock::now();
  auto screen = open(nullptr, large ? gLargeChild : gSmallChild);
  gParentOpens.of(large).push_back(since(start));
  close(screen);
  setRole(KLTUserTypeTeacher);
}

// The baseline of the earlier goal: the stored messages read and a row item built for each.
void rowItems(bool large) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<KLTBaseMessageItem>> items;
  for (const auto& message : KLTMessageEntity::findByUserId(gUserId, (large ? gLargeClass : gSmallClass)->oid())) {
    auto item = std::make_shared<KLTBaseMessageFromItem>();
    item->setDatasource(DataRecord(message));
    items.push_back(std::move(item));
  }
  benchmark::DoNotOptimize(items.size());
  gItems.of(large).push_back(since(start));
  items.clear();
}

void BM_Open(benchmark::State& state) {
  static std::mt19937 random(7);
  for (auto _ : state) {
    std::vector<std::function<void()>> steps;
    for (bool large : {false, true}) {
      steps.emplace_back([large] { teacher(large); });
      steps.emplace_back([large] { parent(large); });
      steps.emplace_back([large] { rowItems(large); });
    }
    std::shuffle(steps.begin(), steps.end(), random);
    const auto start = std::chrono::steady_clock::now();
    for (const auto& step : steps) step();
    state.SetIterationTime(since(start));
  }
}

// The list's first message row (after the two tips and the first time row) is the class's oldest message.
bool showsOldest(const KLTMessageViewModel& list) {
  auto item = list.tableManager()->itemAt({0, 3});
  auto oid = item ? item->datasource().valueForKeyPath("oid") : std::nullopt;
  return oid == Json("c2-m0");
}

// From the newest message to the oldest, half a screen per frame; each frame's main-thread work is timed.
void BM_Scroll(benchmark::State& state) {
  auto& settings = KLTAppData::appData();
  const auto hintsBefore = std::make_pair(settings.isHideAddContactHelp(), settings.isHideMessageSendHelp());
  settings.setIsHideAddContactHelp(true);
  settings.setIsHideMessageSendHelp(true);
  for (auto _ : state) {
    setRole(KLTUserTypeTeacher);
    gScrollWork.emplace_back();
    auto screen = open(gLargeClass, nullptr);
    dispatch::drain();
    const auto& list = screen->messageViewModel;
    auto table = list->table();
    const auto scrollStart = std::chrono::steady_clock::now();
    auto nextFrame = scrollStart;
    for (bool atOldest = false; !atOldest;) {
      // Frames at the display's pace: the store reads meanwhile, and nothing else runs on the main thread.
      storeIdle();
      nextFrame += kFramePeriod;
      std::this_thread::sleep_until(nextFrame);
      const auto rowsBefore = table->numberOfRows(0);
      // The thread's clocks are read outside the timed part: each read is a system call.
      const double readyStart = threadReadyWait();
      const double cpuStart = threadCpu();
      const auto start = std::chrono::steady_clock::now();
      const double top = table->minimumContentOffset().y;
      const double y = std::max(top, table->contentOffset().y - table->bounds().height() / 2);
      table->setContentOffset({0, y});
      const auto moved = std::chrono::steady_clock::now();
      QCoreApplication::processEvents();
      const auto ran = std::chrono::steady_clock::now();
      // What the main queue's work left to draw.
      gWindow->display();
      gFrames.push_back(since(start));
      gFrameCpu.push_back(threadCpu() - cpuStart);
      gFrameWork.push_back(std::max(0.0, gFrames.back() - (threadReadyWait() - readyStart)));
      gScrollWork.back().push_back(gFrameWork.back());
      if (table->numberOfRows(0) != rowsBefore) gInsertFrames.push_back(gFrames.back());
      gScrollParts[0].push_back(std::chrono::duration<double>(moved - start).count());
      gScrollParts[1].push_back(std::chrono::duration<double>(ran - moved).count());
      gScrollParts[2].push_back(since(ran));
      atOldest = table->contentOffset().y <= table->minimumContentOffset().y + 0.5 && showsOldest(*list);
    }
    state.SetIterationTime(since(scrollStart));
    gScrolledRows.push_back(std::size_t(table->numberOfRows(0)));
    close(screen);
  }
  settings.setIsHideAddContactHelp(hintsBefore.first);
  settings.setIsHideMessageSendHelp(hintsBefore.second);
}

BENCHMARK(BM_Open)->Name("Timeline/Open")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_Scroll)
    ->Name("Timeline/Scroll")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kScrolls);

// The i-th message of a class, ten minutes after the one before.
Json message(const std::string& clazz, int i) {
  return Json{{"oid", clazz + "-m" + std::to_string(i)}, {"clazz_id", clazz}, {"send_user_id", "t2"},
              {"send_user_name", "李明"}, {"created_at", 1'700'000'000'000 + std::int64_t(i) * 600'000},
              {"message_show_type", 10}, {"content", "明天带水彩笔，第" + std::to_string(i) + "条"}};
}

KLTClassEntityPtr makeClass(const std::string& oid, const std::string& name, int messages) {
  for (int i = 0; i < messages; ++i) KLTMessage::receiveMessage(message(oid, i));
  return KLTClassEntity::entityWithDictionary(
      Json{{"oid", oid}, {"clazz_name", name}, {"clazz_number", 80123}, {"clazz_user_count", 30}});
}

KLTStudentEntityPtr makeChild(const std::string& oid, const std::string& prefix, int perClass) {
  std::vector<KLTClassEntityPtr> classes;
  for (int c = 0; c < kClasses; ++c)
    classes.push_back(makeClass(prefix + std::to_string(c), "班级" + std::to_string(c), perClass));
  gChildClasses.insert(gChildClasses.end(), classes.begin(), classes.end());
  auto child = KLTStudentEntity::entityWithDictionary(Json{{"oid", oid}, {"name", "小明"}});
  child->setClazzs(classes);
  return child;
}

double perMessage(Sizes& sizes) {
  return (bench::median(sizes.large) - bench::median(sizes.small)) / double(kLarge - kSmall);
}

// Each frame's work, the median of the scrolls' figures for it (of five, the middle one).
std::vector<double> workByFrame() {
  std::size_t frames = gScrollWork.empty() ? 0 : gScrollWork.front().size();
  for (const auto& scroll : gScrollWork) frames = std::min(frames, scroll.size());
  std::vector<double> work;
  for (std::size_t i = 0; i < frames; ++i) {
    std::vector<double> figures;
    for (const auto& scroll : gScrollWork) figures.push_back(scroll[i]);
    std::sort(figures.begin(), figures.end());
    work.push_back(figures[figures.size() / 2]);
  }
  return work;
}

void report() {
  const auto work = workByFrame();
  if (!gOpens.small.empty()) {
    const double item = perMessage(gItems);
    std::printf("\nearlier goal, per added message: open %.1f us, did-receive %.1f us, stored messages read and row "
                "items built %.1f us; open / items = %.2f\n",
                perMessage(gOpens) * 1e6, perMessage(gReceives) * 1e6, item * 1e6, perMessage(gOpens) / item);
    std::printf("did-receive rebuild: 20 %.2f ms; 10,000 %.2f ms\n", bench::median(gReceives.small) * 1e3,
                bench::median(gReceives.large) * 1e3);
    std::printf("open to the first drawn screen: 20 %.2f ms; 10,000 %.2f ms\n", bench::median(gOpens.small) * 1e3,
                bench::median(gOpens.large) * 1e3);
    std::printf("all classes open: 3 x 20 %.2f ms; 3 x 5,000 %.2f ms\n", bench::median(gParentOpens.small) * 1e3,
                bench::median(gParentOpens.large) * 1e3);
    std::printf("heap held by the open screen: 20 %.0f KiB; 10,000 %.0f KiB\n", bench::median(gHeaps.small) / 1024,
                bench::median(gHeaps.large) / 1024);
  }
  if (!gFrames.empty()) {
    std::printf("scroll from the newest to the oldest of 10,000: %zu frames, rows at the end %zu (all 10,000 "
                "messages and their day rows: %s)\n",
                gFrames.size() / std::max<std::size_t>(1, gScrolledRows.size()),
                gScrolledRows.empty() ? 0 : gScrolledRows.back(),
                !gScrolledRows.empty() && gScrolledRows.back() > std::size_t(kLarge) ? "yes" : "NO");
    std::printf("scroll frame parts, median / 99th percentile / worst: offset and layout %.2f / %.2f / %.2f ms; main "
                "queue (drawing, older rows) %.2f / %.2f / %.2f ms; drawing left %.2f / %.2f / %.2f ms\n",
                percentile(gScrollParts[0], 0.5) * 1e3, percentile(gScrollParts[0], 0.99) * 1e3,
                percentile(gScrollParts[0], 1) * 1e3, percentile(gScrollParts[1], 0.5) * 1e3,
                percentile(gScrollParts[1], 0.99) * 1e3, percentile(gScrollParts[1], 1) * 1e3,
                percentile(gScrollParts[2], 0.5) * 1e3, percentile(gScrollParts[2], 0.99) * 1e3,
                percentile(gScrollParts[2], 1) * 1e3);
    std::printf("scroll frames that put older rows in the list: %zu, median %.2f ms, worst %.2f ms\n",
                gInsertFrames.size(), percentile(gInsertFrames, 0.5) * 1e3, percentile(gInsertFrames, 1) * 1e3);
    std::printf("scroll frame, main thread's processor time: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
                percentile(gFrameCpu, 0.5) * 1e3, percentile(gFrameCpu, 0.99) * 1e3, percentile(gFrameCpu, 1) * 1e3);
    std::printf("scroll frame, wall time with the waits for a busy machine: median %.2f ms, 99th percentile %.2f ms, "
                "worst %.2f ms\n",
                percentile(gFrames, 0.5) * 1e3, percentile(gFrames, 0.99) * 1e3, percentile(gFrames, 1) * 1e3);
    std::printf("scroll frame, work of every single frame: median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
                percentile(gFrameWork, 0.5) * 1e3, percentile(gFrameWork, 0.99) * 1e3, percentile(gFrameWork, 1) * 1e3);
    std::printf("scroll frame, work (each frame the median of %zu scrolls): median %.2f ms, 99th percentile %.2f ms, "
                "worst %.2f ms\n",
                gScrollWork.size(), percentile(work, 0.5) * 1e3, percentile(work, 0.99) * 1e3,
                percentile(work, 1) * 1e3);
  }
  // The goals, last: the earlier figure per message first, then what the user waits for.
  if (!gOpens.small.empty()) {
    const double item = perMessage(gItems);
    bench::printGoal("timeline-open-per-message-vs-item", perMessage(gOpens) / item, "<=", kOpenGoal);
    bench::printGoal("timeline-receive-per-message-vs-item", perMessage(gReceives) / item, "<=", kOpenGoal);
    bench::printGoal("timeline-open-10000-vs-20", bench::median(gOpens.large) / bench::median(gOpens.small), "<=",
                     kOpenGoal);
    bench::printGoal("timeline-all-classes-open-3x5000-vs-3x20",
                     bench::median(gParentOpens.large) / bench::median(gParentOpens.small), "<=", kOpenGoal);
    bench::printGoal("timeline-open-heap-10000-vs-20",
                     bench::median(gHeaps.large) / std::max(1.0, bench::median(gHeaps.small)), "<=", kOpenGoal);
  }
  if (!gFrames.empty()) {
    bench::printGoal("timeline-scroll-frame-p99-ms", percentile(work, 0.99) * 1e3, "<=", kFrameGoalMs);
    bench::printGoal("timeline-scroll-frame-worst-ms", percentile(work, 1) * 1e3, "<=", kFrameGoalMs);
  }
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
    ServerThread server;
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url()});
    Screen::main().configure({375, 667}, 2);
    gMe = container->get<KLTMe>();
    server.run([&] {
      bench::routeTeacherSignIn(server.server());
      bench::routeCardRequests(server.server());
    });
    if (!bench::signInTeacher(*gMe)) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else {
      gUserId = "u1";
      gSmallClass = makeClass("c1", "三年二班", kSmall);
      gLargeClass = makeClass("c2", "四年一班", kLarge);
      gSmallChild = makeChild("s1", "p", kSmallPerClass);
      gLargeChild = makeChild("s2", "q", kLargePerClass);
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
      report();
      benchmark::Shutdown();
      code = 0;
    }
    gNavigation.reset();
    gHome.reset();
    gWindow.reset();
    gSmallClass.reset();
    gLargeClass.reset();
    gSmallChild.reset();
    gLargeChild.reset();
    gChildClasses.clear();
    gMe.reset();
    container.reset();
    AppStartup::shutdown();
  }
  std::filesystem::remove_all(dataDir);
  return code;
}
