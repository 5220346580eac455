// Reachability monitors. The network status and the list of monitors are guarded by one mutex. Reports are
// queued on the main queue and go, when they run, to the handler the monitor has then, if it is still started:
// so "start, then set the handler" still hears the first report.
#include "platform/net/Reachability.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace net {

// Each monitor owns one State, and a process-wide registry keeps weak references to them. A status
// change collects the live States under the registry lock, then queues a report for each one after
// the lock is released. Starting a monitor queues one report of the present status for that
// monitor alone. The registry mutex and a State's mutex are never held together, so they need no
// locking order.
struct Reachability::State {
  mutable std::mutex mutex;
  Handler handler;
  bool monitoring = false;
};

namespace {

std::mutex registryMutex;
ReachabilityStatus currentStatus = ReachabilityStatus::ReachableViaWiFi;
std::vector<std::weak_ptr<Reachability::State>> monitors;

void report(const std::shared_ptr<Reachability::State>& state, ReachabilityStatus status) {
  // Holds the State weakly, so a queued report does not keep a destroyed monitor's State alive.
  dispatch::mainQueue()->async([weak = std::weak_ptr(state), status] {
    auto state = weak.lock();
    if (!state) return;
    Reachability::Handler handler;
    {
      std::lock_guard lock(state->mutex);
      if (!state->monitoring) return;
      handler = state->handler;
    }
    // Called on a copy with the mutex released, because the handler may itself call
    // setChangeHandler or stopMonitoring, which lock it.
    if (handler) handler(status);
  });
}

}  // namespace

Reachability::Reachability() : state_(std::make_shared<State>()) {
  std::lock_guard lock(registryMutex);
  // Destruction leaves an expired entry behind; the next construction sweeps it out.
  monitors.erase(std::remove_if(monitors.begin(), monitors.end(), [](const auto& w) { return w.expired(); }),
                 monitors.end());
  monitors.push_back(state_);
}

Reachability::~Reachability() = default;

std::shared_ptr<Reachability> Reachability::shared() {
  static const std::shared_ptr<Reachability> monitor = create();
  return monitor;
}

// The constructor is private, so std::make_shared could not reach it.
std::shared_ptr<Reachability> Reachability::create() { return std::shared_ptr<Reachability>(new Reachability()); }

void Reachability::setNetworkStatus(ReachabilityStatus status) {
  std::vector<std::shared_ptr<State>> toNotify;
  {
    std::lock_guard lock(registryMutex);
    // Setting the same status again, such as ReachableViaWiFi at startup, queues nothing.
    if (currentStatus == status) return;
    currentStatus = status;
    for (const auto& weak : monitors) {
      if (auto state = weak.lock()) toNotify.push_back(std::move(state));
    }
  }
  for (const auto& state : toNotify) report(state, status);
}

ReachabilityStatus Reachability::networkStatus() {
  std::lock_guard lock(registryMutex);
  return currentStatus;
}

void Reachability::setChangeHandler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void Reachability::startMonitoring() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->monitoring) return;
    state_->monitoring = true;
  }
  report(state_, networkStatus());
}

void Reachability::stopMonitoring() {
  std::lock_guard lock(state_->mutex);
  state_->monitoring = false;
}

bool Reachability::isMonitoring() const {
  std::lock_guard lock(state_->mutex);
  return state_->monitoring;
}

bool Reachability::isReachable() const {
  const ReachabilityStatus s = networkStatus();
  // Unknown counts as not reachable.
  return s == ReachabilityStatus::ReachableViaCellular || s == ReachabilityStatus::ReachableViaWiFi;
}

}  // namespace net
