// Round trips on loopback against the fixture server: small GETs one at a time, form POSTs, a batch of
// concurrent GETs, and WebSocket echo of binary messages. Reported only.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <optional>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "platform/net/WebSocket.h"
#include "tests/support/FixtureServer.h"

namespace {

// Each benchmark starts a request, then blocks in waitFor, whose nested event loop delivers the
// reply; the reply's callback updates a captured local and calls wake() to end that loop. The
// benchmarks share one server, built with its routes on the first call here, and a single
// currentLoop pointer, so only one wait can be active at a time.
fixture::FixtureServer& server() {
  static fixture::FixtureServer instance;
  static bool routed = [] {
    instance.route("GET", "/ping", fixture::Reply::json({{"ok", true}}));
    instance.route("POST", "/form", fixture::Reply::json({{"ok", true}}));
    instance.setEcho(true);
    return true;
  }();
  (void)routed;
  return instance;
}

// Runs the event loop until `done` holds; the callbacks call wake() so no polling interval adds to the timings.
QEventLoop* currentLoop = nullptr;
void wake() {
  // The pointer is null between waits, so a callback that runs then only updates its own state.
  if (currentLoop) currentLoop->quit();
}
// The condition is tested before the first exec(), because quit() on a loop that is not yet
// running has no effect. It is tested again after every wake: with a batch of 16, the early
// replies end exec() while the count is below 16, and the loop is entered again.
void waitFor(const std::function<bool()>& done, benchmark::State& state) {
  QEventLoop loop;
  currentLoop = &loop;
  QTimer timeout;
  bool timedOut = false;
  QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  // Started once, so the ten seconds cover the whole wait, not each pass through exec().
  timeout.start(10'000);
  while (!done() && !timedOut) loop.exec();
  currentLoop = nullptr;
  if (timedOut) state.SkipWithError("no reply in time");
}

void BM_HttpGetRoundTrip(benchmark::State& state) {
  net::Session session(net::SessionConfig{server().url(), {{"Accept", "application/json"}}});
  for (auto _ : state) {
    bool done = false;
    session.get("/ping", [&](net::Response) {
      done = true;
      wake();
    });
    waitFor([&] { return done; }, state);
  }
  server().clearRequests();
}
BENCHMARK(BM_HttpGetRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_HttpFormPostRoundTrip(benchmark::State& state) {
  net::Session session(net::SessionConfig{server().url(), {}});
  // Built before the loop to keep it out of the timings; encoding the form happens inside and is
  // measured.
  const net::Fields fields = {{"session_id", "abc"}, {"content", std::string(static_cast<std::size_t>(state.range(0)), 'x')}};
  for (auto _ : state) {
    bool done = false;
    session.post("/form", net::Body::form(fields), [&](net::Response) {
      done = true;
      wake();
    });
    waitFor([&] { return done; }, state);
  }
  server().clearRequests();
}
BENCHMARK(BM_HttpFormPostRoundTrip)->Arg(64)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

void BM_HttpConcurrentGets(benchmark::State& state) {
  net::Session session(net::SessionConfig{server().url(), {}});
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int done = 0;
    for (int i = 0; i < batch; ++i) session.get("/ping", [&](net::Response) {
        ++done;
        wake();
      });
    waitFor([&] { return done == batch; }, state);
  }
  // Counts single GETs, so 10 iterations of a batch of 16 give 160 items.
  state.SetItemsProcessed(state.iterations() * batch);
  server().clearRequests();
}
BENCHMARK(BM_HttpConcurrentGets)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_WebSocketEcho(benchmark::State& state) {
  auto socket = net::WebSocket::create(server().wsUrl("/app/bench"));
  std::size_t received = 0;
  bool open = false;
  net::WebSocketListener listener;
  listener.onOpen = [&] {
    open = true;
    wake();
  };
  listener.onMessage = [&](const foundation::Bytes&, bool) {
    ++received;
    wake();
  };
  // Set before open() so that onOpen cannot be missed.
  socket->setListener(listener);
  socket->open();
  waitFor([&] { return open; }, state);
  const foundation::Bytes payload(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    const std::size_t before = received;
    socket->sendBinary(payload);
    waitFor([&] { return received > before; }, state);
  }
  // Counts the payload once per iteration, although it travels both ways.
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // The callbacks capture locals of this function, so they are dropped before it returns.
  socket->setListener({});
}
BENCHMARK(BM_WebSocketEcho)->Arg(100)->Arg(64 * 1024)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  dispatch::bindMainQueue();
  // Removes the flags it recognises from argv; any left over end the run with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
