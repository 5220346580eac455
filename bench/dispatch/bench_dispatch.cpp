// Throughput of posting and running tasks on the main queue and on a serial queue.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "platform/dispatch/Dispatch.h"

static void BM_MainQueueAsync(benchmark::State& state) {
  long ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) dispatch::mainQueue()->async([&] { ++ran; });
    // Runs the queued tasks inside the timed loop, so the figure covers running as well as
    // posting.
    dispatch::drain();
  }
  state.SetItemsProcessed(ran);
}
BENCHMARK(BM_MainQueueAsync);

static void BM_SerialQueueAsync(benchmark::State& state) {
  auto q = dispatch::makeSerialQueue("bench");
  long ran = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) q->async([&] { ++ran; });
    // A serial queue runs tasks in order, so this empty one returns only after the 1000 before it;
    // `ran` is then complete and no task still refers to it.
    q->sync([] {});
  }
  state.SetItemsProcessed(ran);
}
BENCHMARK(BM_SerialQueueAsync);

static void BM_SerialQueueSync(benchmark::State& state) {
  auto q = dispatch::makeSerialQueue("bench-sync");
  long ran = 0;
  // One blocking round trip per iteration, with no batch to spread the waiting over.
  for (auto _ : state) q->sync([&] { ++ran; });
  state.SetItemsProcessed(ran);
}
BENCHMARK(BM_SerialQueueSync);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Comes before the benchmarks run, since BM_MainQueueAsync posts to the main queue and drains it
  // here.
  dispatch::bindMainQueue();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
