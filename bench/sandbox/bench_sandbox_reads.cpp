// The sandbox's reads under load, each sandbox on a thread of its own as in its executable, clients on threads of
// their own, each on a connection of its own asking one request after the other (gzip accepted, as the app asks):
//   - class messages: the school of the seed filled to 10,000 messages (the seed's own messages again and again, so
//     their kinds, texts, pictures and confirmations are the seed's mix), 32 members paging a class's history (a
//     window before a moment, as the class screen pages back) and asking what is new since a moment (as the message
//     poll asks). Goals: at least 2,000 requests a second for the 32 together, the slowest 1% within 50 ms.
//   - the home's class list (getCurrentUserClassList), which reads no message: 32 members on the filled school
//     against the same on a school of the seed alone, rounds of the two interleaved; the ratio is the median of the
//     rounds' pairs. Goal: at least 0.9 times the seed's rate.
//   - the same 32 members reading pages against the floor a server can reach on this machine now: one thread that
//     answers every request with the stored bytes of one such page (Beast's parser, no work), rounds of the two
//     interleaved; a figure without a goal, printed with the machine's load.
//   - one client sending 8 MiB bodies back to back (forms of "a=b&" to an operation and to a path that takes no
//     body, an upload whose boundary is 60 KiB long) while another asks for a small page. Goal: the slowest page
//     within 100 ms.
//   - the multipart reader on 8 MiB of runs of 71 dashes, with a boundary of 70 dashes (a search that compared the
//     whole delimiter again at each byte would take 70 times as long) against one of 1 character. Goal: at most
//     3 times as long.
// Run: bench_sandbox_reads
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchmarkDefaults.h"
#include "sandbox/SandboxServer.h"
#include "sandbox/SandboxStore.h"
#include "sandbox/SchoolService.h"
#include "sandbox/wire/FormBody.h"

namespace {

namespace http = boost::beast::http;
using sandbox::Json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMessages = 10000;
constexpr int kClients = 32;
constexpr int kRequestsEach = 200;
constexpr int kHomeRounds = 12;
constexpr int kHomeRequestsEach = 200;
constexpr double kRateGoal = 2000;
constexpr double kP99GoalMs = 50;
constexpr double kHomeRatioGoal = 0.9;
constexpr double kBesideFormsGoalMs = 100;
constexpr double kMultipartRatioGoal = 3;
constexpr int kFloorRounds = 4;

// A sandbox on a fresh data directory, its loop on a thread of its own.
class SandboxThread {
 public:
  explicit SandboxThread(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() / ("kolumta-bench-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    sandbox::ServerOptions options;
    options.dataDir = dir_.string();
    options.seedDir = KOLUMTA_SANDBOX_SEED_DIR;
    options.log = [](const std::string& line) {
      if (line.rfind("CONTRACT: ", 0) == 0) std::fprintf(stderr, "sandbox: %s (leaves the server contract)\n", line.c_str());
    };
    server_ = std::make_unique<sandbox::SandboxServer>(options);
    std::string error;
    started_ = server_->start(&error);
    if (!started_) std::fprintf(stderr, "the sandbox did not start: %s\n", error.c_str());
    else loop_ = std::thread([this] { server_->run(); });
  }
  ~SandboxThread() {
    server_->stop();
    if (loop_.joinable()) loop_.join();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }
  bool started() const { return started_; }
  sandbox::SandboxServer& server() { return *server_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<sandbox::SandboxServer> server_;
  std::thread loop_;
  bool started_ = false;
};

struct Member {
  std::string session;
  std::string classId;
  std::int64_t oldest = INT64_MAX, newest = 0;  // the class's message times
};

// Signs a session in for every member of every class; what the clients will ask as.
std::vector<Member> members(sandbox::SandboxServer& server, const std::string& prefix) {
  std::vector<Member> out;
  server.call([&] {
    auto& store = server.store();
    int n = 0;
    store.begin();
    for (const auto& [id, clazz] : store.all("classes")) {
      for (const auto& userId : server.service().memberIds(clazz)) {
        Member member{prefix + std::to_string(++n), clazz["oid"].get<std::string>()};
        store.putSession({member.session, userId, false});
        out.push_back(member);
      }
    }
    store.commit();
    for (auto& member : out) {
      for (const Json* message : store.classMessages(member.classId, std::nullopt, std::nullopt, SIZE_MAX)) {
        const auto at = message->value("created_at", std::int64_t{0});
        member.oldest = std::min(member.oldest, at);
        member.newest = std::max(member.newest, at);
      }
    }
  });
  return out;
}

// Fills the school up to kMessages messages, the seed's own messages copied with new ids and times a few minutes
// apart back from the oldest, class by class in turn.
void fill(sandbox::SandboxServer& server) {
  server.call([&] {
    auto& store = server.store();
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
    store.commit();
  });
}

// One connection asking one request after the other; the latency of each, in ms, or a negative figure when the
// request failed.
class Client {
 public:
  explicit Client(std::uint16_t port) : socket_(io_) {
    socket_.connect({boost::asio::ip::address_v4::loopback(), port});
    socket_.set_option(boost::asio::ip::tcp::no_delay(true));
  }
  double ask(http::verb verb, const std::string& target, std::string body = {},
             const std::string& type = "application/x-www-form-urlencoded") {
    http::request<http::string_body> request(verb, target, 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::accept_encoding, "gzip");
    if (!body.empty()) request.set(http::field::content_type, type);
    request.body() = std::move(body);
    request.prepare_payload();
    const auto start = Clock::now();
    boost::beast::error_code ec;
    http::write(socket_, request, ec);
    http::response<http::string_body> response;
    if (!ec) http::read(socket_, buffer_, response, ec);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    last_ = std::move(response);
    return ec || last_.result_int() >= 500 ? -1 : ms;
  }
  // The last answer, as it came.
  const http::response<http::string_body>& last() const { return last_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  http::response<http::string_body> last_;
};

// The floor: a server on one thread of its own that reads each request with Beast's parser and answers it with the
// same stored bytes, whatever it asks.
class StoredBytesServer {
 public:
  explicit StoredBytesServer(std::string answer)
      : answer_(std::move(answer)), acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~StoredBytesServer() {
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  struct Connection : std::enable_shared_from_this<Connection> {
    Connection(boost::asio::ip::tcp::socket socket, const std::string& answer) : socket(std::move(socket)), answer(answer) {}
    void read() {
      request = {};
      http::async_read(socket, buffer, request, [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
        if (ec) return;
        boost::asio::async_write(self->socket, boost::asio::buffer(self->answer),
                                 [self](boost::beast::error_code written, std::size_t) {
                                   if (!written) self->read();
                                 });
      });
    }
    boost::asio::ip::tcp::socket socket;
    const std::string& answer;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
  };
  void accept() {
    acceptor_.async_accept([this](boost::beast::error_code ec, boost::asio::ip::tcp::socket socket) {
      if (!ec) {
        socket.set_option(boost::asio::ip::tcp::no_delay(true));
        std::make_shared<Connection>(std::move(socket), answer_)->read();
      }
      accept();
    });
  }

  std::string answer_;
  boost::asio::io_context io_{1};
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

struct Run {
  std::vector<double> latencies;
  int failures = 0;
  double seconds = 0;
  double rate() const { return double(latencies.size()) / seconds; }
};

// `clients` threads, each a connection asking `each` requests made by `target(client, i)`.
Run load(std::uint16_t port, int clients, int each, const std::function<std::string(int, int)>& target) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      Client client(port);
      for (int i = 0; i < each; ++i) {
        const double ms = client.ask(http::verb::get, target(c, i));
        if (ms < 0) ++failures;
        else latencies[static_cast<std::size_t>(c)].push_back(ms);
      }
    });
  }
  for (auto& t : threads) t.join();
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.failures = failures;
  for (const auto& some : latencies) run.latencies.insert(run.latencies.end(), some.begin(), some.end());
  return run;
}

// The processor time the sandbox's loop thread has used, in seconds: with the rate, what one answer costs the
// sandbox itself, whatever else the machine runs.
double loopSeconds(sandbox::SandboxServer& server) {
  double seconds = 0;
  server.call([&] {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
  });
  return seconds;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

}  // namespace

int main() {
  SandboxThread seeded("sandbox-seed"), filled("sandbox-filled");
  if (!seeded.started() || !filled.started()) return 1;
  fill(filled.server());
  const auto seedMembers = members(seeded.server(), "bench-seed-");
  const auto fillMembers = members(filled.server(), "bench-fill-");
  std::size_t messages = 0, classes = 0;
  filled.server().call([&] {
    messages = filled.server().store().count("messages");
    classes = filled.server().store().count("classes");
  });
  std::printf("school: %zu messages over %zu classes; %d clients\n", messages, classes, kClients);
  int failures = 0;

  // Class messages.
  std::vector<std::mt19937_64> random;
  for (int c = 0; c < kClients; ++c) random.emplace_back(7u + unsigned(c));
  const auto messagesTarget = [&](int c, int i) {
    const Member& member = fillMembers[std::size_t(c) % fillMembers.size()];
    const std::int64_t span = std::max<std::int64_t>(member.newest - member.oldest, 1);
    const std::int64_t at = member.oldest + static_cast<std::int64_t>(random[std::size_t(c)]() % std::uint64_t(span));
    std::string target = "/api/get_clazz_messages?session_id=" + member.session + "&clazz_ids=" + member.classId;
    // Two of three requests page back through the history, one asks for what is new since a recent moment.
    if (i % 3 == 2) return target + "&begin_message_time=" + std::to_string(std::max(at, member.newest - 3'600'000));
    return target + "&end_message_time=" + std::to_string(at);
  };
  const double loopBefore = loopSeconds(filled.server());
  const Run reads = load(filled.server().port(), kClients, kRequestsEach, messagesTarget);
  failures += reads.failures;
  const double perAnswerMs = (loopSeconds(filled.server()) - loopBefore) * 1000 / double(reads.latencies.size());
  const double p50 = percentile(reads.latencies, 0.50), p99 = percentile(reads.latencies, 0.99);
  std::printf("class messages: %zu answers in %.2f s: %.0f requests/s; p50 %.1f ms, p99 %.1f ms; %d failed; the "
              "sandbox's thread %.3f ms of processor an answer\n",
              reads.latencies.size(), reads.seconds, reads.rate(), p50, p99, reads.failures, perAnswerMs);

  // Against the floor: one page's stored bytes, answered by a server that does nothing else; rounds interleaved.
  std::string stored;
  {
    Client client(filled.server().port());
    const Member& member = fillMembers.front();
    client.ask(http::verb::get, "/api/get_clazz_messages?session_id=" + member.session + "&clazz_ids=" + member.classId +
                                    "&end_message_time=" + std::to_string(member.newest));
    std::ostringstream bytes;
    bytes << client.last();
    stored = bytes.str();
  }
  StoredBytesServer floor(stored);
  std::vector<double> sandboxRates, floorRates;
  for (int round = 0; round < kFloorRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool onFloor = (round + side) % 2 == 1;
      const Run run = load(onFloor ? floor.port() : filled.server().port(), kClients, kRequestsEach / kFloorRounds,
                           messagesTarget);
      failures += run.failures;
      (onFloor ? floorRates : sandboxRates).push_back(run.rate());
    }
  }
  double load1 = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load1) != 1) load1 = 0;
    std::fclose(f);
  }
  std::printf("class messages against the stored bytes of one page (%zu bytes): %.0f requests/s against %.0f, %.2f "
              "times (medians of %d rounds); load average %.2f on %ld processors\n",
              stored.size(), median(sandboxRates), median(floorRates), median(sandboxRates) / median(floorRates),
              kFloorRounds, load1, ::sysconf(_SC_NPROCESSORS_ONLN));

  // The home's class list, on the seed and on the filled school in turn.
  const auto homeTarget = [](const std::vector<Member>& of) {
    return [&of](int c, int) {
      return "/api/getCurrentUserClassList?user_type=75&session_id=" + of[std::size_t(c) % of.size()].session;
    };
  };
  // The ratio is the median of each round's pair (the two sides run one right after the other), so that a change of
  // the machine's load between rounds moves both sides of a pair alike.
  std::vector<double> seedRates, fillRates, homeRatios;
  for (int round = 0; round < kHomeRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool onFill = (round + side) % 2 == 1;
      const Run run = load((onFill ? filled : seeded).server().port(), kClients, kHomeRequestsEach,
                           homeTarget(onFill ? fillMembers : seedMembers));
      failures += run.failures;
      (onFill ? fillRates : seedRates).push_back(run.rate());
    }
    homeRatios.push_back(fillRates.back() / seedRates.back());
  }
  const double homeRatio = median(homeRatios);
  std::printf("home class list: %.0f requests/s on the seed, %.0f at %zu messages (medians of %d rounds); the pairs' "
              "ratios from %.2f to %.2f\n",
              median(seedRates), median(fillRates), messages, kHomeRounds,
              *std::min_element(homeRatios.begin(), homeRatios.end()),
              *std::max_element(homeRatios.begin(), homeRatios.end()));

  // A small page beside 8 MiB bodies sent back to back: forms, and an upload whose boundary is 60 KiB long.
  std::string form;
  form.reserve(8u << 20);
  while (form.size() + 4 <= (8u << 20)) form += "a=b&";
  std::string dashes;
  while (dashes.size() < (8u << 20)) dashes += std::string(1000, '-') + "x";
  const std::string hugeBoundary = "multipart/form-data; boundary=" + std::string(60 * 1024, '-');
  std::atomic<bool> sending{true};
  std::atomic<int> forms{0};
  std::thread sender([&] {
    Client client(filled.server().port());
    while (sending) {
      if (forms % 3 == 2) client.ask(http::verb::post, "/upload", dashes, hugeBoundary);
      else client.ask(http::verb::post, forms % 3 == 0 ? "/api/send_feedbacks" : "/nothing", form);
      ++forms;
    }
  });
  std::vector<double> pages;
  {
    Client client(filled.server().port());
    while (forms < 20) {
      const double ms = client.ask(http::verb::get, "/web/help");
      if (ms < 0) ++failures;
      else pages.push_back(ms);
    }
  }
  sending = false;
  sender.join();
  const double slowestPage = pages.empty() ? 1e9 : *std::max_element(pages.begin(), pages.end());
  std::printf("beside %d bodies of 8 MiB: %zu pages, the slowest %.1f ms\n", forms.load(), pages.size(), slowestPage);

  // The multipart reader: a long boundary against a short one on the same body, rounds interleaved.
  std::string runs;
  while (runs.size() < (8u << 20)) runs += std::string(71, '-') + "x";
  std::vector<double> shortTimes, longTimes;
  for (int round = 0; round < 5; ++round) {
    for (const bool isLong : {round % 2 == 0, round % 2 != 0}) {
      const auto start = Clock::now();
      if (!wire::parseMultipart(runs, isLong ? std::string(wire::kMaxBoundaryLength, '-') : "z").empty()) ++failures;
      (isLong ? longTimes : shortTimes).push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  const double multipartRatio = median(longTimes) / median(shortTimes);
  std::printf("multipart reader on 8 MiB: %.1f ms with a boundary of 70 dashes, %.1f ms with one of 1 character\n",
              median(longTimes), median(shortTimes));

  std::printf("\n%d requests failed\n", failures);
  bench::printGoal("sandbox-messages-requests-per-s", reads.rate(), ">=", kRateGoal);
  bench::printGoal("sandbox-messages-p99-ms", p99, "<=", kP99GoalMs);
  bench::printGoal("sandbox-home-at-10000-messages-vs-seed", homeRatio, ">=", kHomeRatioGoal);
  bench::printGoal("sandbox-page-beside-forms-ms", slowestPage, "<=", kBesideFormsGoalMs);
  bench::printGoal("sandbox-multipart-long-vs-short-boundary", multipartRatio, "<=", kMultipartRatioGoal);
  return failures == 0 ? 0 : 1;
}
