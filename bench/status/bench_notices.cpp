// The notice panel over the teacher's home with 20,000 notices waiting, the app started by its own start-up against
// a local fixture server on a thread of its own (a real server is another machine). The home shows its 10 classes
// in the window; then, each under a heartbeat on the main queue that notes how late it runs every millisecond (the
// longest lateness is the longest stall of the main thread, the time a touch would have waited):
//   arrive — the notice poll brings 20,000 notices as the sandbox writes them for a teacher (mostly parents' join
//            requests for their children, the rest the other kinds a teacher is told of), each with its own id,
//            class, names and time; they are stored and the panel lists them;
//   pass   — the home shows its class list again, which refreshes the panel (three times);
//   push   — a new join request comes through the message service's keeper and is listed on top (three times);
//   answer — the top request's 同意 is tapped, the server accepts it and its row leaves (three times).
// Each step runs until the panel shows what it should and everything it started is done. Once the notices are
// listed and all is quiet, the resident memory (RSS) is compared with the RSS before they came, with the home shown.
// Goals: no main-thread stall over 100 ms in any step; the panel of 20,000 notices holding at most 32 MiB more than
// the home without them. The reply's size and compression ratio are printed beside the figures.
// Run: bench_notices
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchStall.h"
#include "bench/BenchRecords.h"
#include "bench/BenchServerThread.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "home/KLTHomeControllerV3.h"
#include "home/KLTMainController.h"
#include "home/KLTTeacherHome.h"
#include "msgservice/KLTPollingServices.h"
#include "platform/compression/Compression.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "status/KLTSystemNoticeViewModel.h"
#include "store/KLTMe.h"
#include "store/KLTSystemNotice.h"
#include "store/KPManagedObject.h"

// The timeline's bench helpers (resident memory) include Qt: they come with it, last.
#include "bench/timeline/TimelineBench.h"
// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using bench::quiet;
using bench::stallWhile;
using foundation::Json;
using namespace views;

namespace {

constexpr std::size_t kNotices = 20000;
constexpr std::size_t kClasses = 10;
constexpr std::size_t kNoticeClasses = 400;
constexpr int kRepeats = 3;
constexpr double kStallGoalMs = 100;
constexpr double kGrowthGoalMiB = 32;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::int64_t kNow = 1'767'225'000'000;

double rssAfterTrim() {
  malloc_trim(0);
  return bench::residentBytes();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir =
      std::filesystem::temp_directory_path() / ("kolumta-bench-notices-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    bench::ServerThread server;
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url()});
    Screen::main().configure({375, 667}, 2);
    auto me = container->get<KLTMe>();
    bench::RecordMaker maker(23);
    Json classes = Json::array();
    for (std::size_t i = 0; i < kClasses; ++i) classes.push_back(maker.classRecord(i, 40, 3));
    const auto noticesPath = bench::servicePath("get_system_notices", "KLTSystemNoticeService");
    server.run([&] {
      auto& s = server.server();
      bench::routeTeacherSignIn(s);
      bench::routeEmptyHomeQuestions(s);
      s.route("*", bench::servicePath("getCurrentUserClassList", "KLTClassService"),
              fixture::Reply::json(Json{{"clazzs", classes}}));
      s.route("*", bench::servicePath("acceptOrRefuseJoinClass", "KLTClassService"),
              fixture::Reply::json(Json::object()));
    });
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
    std::string failure;
    if (!bench::signInTeacher(*me)) failure = "sign-in through the fixture server failed";
    std::shared_ptr<KLTHomeControllerV3> home;
    if (failure.empty()) {
      quiet();
      window = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
      window->makeKeyAndVisible();
      nav = Storyboard::named("Home").instantiate<NavigationController>("KLTHomeNavController");
      window->setRootViewController(nav);
      dispatch::drain();
      window->display();
      auto main = std::dynamic_pointer_cast<KLTMainController>(nav->viewControllers().front());
      home = main ? std::dynamic_pointer_cast<KLTHomeControllerV3>(main->viewControllers().front()) : nullptr;
      if (!home) failure = "no home screen";
    }
    if (failure.empty()) {
      home->chooseRole();
      quiet();
      window->display();
      if (!home->teacherViewModel() || !home->noticeViewModel()) failure = "the teacher home did not show";
    }
    if (failure.empty()) {
      TestDriver driver(window);
      auto panel = home->noticeViewModel();
      auto rows = [&] { return panel->table->numberOfRows(0); };
      auto listed = [&](std::size_t count) {
        return [&rows, &window, count] {
          if (rows() != std::int64_t(count)) return false;
          window->display();
          return true;
        };
      };
      // The notices as the server lists them: newest first, each a minute older than the one before.
      Json notices = Json::array();
      for (std::size_t i = 0; i < kNotices; ++i) {
        const std::size_t c = i % kNoticeClasses;
        notices.push_back(maker.teacherNotice(i, bench::RecordMaker::id("5b", 1000 + c),
                                              "四年级" + std::to_string(c + 1) + "班", kNow - std::int64_t(i) * 60'000));
      }
      const Json reply{{"system_notices", notices}};
      const std::string text = reply.dump();
      const auto packed = compression::deflate(foundation::Bytes(text.begin(), text.end()));
      std::printf("%zu notices: %.2f MB of reply, %.1f× compressible (zlib)\n", kNotices, double(text.size()) / 1e6,
                  packed && !packed->empty() ? double(text.size()) / double(packed->size()) : 0.0);
      server.run([&] { server.server().route("*", noticesPath, fixture::Reply::json(reply)); });

      const double before = rssAfterTrim();
      std::vector<double> stalls;
      const double arrive = stallWhile(
          [&] { container->get<KLTSystemNoticeLoopingService>()->loadLatestSystemNotices(); }, listed(kNotices));
      const double growth = rssAfterTrim() - before;
      stalls.push_back(arrive);
      std::printf("arrive: longest stall %.1f ms; RSS %.1f MiB over the home without notices\n", arrive * 1e3,
                  growth / kMiB);
      if (arrive < 0) failure = "the notices were not listed";

      std::size_t count = kNotices;
      for (int round = 0; round < kRepeats && failure.empty(); ++round) {
        const double pass =
            stallWhile([&] { home->teacherViewModel()->showListOrEmpty(); }, listed(count));
        // A join request newer than every listed notice, as the message service hands it to the keeper.
        Json pushed = maker.teacherNotice(kNotices + std::uint64_t(round), bench::RecordMaker::id("5b", 1000),
                                          "四年级1班", kNow + (round + 1) * 60'000);
        pushed["n_type"] = 2010;
        pushed["n_data"]["apply_id"] = bench::RecordMaker::id("5c", kNotices + std::uint64_t(round));
        const double push = stallWhile(
            [&] { container->get<KLTSystemNotice>()->saveSystemNotice(pushed, 2010); }, listed(++count));
        // Taps are taken once the rows that moved have settled.
        dispatch::runMainUntil([] { return false; }, KLTSystemNoticeViewModel::kRowSettleTime + std::chrono::milliseconds(100));
        auto top = std::dynamic_pointer_cast<KLTNoticeOptionCell>(panel->table->cellForRow({0, 0}));
        const double answer =
            top ? stallWhile([&] { driver.tap(top->btnJoin); }, listed(--count)) : -1;
        std::printf("round %d: longest stall %.1f ms at the list pass, %.1f ms for a pushed notice, %.1f ms for an "
                    "answered request\n",
                    round + 1, pass * 1e3, push * 1e3, answer * 1e3);
        if (pass < 0 || push < 0 || answer < 0) failure = "a step did not end with the rows it should list";
        stalls.insert(stalls.end(), {pass, push, answer});
      }
      const double after = rssAfterTrim() - before;
      std::printf("RSS after the rounds: %.1f MiB over the home without notices\n", after / kMiB);
      if (failure.empty()) {
        const double worst = *std::max_element(stalls.begin(), stalls.end());
        bench::printGoal("notices-20000-stall-ms", worst * 1e3, "<=", kStallGoalMs);
        bench::printGoal("notices-20000-rss-growth-mib", std::max(growth, after) / kMiB, "<=", kGrowthGoalMiB);
        code = 0;
      }
    }
    if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
    home.reset();
    if (window) window->setRootViewController(nullptr);
    nav.reset();
    window.reset();
    dispatch::drain();
    me.reset();
    container.reset();
    AppStartup::shutdown();
  }
  std::filesystem::remove_all(dataDir);
  return code;
}
