#pragma once
// The longest main-thread stall of one step of the app: waits for the app to be quiet, runs the step under a
// heartbeat until it is done and all it started is over, and answers the heartbeat's longest lateness.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "bench/BenchHeartbeat.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/Http.h"
#include "store/KPManagedObject.h"

namespace bench {

// Waits until nothing the app started is still under way: requests answered, the store's queue idle.
inline void quiet() {
  dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, std::chrono::seconds(60));
  KPManagedObject::storage()->storageQueue()->sync([] {});
  dispatch::drain();
}

// The same, with the main thread running its loop throughout: waiting on the store's queue from the main thread
// would be a stall of the benchmark's own. Twice, for the work the first round's answers start.
inline void settle() {
  dispatch::runMainUntil([] { return net::requestsInFlight() == 0; }, std::chrono::seconds(60));
  for (int round = 0; round < 2; ++round) {
    auto idle = std::make_shared<std::atomic<bool>>(false);
    KPManagedObject::storage()->storageQueue()->async([idle] { idle->store(true); });
    dispatch::runMainUntil([idle] { return idle->load(); }, std::chrono::seconds(60));
    dispatch::drain();
  }
}

// Runs `step` under a heartbeat until `done` holds and all it started is over; the longest stall in seconds, or a
// negative figure when `done` did not hold within two minutes.
inline double stallWhile(const std::function<void()>& step, const std::function<bool()>& done) {
  quiet();
  double stall = -1;
  {
    Heartbeat heartbeat;
    step();
    if (dispatch::runMainUntil(done, std::chrono::seconds(120))) {
      settle();
      dispatch::runMainUntil([] { return false; }, std::chrono::milliseconds(20));  // the heartbeat sees the end
      if (done()) stall = heartbeat.longestStall();
    }
  }
  quiet();
  return stall;
}

}  // namespace bench
