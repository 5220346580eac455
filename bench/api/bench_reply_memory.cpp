// The memory a reply at the body limit costs the app: a class message page the size of the limit (64 MiB once
// inflated) comes gzip-compressed from a fixture server in a process of its own (its buffers are not the app's),
// through the app's own start-up, HTTP client, transport and services (KLTMessageService's block form, the one the
// class screen uses), up to the success block holding the reply. The messages are as the sandbox writes them, at a
// teacher's usual lengths (mostly a sentence to three, every eighth a few paragraphs), each with its class's 40
// confirmation records; the page's size, its compression and what a plain parse of it holds are printed beside
// the figure. The figure is the growth of the app process's peak resident memory (VmHWM, reset before the request)
// over the limit for the process's first such request: later ones find the heap the first one freed still resident
// and grow the peak less (printed beside, not counted).
// Goal: at most 2× the limit: one copy at a time (the compressed body, then the reply made from it). The reply's
// own value is part of the figure: for messages of many small fields it is larger than their text (the printed
// "plain parse" ratio), so the goal holds only for a reply that keeps its entries compact.
// Run: bench_reply_memory   (it starts itself with --serve as the server)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "api/KLTMessageService.h"
#include "app/AppStartup.h"
#include "bench/BenchRecords.h"
#include "bench/BenchSignIn.h"
#include "bench/BenchmarkDefaults.h"
#include "contract/Contract.h"
#include "platform/compression/Compression.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "tests/support/FixtureServer.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QSocketNotifier>

#include "bench/BenchChildServer.h"  // Qt inside

using foundation::Json;

namespace {

constexpr std::size_t kLimit = 64u * 1024 * 1024;  // the session's default body limit
constexpr double kGoal = 2.0;
constexpr int kRounds = 5;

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

// The server process: prints its URL, reads the path to answer on from its input, answers it with the page and
// says "ready"; ends when its input closes.
int serve(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  fixture::FixtureServer server;
  std::cout << server.url("/") << std::endl;
  std::string path;
  if (!std::getline(std::cin, path)) return 1;
  const Json page = pageAtTheLimit(kLimit);
  const auto* operation = contract::Contract::shared().operationAtPath(path);
  const auto departures = operation ? contract::Contract::shared().checkReply(*operation, 200, page)
                                    : std::vector<std::string>{"no operation at " + path};
  for (const auto& departure : departures) std::cerr << "the page leaves the server contract: " << departure << "\n";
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
  auto reply = fixture::Reply::json(page);
  reply.offContract = true;  // checked above, once
  server.route("*", path, reply);
  std::cout << "ready" << std::endl;
  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char c;
    if (::read(0, &c, 1) <= 0) QCoreApplication::quit();
  });
  return departures.empty() ? app.exec() : 1;
}

std::string readLine(QProcess& process) {
  while (!process.canReadLine())
    if (!process.waitForReadyRead(120'000)) return {};
  return process.readLine().trimmed().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--serve") return serve(argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  dispatch::bindMainQueue();
  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(QCoreApplication::applicationFilePath(), {"--serve"});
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
    server.write((bench::servicePath("get_clazz_messages", "KLTMessageService") + "\n").c_str());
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
          std::string("5b0000000000000000000001"), 75, std::nullopt, std::nullopt, std::nullopt,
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
    service.reset();
    container.reset();
    AppStartup::shutdown();
  }
  bench::endChildServer(server);
  std::filesystem::remove_all(dataDir);
  return code;
}
