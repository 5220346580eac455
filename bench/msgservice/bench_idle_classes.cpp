// A teacher of 10,000 classes with her home open and nothing happening, the app started by its own start-up against
// a local fixture server on a thread of its own (a real server is another machine): the class list of 10,000
// classes as the sandbox writes it (teachers, a parent per child, distinct names), the home drawn with its rows,
// then the app comes to the foreground (the message and notice polls start at once, the comment poll runs on) and
// the virtual clock moves through five idle minutes, 50 ms at a time, each step waiting for every reply: the polls'
// replies say that nothing is new.
// Figures: the peak resident memory of the process over the five minutes (the kernel's high-water mark, reset when
// they begin; the fixture server and its records are in the process too), the most requests in flight at once
// (the HTTP client's own count), the requests the server answered by operation, and the CPU time of the app (the
// process less the server's thread).
// Goals: peak RSS ≤ 150 MiB; at most 8 requests in flight at once.
// Run: bench_idle_classes [classes [fewest-most children a class]]   (10,000 classes of 15-45 children by default,
//      as a school's classes are; the sandbox's seed has classes of a few)
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchClassRecords.h"
#include "bench/BenchServerThread.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "contract/Contract.h"
#include "home/KLTMainController.h"
#include "home/KLTTeacherHome.h"
#include "msgservice/KLTPollQueue.h"
#include "platform/compression/Compression.h"
#include "platform/device/Application.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Http.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KPManagedObject.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

using foundation::Json;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kClasses = 10'000;
constexpr auto kIdle = 300s;
constexpr auto kStep = 50ms;
constexpr double kRssGoalMiB = 150;
constexpr double kInFlightGoal = 8;

double mib(double bytes) { return bytes / 1048576; }

// The resident memory now and the kernel's high-water mark, in bytes.
double residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE));
}
double highWaterBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024;
  return 0;
}
// Starts the high-water mark again from the resident memory now; false where the kernel does not allow it.
bool resetHighWater() {
  std::ofstream refs("/proc/self/clear_refs");
  refs << "5";
  refs.flush();
  return bool(refs);
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Waits until every request made is answered and handled, and the queues are idle (a handled reply may free a
// place for the next request, which is then waited for too). False when that took more than a minute.
bool quiet() {
  for (int round = 0; round < 1000; ++round) {
    if (!dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, 60s)) return false;
    dispatch::drain();
    if (net::requestsInFlight() == 0) return true;
  }
  return false;
}

// The teacher home of the home screen in the window.
std::shared_ptr<KLTHomeControllerV3> homeOf(views::NavigationController& nav) {
  auto main = std::dynamic_pointer_cast<KLTMainController>(nav.viewControllers().front());
  return main ? std::dynamic_pointer_cast<KLTHomeControllerV3>(main->viewControllers().front()) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::size_t classCount = argc > 1 ? std::size_t(std::atol(argv[1])) : kClasses;
  unsigned long fewest = 15, most = 45;
  if (argc > 2 && std::sscanf(argv[2], "%lu-%lu", &fewest, &most) != 2) {
    std::fprintf(stderr, "children a class: FEWEST-MOST\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  dispatch::ScopedVirtualTime time;
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-idle-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    bench::ServerThread server;
    bool departed = false;
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", server.url()});
    views::Screen::main().configure({375, 667}, 2);
    auto me = container->get<KLTMe>();

    // The class list, checked against the contract here once (the fixture server would read it again at each
    // ask), and kept as its text only while the home loads: the benchmark's own copies would count in the memory.
    const auto listPath = bench::servicePath("getCurrentUserClassList", "KLTClassService");
    auto listText = std::make_shared<std::string>();
    {
      // Made and checked 500 classes at a time, so that no tree of the whole list is ever in this process's heap.
      constexpr std::size_t kChunk = 500;
      bench::ClassRecordMaker maker(7, fewest, most);
      const auto* operation = contract::Contract::shared().operationAtPath(listPath);
      if (!operation) {
        std::fprintf(stderr, "no operation at %s\n", listPath.c_str());
        departed = true;
      }
      *listText = "{\"clazzs\":[";
      for (std::size_t first = 0; first < classCount && operation; first += kChunk) {
        Json classes = Json::array();
        for (std::size_t i = first; i < std::min(classCount, first + kChunk); ++i)
          classes.push_back(maker.classRecord(i, "u1", "王芳"));
        const Json chunk{{"clazzs", std::move(classes)}};
        for (const auto& departure : contract::Contract::shared().checkReply(*operation, 200, chunk)) {
          std::fprintf(stderr, "the class list leaves the server contract: %s\n", departure.c_str());
          departed = true;
        }
        for (const auto& record : chunk["clazzs"]) *listText += (listText->back() == '[' ? "" : ",") + record.dump();
      }
      *listText += "]}";
      const auto packed = compression::deflate(
          std::span(reinterpret_cast<const std::uint8_t*>(listText->data()), listText->size()),
          compression::Format::Gzip);
      std::printf("class list: %zu classes of %lu-%lu children, %.1f MiB of text, %.1f× compressible (gzip %.1f MiB)\n", classCount,
                  fewest, most, mib(double(listText->size())), packed ? double(listText->size()) / double(packed->size()) : 0,
                  packed ? mib(double(packed->size())) : 0);
    }
    server.run([&] {
      auto& s = server.server();
      bench::routeTeacherSignIn(s);
      bench::routeEmptyHomeQuestions(s);
      s.route("*", listPath, [listText](const fixture::RecordedRequest&) {
        auto reply = fixture::Reply::text(*listText, 200, "application/json; charset=utf-8");
        reply.offContract = true;  // checked above
        return reply;
      });
      s.onContractDeparture([&departed](const std::string& departure) {
        std::fprintf(stderr, "a reply leaves the server contract: %s\n", departure.c_str());
        departed = true;
      });
    });

    std::shared_ptr<views::Window> window;
    if (!bench::signInTeacher(*me) || !quiet()) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else {
      window = views::Window::make(views::Size{375, 667}, 2, views::Window::Surface::Offscreen);
      window->makeKeyAndVisible();
      auto nav = views::Storyboard::named("Home").instantiate<views::NavigationController>("KLTHomeNavController");
      window->setRootViewController(nav);
      dispatch::drain();
      window->display();
      auto home = homeOf(*nav);
      auto store = container->get<KLTClass>();
      if (home) home->chooseRole();
      const bool loaded = home && dispatch::runMainUntil(
                                      [&] {
                                        const auto ids = store->allTeacherClassIds();
                                        return ids && ids->size() == classCount;
                                      },
                                      600s);
      if (!loaded || !quiet()) {
        std::fprintf(stderr, "the home of %zu classes did not load\n", classCount);
      } else {
        window->display();
        server.run([&] { listText->clear(), listText->shrink_to_fit(); });
        quiet();
        const double openRss = residentBytes();
        const bool highWater = resetHighWater();
        net::resetMostRequestsInFlight();
        server.run([&] { server.server().clearRequests(); });
        double serverCpu = 0;
        server.run([&] { serverCpu = -threadCpuSeconds(); });
        const double cpuStart = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::map<std::string, std::size_t> asked;
        double sampledPeak = openRss;
        const auto countAsked = [&] {
          server.run([&] {
            for (const auto& request : server.server().requests()) ++asked[request.path];
            server.server().clearRequests();  // nothing reads the log: it would grow with the run
          });
        };
        // The window comes to the foreground again: the message and notice polls start at once.
        foundation::NotificationCenter::defaultCenter().post(device::kApplicationDidBecomeActiveNotification);
        bool stalled = false;
        for (auto at = 0ms; at < kIdle && !stalled; at += kStep) {
          dispatch::VirtualTime::advance(kStep);
          stalled = !quiet();
          sampledPeak = std::max(sampledPeak, residentBytes());
          if ((at / kStep) % 20 == 0) countAsked();
        }
        countAsked();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        server.run([&] { serverCpu += threadCpuSeconds(); });
        const double appCpu = processCpuSeconds() - cpuStart - serverCpu;
        const double peak = std::max(sampledPeak, highWater ? highWaterBytes() : 0.0);
        const auto counts = container->get<KLTPollQueue>()->counts();
        std::size_t total = 0;
        for (const auto& [path, n] : asked) total += n;
        std::printf("\nhome open: RSS %.1f MiB; over %lld idle seconds: peak RSS %.1f MiB (%s), %.1f MiB over the open "
                    "home's, now %.1f MiB\n",
                    mib(openRss), static_cast<long long>(kIdle.count()), mib(peak),
                    highWater ? "high-water mark" : "sampled each step", mib(peak - openRss), mib(residentBytes()));
        std::printf("requests: %zu (", total);
        for (const auto& [path, n] : asked) std::printf(" %s %zu", path.c_str(), n);
        std::printf(" ); most in flight at once %d; the poll queue sent %zu, %zu still waiting, %zu joined\n",
                    net::mostRequestsInFlight(), counts.sent, counts.waiting, counts.joined);
        std::printf("CPU: app %.2f s, fixture server %.2f s, in %.1f s of wall time; machine load: ", appCpu,
                    serverCpu, wall);
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
          char load[64] = {};
          if (std::fgets(load, sizeof load, f)) std::printf("%s", load);
          std::fclose(f);
        }
        if (stalled) std::fprintf(stderr, "the replies stopped coming\n");
        if (!stalled && !departed) {
          bench::printGoal("idle-10000-classes-peak-rss-mib", mib(peak), "<=", kRssGoalMiB);
          bench::printGoal("idle-10000-classes-most-requests-in-flight", net::mostRequestsInFlight(), "<=",
                           kInFlightGoal);
          code = 0;
        }
      }
      home.reset();
      window->setRootViewController(nullptr);
      nav.reset();
      quiet();
    }
    window.reset();
    me.reset();
    container.reset();
    AppStartup::shutdown();
  }
  std::filesystem::remove_all(dataDir);
  return code;
}
