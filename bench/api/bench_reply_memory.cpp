// The memory a reply at the body limit costs the app, and one a byte past it, each from a fixture server in a process
// of its own (its buffers are not the app's), gzip-compressed, through the app's own start-up, HTTP client, transport
// and services:
// - a class message page the size of the limit (64 MiB once inflated), through KLTMessageService's block form, the
//   one the class screen uses, up to the success block holding the reply. The messages are as the sandbox writes
//   them, at a teacher's usual lengths (mostly a sentence to three, every eighth a few paragraphs), each with its
//   class's 40 confirmation records; the page's size, its compression and what a plain parse of it holds are printed
//   beside the figure. The figure is the growth of the app process's peak resident memory (VmHWM, reset before the
//   request) over the limit for the process's first such request: later ones find the heap the first one freed still
//   resident and grow the peak less (printed beside, not counted).
// - a teacher's first class list, as the home reads it while it arrives (KLTClassListArrival over the class service's
//   list sink, its records installed when it ends whole), inflating to exactly the limit and to the limit and one
//   byte, each in an app process of its own: the growth of the peak resident memory over the resident memory before
//   the request (the app's size), and for the list that is refused the resident memory over the app's size once the
//   refusal has been told and everything it started is done. The classes are as the sandbox writes them for a member
//   (their teachers and a parent entry per child, distinct values); the list's size and compression are printed.
// Goals: at most 2× the limit for the page (one copy at a time: the compressed body, then the reply made from it; the
// reply's own value is part of the figure: for messages of many small fields it is larger than their text, the
// printed "plain parse" ratio, so the goal holds only for a reply that keeps its entries compact); at most 2× the
// limit for the class list at the limit and for the one past it (the refused list is read once, never again whole
// beside what the first reading made); at most 8 MiB over the app's size after the refusal.
// Run: bench_reply_memory   (it starts itself with --scenario for each class list, and with --serve as the server)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/HttpServerSource.h"
#include "api/KLTClassService.h"
#include "api/KLTMessageService.h"
#include "app/AppStartup.h"
#include "bench/BenchRecords.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "frame/KLTUserType.h"
#include "home/KLTClassListArrival.h"
#include "platform/compression/Compression.h"
#include "platform/foundation/Bundle.h"
#include "platform/di/Container.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "store/KLTClass.h"
#include "store/KLTMe.h"
#include "store/KLTSignedInUser.h"
#include "store/KPManagedObject.h"
#include "tests/support/FixtureServer.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include "bench/BenchChildServer.h"
#include "bench/timeline/TimelineBench.h"

using foundation::Json;

namespace {

constexpr std::size_t kLimit = 64u * 1024 * 1024;  // the session's default body limit
constexpr double kGoal = 2.0;
constexpr double kRefusedGoalMiB = 8;
constexpr int kRounds = 5;
constexpr double kMiB = 1024.0 * 1024.0;

// A teacher's notice: mostly a sentence to three, every eighth a few paragraphs (6 to 15 sentences).
int sentencesOf(std::uint64_t n) { return n % 8 == 0 ? 6 + int(n / 8 % 10) : 1 + int(n % 3); }

// A page of messages whose text comes as close to `limit` as a message allows, without passing it.
Json pageAtTheLimit(std::size_t limit) {
  bench::RecordMaker maker(3);
  Json list = Json::array();
  std::size_t size = 16;
  for (std::uint64_t n = 0;; ++n) {
    Json message = maker.message(n, "5b0000000000000000000001", 1'767'225'000'000 - std::int64_t(n) * 60'000, sentencesOf(n));
    const std::size_t more = message.dump().size() + 1;
    if (size + more > limit) break;
    size += more;
    list.push_back(std::move(message));
  }
  return Json{{"messages", std::move(list)}};
}

std::size_t statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stoul(line.substr(prefix.size()));
  return 0;
}

// A teacher's class list whose text is exactly `size` bytes: classes as the sandbox writes them for a member, as many
// as fit, then blanks after the object (valid JSON, as a server's trailing newline is).
std::string classListOfSize(std::size_t size, std::size_t& classes) {
  bench::RecordMaker maker(29);
  std::mt19937 sizes(31);
  std::string text = "{\"clazzs\":[";
  classes = 0;
  for (;; ++classes) {
    const std::string record = maker.classRecord(classes, 20 + int(sizes() % 36), 2 + int(sizes() % 4)).dump();
    if (text.size() + record.size() + 3 > size) break;
    if (classes > 0) text += ',';
    text += record;
  }
  text += "]}";
  text.append(size - text.size(), ' ');
  return text;
}

void answerWhenInputCloses(QCoreApplication& app) {
  auto* input = new QSocketNotifier(0, QSocketNotifier::Read, &app);
  QObject::connect(input, &QSocketNotifier::activated, &app, [] {
    char c;
    if (::read(0, &c, 1) <= 0) QCoreApplication::quit();
  });
}

// The server process of a class list (`bytes` of text): prints its URL, answers the teacher's sign-in and the class
// list, prints the list's figures and says "ready"; ends when its input closes.
int serveClasses(QCoreApplication& app, std::size_t bytes) {
  fixture::FixtureServer server;
  std::cout << server.url("/") << std::endl;
  foundation::Bundle::setMainResourcePath(KOLUMTA_SOURCE_DIR "/resources");  // the services' paths
  bench::routeTeacherSignIn(server);
  std::size_t classes = 0;
  const std::string text = classListOfSize(bytes, classes);
  const auto path = bench::servicePath("getCurrentUserClassList", "KLTClassService");
  const auto departures = bench::contractDepartures(path, Json::parse(text));
  const auto packed = compression::deflate(foundation::Bytes(text.begin(), text.end()), compression::Format::Gzip);
  std::cout << "classes " << classes << " " << text.size() << " " << (packed ? packed->size() : 0) << std::endl;
  auto reply = fixture::Reply::text(text, 200, "application/json");
  reply.offContract = true;  // checked above, once
  server.route("*", path, reply);
  std::cout << "ready" << std::endl;
  answerWhenInputCloses(app);
  return departures.empty() ? app.exec() : 1;
}

// The server process of the message page: prints its URL, reads the path to answer on from its input, answers it
// with the page and says "ready"; ends when its input closes.
int serve(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 2) return serveClasses(app, std::stoul(argv[2]));
  fixture::FixtureServer server;
  std::cout << server.url("/") << std::endl;
  std::string path;
  if (!std::getline(std::cin, path)) return 1;
  const Json page = pageAtTheLimit(kLimit);
  bool valid = true;
  auto reply = bench::checkedReply(path, page, valid);
  const std::string text = page.dump();
  const foundation::Bytes bytes(text.begin(), text.end());
  const auto packed = compression::deflate(bytes, compression::Format::Gzip);
  std::size_t contentBytes = 0;
  for (const auto& message : page["messages"]) contentBytes += message["content"].get_ref<const std::string&>().size();
  // What a plain parse of the page holds on the heap, for the figure's floor when the reply is such a value.
  const std::size_t heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
  std::size_t parsedBytes = 0;
  {
    const Json parsed = Json::parse(text);
    parsedBytes = mallinfo2().uordblks + mallinfo2().hblkhd - heapBefore;
  }
  std::cout << "page " << page["messages"].size() << " " << text.size() << " " << (packed ? packed->size() : 0) << " "
            << contentBytes << " " << parsedBytes << std::endl;
  server.route("*", path, reply);
  std::cout << "ready" << std::endl;
  answerWhenInputCloses(app);
  return valid ? app.exec() : 1;
}

std::string readLine(bench::ChildServer& server) { return server.readLine(std::chrono::milliseconds(120'000)); }

// Waits until nothing the app started is under way: requests answered, the reply and store queues idle.
void quiet(di::Container& container) {
  dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, std::chrono::seconds(120));
  container.get<HttpServerSource>()->replyQueue()->sync([] {});
  KPManagedObject::storage()->storageQueue()->sync([] {});
  dispatch::drain();
}

// A teacher's first class list of `bytes` of text, read in this process as the home reads it; prints its server's
// figures, then "result <ended whole: 1 or 0> <peak growth> <resident growth once done>" (bytes over the resident
// memory before the request).
int classListScenario(std::size_t bytes) {
  bench::ChildServer server({"--serve", std::to_string(bytes)});
  const std::string url = readLine(server);
  const std::string figures = readLine(server);
  if (url.empty() || readLine(server) != "ready") {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  std::printf("%s\n", figures.c_str());
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-reply-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", url});
    auto me = container->get<KLTMe>();
    auto service = container->get<KLTClassService>();
    if (bench::signInTeacher(*me)) {
      quiet(*container);
      malloc_trim(0);  // what the sign-in left free is not the list's
      std::ofstream("/proc/self/clear_refs") << "5";
      const double before = double(statusKiB("VmHWM")) * 1024;
      std::optional<bool> whole;
      KLTClassListArrival::Screen screen;
      screen.add = [](const KLTClassListArrival::Records&, std::size_t, KLTClassListArrival::Reads) {};
      screen.drop = [] {};
      screen.install = [](KLTClassListArrival::Records records) {
        if (auto classes = di::getBeanFromDIContainer<KLTClass>()) classes->installTeacherClasses(std::move(records));
      };
      auto arriving = KLTClassListArrival::make(KLTSignedInUser::userId(), 15, std::move(screen));
      service->getCurrentUserClassList(
          KLTUserTypeTeacher, arriving->sink(),
          [arriving, &whole](Json&&) {
            arriving->ended();
            whole = true;
          },
          [arriving, &whole](const foundation::Error& error) {
            arriving->failed();
            std::printf("refused: %s\n", error.userInfo.value("transportDescription", error.description).c_str());
            whole = false;
          });
      arriving.reset();
      dispatch::runMainUntil([&] { return whole.has_value(); }, std::chrono::seconds(120));
      quiet(*container);
      if (whole) {
        std::printf("result %d %.0f %.0f\n", *whole ? 1 : 0, double(statusKiB("VmHWM")) * 1024 - before,
                    bench::residentBytes() - before);
        code = 0;
      }
    } else {
      std::fprintf(stderr, "sign-in through the fixture server failed\n");
    }
    service.reset();
    me.reset();
    container.reset();
    AppStartup::shutdown();
  }
  server.end();
  std::filesystem::remove_all(dataDir);
  return code;
}

struct ClassListFigures {
  bool whole = false;
  double peak = 0, after = 0;  // bytes over the app's size
};

// classListScenario in a process of its own; its lines are printed as they come.
std::optional<ClassListFigures> classListInItsOwnProcess(std::size_t bytes) {
  bench::ChildServer child({"--scenario", std::to_string(bytes)});
  for (std::string line; !(line = child.readLine(std::chrono::milliseconds(300'000))).empty();) {
    if (line.rfind("classes ", 0) == 0) {
      std::size_t classes = 0, text = 0, packed = 0;
      std::sscanf(line.c_str(), "classes %zu %zu %zu", &classes, &text, &packed);
      std::printf("a class list of %zu classes as the sandbox writes them: %zu bytes of text (the limit %+lld), %.1f "
                  "MiB gzip-compressed (%.1f× smaller)\n",
                  classes, text, static_cast<long long>(text) - static_cast<long long>(kLimit), double(packed) / kMiB,
                  double(text) / double(std::max<std::size_t>(packed, 1)));
      continue;
    }
    int whole = 0;
    ClassListFigures figures;
    if (std::sscanf(line.c_str(), "result %d %lf %lf", &whole, &figures.peak, &figures.after) == 3) {
      figures.whole = whole == 1;
      child.end();
      return figures;
    }
    std::printf("  %s\n", line.c_str());
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--serve") return serve(argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  if (argc > 2 && std::string(argv[1]) == "--scenario") return classListScenario(std::stoul(argv[2]));
  // The class lists first, each in a process of its own, while this one holds nothing yet.
  const auto atLimit = classListInItsOwnProcess(kLimit);
  const auto pastLimit = classListInItsOwnProcess(kLimit + 1);
  bench::ChildServer server({"--serve"});
  const std::string url = readLine(server);
  if (url.empty()) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-reply-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  int code = 1;
  {
    auto container = AppStartup::prepare({dataDir.string(), KOLUMTA_SOURCE_DIR "/resources", url});
    server.write(bench::servicePath("get_clazz_messages", "KLTMessageService") + "\n");
    const std::string page = readLine(server);
    const bool ready = readLine(server) == "ready";
    std::size_t messages = 0, textBytes = 0, packedBytes = 0, contentBytes = 0, parsedBytes = 0;
    std::sscanf(page.c_str(), "page %zu %zu %zu %zu %zu", &messages, &textBytes, &packedBytes, &contentBytes,
                &parsedBytes);
    auto service = container->get<KLTMessageService>();
    std::vector<double> figures;
    bool failed = !ready;
    for (int round = 0; round < kRounds && !failed; ++round) {
      dispatch::drain();
      std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from what is resident now
      const std::size_t before = statusKiB("VmHWM");
      bool done = false;
      std::size_t got = 0;
      service->get_clazz_messages(
          std::string("5b0000000000000000000001"), KLTUserTypeTeacher, std::nullopt, std::nullopt, std::nullopt,
          [&](const Json& reply) {
            got = reply.contains("messages") ? reply["messages"].size() : 0;
            done = true;
          },
          [&](const foundation::Error& error) {
            std::fprintf(stderr, "the page failed: %s\n", error.description.c_str());
            failed = done = true;
          });
      dispatch::runMainUntil([&] { return done; }, std::chrono::seconds(120));
      // Signed: a warm heap may leave the peak below where it started.
      const double grown = (double(statusKiB("VmHWM")) - double(before)) * 1024;
      if (!done || got != messages) failed = true;
      figures.push_back(grown / double(kLimit));
      std::printf("request %d%s: peak grew %.1f MiB (%.2f× the limit)\n", round + 1, round ? " (warm heap)" : "",
                  grown / 1048576, grown / double(kLimit));
    }
    if (!failed) {
      const double perMessage = double(textBytes) / double(std::max<std::size_t>(messages, 1));
      std::printf("\nthe page: %zu messages of %.0f bytes on average (%.0f of them the text a teacher wrote), %.1f MiB "
                  "of text, %.1f MiB gzip-compressed (%.1f× smaller); the body limit %.0f MiB\n",
                  messages, perMessage, double(contentBytes) / double(std::max<std::size_t>(messages, 1)),
                  double(textBytes) / 1048576, double(packedBytes) / 1048576,
                  double(textBytes) / double(std::max<std::size_t>(packedBytes, 1)), double(kLimit) / 1048576);
      std::printf("a plain parse of the page holds %.1f MiB on the heap: %.2f× its text\n", double(parsedBytes) / 1048576,
                  double(parsedBytes) / double(std::max<std::size_t>(textBytes, 1)));
      bench::printGoal("reply-at-limit-peak-vs-limit", figures.front(), "<=", kGoal);
      code = 0;
    }
    if (!atLimit || !pastLimit || !atLimit->whole || pastLimit->whole) {
      std::fprintf(stderr, "the class list at the limit must end whole and the one past it be refused\n");
      code = 1;
    } else {
      std::printf("\na teacher's first class list, peak resident memory over the app's size: at the limit %.1f MiB "
                  "(%.2f× the limit), a byte past it %.1f MiB (%.2f× the limit; %.2f× the list at the limit); "
                  "resident over the app's size once the refusal is told: %.1f MiB\n",
                  atLimit->peak / kMiB, atLimit->peak / double(kLimit), pastLimit->peak / kMiB,
                  pastLimit->peak / double(kLimit), pastLimit->peak / std::max(atLimit->peak, 1.0),
                  pastLimit->after / kMiB);
      bench::printGoal("class-list-at-limit-peak-vs-limit", atLimit->peak / double(kLimit), "<=", kGoal);
      bench::printGoal("class-list-past-limit-peak-vs-limit", pastLimit->peak / double(kLimit), "<=", kGoal);
      bench::printGoal("class-list-refused-rss-mib", pastLimit->after / kMiB, "<=", kRefusedGoalMiB);
    }
    service.reset();
    container.reset();
    AppStartup::shutdown();
  }
  server.end();
  std::filesystem::remove_all(dataDir);
  return code;
}
