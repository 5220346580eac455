#pragma once
// What the benchmarks of the class message screen's memory share: the app started by its own start-up against a
// local fixture server on a thread of its own, the teacher signed in, her home in an offscreen window with the class's
// row drawn, the screen opened by a tap on that row and closed with its back button, the app run until it is at rest,
// where the resident memory is, and each scenario in a process of its own. For the programs of bench/timeline that
// link the test support library and Qt's GUI module; one source a program includes it.
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchSignIn.h"
#include "bench/timeline/TimelineBench.h"
#include "frame/AppData.h"
#include "home/KLTHomeControllerV3.h"
#include "home/KLTMainController.h"
#include "home/KLTTeacherHome.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "platform/views/ImageCache.h"
#include "platform/views/ImageDownloader.h"
#include "platform/views/Label.h"
#include "platform/views/Layer.h"
#include "platform/views/NavigationController.h"
#include "platform/views/Storyboard.h"
#include "platform/views/TestDriver.h"
#include "platform/views/Window.h"
#include "store/KLTMe.h"
#include "tests/support/FixtureServer.h"
#include "timeline/KLTMessageController.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QGuiApplication>

extern char** environ;

namespace bench::screen {

using foundation::Json;
using namespace views;

// The teacher's class that the screen shows.
inline constexpr char kClass[] = "c2";

inline std::shared_ptr<Window> gWindow;
inline std::unique_ptr<TestDriver> gDriver;
inline std::shared_ptr<NavigationController> gNavigation;
inline std::shared_ptr<KLTHomeControllerV3> gHome;
// The fixture server, which runs in this process on a thread of its own.
inline bench::ServerThread* gServer = nullptr;

inline double mib(double bytes) { return bytes / (1024 * 1024); }

inline double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The teacher's class list (this one class, as the home asks for it) and the home's other questions (the class's
// newer messages: none, the store holds them all).
inline void routeHome(fixture::FixtureServer& server) {
  const Json clazz = fixture::Reply::record("class", {{"oid", kClass},
                                                      {"clazz_name", "四年一班"},
                                                      {"clazz_number", 80123},
                                                      {"clazz_user_count", 30},
                                                      {"created_at", 1'700'000'000'000},
                                                      {"create_time", 1'700'000'000'000},
                                                      {"join_status", 4}});
  server.route("*", bench::servicePath("getCurrentUserClassList", "KLTClassService"),
               fixture::Reply::json(Json{{"clazzs", Json::array({clazz})}}));
  bench::routeEmptyHomeQuestions(server);
}

// Where the resident memory is, for finding what holds it: the heap as malloc counts it (in use, free and kept, in
// large blocks of their own) and the mappings of /proc/self/smaps grouped (the main heap, the other threads' malloc
// arenas, thread stacks, other anonymous memory, each library), the largest first.
inline void printMemoryBreakdown(const char* scenario, const char* moment) {
  const auto heap = mallinfo2();
  std::printf("%s: memory %s: heap in use %.1f MiB, free in the heap %.1f MiB, large blocks %.1f MiB\n", scenario,
              moment, mib(double(heap.uordblks)), mib(double(heap.fordblks)), mib(double(heap.hblkhd)));
  std::ifstream smaps("/proc/self/smaps");
  std::map<std::string, double> groups;
  std::string line, group;
  while (std::getline(smaps, line)) {
    unsigned long long from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) == 3) {
      const auto slash = line.find('/');
      const auto bracket = line.find('[');
      const double size = double(to - from);
      // Another thread's malloc arena is a heap of 64 MiB reserved at an address aligned to its size, its used part
      // readable and writable, the rest not (two mappings); what malloc maps for one large block, and the bitmaps
      // mapped directly, are neither aligned so nor of a stack's size.
      constexpr unsigned long long kArenaHeap = 64ULL * 1024 * 1024;
      if (slash != std::string::npos)
        group = std::filesystem::path(line.substr(slash)).filename().string();
      else if (bracket != std::string::npos)
        group = line.substr(bracket);
      else if (from % kArenaHeap == 0 && perms[0] == 'r')
        group = "(malloc arenas)";
      else if (size >= 7.9 * 1024 * 1024 && size <= 8.1 * 1024 * 1024)
        group = "(thread stacks)";
      else
        group = "(other anonymous)";
      continue;
    }
    double kib = 0;
    if (std::sscanf(line.c_str(), "Rss: %lf kB", &kib) == 1) groups[group] += kib * 1024;
  }
  std::vector<std::pair<double, std::string>> largest;
  for (const auto& [name, bytes] : groups) largest.emplace_back(bytes, name);
  std::sort(largest.rbegin(), largest.rend());
  std::string text;
  for (std::size_t i = 0; i < largest.size() && i < 8; ++i) {
    char entry[160];
    std::snprintf(entry, sizeof entry, "%s%s %.1f", i ? ", " : "", largest[i].second.c_str(), mib(largest[i].first));
    text += entry;
  }
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  std::printf("%s: resident %s by mapping (MiB): %s; %zu threads\n", scenario, moment, text.c_str(), threads);
  // The kinds of resident memory: the process's own (anonymous), pages of files it maps (libraries, fonts: clean,
  // shared with every process that maps them and dropped by the system under pressure) and shared memory.
  std::ifstream status("/proc/self/status");
  double anonymous = 0, files = 0, shared = 0;
  while (std::getline(status, line)) {
    std::sscanf(line.c_str(), "RssAnon: %lf kB", &anonymous);
    std::sscanf(line.c_str(), "RssFile: %lf kB", &files);
    std::sscanf(line.c_str(), "RssShmem: %lf kB", &shared);
  }
  std::printf("%s: resident %s by kind (MiB): anonymous %.1f, file pages %.1f, shared memory %.1f\n", scenario, moment,
              anonymous / 1024, files / 1024, shared / 1024);
  std::printf("%s: %s: decoded pictures in the memory cache %zu (%.1f MiB), spare bitmaps of kept pictures %zu\n",
              scenario, moment, ImageCache::shared().memoryCount(), mib(double(ImageCache::shared().memoryCost())),
              Layer::spareRasterBitmapCount());
  // For finding what holds it in more detail: the whole of /proc/self/smaps and malloc's own account of each arena.
  if (const char* dir = std::getenv("KOLUMTA_BENCH_MEMORY_DUMP")) {
    std::string base = std::string(dir) + "/" + scenario + "-" + moment;
    std::replace(base.begin() + std::ptrdiff_t(std::strlen(dir)), base.end(), ' ', '_');
    {
      std::ifstream in("/proc/self/smaps");
      std::ofstream out(base + ".smaps");
      out << in.rdbuf();
    }
    if (FILE* file = std::fopen((base + ".malloc.xml").c_str(), "w")) {
      malloc_info(0, file);
      std::fclose(file);
    }
  }
}

inline bool quiet() { return net::requestsInFlight() == 0 && ImageDownloader::shared().pendingDownloads() == 0; }

// Runs the app until it is at rest: the store's reads done, every queue idle, every request answered and every
// picture download ended (a reply or a decoded picture may start more work, hence the rounds). The fixture server
// then forgets the requests it recorded: that record (some 20 MiB by the oldest message) is this program's memory,
// not the app's.
inline void settle() {
  for (int round = 0; round < 100; ++round) {
    bench::storeIdle();
    dispatch::drain();
    dispatch::runMainUntil(quiet, std::chrono::seconds(20));
    dispatch::drain();
    if (quiet()) break;
  }
  if (gServer) gServer->run([] { gServer->server().clearRequests(); });
}

// The class's row in the teacher home, once it shows its read state (the latest message).
inline std::shared_ptr<KLTHomeClassCell> classRow() {
  auto model = gHome ? gHome->teacherViewModel() : nullptr;
  auto list = model ? model->listView() : nullptr;
  if (!list || !list->superview()) return nullptr;
  for (const auto& cell : list->table->visibleCells())
    if (auto row = std::dynamic_pointer_cast<KLTHomeClassCell>(cell); row && !row->labContent->text().empty())
      return row;
  return nullptr;
}

// Runs the main queue (and the window's animations) until `done`, at most 10 s; whether it came.
template <class Done>
inline bool waitFor(Done done) {
  for (int round = 0; round < 200 && !done(); ++round) gDriver->advance(0.05);
  return done();
}

// The teacher home in the window, as the app shows it after the sign-in: its navigation bar and the class's row
// drawn. The class screen is opened from it and closed back to it, so that what the process had loaded and drawn
// before the screen opened (fonts, the text engine) is what a user's app has there too.
inline bool showHome() {
  gNavigation = Storyboard::named("Home").instantiate<NavigationController>("KLTHomeNavController");
  gWindow->setRootViewController(gNavigation);
  gWindow->makeKeyAndVisible();
  dispatch::drain();
  gWindow->display();
  auto main = std::dynamic_pointer_cast<KLTMainController>(gNavigation->viewControllers().front());
  gHome = main ? std::dynamic_pointer_cast<KLTHomeControllerV3>(main->viewControllers().front()) : nullptr;
  if (!gHome) return false;
  if (!gHome->teacherViewModel()) gHome->chooseRole();
  const bool shown = waitFor([] { return classRow() != nullptr; });
  settle();
  gWindow->display();
  return shown;
}

// `top` is the navigation's top screen, no transition under way.
inline bool atRest(const ViewController& top) {
  return gNavigation->topViewController().get() == &top && !gNavigation->isTransitioning();
}

// Opens the class's message screen as its user does: a tap on the class's row in the home, which pushes the screen;
// the screen once the push has ended.
inline std::shared_ptr<KLTMessageController> open() {
  auto row = classRow();
  std::shared_ptr<KLTMessageController> screen;
  if (row && gDriver->tap(row))
    waitFor([&] {
      screen = std::dynamic_pointer_cast<KLTMessageController>(gNavigation->topViewController());
      return screen && atRest(*screen);
    });
  if (!screen) {
    std::fprintf(stderr, "the class's row in the home did not open its message screen\n");
    std::fflush(stdout);
    _exit(1);
  }
  dispatch::drain();
  gWindow->display();
  return screen;
}

// Every label in the view's tree to be drawn again at the next frame.
inline void drawTextsAgain(View& view) {
  if (dynamic_cast<Label*>(&view)) view.setNeedsDisplay();
  for (const auto& sub : view.subviews()) drawTextsAgain(*sub);
}

// Closes the screen with its back button, back to the home. The program's own hold on it goes as the pop starts,
// as nothing else holds a closed screen in the app: the screen goes when the pop ends, before the app gives back the
// memory of closed screens.
inline void close(std::shared_ptr<KLTMessageController>& screen) {
  const auto home = gNavigation->viewControllers().front();
  const bool back = gDriver->pressBack();
  screen.reset();
  if (!back || !waitFor([&] { return atRest(*home); })) {
    std::fprintf(stderr, "the message screen's back button did not go back to the home\n");
    std::fflush(stdout);
    _exit(1);
  }
  dispatch::drain();
  gWindow->display();
  dispatch::drain();
  // The home's texts drawn anew, as its next change draws them: what they need of the text engine (fonts, glyphs),
  // which the app may have let go of with the closed screen's, counts as the home's again.
  drawTextsAgain(*gNavigation->view());
  const auto start = std::chrono::steady_clock::now();
  gWindow->display();
  std::printf("the home's texts drawn again after the closing in %.1f ms\n", since(start) * 1e3);
  dispatch::drain();
}

// The teacher has long dismissed the first-use hints (their pulsing would redraw the whole window every frame).
inline void hideHints() {
  auto& settings = KLTAppData::appData();
  settings.setIsHideAddContactHelp(true);
  settings.setIsHideMessageSendHelp(true);
}

// One scenario, in this process: the app started against a fixture server on a thread of its own (its data in a
// folder named after `name` and the process), `route` given the server to answer the sign-in, the home and what
// else the scenario asks, the teacher signed in, `store` given the server's base URL to store the class, then the
// home shown and `body` run; the scenario's status (1 when the sign-in or the home failed).
inline int runScenario(int argc, char** argv, const std::string& name,
                       const std::function<void(fixture::FixtureServer&)>& route,
                       const std::function<void(const std::string&)>& store, const std::function<int()>& body) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  const auto dataDir =
      std::filesystem::temp_directory_path() / ("kolumta-bench-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    bench::ServerThread server;
    gServer = &server;
    const std::string base = server.url();
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", base});
    Screen::main().configure({375, 667}, 2);
    auto me = container->get<KLTMe>();
    server.run([&] {
      bench::routeTeacherSignIn(server.server());
      routeHome(server.server());
      route(server.server());
    });
    if (!bench::signInTeacher(*me)) {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    } else {
      hideHints();
      store(base);
      dispatch::drain();
      gWindow = Window::make(Size{375, 667}, 2, Window::Surface::Offscreen);
      gDriver = std::make_unique<TestDriver>(gWindow);
      if (showHome())
        code = body();
      else
        std::fprintf(stderr, "the teacher home did not show the class's row\n");
      std::fflush(stdout);
    }
    gServer = nullptr;
    gHome.reset();
    gNavigation.reset();
    gDriver.reset();
    gWindow.reset();
    me.reset();
    container.reset();
    AppStartup::shutdown();
  }
  std::filesystem::remove_all(dataDir);
  return code;
}

// Runs a program with these arguments, its output going where this one's goes; true when it ended with status 0.
inline bool runChild(const std::vector<std::string>& args) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s %s ended with status %d\n", argv[0], args.size() > 1 ? argv[1] : "", status);
    return false;
  }
  return true;
}

}  // namespace bench::screen
