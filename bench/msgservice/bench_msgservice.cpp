// Receive-path speed: deciphering and delivering 4 KB frames, and joining a message of n packages (which should
// cost time linear in n).
#include <malloc.h>

#include <atomic>
#include <cstring>

#include <benchmark/benchmark.h>

#include "msgservice/Ciphers.h"
#include "msgservice/MessageManager.h"

namespace {

using foundation::Bytes;

Bytes packageBytes(std::uint64_t id, std::uint32_t count, std::uint32_t index, std::size_t bodySize) {
  KLTPackageHeader head;
  head.setMainType(30);
  head.setServiceType(1);
  head.setSubType(3);
  head.setDataType(KLTPkgDataJSON);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(id));
  head.setPkgId(hex);
  Bytes body(bodySize);
  for (std::size_t i = 0; i < bodySize; ++i) body[i] = static_cast<std::uint8_t>('a' + i % 26);
  return KLTPackage(std::move(body), head, count, index).packageData();
}

struct CountingListener : KLTMSMessageManagerDelegate {
  std::atomic<std::uint64_t> messages{0};
  void msMessageManagerDidReviced(KLTMSMessageManager&, const KLTMSMessagePtr&) override { ++messages; }
};

// A 4 KB frame: deciphered, checked, made a message and handed to a listener on a serial queue. Frames go in
// batches, and a batch is timed until the listener has taken all of it, in CPU time of every thread of the process:
// the rate is that of the whole receive path on one core, the listener's share included.
void BM_DecodeFrame4K(benchmark::State& state) {
  constexpr int kBatch = 64;
  const Bytes frame = *XXTea::xxteaEncryptData(packageBytes(1, 1, 1, 4096 - 84 - 8));
  auto manager = KLTMSMessageManager::create();
  auto listener = std::make_shared<CountingListener>();
  auto queue = dispatch::makeSerialQueue("bench.listener");
  manager->addDelegate(listener, queue);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto plain = XXTea::xxteaDecryptData(frame);
      manager->revicedPackage(*plain);
    }
    queue->sync([] {});
  }
  const auto frames = static_cast<std::int64_t>(state.iterations()) * kBatch;
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(frames * static_cast<std::int64_t>(frame.size()));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
  if (listener->messages.load() != static_cast<std::uint64_t>(frames)) state.SkipWithError("lost messages");
}
BENCHMARK(BM_DecodeFrame4K)->MeasureProcessCPUTime();

// The cipher alone on 4 KB.
void BM_Decrypt4K(benchmark::State& state) {
  const Bytes frame = *XXTea::xxteaEncryptData(Bytes(4088, 0x5A));
  for (auto _ : state) benchmark::DoNotOptimize(XXTea::xxteaDecryptData(frame));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_Decrypt4K);

// A message of n packages of 1000 bytes, arriving in reverse order, joined once the last one is in.
void BM_JoinPackages(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::vector<KLTPackage> packages;
  for (std::uint32_t i = n; i >= 1; --i) packages.push_back(KLTPackage::initWithNetPackageData(packageBytes(7, n, i, 1000)));
  KLTMSRevicedMessageManager::Limits limits;
  limits.maxMessageBytes = std::size_t(n) * 1000 + 1;
  KLTMSRevicedMessageManager kept(limits);
  for (auto _ : state) {
    KLTMSMessagePtr message;
    for (const auto& p : packages) {
      auto outcome = kept.addPkgToRevicedPkgs(p);
      if (outcome.message) message = std::move(outcome.message);
    }
    if (!message || message->pkgData().size() != std::size_t(n) * 1000) state.SkipWithError("not joined");
  }
  state.SetComplexityN(n);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n * 1000));
}
BENCHMARK(BM_JoinPackages)->RangeMultiplier(4)->Range(4, 4096)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  // glibc hands buffers of a few hundred kilobytes back to the system when they are freed, so without this every
  // join of a large message would be measured together with the page faults of a fresh buffer.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
