// The sandbox's class message reads under load: the school of the seed with 10,000 messages over its classes (the
// seed's own messages again and again, so their kinds, texts, pictures and confirmations are the seed's mix), the
// server on a thread of its own as in its executable, and 32 members asking at once, each on a connection of its
// own, for the pages of a class's history (a window before a moment, as the class screen pages back) and for what
// is new since a moment (as the message poll asks), one request after the other, 60 each.
// Goals: at least 300 requests a second for the 32 together, and the slowest 1% of answers within 100 ms.
// Run: bench_sandbox_reads
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "sandbox/SandboxServer.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"

// Qt comes last: its keyword macros (signals, slots) would otherwise rewrite names in the headers above.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

namespace {

using sandbox::Json;

constexpr std::size_t kMessages = 10000;
constexpr int kClients = 32;
constexpr int kRequestsEach = 60;
constexpr double kRateGoal = 300;
constexpr double kP99GoalMs = 100;

// The sandbox on a thread of its own; everything done to it runs there.
class SandboxThread {
 public:
  explicit SandboxThread(sandbox::ServerOptions options) {
    thread_.start();
    context_.moveToThread(&thread_);
    run([&] { server_ = std::make_unique<sandbox::SandboxServer>(std::move(options)); });
  }
  ~SandboxThread() {
    run([this] { server_.reset(); });
    thread_.quit();
    thread_.wait();
  }
  void run(const std::function<void()>& work) { QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection); }
  sandbox::SandboxServer& server() { return *server_; }

 private:
  QThread thread_;
  QObject context_;
  std::unique_ptr<sandbox::SandboxServer> server_;
};

struct Member {
  std::string session;
  std::string classId;
  std::int64_t oldest = 0, newest = 0;  // the class's message times
};

// Fills the school up to kMessages messages, the seed's own messages copied with new ids and times a few minutes
// apart back from the oldest, class by class in turn; signs a session in for every member of every class. What
// the clients will ask for: one member a class.
std::vector<Member> fill(sandbox::SandboxServer& server) {
  auto& store = server.store();
  auto& school = server.service();
  std::vector<Json> seed;
  std::int64_t oldest = INT64_MAX;
  for (const auto& [id, message] : store.all("messages")) {
    seed.push_back(message);
    oldest = std::min(oldest, message.value("created_at", std::int64_t{0}));
  }
  std::vector<Json> classes;
  for (const auto& [id, clazz] : store.all("classes")) classes.push_back(clazz);
  store.begin();
  for (std::size_t i = seed.size(); i < kMessages; ++i) {
    Json message = seed[i % seed.size()];
    char oid[32];
    std::snprintf(oid, sizeof oid, "5e77%020zu", i);
    message["oid"] = oid;
    message["message_key"] = std::string("bench-") + oid;
    message["clazz_id"] = classes[i % classes.size()]["oid"];
    message["created_at"] = oldest - static_cast<std::int64_t>(i) * 180'000;
    store.put("messages", oid, message);
  }
  std::vector<Member> members;
  int n = 0;
  for (const auto& clazz : classes) {
    for (const auto& userId : school.memberIds(clazz)) {
      Member member{"bench-session-" + std::to_string(++n), clazz["oid"].get<std::string>(), INT64_MAX, 0};
      store.putSession({member.session, userId, false});
      members.push_back(member);
    }
  }
  store.commit();
  for (auto& member : members) {
    for (const auto& [id, message] : store.all("messages")) {
      if (message.value("clazz_id", "") != member.classId) continue;
      const auto at = message.value("created_at", std::int64_t{0});
      member.oldest = std::min(member.oldest, at);
      member.newest = std::max(member.newest, at);
    }
  }
  return members;
}

// One member asking one request after the other on its own connection.
class Client {
 public:
  Client(std::string base, Member member, unsigned seed, std::vector<double>& latencies, int& running)
      : base_(std::move(base)), member_(std::move(member)), random_(seed), latencies_(latencies), running_(running) {}
  void start() { next(); }

 private:
  void next() {
    if (sent_ == kRequestsEach) {
      --running_;
      return;
    }
    ++sent_;
    QUrlQuery query;
    query.addQueryItem("session_id", QString::fromStdString(member_.session));
    query.addQueryItem("clazz_ids", QString::fromStdString(member_.classId));
    const std::int64_t span = std::max<std::int64_t>(member_.newest - member_.oldest, 1);
    const std::int64_t at = member_.oldest + static_cast<std::int64_t>(random_() % static_cast<std::uint64_t>(span));
    // Two of three requests page back through the history, one asks for what is new since a recent moment.
    if (sent_ % 3 == 0) {
      query.addQueryItem("begin_message_time", QString::number(std::max(at, member_.newest - 3'600'000)));
    } else {
      query.addQueryItem("end_message_time", QString::number(at));
    }
    QUrl url(QString::fromStdString(base_ + "api/get_clazz_messages"));
    url.setQuery(query);
    timer_.start();
    QNetworkReply* reply = network_.get(QNetworkRequest(url));
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
      latencies_.push_back(timer_.nsecsElapsed() / 1e6);
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QByteArray body = reply->readAll();
      if (status != 200 || !body.contains("\"messages\"")) ++failures;
      reply->deleteLater();
      next();
    });
  }

 public:
  static inline int failures = 0;

 private:
  std::string base_;
  Member member_;
  std::mt19937_64 random_;
  std::vector<double>& latencies_;
  int& running_;
  int sent_ = 0;
  QElapsedTimer timer_;
  QNetworkAccessManager network_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto dataDir = std::filesystem::temp_directory_path() / ("kolumta-bench-sandbox-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dataDir);
  std::filesystem::create_directories(dataDir);
  int code = 1;
  {
    sandbox::ServerOptions options;
    options.dataDir = dataDir.string();
    options.seedDir = KOLUMTA_SANDBOX_SEED_DIR;
    options.log = [](const std::string& line) {
      if (line.rfind("CONTRACT: ", 0) == 0) std::fprintf(stderr, "sandbox: %s (leaves the server contract)\n", line.c_str());
    };
    SandboxThread sandboxThread(options);
    std::string error;
    bool started = false;
    std::vector<Member> members;
    std::string base;
    std::size_t messages = 0, classes = 0;
    sandboxThread.run([&] {
      started = sandboxThread.server().start(&error);
      if (!started) return;
      members = fill(sandboxThread.server());
      base = sandboxThread.server().baseUrl();
      messages = sandboxThread.server().store().count("messages");
      classes = sandboxThread.server().store().count("classes");
    });
    if (!started || members.empty()) {
      std::fprintf(stderr, "the sandbox did not start: %s\n", error.c_str());
    } else {
      std::printf("school: %zu messages over %zu classes; %d clients, %d requests each\n", messages, classes, kClients,
                  kRequestsEach);
      std::vector<double> latencies;
      int running = kClients;
      std::vector<std::unique_ptr<Client>> clients;
      for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<Client>(base, members[std::size_t(i) % members.size()], 7u + unsigned(i),
                                                   latencies, running));
      QElapsedTimer wall;
      wall.start();
      for (auto& client : clients) client->start();
      QTimer stop;
      QObject::connect(&stop, &QTimer::timeout, &app, [&] { running = 0; });
      stop.start(600'000);  // a bound: the run ends by itself
      while (running > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
      const double seconds = wall.nsecsElapsed() / 1e9;
      const double rate = double(latencies.size()) / seconds;
      const double p50 = percentile(latencies, 0.50), p99 = percentile(latencies, 0.99);
      std::printf("\n%zu answers in %.2f s: %.0f requests/s; p50 %.1f ms, p99 %.1f ms; %d failed\n", latencies.size(),
                  seconds, rate, p50, p99, Client::failures);
      bench::printGoal("sandbox-messages-requests-per-s", rate, ">=", kRateGoal);
      bench::printGoal("sandbox-messages-p99-ms", p99, "<=", kP99GoalMs);
      code = Client::failures == 0 && latencies.size() == std::size_t(kClients * kRequestsEach) ? 0 : 1;
      clients.clear();
    }
  }
  std::filesystem::remove_all(dataDir);
  (void)argc;
  (void)argv;
  return code;
}
