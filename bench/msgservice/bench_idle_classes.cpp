// A teacher of 10,000 classes with her home open and nothing happening, the app started by its own start-up against
// a local fixture server in a process of its own (a real server is another machine, and its memory is not the
// app's): the class list of 10,000 classes as the server writes it for a member (teachers, a parent per child,
// distinct names), the home drawn with its rows, then the app comes to the foreground (the message and notice polls
// start at once, the comment poll runs on) and the virtual clock moves through five idle minutes, 50 ms at a time,
// each step waiting for every reply: the polls' replies say that nothing is new.
// Figures: the peak resident memory of the app's process over the five minutes (the kernel's high-water mark, reset
// when they begin), the most requests in flight at once (the HTTP client's own count), the requests the server
// answered by operation, the heap in use (malloc's own count, without what it keeps free) beside the resident
// memory, and the CPU time of the app and of the server.
// The classes are those of bench_home's list of 10,000: 2–5 teachers and 1–5 children a class (classes of 20–55
// children would pass the app's 64 MiB reply limit at 10,000); the list's bytes and compression ratio are printed.
// Goals: peak RSS ≤ 150 MiB; at most 8 requests in flight at once.
// Run: bench_idle_classes [classes [fewest-most children a class]]   (it starts itself with --serve as the server)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchRecords.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "contract/Contract.h"
#include "home/KLTHomeControllerV3.h"
#include "home/KLTMainController.h"
#include "home/KLTTeacherHome.h"
#include "msgservice/KLTPollQueue.h"
#include "platform/compression/Compression.h"
#include "platform/device/Application.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Http.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/Window.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "tests/support/FixtureServer.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include "bench/BenchChildServer.h"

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
// The heap the process holds (malloc's count, without the free memory it keeps), in bytes.
double heapInUse() {
  const auto heap = mallinfo2();
  return double(heap.uordblks + heap.hblkhd);
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server process: prints its URL, makes the class list of `classes` classes of `fewest` to `most` children,
// checks it against the contract, routes it with the sign-in and the home's other questions, and prints
// "list CLASSES TEXT-BYTES GZIP-BYTES" and "ready" (or ends when the list leaves the contract). Then, at each line
// "count" on its input, it prints the requests it answered since the last count, "asked PATH N" a line, its
// contract departures and CPU time so far ("departures N", "cpu SECONDS") and "end"; it ends when its input closes.
int serve(int argc, char** argv, std::size_t classes, unsigned long fewest, unsigned long most) {
  QCoreApplication app(argc, argv);
  fixture::FixtureServer server;
  std::cout << server.url("/") << std::endl;
  foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");  // the services' paths
  const auto listPath = bench::servicePath("getCurrentUserClassList", "KLTClassService");
  const auto* operation = contract::Contract::shared().operationAtPath(listPath);
  if (!operation) {
    std::cerr << "no operation at " << listPath << "\n";
    return 1;
  }
  // Made and checked 500 classes at a time: the server's copies need not be more than the reply's text.
  constexpr std::size_t kChunk = 500;
  bench::RecordMaker maker(17 + unsigned(classes));
  std::mt19937 sizes(5 + unsigned(classes));
  std::string text = "{\"clazzs\":[";
  std::size_t departures = 0;
  for (std::size_t first = 0; first < classes; first += kChunk) {
    Json chunk = Json::array();
    for (std::size_t i = first; i < std::min(classes, first + kChunk); ++i) {
      const int pupils = int(fewest + sizes() % (most - fewest + 1));
      chunk.push_back(maker.classRecord(i, pupils, 2 + int(sizes() % 4)));
    }
    const Json list{{"clazzs", std::move(chunk)}};
    for (const auto& departure : contract::Contract::shared().checkReply(*operation, 200, list)) {
      std::cerr << "the class list leaves the server contract: " << departure << "\n";
      ++departures;
    }
    for (const auto& record : list["clazzs"]) text += (text.back() == '[' ? "" : ",") + record.dump();
  }
  text += "]}";
  const auto packed = compression::deflate(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), compression::Format::Gzip);
  std::cout << "list " << classes << " " << text.size() << " " << (packed ? packed->size() : 0) << std::endl;
  if (departures) return 1;
  bench::routeTeacherSignIn(server);
  bench::routeEmptyHomeQuestions(server);
  auto reply = fixture::Reply::text(std::move(text), 200, "application/json; charset=utf-8");
  reply.offContract = true;  // checked above, once
  server.route("*", listPath, std::move(reply));
  server.onContractDeparture([&departures](const std::string& departure) {
    std::cerr << "a reply leaves the server contract: " << departure << "\n";
    ++departures;
  });
  std::cout << "ready" << std::endl;
  std::string line;
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char c;
    if (::read(0, &c, 1) <= 0) return QCoreApplication::quit();
    if (c != '\n') return void(line += c);
    if (line == "count") {
      std::map<std::string, std::size_t> asked;
      for (const auto& request : server.requests()) ++asked[request.path];
      server.clearRequests();
      for (const auto& [path, n] : asked) std::cout << "asked " << path << " " << n << "\n";
      std::cout << "departures " << departures << "\ncpu " << processCpuSeconds() << "\nend" << std::endl;
    }
    line.clear();
  });
  return app.exec();
}

std::string readLine(bench::ChildServer& server) { return server.readLine(std::chrono::milliseconds(600'000)); }

// What the server answered since the last count, added to `asked`; its departures and CPU time so far.
struct ServerCount {
  std::size_t departures = 0;
  double cpu = 0;
  bool answered = false;
};
ServerCount countAsked(bench::ChildServer& server, std::map<std::string, std::size_t>& asked) {
  ServerCount count;
  server.write("count\n");
  for (std::string line = readLine(server); !line.empty(); line = readLine(server)) {
    char path[512] = {};
    std::size_t n = 0;
    if (line == "end") {
      count.answered = true;
      break;
    }
    if (std::sscanf(line.c_str(), "asked %511s %zu", path, &n) == 2) asked[path] += n;
    else if (line.rfind("departures ", 0) == 0) count.departures = std::stoul(line.substr(11));
    else if (line.rfind("cpu ", 0) == 0) count.cpu = std::atof(line.c_str() + 4);
  }
  return count;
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
  const bool serving = argc > 1 && std::string(argv[1]) == "--serve";
  // The positional arguments: the class count and the children a class. Options ("--benchmark_color=false", which
  // bench/run-all gives every program) are not ours to read.
  std::vector<std::string> args;
  for (int i = serving ? 2 : 1; i < argc; ++i)
    if (std::string_view(argv[i]).substr(0, 2) != "--") args.emplace_back(argv[i]);
  const std::size_t classCount = !args.empty() ? std::size_t(std::atol(args[0].c_str())) : kClasses;
  unsigned long fewest = 1, most = 5;
  if ((args.size() > 1 && std::sscanf(args[1].c_str(), "%lu-%lu", &fewest, &most) != 2) || most < fewest) {
    std::fprintf(stderr, "children a class: FEWEST-MOST\n");
    return 2;
  }
  if (serving) return serve(argc, argv, classCount, fewest, most);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  dispatch::ScopedVirtualTime time;
  bench::ChildServer server(
      {"--serve", std::to_string(classCount), std::to_string(fewest) + "-" + std::to_string(most)});
  const std::string url = readLine(server);
  std::size_t listed = 0, textBytes = 0, packedBytes = 0;
  const bool ready = !url.empty() &&
                     std::sscanf(readLine(server).c_str(), "list %zu %zu %zu", &listed, &textBytes, &packedBytes) == 3 &&
                     readLine(server) == "ready";
  if (!ready) {
    std::fprintf(stderr, "the server did not start\n");
    server.kill();
    return 1;
  }
  std::printf("class list: %zu classes of %lu-%lu children, %.1f MiB of text, %.1f× compressible (gzip %.1f MiB)\n",
              classCount, fewest, most, mib(double(textBytes)),
              packedBytes ? double(textBytes) / double(packedBytes) : 0, mib(double(packedBytes)));
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-idle-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", url});
    views::Screen::main().configure({375, 667}, 2);
    auto me = container->get<KLTMe>();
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
        quiet();
        std::map<std::string, std::size_t> asked;
        const auto before = countAsked(server, asked);  // the sign-in's and the home's own requests: not counted
        asked.clear();
        const double openRss = residentBytes(), openHeap = heapInUse();
        const bool highWater = resetHighWater();
        net::resetMostRequestsInFlight();
        const double cpuStart = processCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        double sampledPeak = openRss, peakHeap = openHeap;
        // The window comes to the foreground again: the message and notice polls start at once.
        foundation::NotificationCenter::defaultCenter().post(device::kApplicationDidBecomeActiveNotification);
        bool stalled = false;
        for (auto at = 0ms; at < kIdle && !stalled; at += kStep) {
          dispatch::VirtualTime::advance(kStep);
          stalled = !quiet();
          sampledPeak = std::max(sampledPeak, residentBytes());
          peakHeap = std::max(peakHeap, heapInUse());
          // The server forgets its log at each count: it would grow with the run.
          if ((at / kStep) % 20 == 0) countAsked(server, asked);
        }
        const auto after = countAsked(server, asked);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double appCpu = processCpuSeconds() - cpuStart;
        const double peak = std::max(sampledPeak, highWater ? highWaterBytes() : 0.0);
        const auto counts = container->get<KLTPollQueue>()->counts();
        std::size_t total = 0;
        for (const auto& [path, n] : asked) total += n;
        std::printf("\nhome open: RSS %.1f MiB, heap in use %.1f MiB; over %lld idle seconds: peak RSS %.1f MiB (%s), "
                    "%.1f MiB over the open home's, now %.1f MiB; heap in use at most %.1f MiB, now %.1f MiB\n",
                    mib(openRss), mib(openHeap), static_cast<long long>(kIdle.count()), mib(peak),
                    highWater ? "high-water mark" : "sampled each step", mib(peak - openRss), mib(residentBytes()),
                    mib(peakHeap), mib(heapInUse()));
        std::printf("requests: %zu (", total);
        for (const auto& [path, n] : asked) std::printf(" %s %zu", path.c_str(), n);
        std::printf(" ); most in flight at once %d; the poll queue sent %zu, %zu still waiting, %zu joined\n",
                    net::mostRequestsInFlight(), counts.sent, counts.waiting, counts.joined);
        std::printf("CPU: app %.2f s, fixture server %.2f s, in %.1f s of wall time; machine load: ", appCpu,
                    after.cpu - before.cpu, wall);
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
          char load[64] = {};
          if (std::fgets(load, sizeof load, f)) std::printf("%s", load);
          std::fclose(f);
        }
        if (stalled) std::fprintf(stderr, "the replies stopped coming\n");
        if (!before.answered || !after.answered) std::fprintf(stderr, "the server did not answer its count\n");
        if (!stalled && before.answered && after.answered && after.departures == 0) {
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
  server.end();
  std::filesystem::remove_all(dataDir);
  return code;
}
